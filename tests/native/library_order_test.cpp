/*
 * Checks the path from what a user types as an order number to the new name of a recording. One
 * test covers which characters a number may hold, one the trimming of the field, and one the
 * rewriting of the file name. The final test runs decideOrderSave, which combines these steps and
 * answers with an action and, for a rename or no change, a path.
 */
#include "library/order_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using library::OrderSave;

const std::wstring folder = L"C:\\Видео\\2025-03-14\\";

// Refused are control characters, the nine characters Windows forbids in file names, and the
// direction controls U+202A to U+202E and U+2066 to U+2069. Both ends of each direction range are
// tested, together with the neighbours just outside. An empty number is valid because it clears
// the old one.
TEST(OrderNumberGrammar, RefusesControlsForbiddenAndBidirectionalCharacters) {
    struct Case {
        std::wstring number;
        bool valid;
    };
    const Case cases[] = {
        {L"", true},
        {L"A-17", true},
        {L"12.5", true},
        {L"№ 5", true},
        {L"#4471_B", true},
        {L"заказ 7 от клиента", true},
        {L"注文 8", true},
        {L"\U0001F600", true},  // a surrogate pair is text, not a control
        {L"\u202F", true},      // a narrow space is just a character
        {L"\u2029", true},      // the neighbours of the refused ranges pass
        {L"\u206A", true},
        {L"\u2065", true},
        {L"1\t2", false},
        {L"\x1F", false},
        {std::wstring(1, L'\0'), false},
        {L"1\n", false},
        {L"a<b", false},
        {L"a>b", false},
        {L"a:b", false},
        {L"a\"b", false},
        {L"a/b", false},
        {L"a\\b", false},
        {L"a|b", false},
        {L"a?b", false},
        {L"a*b", false},
        {L"\u202A1", false},
        {L"1\u202E", false},
        {L"\u2066", false},
        {L"\u2069", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.number));
        EXPECT_EQ(library::isValidOrderNumber(c.number), c.valid);
    }
}

// A tab or a no-break space stays in the text. Keeping the tab lets the character check refuse it
// later: " 1\t" ends as badCharacter in decideOrderSave instead of quietly becoming 1.
TEST(OrderNumberGrammar, TrimsOnlyPlainSpaces) {
    struct Case {
        std::wstring field;
        std::wstring trimmed;
    };
    const Case cases[] = {
        {L"  A-17  ", L"A-17"},     {L"   ", L""},     {L"", L""},
        {L"4 4 7", L"4 4 7"},       {L"\t7 ", L"\t7"}, {L" 7\u00A0", L"7\u00A0"},
        {L"\u3000 8", L"\u3000 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.field));
        EXPECT_EQ(library::trimmedOrderNumber(c.field), c.trimmed);
    }
}

TEST(NameWithOrderNumber, AddsReplacesAndClearsTheNumberBeforeTheExtension) {
    struct Case {
        std::wstring path;
        std::wstring number;
        std::wstring result;
    };
    const std::wstring plain = folder + L"Sorvinta 2025-03-14 09-05-33.mp4";
    const std::wstring with77 = folder + L"Sorvinta 2025-03-14 09-05-33 — Заказ 77.mp4";
    // The name is cut at the marker if there is one, otherwise at the last dot; then the marker
    // and the new number are added, and the extension goes back on. An empty number adds no
    // marker, so with77 returns to plain. A reserve marker before the order marker survives.
    const Case cases[] = {
        {plain, L"77", with77},
        {with77, L"78", folder + L"Sorvinta 2025-03-14 09-05-33 — Заказ 78.mp4"},
        {with77, L"", plain},
        {plain, L"", plain},
        {with77, L"77", with77},
        {folder + L"Sorvinta 2025-03-14 09-05-33 — резерв.avi", L"9",
         folder + L"Sorvinta 2025-03-14 09-05-33 — резерв — Заказ 9.avi"},
        // Only the last dot starts the extension, so a number with a dot is replaced whole.
        {folder + L"Sorvinta 2025-03-14 09-05-33 — Заказ 12.5.mp4", L"13",
         folder + L"Sorvinta 2025-03-14 09-05-33 — Заказ 13.mp4"},
        // Whatever followed the old marker goes with the old number.
        {folder + L"Sorvinta 2025-03-14 09-05-33 — Заказ 5 — резерв.avi", L"6",
         folder + L"Sorvinta 2025-03-14 09-05-33 — Заказ 6.avi"},
        // A marker in a folder's name belongs to the folder.
        {L"C:\\Архив — Заказ 1\\Sorvinta 2025-03-14 09-05-33.mp4", L"2",
         L"C:\\Архив — Заказ 1\\Sorvinta 2025-03-14 09-05-33 — Заказ 2.mp4"},
        {L"C:\\Архив — Заказ 1\\Sorvinta 2025-03-14 09-05-33 — Заказ 3.mp4", L"",
         L"C:\\Архив — Заказ 1\\Sorvinta 2025-03-14 09-05-33.mp4"},
        // A dot in a folder's name is no extension.
        {L"C:\\v.1\\Sorvinta", L"4", L"C:\\v.1\\Sorvinta — Заказ 4"},
        {L"Sorvinta.mp4", L"5", L"Sorvinta — Заказ 5.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.path) + " " + testing::PrintToString(c.number));
        EXPECT_EQ(library::nameWithOrderNumber(c.path, c.number), c.result);
    }
}

TEST(OrderSaveDecision, JudgesTheFieldThenTheLengthThenWhetherAnythingChanges) {
    const std::wstring plain = folder + L"Sorvinta 2025-03-14 09-05-33.mp4";
    const std::wstring with17 = folder + L"Sorvinta 2025-03-14 09-05-33 — Заказ A-17.mp4";
    // The marker and the number push a path of this length to exactly the limit.
    const std::wstring longFolder = L"C:\\" + std::wstring(200, L'д') + L"\\";
    const std::wstring longPath = longFolder + L"Sorvinta 2025-03-14 09-05-33.mp4";
    // The longest accepted path has longPathLimit - 1 characters. The folder takes 204 characters,
    // the name 32 and the marker 9, so room is what the limit leaves after those.
    const size_t room = library::longPathLimit - 1 - longPath.size() - library::orderMarker.size();
    // The case of room + 1 sevens and a question mark needs the bad character among the first 65
    // read: room + 2 <= 65, so room must stay below 64. Had the unsigned subtraction wrapped, the
    // huge value would fail here too.
    ASSERT_LT(room, 64u);
    struct Case {
        std::wstring path;
        std::wstring field;
        OrderSave action;
        std::wstring newPath;
    };
    // An unchanged result returns the path as it was, while the two refusals return an empty one.
    // A field of spaces is trimmed to nothing and so clears the number.
    const Case cases[] = {
        {plain, L"  A-17  ", OrderSave::rename, with17},
        {with17, L"", OrderSave::rename, plain},
        {with17, L"   ", OrderSave::rename, plain},
        {with17, L"A-17", OrderSave::unchanged, with17},
        {plain, L"", OrderSave::unchanged, plain},
        {plain, L"1/2", OrderSave::badCharacter, L""},
        {plain, L" 1\t", OrderSave::badCharacter, L""},
        {longPath, std::wstring(room, L'7'), OrderSave::rename,
         longFolder + L"Sorvinta 2025-03-14 09-05-33 — Заказ " + std::wstring(room, L'7') + L".mp4"},
        {longPath, std::wstring(room + 1, L'7'), OrderSave::tooLong, L""},
        // A bad character is reported before the length.
        {longPath, std::wstring(room + 1, L'7') + L"?", OrderSave::badCharacter, L""},
        // Only the first 65 characters are read: a bad 66th is never seen.
        {plain, std::wstring(65, L'8') + L"?", OrderSave::rename,
         folder + L"Sorvinta 2025-03-14 09-05-33 — Заказ " + std::wstring(65, L'8') + L".mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.field));
        const library::OrderSaveDecision decision = library::decideOrderSave(c.path, c.field);
        EXPECT_EQ(decision.action, c.action);
        EXPECT_EQ(decision.newPath, c.newPath);
    }
}

}  // namespace
