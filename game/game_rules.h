#pragma once
#include "recorder/geometry.h"

#include <cstdint>
#include <string_view>

// What makes a foreground window a game, as decisions on plain values: the class and title
// lists, the verdict cache and the full-screen rule.
namespace app {

// Desktop and taskbar windows are never games.
bool isShellClass(std::wstring_view className);
// Windows of these engines are always games, titled or not.
bool isEngineClass(std::wstring_view className);
// Browsers show game titles in their tabs; their titles never count.
bool isBrowserClass(std::wstring_view className);
// The title names a known game.
bool titleNamesGame(std::wstring_view title);

// The verdict by class and title. The title is needed only when the class is not an engine's.
bool nameVerdict(std::wstring_view className, std::wstring_view title);

// The full-screen rule: the window covers its monitor, give or take 2 pixels on each side.
bool coversMonitor(const vexa::Rect& window, const vexa::Rect& monitor);

// A negative verdict is looked at again after this long; a positive one lasts while the window
// stays in front.
inline constexpr uint64_t verdictLifetimeMs = 1200;

// The name verdict for the last foreground window examined.
struct VerdictCache {
    const void* window = nullptr;
    uint32_t processId = 0;
    bool verdict = false;
    uint64_t expiry = 0;
};

enum class CachedVerdict {
    game,       // a positive verdict for this window: a game, whatever its age
    notByName,  // a negative verdict still fresh: only the full-screen rule can make it a game
    unknown,    // another window or an expired verdict: the caller recomputes it and stores it
};

CachedVerdict consultCache(const VerdictCache& cache, const void* window, uint32_t processId, uint64_t now);
void storeVerdict(VerdictCache& cache, const void* window, uint32_t processId, bool verdict, uint64_t now);

}  // namespace app
