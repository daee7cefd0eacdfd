#include "app/controller_rules.h"
#include "app/entry_rules.h"
#include "app/recording_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <map>
#include <set>
#include <string>

namespace app {
namespace {

// ---- start-up ---------------------------------------------------------------------------------

TEST(StartWord, OnlyTheExactWholeTailCounts) {
    const std::pair<const wchar_t*, StartWord> cases[] = {
        {nullptr, StartWord::Plain},
        {L"", StartWord::Plain},
        {L"--tray", StartWord::Tray},
        {L"--updated", StartWord::Updated},
        {L"--TRAY", StartWord::Plain},
        {L" --tray", StartWord::Plain},
        {L"--tray ", StartWord::Plain},
        {L"--tray --updated", StartWord::Plain},
        {L"--updated --tray", StartWord::Plain},
        {L"--trayx", StartWord::Plain},
    };
    for (const auto& [tail, word] : cases)
        EXPECT_EQ(startWord(tail), word) << (tail ? std::string(tail, tail + std::wcslen(tail)) : "null");
}

TEST(OlderWindowClasses, SixteenVersionsInTheirCheckOrder) {
    EXPECT_EQ(std::set<std::wstring>(olderWindowClasses.begin(), olderWindowClasses.end()).size(), 16u);
    EXPECT_STREQ(olderWindowClasses.front(), L"VexaRecorderWindow.1.22");
    EXPECT_STREQ(olderWindowClasses[8], L"VexaRecorderWindow.1.14");
    EXPECT_STREQ(olderWindowClasses[9], L"VexaRecorderWindow.1.7");
    EXPECT_STREQ(olderWindowClasses[14], L"VexaRecorderWindow.1.13");
    EXPECT_STREQ(olderWindowClasses.back(), L"VexaRecorderWindow.1.12");
    for (const wchar_t* name : olderWindowClasses)
        EXPECT_STRNE(name, mainWindowClass);
}

TEST(InterfaceScale, SmallestOfDpiAndBothWorkAreaLimits) {
    struct Case {
        int dpi;
        vexa::Rect work;
        float factor;
    };
    const Case cases[] = {
        {96, {0, 0, 1366, 728}, 648.0f / 684.0f},  // the crowded laptop: height limits
        {96, {0, 0, 1920, 1040}, 1.0f},            // never enlarged beyond the DPI
        {144, {0, 0, 2560, 1400}, 1.5f},
        {144, {0, 0, 1920, 1040}, 960.0f / 684.0f},  // DPI asks for more than the height allows
        {192, {0, 0, 900, 2000}, 868.0f / 466.0f},   // a tall narrow screen: width limits
        {96, {-1920, 0, 0, 1040}, 1.0f},             // a secondary work area left of the primary
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(interfaceScaleFactor(c.dpi, c.work), c.factor) << c.dpi;
    const float crowded = interfaceScaleFactor(96, {0, 0, 1366, 728});
    EXPECT_NEAR(crowded, 0.947, 0.001);
    EXPECT_EQ(clientSize(crowded), (vexa::Size{441, 648}));
}

TEST(InterfaceScale, AScreenWithoutUsableNumbersKeepsTheDesignSize) {
    EXPECT_EQ(interfaceScaleFactor(0, {0, 0, 1920, 1080}), 1.0f);
    EXPECT_EQ(interfaceScaleFactor(96, {0, 0, 1920, 60}), 1.0f);
    EXPECT_EQ(interfaceScaleFactor(96, {0, 0, 0, 0}), 1.0f);
}

TEST(CentredWindow, HalvesTruncateTowardZero) {
    EXPECT_EQ(centredWindow({0, 0, 1366, 728}, 457, 687), (vexa::Rect{454, 20, 911, 707}));
    EXPECT_EQ(centredWindow({0, 0, 1920, 1040}, 482, 723), (vexa::Rect{719, 158, 1201, 881}));
    // (−1920 + 0 − 457) ÷ 2 = −1188.5: toward zero, not down.
    EXPECT_EQ(centredWindow({-1920, 0, 0, 1040}, 457, 723).left, -1188);
    // A window taller than the work area starts above it.
    EXPECT_EQ(centredWindow({0, 0, 800, 600}, 466, 701).top, -50);
}

TEST(AbsolutePath, DriveOrServerRootOnly) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"C:\\Videos", true},  {L"d:/clips", true},   {L"\\\\server\\share", true},
        {L"Videos", false},     {L"C:Videos", false},  {L"\\Videos", false},
        {L"", false},           {L"C:", false},        {L"\\\\\\x", false},
        {L"..\\Videos", false}, {L"Ж:\\Видео", false},
    };
    for (const auto& [path, absolute] : cases)
        EXPECT_EQ(isAbsolutePath(path), absolute) << path;
}

// A folder tree in memory; directories that cannot be made are listed as such.
struct FakeFolders {
    std::set<std::wstring> directories;
    std::set<std::wstring> unmakeable;
    std::optional<std::wstring> known = L"C:\\Users\\u\\Videos";
    std::vector<std::wstring> created;

    FolderProbe probe() {
        return {
            [this](const std::wstring& p) { return directories.count(p) != 0; },
            [this](const std::wstring& p) {
                if (directories.count(p) || unmakeable.count(p)) return false;
                directories.insert(p);
                created.push_back(p);
                return true;
            },
            [this] { return known; },
        };
    }
};

TEST(RecordingsFolder, StoredFolderOnlyWhenAbsoluteAndPresent) {
    struct Case {
        const char* name;
        std::optional<std::wstring> stored;
        std::wstring expected;
    };
    const Case cases[] = {
        {"absolute and present", L"D:\\Записи", L"D:\\Записи"},
        {"relative", L"Videos", L"C:\\Users\\u\\Videos\\Sorvinta"},
        {"missing directory", L"D:\\Gone", L"C:\\Users\\u\\Videos\\Sorvinta"},
        {"empty", L"", L"C:\\Users\\u\\Videos\\Sorvinta"},
        {"not stored", std::nullopt, L"C:\\Users\\u\\Videos\\Sorvinta"},
    };
    for (const Case& c : cases) {
        FakeFolders folders;
        folders.directories = {L"D:\\Записи", L"Videos", L"C:\\Users\\u\\Videos"};
        EXPECT_EQ(chooseRecordingsFolder(c.stored, folders.probe()), c.expected) << c.name;
    }
}

TEST(RecordingsFolder, LegacyFolderIsReusedOnlyWithoutTheNewOne) {
    FakeFolders legacyOnly;
    legacyOnly.directories = {L"C:\\Users\\u\\Videos\\Векса"};
    EXPECT_EQ(chooseRecordingsFolder(std::nullopt, legacyOnly.probe()), L"C:\\Users\\u\\Videos\\Векса");
    EXPECT_TRUE(legacyOnly.created.empty());

    FakeFolders both;
    both.directories = {L"C:\\Users\\u\\Videos\\Векса", L"C:\\Users\\u\\Videos\\Sorvinta"};
    EXPECT_EQ(chooseRecordingsFolder(std::nullopt, both.probe()), L"C:\\Users\\u\\Videos\\Sorvinta");

    FakeFolders neither;
    EXPECT_EQ(chooseRecordingsFolder(std::nullopt, neither.probe()), L"C:\\Users\\u\\Videos\\Sorvinta");
    EXPECT_EQ(neither.created, std::vector<std::wstring>{L"C:\\Users\\u\\Videos\\Sorvinta"});
}

TEST(RecordingsFolder, FallsBackToTheKnownFolderThenToNothing) {
    FakeFolders readOnly;
    readOnly.unmakeable = {L"C:\\Users\\u\\Videos\\Sorvinta"};
    EXPECT_EQ(chooseRecordingsFolder(std::nullopt, readOnly.probe()), L"C:\\Users\\u\\Videos");

    FakeFolders none;
    none.known = std::nullopt;
    EXPECT_EQ(chooseRecordingsFolder(L"Videos", none.probe()), L"");
}

// ---- titles and labels ------------------------------------------------------------------------

TEST(ProgressLabels, TimeRateAndSize) {
    EXPECT_EQ(clockText(3723), L"01:02:03");
    EXPECT_EQ(clockText(360000), L"100:00:00");
    EXPECT_EQ(clockText(0), L"00:00:00");

    EXPECT_EQ(rateLabel(8), L"7,5 к/с");
    EXPECT_EQ(rateLabel(15), L"15 к/с");
    EXPECT_EQ(rateLabel(30), L"30 к/с");

    const std::pair<uint64_t, const wchar_t*> sizes[] = {
        {0, L"— МБ"},
        {1, L"0 КБ"},
        {99'999, L"99 КБ"},
        {100'000, L"0.1 МБ"},
        {1'500'000, L"1.5 МБ"},
        {999'999'999, L"1000.0 МБ"},
        {1'000'000'000, L"1.00 ГБ"},
        {1'234'567'890, L"1.23 ГБ"},
    };
    for (const auto& [bytes, label] : sizes)
        EXPECT_EQ(sizeLabel(bytes), label) << bytes;
}

TEST(ProgressLabels, EncoderByKind) {
    const std::map<uint32_t, std::wstring> labels{
        {0, L"Подготовка"},  {1, L"MJPEG · CPU"},         {2, L"H.264 · Windows"}, {3, L"H.264 · CPU"},
        {4, L"H.264 · GPU"}, {5, L"NVIDIA NVENC"},        {6, L"Intel H.264"},     {7, L"AMD H.264"},
        {8, L"Подготовка"},  {0xFFFFFFFF, L"Подготовка"},
    };
    for (const auto& [kind, label] : labels)
        EXPECT_EQ(encoderLabel(kind), label) << kind;
}

TEST(Titles, RecordingTitleEverySecondAndStateTitles) {
    EXPECT_EQ(recordingTitle(wholeSeconds(37'239'999'999), 1, 15, 1'500'000),
              L"●  01:02:03  ·  MJPEG · CPU  ·  15 к/с  ·  1.5 МБ  —  Sorvinta");
    EXPECT_EQ(recordingTitle(0, 0, 8, 0), L"●  00:00:00  ·  Подготовка  ·  7,5 к/с  ·  — МБ  —  Sorvinta");

    EXPECT_EQ(stateTitle(UiState::Idle, L"Запись сохранена", 12), L"Sorvinta  —  Запись экрана");
    EXPECT_EQ(stateTitle(UiState::Preparing, L"Подготовка…", 0), L"Подготовка…   00:00:00  —  Sorvinta");
    EXPECT_EQ(stateTitle(UiState::Saving, L"Сохранение…", 65), L"Сохранение…   00:01:05  —  Sorvinta");
}

TEST(StatusText, ByStateSavedFileAndGameWait) {
    struct Case {
        UiState state;
        bool wait;
        bool saved;
        const wchar_t* text;
    };
    const Case cases[] = {
        {UiState::Idle, false, false, L"Готов к записи"},  {UiState::Idle, false, true, L"Запись сохранена"},
        {UiState::Idle, true, true, L"Жду окно игры"},     {UiState::Preparing, false, true, L"Подготовка…"},
        {UiState::Recording, true, false, L"Идёт запись"}, {UiState::Saving, false, false, L"Сохранение…"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statusText(c.state, c.wait, c.saved), c.text);
}

// ---- buttons per state ------------------------------------------------------------------------

std::string enabledSet(const ButtonRules& rules) {
    std::string ids;
    for (int id = firstButton; id <= lastButton; ++id)
        if (buttonEnabled(id, rules)) ids += std::to_string(id) + " ";
    return ids;
}

TEST(ButtonRulesTable, WhichButtonsArePressableInEachSituation) {
    struct Case {
        const char* name;
        ButtonRules rules;
        const char* enabled;
    };
    const Case cases[] = {
        {"idle", {UiState::Idle}, "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 "},
        {"preparing", {UiState::Preparing}, "11 14 19 "},
        {"recording", {UiState::Recording}, "11 14 19 "},
        {"saving", {UiState::Saving}, "14 19 "},
        {"exiting while saving", {UiState::Saving, false, false, false, true}, ""},
        {"exiting while recording", {UiState::Recording, false, false, false, true}, "11 "},
        {"idle with an update job",
         {UiState::Idle, false, false, true},
         "1 2 3 4 5 6 7 8 9 10 11 12 13 14 16 17 18 19 "},
        {"game wait", {UiState::Idle, true}, "12 14 "},
        {"game wait with the buffer", {UiState::Idle, true, true}, "12 14 17 "},
        {"idle with the buffer", {UiState::Idle, false, true}, "2 6 7 9 10 11 12 13 14 15 16 17 18 19 "},
        {"recording with the buffer", {UiState::Recording, false, true}, "11 14 17 19 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(enabledSet(c.rules), c.enabled) << c.name;
}

TEST(ButtonRulesTable, RecordingRowShowsAndPlacesByState) {
    struct Case {
        UiState state;
        bool saved;
        bool gameShown, videoShown;
        vexa::Placement main, game;
    };
    const float f = 1.5f;
    const Case cases[] = {
        {UiState::Idle, false, true, false, {30, 801, 402, 69}, {447, 801, 222, 69}},
        {UiState::Idle, true, true, true, {30, 801, 315, 69}, {360, 801, 222, 69}},
        {UiState::Recording, true, false, false, {30, 801, 639, 69}, {447, 801, 222, 69}},
        {UiState::Saving, false, false, false, {30, 801, 639, 69}, {447, 801, 222, 69}},
    };
    for (const Case& c : cases) {
        const ButtonRules rules{c.state};
        const ButtonDecision main = buttonDecision(MainButton, rules, c.saved, f);
        const ButtonDecision game = buttonDecision(GameButton, rules, c.saved, f);
        const ButtonDecision video = buttonDecision(OpenVideoButton, rules, c.saved, f);
        EXPECT_TRUE(main.shown);
        EXPECT_EQ(main.placement, c.main) << int(c.state);
        EXPECT_EQ(game.shown, c.gameShown) << int(c.state);
        if (game.shown) {
            EXPECT_EQ(game.placement, c.game) << int(c.state);
        }
        EXPECT_EQ(video.shown, c.videoShown) << int(c.state);
    }
}

TEST(Animation, EasedCubicOut) {
    EXPECT_FLOAT_EQ(easedProgress(0, stateAnimationMs), 0.0f);
    EXPECT_FLOAT_EQ(easedProgress(95, switchAnimationMs), 0.875f);
    EXPECT_FLOAT_EQ(easedProgress(470, stateAnimationMs), 1.0f);
    EXPECT_FLOAT_EQ(easedProgress(5000, switchAnimationMs), 1.0f);
}

// ---- recording control ------------------------------------------------------------------------

TEST(RecordingFormatTable, QualityEcoAndCapture) {
    struct Case {
        uint32_t quality;
        bool eco;
        bool compatible;
        RecordingFormat format;
    };
    const Case cases[] = {
        {0, false, false, {1080, 30, false, false}}, {1, false, true, {720, 30, false, true}},
        {2, false, false, {720, 15, false, false}},  {3, false, false, {720, 15, true, false}},
        {0, true, false, {540, 15, false, true}},    {3, true, false, {540, 15, true, true}},
    };
    for (const Case& c : cases) {
        const RecordingFormat f = recordingFormat(c.quality, c.eco, c.compatible);
        EXPECT_EQ(f.targetHeight, c.format.targetHeight) << c.quality << c.eco;
        EXPECT_EQ(f.frameRate, c.format.frameRate) << c.quality << c.eco;
        EXPECT_EQ(f.avi, c.format.avi) << c.quality << c.eco;
        EXPECT_EQ(f.compatibleCapture, c.format.compatibleCapture) << c.quality << c.eco;
    }
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
int16_t sampleAt(const std::vector<uint8_t>& b, size_t i) {
    return int16_t(le16(b, 44 + 2 * i));
}
std::string tag(const std::vector<uint8_t>& b, size_t at) {
    return std::string(b.begin() + at, b.begin() + at + 4);
}

TEST(FeedbackWave, RiffHeaderOfAMono22kHzFile) {
    const std::vector<uint8_t> wave = feedbackWave(risingTones);
    ASSERT_EQ(wave.size(), 7982u);
    EXPECT_EQ(tag(wave, 0), "RIFF");
    EXPECT_EQ(le32(wave, 4), 7974u);
    EXPECT_EQ(tag(wave, 8), "WAVE");
    EXPECT_EQ(tag(wave, 12), "fmt ");
    EXPECT_EQ(le32(wave, 16), 16u);
    EXPECT_EQ(le16(wave, 20), 1);       // PCM
    EXPECT_EQ(le16(wave, 22), 1);       // channels
    EXPECT_EQ(le32(wave, 24), 22050u);  // samples per second
    EXPECT_EQ(le32(wave, 28), 44100u);  // bytes per second
    EXPECT_EQ(le16(wave, 32), 2);       // block align
    EXPECT_EQ(le16(wave, 34), 16);      // bits
    EXPECT_EQ(tag(wave, 36), "data");
    EXPECT_EQ(le32(wave, 40), 7938u);
}

TEST(FeedbackWave, TwoShapedTonesPerSound) {
    struct Case {
        FeedbackTones tones;
        std::map<size_t, int16_t> samples;
    };
    const Case cases[] = {
        {risingTones,
         {{0, 0},
          {1, 9},
          {60, -2897},
          {135, 1724},
          {1000, -2818},
          {1983, 8},
          {1984, 0},
          {2200, -6439},
          {3000, -4539},
          {3968, 0}}},
        {fallingTones, {{1, 12}, {60, 1858}, {135, 4407}, {1500, -4138}, {2200, 4407}, {3000, 5685}}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> wave = feedbackWave(c.tones);
        for (const auto& [i, value] : c.samples)
            EXPECT_EQ(sampleAt(wave, i), value) << c.tones.first << " @" << i;
        int peak = 0;
        for (size_t i = 0; i < 3969; ++i)
            peak = std::max(peak, std::abs(int(sampleAt(wave, i))));
        EXPECT_LE(peak, 6800);
        EXPECT_GE(peak, 6700);
        // Sign changes over the full-gain stretch of each tone give its pitch.
        auto crossings = [&](size_t from, size_t to) {
            int n = 0;
            for (size_t i = from + 1; i < to; ++i)
                n += (sampleAt(wave, i - 1) < 0) != (sampleAt(wave, i) < 0);
            return n;
        };
        const double span = (1384.0 - 135.0) / 22050.0;
        EXPECT_NEAR(crossings(135, 1384) / (2 * span), c.tones.first, 15);
        EXPECT_NEAR(crossings(1984 + 135, 1984 + 1384) / (2 * span), c.tones.second, 15);
    }
}

TEST(SavedNotice, TimeAndFileName) {
    EXPECT_EQ(savedNoticeText(65, L"C:\\Videos\\Sorvinta\\2024-05-01\\Sorvinta 2024-05-01 10-00-00.avi"),
              L"00:01:05   ·   Sorvinta 2024-05-01 10-00-00.avi");
    EXPECT_EQ(savedNoticeText(3723, L"clip.mp4"), L"01:02:03   ·   clip.mp4");
}

// The actions in the order the window applies them, as words.
std::string actionWords(const SessionEndActions& a) {
    std::string words;
    auto add = [&](bool on, const char* word) {
        if (on) words += words.empty() ? word : std::string(" ") + word;
    };
    add(a.delayIndicator, "indicator");
    add(a.copyBeforeExit, "copy");
    add(a.showWindow, "window");
    add(a.showError, "error");
    add(a.destroyWindow, "destroy");
    add(a.announceSaved, "announce");
    return words;
}

TEST(SessionEndActionsTable, ByOutcomeExitShutdownAndWhereTheWindowWas) {
    struct Case {
        const char* name;
        SessionEnd end;
        const char* actions;
    };
    // saved, failed, exit, system ending, started hidden, game button, quiet, auto-copy
    const Case cases[] = {
        {"saved in view",
         {true, false, false, false, false, false, false, true},
         "indicator window announce"},
        {"saved while hidden", {true, false, false, false, true, false, false, true}, "indicator announce"},
        {"saved beside the game button",
         {true, false, false, false, false, true, false, true},
         "indicator announce"},
        {"saved quietly", {true, false, false, false, false, false, true, true}, "window announce"},
        {"nothing kept, in view", {false, false, false, false, false, false, false, true}, "window"},
        {"nothing kept, hidden", {false, false, false, false, true, false, false, true}, ""},
        {"failed while hidden", {false, true, false, false, true, true, false, true}, "window error"},
        {"failed with a file left", {true, true, false, false, false, false, false, true}, "window error"},
        {"exit after a save", {true, false, true, false, false, false, false, true}, "copy destroy"},
        {"exit after a save without auto-copy",
         {true, false, true, false, true, false, false, false},
         "destroy"},
        {"exit after a failure", {true, true, true, false, false, false, false, true}, "error destroy"},
        {"shutdown after a save", {true, false, false, true, false, false, false, true}, ""},
        {"shutdown after a failure", {false, true, false, true, false, false, false, true}, ""},
        {"shutdown during an exit", {true, true, true, true, false, false, false, true}, "destroy"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(actionWords(sessionEndActions(c.end)), c.actions) << c.name;
}

}  // namespace
}  // namespace app
