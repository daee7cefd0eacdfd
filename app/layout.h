#pragma once
#include "app/ui_shared.h"
#include "recorder/geometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The main window as a fixed 466 × 684 design panel: where everything sits, what each button
// reads and which hint the window gives. Plain decisions, so both builds can check them.
namespace app {

constexpr int designWidth = 466;
constexpr int designHeight = 684;

// Control identifiers of the nineteen buttons; each is also its command number.
enum ButtonId : int {
    ScreenRow = 1,
    QualityRow = 2,
    SoundRow = 3,
    MicRow = 4,
    CursorRow = 5,
    AutostartRow = 6,
    FolderRow = 7,
    ChangeFolderButton = 8,
    StartKeyField = 9,
    StopKeyField = 10,
    MainButton = 11,
    GameButton = 12,
    OpenVideoButton = 13,
    ExitButton = 14,
    UpdatesButton = 15,
    GalleryButton = 16,
    ReplayButton = 17,
    SettingsButton = 18,
    QuickPanelButton = 19,
};
constexpr int firstButton = 1;
constexpr int lastButton = 19;

vexa::Size clientSize(float factor);

// Drawn elements of the window, back to front.
constexpr DesignRect wholeWindow{0, 0, designWidth, designHeight};
constexpr DesignRect headerCard{20, 16, 426, 104};
constexpr float headerRadius = 24;
constexpr DesignRect headerPhoto{199, 16, 247, 104};
constexpr DesignRect headerPhotoSource{0, 100, 320, 135};  // in the 320 × 480 cached picture
constexpr DesignRect headerShade{20, 16, 181, 104};
constexpr DesignRect headerFade{200, 16, 144, 104};
constexpr float waveFirstX = 275;
constexpr float waveStep = 6;
constexpr float waveBarWidth = 4;
constexpr float waveCentreY = 68;
constexpr int waveBars = 24;
constexpr DesignRect stateDot{43, 38, 10, 10};
constexpr DesignRect statusBox{62, 29, 195, 26};
constexpr DesignRect clockBox{39, 50, 239, 60};
constexpr DesignRect settingsCard{20, 134, 426, 268};
constexpr float settingsCardRadius = 21;
constexpr std::array<float, 5> separatorTops{179, 223, 267, 311, 355};
constexpr float separatorLeft = 40;
constexpr float separatorWidth = 386;
constexpr DesignRect folderCard{20, 414, 426, 48};
constexpr float folderCardRadius = 13;
constexpr DesignRect hintBox{0, 580, 466, 28};

// Half-height of bar i of the header's sound wave (bars span centre − w to centre + w).
int waveHalfHeight(int i);

struct ButtonLayout {
    DesignRect rect;
    bool shown = true;
};

// Where a button sits in the given state. The recording row changes: "Открыть видео" appears
// only when idle with a saved file, "Записать игру" only when idle, and the main button takes
// the room that is left.
ButtonLayout buttonLayout(int id, UiState state, bool hasLastSavedFile);
vexa::Placement buttonPlacement(int id, UiState state, bool hasLastSavedFile, float factor);

// The hotkey chip inside a Start or Stop field, in the field's own design units.
struct HotkeyChip {
    float left = 0;
    float width = 0;
    float fontSize = 13;
};
HotkeyChip hotkeyChip(float fieldWidth, std::size_t valueLength);

// Left edge of a switch's knob; `eased` runs 0 → 1 while it slides to the new state.
float switchKnobLeft(float rowWidth, bool on, float eased);

// Everything the painters and the button texts need, filled by the main window.
struct MainView {
    UiState state = UiState::Idle;
    std::wstring statusText;
    int64_t shownSeconds = 0;

    std::wstring monitorLabel;  // empty when there is no monitor
    std::wstring qualityLabel;
    bool sound = true;
    bool mic = false;
    bool cursor = true;
    bool autostart = false;
    bool soundMuted = false;  // the session's live mute flags
    bool micMuted = false;
    std::wstring recordingsFolder;

    uint32_t startKey = 220;
    uint32_t stopKey = 220;
    std::wstring startKeyName = L"\\";
    std::wstring stopKeyName = L"\\";
    bool startRegistered = true;
    bool stopRegistered = true;
    bool spareRegistered = true;
    int captureMode = 0;  // 0, or the field being chosen (9 or 10)
    std::wstring captureMessage;
    bool gameShortcuts = true;
    bool exclusiveGameKey = true;

    bool gameWaitPending = false;
    bool gameWaitAuto = false;
    bool recordingBoundGame = false;  // a game recording that ends when the game loses the front
    bool exportRunning = false;
    bool hasLastSavedFile = false;
    bool replayRunning = false;
    std::wstring panelKeyName;  // empty when no quick-panel combination could be registered
    bool updateDownloading = false;
    bool updateChecking = false;
    bool updateKnown = false;

    // Eased progress of the switch slide of rows 3 to 6 (index id − 3); 1 when at rest.
    std::array<float, 4> switchProgress{1, 1, 1, 1};

    bool operator==(const MainView&) const = default;
};

std::wstring buttonLabel(int id, const MainView& view);
// Empty for buttons without a value.
std::wstring buttonValue(int id, const MainView& view);
// The label, then a space and the value when there is one (what accessibility tools read).
std::wstring buttonWindowText(int id, const MainView& view);
// Whether the switch of rows 3 to 6 shows "on"; sound and microphone follow the live mute.
bool switchOn(int id, const MainView& view);

std::wstring hintText(const MainView& view);
// The hint is drawn in the accent colour while a key is being chosen.
bool hintInAccent(const MainView& view);
// The padlock beside a hotkey chip: the key is kept from games and its name is short.
bool showsPadlock(int id, const MainView& view);

// hh:mm:ss, hours not limited to 24.

}  // namespace app
