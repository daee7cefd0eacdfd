#include "app/background_crop.h"
#include "app/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace app {
namespace {

TEST(DesignToPixels, RoundsHalvesAwayFromZero) {
    struct Case {
        double design;
        float factor;
        int pixels;
    };
    const Case cases[] = {
        {0.5, 1.0f, 1},   {1.5, 1.0f, 2},   {2.5, 1.0f, 3},    {-0.5, 1.0f, -1},
        {-2.5, 1.0f, -3}, {30, 1.25f, 38},  {137, 1.25f, 171}, {207, 1.25f, 259},
        {341, 1.5f, 512}, {137, 1.5f, 206}, {2.49, 1.0f, 2},   {0, 1.5f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toPixels(c.design, c.factor), c.pixels) << c.design << " × " << c.factor;
}

// The 1366 × 728 work area at 96 dpi of the entry's example.
const float crowdedFactor = std::min({1.0f, (728.0f - 80.0f) / 684.0f, (1366.0f - 32.0f) / 466.0f});

TEST(DesignToPixels, ClientAreaFollowsTheFactor) {
    EXPECT_EQ(clientSize(1.0f), (vexa::Size{466, 684}));
    EXPECT_EQ(clientSize(1.25f), (vexa::Size{583, 855}));
    EXPECT_EQ(clientSize(1.5f), (vexa::Size{699, 1026}));
    EXPECT_EQ(clientSize(crowdedFactor), (vexa::Size{441, 648}));
}

TEST(ButtonPlacement, ScalesEachSideOnItsOwn) {
    struct Case {
        int id;
        float factor;
        UiState state;
        bool savedFile;
        vexa::Placement pixels;
    };
    const Case cases[] = {
        {ScreenRow, 1.0f, UiState::Idle, false, {30, 137, 406, 40}},
        {GameButton, 1.0f, UiState::Idle, true, {240, 534, 148, 46}},
        {QuickPanelButton, 1.0f, UiState::Idle, false, {20, 647, 210, 28}},
        {ScreenRow, 1.25f, UiState::Idle, false, {38, 171, 508, 50}},
        {StartKeyField, 1.25f, UiState::Idle, false, {25, 593, 259, 60}},
        {MainButton, 1.25f, UiState::Idle, false, {25, 668, 335, 58}},
        {ExitButton, 1.25f, UiState::Idle, false, {430, 809, 128, 35}},
        {ScreenRow, 1.5f, UiState::Idle, false, {45, 206, 609, 60}},
        {ChangeFolderButton, 1.5f, UiState::Idle, false, {512, 630, 144, 54}},
        {ReplayButton, 1.5f, UiState::Idle, false, {242, 908, 216, 51}},
        {OpenVideoButton, 1.5f, UiState::Idle, true, {597, 801, 72, 69}},
        {MainButton, 1.5f, UiState::Recording, false, {30, 801, 639, 69}},
        {ScreenRow, crowdedFactor, UiState::Idle, false, {28, 130, 385, 38}},
        {MainButton, crowdedFactor, UiState::Idle, false, {19, 506, 254, 44}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(buttonPlacement(c.id, c.state, c.savedFile, c.factor), c.pixels)
            << "button " << c.id << " × " << c.factor;
}

TEST(ButtonLayout, RecordingRowMakesRoomForWhatIsShown) {
    struct Case {
        UiState state;
        bool savedFile;
        float mainWidth;
        bool gameShown;
        float gameLeft;
        bool videoShown;
    };
    const Case cases[] = {
        {UiState::Idle, false, 268, true, 298, false},
        {UiState::Idle, true, 210, true, 240, true},
        {UiState::Preparing, true, 426, false, 298, false},
        {UiState::Recording, false, 426, false, 298, false},
        {UiState::Saving, true, 426, false, 298, false},
    };
    for (const Case& c : cases) {
        const ButtonLayout main = buttonLayout(MainButton, c.state, c.savedFile);
        const ButtonLayout game = buttonLayout(GameButton, c.state, c.savedFile);
        const ButtonLayout video = buttonLayout(OpenVideoButton, c.state, c.savedFile);
        EXPECT_TRUE(main.shown);
        EXPECT_EQ(main.rect, (DesignRect{20, 534, c.mainWidth, 46}));
        EXPECT_EQ(game.shown, c.gameShown);
        EXPECT_EQ(game.rect.left, c.gameLeft);
        EXPECT_EQ(video.shown, c.videoShown);
    }
}

TEST(ButtonLayout, ShownButtonsNeverOverlapAndStayInsideThePanel) {
    for (UiState state : {UiState::Idle, UiState::Preparing, UiState::Recording, UiState::Saving}) {
        for (bool savedFile : {false, true}) {
            std::vector<DesignRect> shown;
            for (int id = firstButton; id <= lastButton; ++id) {
                const ButtonLayout layout = buttonLayout(id, state, savedFile);
                if (!layout.shown) continue;
                EXPECT_GE(layout.rect.left, 0);
                EXPECT_LE(layout.rect.right(), designWidth);
                EXPECT_LE(layout.rect.bottom(), designHeight);
                for (const DesignRect& other : shown) {
                    const bool apart = layout.rect.right() <= other.left ||
                                       other.right() <= layout.rect.left ||
                                       layout.rect.bottom() <= other.top || other.bottom() <= layout.rect.top;
                    EXPECT_TRUE(apart) << "button " << id << " overlaps in state " << static_cast<int>(state);
                }
                shown.push_back(layout.rect);
            }
            EXPECT_EQ(shown.size(), state == UiState::Idle ? (savedFile ? 19u : 18u) : 17u);
        }
    }
    EXPECT_FALSE(buttonLayout(0, UiState::Idle, false).shown);
    EXPECT_FALSE(buttonLayout(20, UiState::Idle, false).shown);
}

TEST(HotkeyChip, GrowsWithTheNameWithinTheField) {
    struct Case {
        std::size_t length;
        float left;
        float width;
        float font;
    };
    const Case cases[] = {
        {1, 148, 49, 13},   // "\" keeps the smallest chip
        {3, 148, 49, 13},   // "F10"
        {5, 134, 63, 13},   // "Num 5"
        {8, 110, 87, 13},   // "Нажмите…"
        {13, 70, 127, 13},  // still fits
        {14, 64, 133, 13},  // capped at width − 74, starting at 64
        {15, 64, 133, 11},  // long names switch to the small font
        {40, 64, 133, 11},
    };
    for (const Case& c : cases) {
        const HotkeyChip chip = hotkeyChip(207, c.length);
        EXPECT_EQ(chip.left, c.left) << c.length;
        EXPECT_EQ(chip.width, c.width) << c.length;
        EXPECT_EQ(chip.fontSize, c.font) << c.length;
    }
}

TEST(Switch, KnobSlidesBetweenItsTwoStops) {
    EXPECT_EQ(switchKnobLeft(406, false, 1), 352);
    EXPECT_EQ(switchKnobLeft(406, true, 1), 372);
    EXPECT_EQ(switchKnobLeft(406, true, 0), 352);
    EXPECT_EQ(switchKnobLeft(406, false, 0), 372);
    EXPECT_EQ(switchKnobLeft(406, true, 0.5f), 362);
    EXPECT_EQ(switchKnobLeft(406, true, 7), 372);
}

TEST(HeaderWave, BarsFollowTheDampedSine) {
    const int expected[waveBars] = {3,  5,  8,  10, 11, 8, 5, 3, 5,  11, 17, 22,
                                    23, 20, 13, 7,  4,  4, 6, 9, 10, 8,  5,  3};
    for (int i = 0; i < waveBars; ++i)
        EXPECT_EQ(waveHalfHeight(i), expected[i]) << i;
}

MainView idleView() {
    MainView view;
    view.statusText = L"Готов к записи";
    view.monitorLabel = L"Экран 1  ·  1920 × 1080";
    view.qualityLabel = L"MP4  ·  1080p  ·  30 к/с";
    view.recordingsFolder = L"C:\\Users\\me\\Videos\\Sorvinta";
    view.panelKeyName = L"Alt + Z";
    return view;
}

TEST(ButtonTexts, LabelAndValueFollowTheState) {
    struct Case {
        const char* what;
        int id;
        void (*change)(MainView&);
        std::wstring text;
    };
    const Case cases[] = {
        {"monitor", ScreenRow, [](MainView&) {}, L"Экран Экран 1  ·  1920 × 1080"},
        {"no monitor", ScreenRow, [](MainView& v) { v.monitorLabel.clear(); }, L"Экран Нет экрана"},
        {"quality", QualityRow, [](MainView&) {}, L"Качество MP4  ·  1080p  ·  30 к/с"},
        {"sound on", SoundRow, [](MainView&) {}, L"Звук компьютера Вкл."},
        {"sound muted", SoundRow, [](MainView& v) { v.soundMuted = true; }, L"Звук компьютера Выкл."},
        {"mic off", MicRow, [](MainView&) {}, L"Микрофон Выкл."},
        {"mic muted", MicRow, [](MainView& v) { v.mic = v.micMuted = true; }, L"Микрофон Выкл."},
        {"mic on", MicRow, [](MainView& v) { v.mic = true; }, L"Микрофон Вкл."},
        {"cursor", CursorRow, [](MainView&) {}, L"Показывать курсор Вкл."},
        {"autostart", AutostartRow, [](MainView& v) { v.autostart = true; }, L"Автозапуск с Windows Вкл."},
        {"folder", FolderRow, [](MainView&) {}, L"Открыть папку C:\\Users\\me\\Videos\\Sorvinta"},
        {"no folder", FolderRow, [](MainView& v) { v.recordingsFolder.clear(); }, L"Открыть папку"},
        {"change", ChangeFolderButton, [](MainView&) {}, L"Изменить"},
        {"start key", StartKeyField, [](MainView&) {}, L"Старт \\"},
        {"choosing start", StartKeyField, [](MainView& v) { v.captureMode = 9; }, L"Старт Нажмите…"},
        {"stop while start chosen", StopKeyField, [](MainView& v) { v.captureMode = 9; }, L"Стоп \\"},
        {"choosing stop", StopKeyField, [](MainView& v) { v.captureMode = 10; }, L"Стоп Нажмите…"},
        {"idle main", MainButton, [](MainView&) {}, L"Начать запись"},
        {"preparing main", MainButton, [](MainView& v) { v.state = UiState::Preparing; }, L"Отменить"},
        {"recording main", MainButton, [](MainView& v) { v.state = UiState::Recording; },
         L"Остановить запись"},
        {"saving main", MainButton, [](MainView& v) { v.state = UiState::Saving; }, L"Сохранение…"},
        {"game", GameButton, [](MainView&) {}, L"Записать игру"},
        {"game wait", GameButton, [](MainView& v) { v.gameWaitPending = true; }, L"Отменить"},
        {"auto wait", GameButton, [](MainView& v) { v.gameWaitPending = v.gameWaitAuto = true; },
         L"Выкл. авто"},
        {"open video", OpenVideoButton, [](MainView&) {}, L"Открыть видео"},
        {"exit", ExitButton, [](MainView&) {}, L"Выйти"},
        {"exit recording", ExitButton, [](MainView& v) { v.state = UiState::Recording; },
         L"Сохранить и выйти"},
        {"updates", UpdatesButton, [](MainView&) {}, L"Обновления"},
        {"update known", UpdatesButton, [](MainView& v) { v.updateKnown = true; }, L"Обновить"},
        {"checking", UpdatesButton, [](MainView& v) { v.updateChecking = v.updateKnown = true; },
         L"Проверяю…"},
        {"downloading", UpdatesButton, [](MainView& v) { v.updateDownloading = v.updateKnown = true; },
         L"Загрузка…"},
        {"gallery", GalleryButton, [](MainView&) {}, L"Галерея"},
        {"buffer", ReplayButton, [](MainView&) {}, L"Буфер 60 с"},
        {"buffer on", ReplayButton, [](MainView& v) { v.replayRunning = true; }, L"Выкл. буфер"},
        {"settings", SettingsButton, [](MainView&) {}, L"Настройки"},
        {"panel", QuickPanelButton, [](MainView&) {}, L"Быстрая панель    Alt + Z"},
        {"no panel key", QuickPanelButton, [](MainView& v) { v.panelKeyName.clear(); },
         L"Открыть панель  ·  Клавиши заняты"},
    };
    for (const Case& c : cases) {
        MainView view = idleView();
        c.change(view);
        EXPECT_EQ(buttonWindowText(c.id, view), c.text) << c.what;
    }
}

TEST(HintLine, FirstMatchingRuleWins) {
    struct Case {
        const char* what;
        void (*change)(MainView&);
        std::wstring text;
        bool accent;
    };
    const Case cases[] = {
        {"keys kept from games", [](MainView&) {},
         L"В игре клавиша закреплена за записью  ·  Нажмите поле для замены", false},
        {"one key", [](MainView& v) { v.exclusiveGameKey = false; },
         L"Старт и стоп одной клавишей  ·  \\  ·  Нажмите поле для замены", false},
        {"two keys",
         [](MainView& v) {
             v.gameShortcuts = false;
             v.stopKey = 0x278;
             v.stopKeyName = L"Ctrl+F10";
         },
         L"Чтобы изменить клавишу, нажмите «Старт» или «Стоп»", false},
        {"taken with spare", [](MainView& v) { v.stopRegistered = false; },
         L"Клавиша занята. Старт и стоп — Ctrl + Shift + F9", false},
        {"taken without spare",
         [](MainView& v) { v.startRegistered = v.stopRegistered = v.spareRegistered = false; },
         L"Клавиша занята. Нажмите на неё, чтобы изменить", false},
        {"capturing",
         [](MainView& v) {
             v.captureMode = 9;
             v.startRegistered = v.stopRegistered = false;
         },
         L"Нажмите клавишу или сочетание. Esc — отмена", true},
        {"capture message wins",
         [](MainView& v) {
             v.captureMode = 10;
             v.captureMessage = L"Клавиша занята. Нажмите другую или Esc";
         },
         L"Клавиша занята. Нажмите другую или Esc", true},
        {"message after capture",
         [](MainView& v) { v.captureMessage = L"Изменения действуют до выхода из программы"; },
         L"Изменения действуют до выхода из программы", false},
        {"export",
         [](MainView& v) {
             v.exportRunning = true;
             v.captureMode = 9;
         },
         L"Подготовка MP4 для Telegram…", true},
        {"one-shot game wait",
         [](MainView& v) {
             v.gameWaitPending = true;
             v.exportRunning = true;
         },
         L"Перейдите в выбранное окно в течение 30 секунд", false},
        {"auto game wait", [](MainView& v) { v.gameWaitPending = v.gameWaitAuto = true; },
         L"Автозапись при каждом возврате в выбранное окно", false},
        {"bound game",
         [](MainView& v) {
             v.state = UiState::Recording;
             v.recordingBoundGame = true;
         },
         L"При переходе в другое окно запись сохранится", false},
        {"saving", [](MainView& v) { v.state = UiState::Saving; }, L"Дождитесь сохранения файла", false},
        {"preparing", [](MainView& v) { v.state = UiState::Preparing; }, L"Подключение устройств…", false},
        {"recording", [](MainView& v) { v.state = UiState::Recording; }, L"Остановка записи   ·   \\", false},
        {"recording, stop key taken",
         [](MainView& v) {
             v.state = UiState::Recording;
             v.stopRegistered = false;
         },
         L"Нажмите «Стоп» на панели записи", false},
    };
    for (const Case& c : cases) {
        MainView view = idleView();
        c.change(view);
        EXPECT_EQ(hintText(view), c.text) << c.what;
        EXPECT_EQ(hintInAccent(view), c.accent) << c.what;
    }
}

TEST(HotkeyFields, PadlockOnlyForShortKeysKeptFromGames) {
    MainView view = idleView();
    EXPECT_TRUE(showsPadlock(StartKeyField, view));
    EXPECT_TRUE(showsPadlock(StopKeyField, view));
    EXPECT_FALSE(showsPadlock(MainButton, view));
    view.stopKeyName = L"Ctrl+Alt+F1";  // 11 characters
    EXPECT_FALSE(showsPadlock(StopKeyField, view));
    view.startKeyName = L"Ctrl+F10";  // 8 characters
    EXPECT_TRUE(showsPadlock(StartKeyField, view));
    view.startRegistered = false;
    EXPECT_FALSE(showsPadlock(StartKeyField, view));
    view = idleView();
    view.exclusiveGameKey = false;
    EXPECT_FALSE(showsPadlock(StartKeyField, view));
    view = idleView();
    view.gameShortcuts = false;
    EXPECT_FALSE(showsPadlock(StartKeyField, view));
}

TEST(ClockText, HoursAreNotLimited) {
    EXPECT_EQ(clockText(0), L"00:00:00");
    EXPECT_EQ(clockText(3723), L"01:02:03");
    EXPECT_EQ(clockText(86399), L"23:59:59");
    EXPECT_EQ(clockText(360000), L"100:00:00");
    EXPECT_EQ(clockText(-5), L"00:00:00");
}

TEST(BackgroundLimit, ThirtyTwoMegapixelsAtMost) {
    EXPECT_TRUE(acceptableBackgroundSize(8000, 4000));
    EXPECT_FALSE(acceptableBackgroundSize(8001, 4000));
    EXPECT_TRUE(acceptableBackgroundSize(1, 32'000'000));
    EXPECT_FALSE(acceptableBackgroundSize(1, 32'000'001));
    EXPECT_TRUE(acceptableBackgroundSize(1, 1));
    EXPECT_FALSE(acceptableBackgroundSize(0, 100));
    EXPECT_FALSE(acceptableBackgroundSize(100, 0));
    // A product that wraps around in 32 bits must not slip through.
    EXPECT_FALSE(acceptableBackgroundSize(65536, 65536));
    EXPECT_FALSE(acceptableBackgroundSize(4294967295u, 4294967295u));
}

TEST(BackgroundCrop, KeepsTheCentredPortraitPart) {
    struct Case {
        const char* what;
        uint32_t width, height;
        SourceRect crop;
    };
    const Case cases[] = {
        {"landscape", 3000, 2000, {(3000.0 - 4000.0 / 3) / 2, 0, 4000.0 / 3, 2000}},
        {"landscape, even", 600, 300, {200, 0, 200, 300}},
        {"portrait", 1000, 3000, {0, 750, 1000, 1500}},
        {"tall strip", 300, 900, {0, 225, 300, 450}},
        {"exactly 2 : 3", 320, 480, {0, 0, 320, 480}},
        {"exactly 2 : 3, odd", 2, 3, {0, 0, 2, 3}},
        {"square", 900, 900, {150, 0, 600, 900}},
        {"one pixel", 1, 1, {1.0 / 6, 0, 2.0 / 3, 1}},
        {"one column", 1, 5, {0, 1.75, 1, 1.5}},
    };
    for (const Case& c : cases) {
        const SourceRect crop = portraitCrop(c.width, c.height);
        EXPECT_DOUBLE_EQ(crop.left, c.crop.left) << c.what;
        EXPECT_DOUBLE_EQ(crop.top, c.crop.top) << c.what;
        EXPECT_DOUBLE_EQ(crop.width, c.crop.width) << c.what;
        EXPECT_DOUBLE_EQ(crop.height, c.crop.height) << c.what;
        EXPECT_NEAR(crop.width * 3, crop.height * 2, 1e-9) << c.what;
        EXPECT_GE(crop.left, 0);
        EXPECT_GE(crop.top, 0);
        EXPECT_LE(crop.left + crop.width, c.width + 1e-9);
        EXPECT_LE(crop.top + crop.height, c.height + 1e-9);
    }
}

}  // namespace
}  // namespace app
