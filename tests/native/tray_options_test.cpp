/*
 * Checks the options menu and what follows from its choices, along with the checks on a picked
 * FFmpeg path and photo. The menu comes from an OptionsView and is flattened to text for
 * comparison. A choice goes with an OptionsContext to decideOption, which returns an outcome: the
 * new preferences, the fields to store, and a refusal or follow-up steps. The helper named check
 * compares that outcome with the settings before the choice plus the listed changes, so an
 * unexpected change is caught too. Photo headers are built byte by byte, which needs no sample
 * files.
 */
#include "tray/options_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tray {
namespace {

using app::Preferences;

// One line per entry: "12 Экорежим… [x]", "---", "> Индикатор записи" with its items indented.
void describe(const std::vector<MenuEntry>& entries, const std::string& indent,
              std::vector<std::wstring>& out) {
    for (const MenuEntry& entry : entries) {
        // Copies the indent character by character into a wide string, which is right because it
        // holds nothing but spaces.
        const std::wstring pad(indent.begin(), indent.end());
        switch (entry.kind) {
        case MenuEntry::separator:
            out.push_back(pad + L"---");
            break;
        case MenuEntry::submenu:
            out.push_back(pad + L"> " + entry.text);
            // The submenu's own line is already in the list, so its children follow it two spaces
            // further in, at any depth.
            describe(entry.children, indent + "  ", out);
            break;
        case MenuEntry::item:
            // Unlike an unchecked radio item, which shows an empty "( )", an unchecked switch gets
            // no mark at all. A wrong radio flag therefore shows in the text whether the item is
            // checked or not.
            out.push_back(
                pad + std::to_wstring(entry.id) + L" " + entry.text +
                (entry.checked ? (entry.radio ? L" (o)" : L" [x]") : (entry.radio ? L" ( )" : L"")));
            break;
        }
    }
}

std::vector<std::wstring> describe(const OptionsView& view) {
    std::vector<std::wstring> out;
    describe(optionsMenu(view), "", out);
    return out;
}

// Fixes the order, ids and texts of the whole menu. The opacity items show transparency, which is
// 100 minus the stored value: the default of 95 appears as 5%.
TEST(OptionsMenuModel, DefaultSettingsGiveTheFullMenuInOrder) {
    const std::vector<std::wstring> expected = {
        L"12 Экорежим · GDI, 540p, 15 к/с",
        L"13 Снижать нагрузку при падении FPS [x]",
        L"> Индикатор записи",
        L"  > Размер",
        L"    20 Маленький · 80% ( )",
        L"    21 Обычный · 100% (o)",
        L"    22 Большой · 125% ( )",
        L"  > Прозрачность",
        L"    30 0% ( )",
        L"    31 5% (o)",
        L"    32 25% ( )",
        L"    33 45% ( )",
        L"  > Положение",
        L"    40 Сверху по центру (o)",
        L"    41 Слева вверху ( )",
        L"    42 Справа вверху ( )",
        L"    43 Слева внизу ( )",
        L"    44 Справа внизу ( )",
        L"    45 Как после перетаскивания ( )",
        L"---",
        L"1 Тёмная тема",
        L"14 Фото на фоне…",
        L"8 Копировать файл после записи [x]",
        L"2 Сжимать при копировании в Telegram",
        L"11 Двойное нажатие колеса в игре — запись",
        L"10 Клавиша записи только для «Sorvinta» в играх [x]",
        L"9 Экономия памяти при захвате (GDI) [x]",
        L"3 Аппаратное кодирование MP4 (Windows) [x]",
        L"4 NVIDIA NVENC · запись и экспорт…",
        L"---",
        L"5 Скрывать уведомления «Sorvinta»",
        L"6 Закрывать правый нижний угол в видео",
        L"7 «Не беспокоить» в Windows…",
    };
    EXPECT_EQ(describe(OptionsView{}), expected);
}

// Each setting here differs from its default, so an item tied to the wrong value would keep the
// mark it has in the default menu and fail.
TEST(OptionsMenuModel, ChecksFollowTheirOwnValues) {
    OptionsView view;
    Preferences& p = view.preferences;
    p.eco = true;
    p.adaptive = false;
    p.autoCopy = false;
    p.autoCompress = true;
    p.doubleWheel = true;
    p.compatibleCapture = false;
    p.hardware = false;
    p.quiet = true;
    p.mask = true;
    view.darkTheme = true;
    // Has two effects: it checks item 14 and adds item 15, which removes the photo.
    view.photoLoaded = true;
    view.nvencChosen = true;
    const std::vector<std::wstring> lines = describe(view);
    const std::vector<std::wstring> expected = {
        L"12 Экорежим · GDI, 540p, 15 к/с [x]",
        L"13 Снижать нагрузку при падении FPS",
        L"1 Тёмная тема [x]",
        L"14 Фото на фоне… [x]",
        L"15 Убрать фото",  // only with a photo
        L"8 Копировать файл после записи",
        L"2 Сжимать при копировании в Telegram [x]",
        L"11 Двойное нажатие колеса в игре — запись [x]",
        L"10 Клавиша записи только для «Sorvinta» в играх [x]",
        L"9 Экономия памяти при захвате (GDI)",
        L"3 Аппаратное кодирование MP4 (Windows)",
        L"4 NVIDIA NVENC · запись и экспорт… [x]",
        L"5 Скрывать уведомления «Sorvinta» [x]",
        L"6 Закрывать правый нижний угол в видео [x]",
    };
    // Looks for whole lines, marks included, wherever they stand; the order is covered by the
    // default menu's test.
    for (const std::wstring& line : expected)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << testing::PrintToString(line);
    // The removal item is the one line more than in the default menu, so nothing else may appear
    // or vanish with these settings.
    EXPECT_EQ(lines.size(), describe(OptionsView{}).size() + 1);
}

// Both items need their own setting and the in-game keys to be on before they show a check. Here
// their own settings are on, and the expected lines still end without a mark.
TEST(OptionsMenuModel, InGameKeyItemsAreUncheckedWhileInGameKeysAreOff) {
    OptionsView view;
    view.preferences.doubleWheel = true;
    view.preferences.exclusiveGameKey = true;
    view.preferences.gameShortcuts = false;
    const std::vector<std::wstring> lines = describe(view);
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"11 Двойное нажатие колеса в игре — запись"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), L"10 Клавиша записи только для «Sorvinta» в играх"),
              lines.end());
}

TEST(OptionsMenuModel, RadioMarksOfTheIndicatorSubmenus) {
    struct Case {
        // A pointer to one of the mark functions, which turn a stored value into the id of the
        // item to mark.
        uint32_t (*mark)(uint32_t);
        uint32_t value;
        uint32_t id;
    };
    // Size and opacity marks match exact values, and the last item takes the rest: sizes 81 and 99
    // mark item 22 just as 125 does, and opacities 60 and 96 mark item 33 just as 55 does. A
    // position is added to 40, so 3 gives 43.
    const Case cases[] = {
        {sizeMark, 80, 20},    {sizeMark, 100, 21},    {sizeMark, 125, 22},   {sizeMark, 81, 22},
        {sizeMark, 99, 22},    {opacityMark, 100, 30}, {opacityMark, 95, 31}, {opacityMark, 75, 32},
        {opacityMark, 55, 33}, {opacityMark, 60, 33},  {opacityMark, 96, 33}, {positionMark, 0, 40},
        {positionMark, 3, 43}, {positionMark, 5, 45},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.mark(c.value), c.id) << c.value;

    // The menu carries exactly one mark per submenu, on the marked item.
    OptionsView view;
    // 90 is not a size on offer and falls to item 22; the other two are exact matches, giving 32
    // and 44.
    view.preferences.islandScale = 90;
    view.preferences.islandAlpha = 75;
    view.preferences.islandPos = 4;
    const std::vector<MenuEntry> menu = optionsMenu(view);
    // The submenu is the third entry, after the economy and adaptive items. A new entry above it
    // would shift this index.
    const MenuEntry& indicator = menu[2];
    ASSERT_EQ(indicator.kind, MenuEntry::submenu);
    // Must stop the test when it fails, because the loop below indexes three children.
    ASSERT_EQ(indicator.children.size(), 3u);
    const uint32_t marks[] = {22, 32, 44};
    for (size_t i = 0; i < 3; ++i) {
        std::vector<uint32_t> marked;
        for (const MenuEntry& entry : indicator.children[i].children) {
            EXPECT_TRUE(entry.radio);
            if (entry.checked) marked.push_back(entry.id);
        }
        // Comparing the whole list of marked ids makes both a missing mark and a second one fail.
        EXPECT_EQ(marked, std::vector<uint32_t>{marks[i]}) << i;
    }
}

// The defaults describe a choice that does nothing, so the cancelled menu is written as {}. The
// table fills the members by position: a new one belongs at the end, or the existing cases would
// shift.
struct Expected {
    std::function<void(Preferences&)> changes;  // applied to the settings before the choice
    // Names of the stored fields, in the order in which the outcome lists them.
    std::vector<std::wstring> stores;
    // Null means that the choice was not refused.
    const wchar_t* refusal = nullptr;
    // A choice that leads to a picker, a question or another further step leaves the preferences
    // and the stored fields alone; the cases for the photo, FFmpeg, mask and notification items
    // expect both unchanged.
    FollowUp followUp = FollowUp::none;
    // Expected with each size, opacity and position choice.
    bool hideIndicator = false;
    bool hideNotice = false;
    // Expected for items 10 and 11 whichever way they flip. The tray menu's own in-game key switch
    // differs: it stops the reader only when turned off.
    bool stopGameKeys = false;
    // Expected when hardware encoding is turned off and when item 4 is chosen while NVENC is in
    // use. The second case changes no preference.
    bool forgetFfmpeg = false;
};

// Works from the context as it was before the choice. Comparing the whole Preferences value
// catches a setting that changed without being listed.
void check(const OptionsOutcome& outcome, const OptionsContext& context, const Expected& expected) {
    Preferences after = context.view.preferences;
    // An empty std::function means no change. Calling one would throw std::bad_function_call,
    // hence the test first.
    if (expected.changes) expected.changes(after);
    EXPECT_TRUE(outcome.preferences == after);
    std::vector<std::wstring> stores;
    for (const app::PreferenceField* field : outcome.stores) {
        // Leaves this helper at once, before the pointer is used. The caller's loop still goes on
        // to its next case.
        ASSERT_NE(field, nullptr);
        stores.push_back(field->name());
    }
    EXPECT_EQ(stores, expected.stores);
    // A std::wstring cannot be built from a null pointer, so null becomes an empty string on both
    // sides. The comparison then works on the text and not on the addresses.
    EXPECT_EQ(std::wstring(outcome.refusal ? outcome.refusal : L""),
              std::wstring(expected.refusal ? expected.refusal : L""));
    EXPECT_EQ(outcome.followUp, expected.followUp);
    EXPECT_EQ(outcome.hideRecordingIndicator, expected.hideIndicator);
    EXPECT_EQ(outcome.hideNotice, expected.hideNotice);
    EXPECT_EQ(outcome.stopGameKeys, expected.stopGameKeys);
    EXPECT_EQ(outcome.forgetFfmpeg, expected.forgetFfmpeg);
    // Dark mode is reported by a flag of its own, outside the preferences and the stored fields,
    // and no choice checked through this helper may set it.
    EXPECT_FALSE(outcome.storeDarkMode);
}

TEST(OptionsActions, EachChoiceChangesAndStoresItsSettings) {
    struct Case {
        const char* what;
        uint32_t id;
        // Runs on a fresh default context for each case, so nothing carries over from one case to
        // the next.
        std::function<void(OptionsContext&)> before;
        Expected expected;
    };
    using enum FollowUp;
    const auto idle = [](OptionsContext&) {};
    // While the replay buffer runs, the economy, GDI capture and mask items are refused, each with
    // its own text, and nothing is stored.
    const auto replay = [](OptionsContext& c) { c.replayRunning = true; };
    const Case cases[] = {
        {"economy on", 12, idle, {[](Preferences& p) { p.eco = true; }, {L"Eco"}}},
        {"economy off",
         12,
         [](OptionsContext& c) { c.view.preferences.eco = true; },
         {[](Preferences& p) { p.eco = false; }, {L"Eco"}}},
        {"economy refused while the buffer runs", 12, replay, {{}, {}, ecoRefusal}},
        {"adaptive", 13, idle, {[](Preferences& p) { p.adaptive = false; }, {L"Adaptive"}}},
        {"small indicator",
         20,
         idle,
         {[](Preferences& p) { p.islandScale = 80; }, {L"IslandScale"}, {}, none, true}},
        {"large indicator",
         22,
         idle,
         {[](Preferences& p) { p.islandScale = 125; }, {L"IslandScale"}, {}, none, true}},
        {"opaque indicator",
         30,
         idle,
         {[](Preferences& p) { p.islandAlpha = 100; }, {L"IslandAlpha"}, {}, none, true}},
        {"most transparent indicator",
         33,
         idle,
         {[](Preferences& p) { p.islandAlpha = 55; }, {L"IslandAlpha"}, {}, none, true}},
        {"bottom left", 43, idle, {[](Preferences& p) { p.islandPos = 3; }, {L"IslandPos"}, {}, none, true}},
        // The dragged place keeps IslandX and IslandY, by default the top centre.
        {"where it was dragged",
         45,
         idle,
         {[](Preferences& p) { p.islandPos = 5; }, {L"IslandPos"}, {}, none, true}},
        {"photo", 14, idle, {{}, {}, {}, pickPhoto}},
        {"no photo", 15, idle, {{}, {}, {}, removePhoto}},
        {"auto copy", 8, idle, {[](Preferences& p) { p.autoCopy = false; }, {L"AutoCopy"}}},
        {"compression", 2, idle, {[](Preferences& p) { p.autoCompress = true; }, {L"AutoCompress"}}},
        {"double wheel on also turns in-game keys on",
         11,
         [](OptionsContext& c) { c.view.preferences.gameShortcuts = false; },
         {[](Preferences& p) { p.doubleWheel = p.gameShortcuts = true; },
          {L"DoubleWheel", L"GameShortcuts"},
          {},
          none,
          false,
          false,
          true}},
        {"double wheel shown off with in-game keys off: turned on",
         11,
         [](OptionsContext& c) {
             // With these two values the menu shows the item unchecked, since it needs both
             // settings on. The choice flips what was shown: it turns the pair on and does not
             // clear the stored double wheel setting. Both fields are stored although only the
             // in-game keys change.
             c.view.preferences.gameShortcuts = false;
             c.view.preferences.doubleWheel = true;
         },
         {[](Preferences& p) { p.gameShortcuts = true; },
          {L"DoubleWheel", L"GameShortcuts"},
          {},
          none,
          false,
          false,
          true}},
        {"double wheel off",
         11,
         [](OptionsContext& c) { c.view.preferences.doubleWheel = true; },
         {[](Preferences& p) { p.doubleWheel = false; }, {L"DoubleWheel"}, {}, none, false, false, true}},
        {"exclusive key off",
         10,
         idle,
         {[](Preferences& p) { p.exclusiveGameKey = false; },
          {L"ExclusiveGameKey"},
          {},
          none,
          false,
          false,
          true}},
        {"exclusive key shown off with in-game keys off: turned on",
         10,
         [](OptionsContext& c) { c.view.preferences.gameShortcuts = false; },
         {[](Preferences& p) { p.gameShortcuts = true; },
          {L"ExclusiveGameKey", L"GameShortcuts"},
          {},
          none,
          false,
          false,
          true}},
        {"GDI capture off",
         9,
         idle,
         {[](Preferences& p) { p.compatibleCapture = false; }, {L"CompatibleCapture"}}},
        {"GDI capture refused while the buffer runs", 9, replay, {{}, {}, captureRefusal}},
        {"GDI capture refused while recording",
         9,
         [](OptionsContext& c) { c.uiState = app::UiState::Recording; },
         {{}, {}, captureRefusal}},
        {"GDI capture refused while saving",
         9,
         [](OptionsContext& c) { c.uiState = app::UiState::Saving; },
         {{}, {}, captureRefusal}},
        {"hardware off forgets the chosen FFmpeg",
         3,
         [](OptionsContext& c) { c.view.nvencChosen = true; },
         {[](Preferences& p) { p.hardware = false; }, {L"Hardware"}, {}, none, false, false, false, true}},
        {"hardware on",
         3,
         [](OptionsContext& c) { c.view.preferences.hardware = false; },
         {[](Preferences& p) { p.hardware = true; }, {L"Hardware"}}},
        {"NVENC chosen: switched off without asking",
         4,
         [](OptionsContext& c) { c.view.nvencChosen = true; },
         {{}, {}, {}, none, false, false, false, true}},
        {"NVENC not chosen: the choice", 4, idle, {{}, {}, {}, chooseFfmpeg}},
        {"quiet on hides the notice",
         5,
         idle,
         {[](Preferences& p) { p.quiet = true; }, {L"Quiet"}, {}, none, false, true}},
        {"quiet off",
         5,
         [](OptionsContext& c) { c.view.preferences.quiet = true; },
         {[](Preferences& p) { p.quiet = false; }, {L"Quiet"}}},
        {"mask on asks first", 6, idle, {{}, {}, {}, askMask}},
        {"mask off never asks",
         6,
         [](OptionsContext& c) { c.view.preferences.mask = true; },
         {[](Preferences& p) { p.mask = false; }, {L"Mask"}}},
        {"mask refused while the buffer runs",
         6,
         [](OptionsContext& c) {
             // The mask is on here, so the choice would turn it off. The refusal comes first and
             // holds for that direction too.
             c.replayRunning = true;
             c.view.preferences.mask = true;
         },
         {{}, {}, maskRefusal}},
        {"do not disturb", 7, idle, {{}, {}, {}, openNotifications}},
        {"menu cancelled", 0, idle, {}},
        {"a submenu's own id is no choice", 23, idle, {}},
        {"nor is one past the positions", 46, idle, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OptionsContext context;
        c.before(context);
        // The same context goes to both calls, because check derives the expected settings from
        // it.
        check(decideOption(c.id, context), context, c.expected);
    }
}

// The new value comes from the theme in use, which is part of the view and not of the preferences.
// It is returned in darkMode, so the list of fields to store stays empty.
TEST(OptionsActions, DarkModeStoresTheOppositeOfTheThemeInUse) {
    for (const bool dark : {false, true}) {
        OptionsContext context;
        context.view.darkTheme = dark;
        const OptionsOutcome outcome = decideOption(darkModeItem, context);
        EXPECT_TRUE(outcome.storeDarkMode);
        EXPECT_EQ(outcome.darkMode, !dark);
        EXPECT_TRUE(outcome.stores.empty());
    }
}

// The second half of item 6: decideOption answers with a question and changes nothing, and this
// call makes the change once the user has agreed.
TEST(OptionsActions, ConfirmedMaskIsTurnedOnAndStored) {
    Preferences before = app::defaultPreferences();
    const OptionsOutcome outcome = maskConfirmed(before);
    // Changed after the call, so the comparison demands that the mask is the one setting that
    // differs.
    before.mask = true;
    EXPECT_TRUE(outcome.preferences == before);
    // Guards the index below, which would be undefined on an empty list.
    ASSERT_EQ(outcome.stores.size(), 1u);
    EXPECT_EQ(std::wstring(outcome.stores[0]->name()), L"Mask");
}

TEST(FfmpegChoice, OnlyALocalFileNamedFfmpegExe) {
    const struct {
        const wchar_t* path;
        bool accepted;
    } cases[] = {
        {L"C:\\Tools\\ffmpeg\\bin\\ffmpeg.exe", true},
        {L"C:\\Tools\\FFMPEG.EXE", true},
        {L"D:/ffmpeg/FFmpeg.Exe", true},
        {L"\\\\?\\C:\\Tools\\ffmpeg.exe", true},
        {L"ffmpeg.exe", true},
        {L"C:\\Tools\\ffmpeg64.exe", false},
        {L"C:\\Tools\\ffmpeg.exe.bat", false},
        {L"C:\\Tools\\ffmpeg.com", false},
        {L"C:\\ffmpeg.exe\\ffprobe.exe", false},
        {L"C:\\Tools\\xffmpeg.exe", false},
        {L"C:\\Tools\\", false},
        {L"", false},
        {L"\\\\server\\share\\ffmpeg.exe", false},
        {L"//server/share/ffmpeg.exe", false},
        {L"\\\\?\\UNC\\server\\share\\ffmpeg.exe", false},
        {L"\\\\.\\UNC\\server\\share\\ffmpeg.exe", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(acceptableFfmpegPath(c.path), c.accepted) << testing::PrintToString(std::wstring(c.path));
}

// Builds just the start of a PNG, 33 bytes: the signature, then an IHDR chunk with the given size.
// There is no picture data, so readPhotoHeader has to manage with the header.
std::vector<uint8_t> png(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,
                                  0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    // PNG numbers are big-endian: 640 is written as 00 00 02 80.
    for (const uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(value >> shift));
    // Five bytes complete the 13 of IHDR after the two sizes, and four zeros take the place of its
    // checksum. The small PNG is accepted all the same, so the checksum is not relied upon.
    bytes.insert(bytes.end(), {8, 2, 0, 0, 0, 0, 0, 0, 0});
    return bytes;
}

// SOI, an APP1 segment of `appBytes` payload, then a frame header of the given kind.
std::vector<uint8_t> jpeg(uint8_t frameMarker, uint32_t width, uint32_t height, size_t appBytes = 16) {
    // A JPEG segment length is big-endian and counts its own two bytes: 16 bytes of payload give
    // 00 12, and 60,000 give EA 62. More than 65,533 would not fit.
    std::vector<uint8_t> bytes = {0xFF,
                                  0xD8,
                                  0xFF,
                                  0xE1,
                                  static_cast<uint8_t>((appBytes + 2) >> 8),
                                  static_cast<uint8_t>(appBytes + 2)};
    // The filler holds no 0xFF, so it cannot be mistaken for a marker.
    bytes.insert(bytes.end(), appBytes, 0xAB);
    bytes.insert(bytes.end(), {0xFF, 0xDB, 0x00, 0x04, 0x00, 0x00});  // a short table
    // The height comes before the width here, the other way round from PNG. Both have 16 bits, so
    // larger sizes would lose their high bits.
    bytes.insert(bytes.end(), {0xFF, frameMarker, 0x00, 0x11, 0x08, static_cast<uint8_t>(height >> 8),
                               static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8),
                               static_cast<uint8_t>(width), 0x03});
    // Three components of three bytes each bring the segment to its stated length of 17.
    bytes.insert(bytes.end(), 9, 0x11);
    return bytes;
}

// Reading and judging are separate steps: a picture that is too large or has a zero side still
// gets its kind and size reported, and acceptablePhoto then refuses it. The limit is 32,000,000
// pixels inclusive, so 4,000 × 8,000 just passes.
TEST(PhotoCheck, KindAndSizeFromTheFileHeader) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        PhotoKind kind;
        uint32_t width, height;
        bool accepted;
    };
    std::vector<uint8_t> fillBytes = jpeg(0xC0, 640, 480);
    // Goes in right after the two bytes of SOI, so the APP1 marker follows a run of 0xFF bytes.
    fillBytes.insert(fillBytes.begin() + 2, {0xFF, 0xFF});  // padding before a marker is allowed
    // A scan marker ends the search for a size: no frame header may come after the scan has begun.
    std::vector<uint8_t> scanFirst = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> cutShort = jpeg(0xC0, 640, 480);
    // Takes off the nine component bytes, the component count and both bytes of the width. The
    // height is still there, yet no partial size may be reported.
    cutShort.resize(cutShort.size() - 12);                    // inside the frame header
    // 0xC4 lies among the frame markers' numbers, and its bytes here look just like a size, so a
    // test for the range 0xC0 to 0xCF alone would wrongly report 640 × 480.
    std::vector<uint8_t> huffmanOnly = jpeg(0xC4, 640, 480);  // a table, not a frame
    std::vector<uint8_t> bmp = {'B', 'M', 0x36, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0,
                                0,   40,  0,    0, 0, 1, 0, 0, 0, 1, 0,    0, 0};
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    std::vector<uint8_t> notIhdr = png(100, 100);
    // Byte 12 is the first letter of the chunk's name, after the 8 bytes of signature and 4 of
    // length. Chunk names are case-sensitive, so this is no IHDR.
    notIhdr[12] = 'i';
    std::vector<uint8_t> pngCutShort = png(10, 10);
    // Keeps the 16 leading bytes and the width but not the height.
    pngCutShort.resize(20);
    const Case cases[] = {
        {"small PNG", png(640, 360), PhotoKind::png, 640, 360, true},
        {"6,000 × 6,000 PNG", png(6000, 6000), PhotoKind::png, 6000, 6000, false},
        {"exactly 32 megapixels", png(4000, 8000), PhotoKind::png, 4000, 8000, true},
        {"one pixel more", png(32'000'001, 1), PhotoKind::png, 32'000'001, 1, false},
        {"sides whose product overflows 32 bits", png(0x10000, 0x10000), PhotoKind::png, 0x10000, 0x10000,
         false},
        {"zero width", png(0, 100), PhotoKind::png, 0, 100, false},
        {"baseline JPEG after its segments", jpeg(0xC0, 1920, 1080), PhotoKind::jpeg, 1920, 1080, true},
        {"progressive JPEG", jpeg(0xC2, 4000, 3000), PhotoKind::jpeg, 4000, 3000, true},
        {"JPEG behind a 60 KB EXIF block", jpeg(0xC1, 800, 600, 60'000), PhotoKind::jpeg, 800, 600, true},
        {"JPEG of 8,000 × 6,000", jpeg(0xC0, 8000, 6000), PhotoKind::jpeg, 8000, 6000, false},
        {"JPEG with fill bytes", fillBytes, PhotoKind::jpeg, 640, 480, true},
        {"JPEG whose scan comes before any frame", scanFirst, PhotoKind::unknown, 0, 0, false},
        {"JPEG cut inside its frame header", cutShort, PhotoKind::unknown, 0, 0, false},
        {"JPEG without a frame header", huffmanOnly, PhotoKind::unknown, 0, 0, false},
        {"BMP", bmp, PhotoKind::unknown, 0, 0, false},
        {"GIF", gif, PhotoKind::unknown, 0, 0, false},
        {"PNG signature without its header", notIhdr, PhotoKind::unknown, 0, 0, false},
        {"PNG cut short", pngCutShort, PhotoKind::unknown, 0, 0, false},
        {"empty file", {}, PhotoKind::unknown, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PhotoHeader header = readPhotoHeader(c.bytes);
        // An unknown kind goes with a size of 0 × 0 in the table, so a failed read must not leave
        // a size behind.
        EXPECT_EQ(header.kind, c.kind);
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
        // The product of the sides has to be formed in more than 32 bits: 65,536 × 65,536 would
        // wrap to 0.
        EXPECT_EQ(acceptablePhoto(header), c.accepted);
    }
}

}  // namespace
}  // namespace tray
