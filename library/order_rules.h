#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// How an order number is read from the dialog's field and written into a recording's name. No
// system calls: the dialog in order_prompt.h gathers the text and applies the decision.
namespace library {

// The edit field's limit. Save reads one character more, so a longer number given to the file
// outside the program is cut there.
inline constexpr size_t orderNumberLimit = 64;
inline constexpr size_t orderFieldReadLimit = orderNumberLimit + 1;
// Paths this long or longer fail in the programs the file is handed to.
inline constexpr size_t longPathLimit = 260;

inline constexpr std::wstring_view orderMarker = L" — Заказ ";

// Only U+0020 is trimmed: a tab or another space-like character stays and is judged.
std::wstring trimmedOrderNumber(std::wstring_view text);
// No control characters, none of the nine characters a file name cannot hold, and none of the
// bidirectional controls that would let a name display differently from what it is.
bool isValidOrderNumber(std::wstring_view number);
// The path with its old number (and anything after the marker) replaced by `number`, or with
// the marker removed when `number` is empty.
std::wstring nameWithOrderNumber(std::wstring_view path, std::wstring_view number);

enum class OrderSave { badCharacter, tooLong, unchanged, rename };
struct OrderSaveDecision {
    OrderSave action = OrderSave::unchanged;
    std::wstring newPath;  // set for unchanged and rename
};
// What Save does with the field's text for the file at `path`.
OrderSaveDecision decideOrderSave(std::wstring_view path, std::wstring_view fieldText);

}  // namespace library
