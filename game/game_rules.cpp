#include "game/game_rules.h"

#include <algorithm>

namespace app {

namespace {

// Class names and the game titles are ASCII, so folding ASCII letters is enough for both sides.
bool sameLetter(wchar_t x, wchar_t y) {
    const auto fold = [](wchar_t c) {
        return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    };
    return fold(x) == fold(y);
}

bool equalNoCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameLetter);
}

bool containsNoCase(std::wstring_view text, std::wstring_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(), sameLetter) != text.end();
}

template <size_t N> bool oneOf(std::wstring_view className, const std::wstring_view (&names)[N]) {
    return std::any_of(std::begin(names), std::end(names),
                       [&](std::wstring_view name) { return equalNoCase(className, name); });
}

constexpr std::wstring_view shellClasses[] = {L"Progman", L"WorkerW", L"Shell_TrayWnd",
                                              L"Windows.UI.Core.CoreWindow"};
constexpr std::wstring_view engineClasses[] = {L"UnrealWindow", L"UnityWndClass"};
constexpr std::wstring_view browserClasses[] = {L"Chrome_WidgetWin_1", L"MozillaWindowClass"};
constexpr std::wstring_view gameTitles[] = {L"Copper Lagoon", L"CopperLagoon", L"Copper_Lagoon",
                                            L"Copper-Lagoon"};

}  // namespace

bool isShellClass(std::wstring_view className) {
    return oneOf(className, shellClasses);
}
bool isEngineClass(std::wstring_view className) {
    return oneOf(className, engineClasses);
}
bool isBrowserClass(std::wstring_view className) {
    return oneOf(className, browserClasses);
}

bool titleNamesGame(std::wstring_view title) {
    return std::any_of(std::begin(gameTitles), std::end(gameTitles),
                       [&](std::wstring_view name) { return containsNoCase(title, name); });
}

bool nameVerdict(std::wstring_view className, std::wstring_view title) {
    if (isEngineClass(className)) return true;
    if (isBrowserClass(className)) return false;
    return titleNamesGame(title);
}

bool coversMonitor(const vexa::Rect& window, const vexa::Rect& monitor) {
    // 64-bit sums: a monitor edge near the 32-bit limit must not wrap.
    return int64_t{window.left} <= int64_t{monitor.left} + 2 &&
           int64_t{window.top} <= int64_t{monitor.top} + 2 &&
           int64_t{window.right} >= int64_t{monitor.right} - 2 &&
           int64_t{window.bottom} >= int64_t{monitor.bottom} - 2;
}

CachedVerdict consultCache(const VerdictCache& cache, const void* window, uint32_t processId, uint64_t now) {
    if (cache.window != window || cache.processId != processId) return CachedVerdict::unknown;
    if (cache.verdict) return CachedVerdict::game;
    return now < cache.expiry ? CachedVerdict::notByName : CachedVerdict::unknown;
}

void storeVerdict(VerdictCache& cache, const void* window, uint32_t processId, bool verdict, uint64_t now) {
    cache = VerdictCache{window, processId, verdict, now + verdictLifetimeMs};
}

}  // namespace app
