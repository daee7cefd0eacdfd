/*
 * Checks the layout and behaviour of the panel as pure functions of the row count, the scale and
 * the recording state. Positions are given in design units, and the same zone numbers run through
 * hit testing, enabling, Tab order and the copy shortcut, so a change to the numbering affects all
 * of them. Fixed controls use the numbers 1 to 6. Each row then takes four numbers from 10 on, as
 * 10 + 4 × row + part, with the parts play, order number, copy and folder.
 */
#include "library/panel_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace library {
namespace {

using app::UiState;

// Each row adds 64 units. Without rows the empty box takes the room of two, so 0 and 2 rows both
// give 460. The settings button keeps 63 units from its top to the bottom of the panel: 460 - 63 =
// 397.
TEST(PanelRules, SizeAndSettingsButtonFollowTheRows) {
    struct Case {
        size_t rows;
        int height;
        int settingsTop;
    };
    for (const Case& c :
         {Case{0, 460, 397}, Case{1, 396, 333}, Case{2, 460, 397}, Case{3, 524, 461}, Case{4, 588, 525}}) {
        EXPECT_EQ(panelDesignHeight(c.rows), c.height) << c.rows;
        EXPECT_EQ(settingsTop(c.rows), c.settingsTop) << c.rows;
    }
    // The design width is 396: 396 × 1.25 = 495 and 524 × 1.25 = 655.
    EXPECT_EQ(panelSize(3, 1.25f), (vexa::Size{495, 655}));
    EXPECT_EQ(panelSize(0, 1.5f), (vexa::Size{594, 690}));
    EXPECT_EQ(panelCornerDiameter(1.5f), 38);  // 37.5 rounds away from zero
    // The panel stands 18 units in from the area's left and top edges. At 1.5 that is 27 pixels,
    // so -1920 becomes -1893 and 40 becomes 67.
    EXPECT_EQ(panelPlacement({-1920, 40, 0, 1080}, 2, 1.5f), (vexa::Placement{-1893, 67, 594, 690}));
}

// A zone includes its left and top edge and ends just before the next unit: the record button
// covers x from 18 to 377. Rows start at 256 + 64 × row and are 58 units high, which leaves a gap
// of 6. Row 3 starts at 448, so its copy part is 10 + 12 + 2 = 24. The same y of 505 lies in row 3
// when there are four rows, but in the settings button when there are three.
TEST(PanelRules, ZonesWithTheirBordersAndGaps) {
    struct Case {
        int x, y;
        size_t rows;
        int zone;
    };
    const Case cases[] = {
        {18, 64, 4, recordZone},
        {377, 131, 4, recordZone},
        {17, 64, 4, 0},
        {18, 132, 4, 0},
        {192, 142, 4, soundZone},
        {193, 150, 4, 0},
        {203, 197, 4, micZone},
        {377, 198, 4, 0},
        {254, 206, 4, 4},
        {253, 230, 4, 0},
        {377, 252, 4, 4},
        {336, 9, 4, 6},
        {383, 56, 4, 6},
        {384, 30, 4, 0},
        {335, 30, 4, 0},
        // Settings: after the empty box, and after three rows; below it nothing.
        {18, 397, 0, settingsZone},
        {377, 443, 0, settingsZone},
        {100, 444, 0, 0},
        {100, 396, 0, 0},
        {100, 461, 3, settingsZone},
        {100, 507, 3, settingsZone},
        {100, 520, 3, 0},
        {100, 525, 4, 5},
        // The empty-state box is no zone; no row exists.
        {100, 300, 0, 0},
        // Row 0's parts: play, order number on the lower line only, copy, folder.
        {18, 256, 1, 10},
        {65, 300, 1, 10},
        {66, 283, 1, 10},
        {66, 284, 1, 11},
        {225, 313, 1, 11},
        {226, 256, 1, 12},
        {333, 270, 1, 12},
        {334, 270, 1, 13},
        {377, 313, 1, 13},
        {378, 270, 1, 0},
        // Between rows, and rows that do not exist.
        {100, 314, 2, 0},
        {100, 319, 2, 0},
        {100, 320, 2, 14},
        {100, 320, 1, 0},
        {300, 448 + 57, 4, 24},
        {340, 448 + 30, 4, 25},
        {100, 448 + 57, 3, 5},
    };
    // At scale 1 pixels and design units are the same, so the table can be read directly.
    for (const Case& c : cases)
        EXPECT_EQ(panelZoneAt(c.x, c.y, 1, c.rows), c.zone) << c.x << "," << c.y;
}

// The point is divided by the scale and cut to a whole unit before the lookup; rounding instead
// would move the edges at fractional scales. At scale 2 the point -1 becomes -0.5 and then 0,
// which must still lie outside each zone.
TEST(PanelRules, PixelsTruncateTowardZeroBeforeTheTable) {
    // 1.5: 26 px = 17.33 units, outside; 27 px = 18 units, inside.
    EXPECT_EQ(panelZoneAt(26, 100, 1.5f, 0), 0);
    EXPECT_EQ(panelZoneAt(27, 100, 1.5f, 0), recordZone);
    // 566 px = 377.33 → 377, still the button; 567 px = 378.
    EXPECT_EQ(panelZoneAt(566, 100, 1.5f, 0), recordZone);
    EXPECT_EQ(panelZoneAt(567, 100, 1.5f, 0), 0);
    // Outside the window (the mouse capture reports such points).
    EXPECT_EQ(panelZoneAt(-1, -1, 2, 4), 0);
    EXPECT_EQ(panelZoneAt(100, 5000, 1, 4), 0);
}

// The sound and microphone flags matter only while recording, where a source that is off cannot be
// switched; when idle both buttons work whatever the flags say. Order numbers (11, 15, 19, 23) can
// be edited only when idle. Saving also disables the record button, while play, copy and folder
// stay available in each state tested.
TEST(PanelRules, EnabledZonesPerState) {
    struct Case {
        UiState state;
        bool sound, mic;
        size_t rows;
        std::vector<int> enabled;
    };
    const Case cases[] = {
        {UiState::Idle, false, false, 0, {1, 2, 3, 4, 5, 6}},
        {UiState::Idle, true, true, 2, {1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17}},
        {UiState::Preparing, true, true, 1, {1, 4, 5, 6, 10, 12, 13}},
        {UiState::Recording, true, false, 1, {1, 2, 4, 5, 6, 10, 12, 13}},
        {UiState::Recording, false, true, 4, {1, 3, 4, 5, 6, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25}},
        {UiState::Saving, true, true, 1, {4, 5, 6, 10, 12, 13}},
    };
    for (const Case& c : cases) {
        std::vector<int> enabled;
        // The sweep goes beyond the real zones at both ends, so the gaps 0 and 7 to 9 and the
        // numbers of missing rows must come out disabled too.
        for (int zone = -1; zone <= 30; ++zone)
            if (panelZoneEnabled(zone, {c.state, c.sound, c.mic, c.rows})) enabled.push_back(zone);
        EXPECT_EQ(enabled, c.enabled) << int(c.state) << " rows " << c.rows;
    }
}

// Zone 0 means that nothing has the focus: Tab then goes to the first enabled zone and Shift+Tab
// to the last. Both source flags are false here, so while recording or preparing zones 2 and 3 are
// passed over, as in the step from 1 to 4.
TEST(PanelRules, TabOrderSkipsDisabledZonesAndWraps) {
    struct Case {
        UiState state;
        size_t rows;
        int from;
        bool forward;
        int to;
    };
    const Case cases[] = {
        {UiState::Idle, 0, 0, true, 1},
        {UiState::Idle, 0, 0, false, 6},
        {UiState::Idle, 1, 6, true, 10},
        {UiState::Idle, 0, 6, true, 1},
        {UiState::Saving, 0, 6, true, 4},
        {UiState::Saving, 0, 4, false, 6},
        {UiState::Idle, 4, 25, true, 1},
        {UiState::Idle, 4, 1, false, 25},
        {UiState::Idle, 1, 13, true, 1},
        {UiState::Idle, 2, 10, true, 11},
        // The order-number parts are skipped while a recording is prepared, runs or is saved.
        {UiState::Recording, 2, 10, true, 12},
        {UiState::Recording, 2, 16, false, 14},
        {UiState::Recording, 1, 13, false, 12},
        {UiState::Preparing, 0, 1, true, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextFocusZone(c.from, c.forward, {c.state, false, false, c.rows}), c.to)
            << int(c.state) << " rows " << c.rows << " from " << c.from;
}

// A focus inside a row gives that row's copy part: 19 is in row (19 - 10) / 4 = 2, so the result
// is 10 + 8 + 2 = 20. A focus below 10 belongs to no row and falls back to 12, the copy part of
// row 0.
TEST(PanelRules, CtrlCCopiesTheFocusedRowOrTheNewest) {
    const std::pair<int, int> cases[] = {{0, 12},  {1, 12},  {6, 12},  {10, 12}, {11, 12},
                                         {13, 12}, {14, 16}, {19, 20}, {25, 24}};
    for (const auto& [focus, copy] : cases)
        EXPECT_EQ(copyZoneFor(focus), copy) << focus;
}

TEST(PanelRules, RowTextsAndTheOrderNumberRule) {
    EXPECT_EQ(orderLine(L""), L"№ заказа");
    EXPECT_EQ(orderLine(L"4471-B"), L"№ 4471-B");
    struct Case {
        std::wstring number;
        bool long_;
        float width;
    };
    // Seven characters still count as short and eight as long. An empty number shows the
    // placeholder and keeps the short width.
    for (const Case& c : {Case{L"", false, 89}, Case{L"1234567", false, 89}, Case{L"12345678", true, 150},
                          Case{L"Заказ-2025-1", true, 150}}) {
        EXPECT_EQ(orderNumberIsLong(c.number), c.long_);
        EXPECT_EQ(orderTextWidth(c.number), c.width);
    }
}

// The widths follow 18 + 7 per character with a minimum of 32: 3 characters give 39 and 9 give 81.
// From 10 on there is no badge at all, so a caller has to handle the empty result.
TEST(PanelRules, HotkeyBadgeFitsOnlyShortNames) {
    const std::pair<size_t, std::optional<float>> cases[] = {
        {0, 32.0f}, {1, 32.0f}, {2, 32.0f},         {3, 39.0f},
        {7, 67.0f}, {9, 81.0f}, {10, std::nullopt}, {30, std::nullopt}};
    for (const auto& [length, width] : cases)
        EXPECT_EQ(badgeWidth(length), width) << length;
}

TEST(PanelRules, RecordButtonAndTileTexts) {
    EXPECT_EQ(app::recordButtonLabel(UiState::Idle), L"Начать запись");
    EXPECT_EQ(app::recordButtonLabel(UiState::Preparing), L"Отменить");
    EXPECT_EQ(app::recordButtonLabel(UiState::Recording), L"Остановить запись");
    EXPECT_EQ(app::recordButtonLabel(UiState::Saving), L"Сохранение…");
    EXPECT_EQ(app::clockText(0), L"00:00:00");
    EXPECT_EQ(app::clockText(3723), L"01:02:03");
    // Hours do not wrap after a day and may grow to three digits: 360,059 seconds are 100 hours
    // and 59 seconds.
    EXPECT_EQ(app::clockText(360000 + 59), L"100:00:59");

    // A source on in the settings stays lit while not recording; a muted one goes dark only while
    // recording. The state text: lit, off but switchable, or unavailable.
    EXPECT_TRUE(sourceLit(true, true, UiState::Idle));
    EXPECT_TRUE(sourceLit(true, true, UiState::Saving));
    EXPECT_FALSE(sourceLit(true, true, UiState::Recording));
    EXPECT_TRUE(sourceLit(true, false, UiState::Recording));
    EXPECT_FALSE(sourceLit(false, false, UiState::Recording));
    // The first flag is looked at before the second, which only separates a source that is off
    // from one that is unavailable.
    EXPECT_EQ(sourceStateText(true, false), L"Включён");
    EXPECT_EQ(sourceStateText(false, true), L"Выключен");
    EXPECT_EQ(sourceStateText(false, false), L"Не подключён");
    // The quotes go around the path alone, after the comma, so that a space in the name does not
    // split it.
    EXPECT_EQ(selectInExplorerParameters(L"C:\\V\\a b.mp4"), L"/select,\"C:\\V\\a b.mp4\"");
}

}  // namespace
}  // namespace library
