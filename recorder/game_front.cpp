#include "recorder/game_front.h"

namespace vexa {

bool gameInFront(const GameFrontFacts& facts, uint32_t processId) {
    if (facts.foreground == 0 || facts.game == 0 || processId == 0) return false;
    if (facts.gameMinimised || !facts.gameVisible) return false;
    // Window handles are reused: the process id makes sure both are still the game's.
    if (facts.foregroundProcess != processId || facts.gameProcess != processId) return false;
    if (facts.foreground == facts.game) return true;
    // Two windows on no monitor at all count as sharing one.
    return facts.foregroundRootOwner == facts.game && facts.foregroundMonitor == facts.gameMonitor;
}

}  // namespace vexa
