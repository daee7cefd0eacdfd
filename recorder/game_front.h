#pragma once
#include <cstdint>

// Whether a bound game window is the one in use, decided on plain values. Shared by the
// recorder, which ends a bound recording when it fails, and by game mode's wait for the game.
namespace vexa {

// Windows and monitors as identities; 0 is none (no foreground window, on no monitor).
struct GameFrontFacts {
    uint64_t foreground = 0;
    uint32_t foregroundProcess = 0;
    uint64_t foregroundRootOwner = 0;
    uint64_t foregroundMonitor = 0;
    uint64_t game = 0;
    uint32_t gameProcess = 0;
    bool gameVisible = false;
    bool gameMinimised = false;
    uint64_t gameMonitor = 0;
};

// The game window of process `processId` is in front itself, or behind a window it owns that
// shows on the same monitor (a launcher dialog, an overlay of its own).
bool gameInFront(const GameFrontFacts& facts, uint32_t processId);

}  // namespace vexa
