#include "library/order_rules.h"

#include <algorithm>

namespace library {

std::wstring trimmedOrderNumber(std::wstring_view text) {
    const size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring_view::npos) return {};
    const size_t last = text.find_last_not_of(L' ');
    return std::wstring(text.substr(first, last - first + 1));
}

bool isValidOrderNumber(std::wstring_view number) {
    constexpr std::wstring_view forbidden = L"<>:\"/\\|?*";
    for (const wchar_t c : number) {
        if (c < 0x20 || forbidden.find(c) != std::wstring_view::npos) return false;
        if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return false;
    }
    return true;
}

std::wstring nameWithOrderNumber(std::wstring_view path, std::wstring_view number) {
    const size_t slash = path.rfind(L'\\');
    const size_t nameStart = slash == std::wstring_view::npos ? 0 : slash + 1;
    // A dot in a folder's name is no extension: such a name gets the number at its end.
    size_t dot = path.rfind(L'.');
    if (dot == std::wstring_view::npos || dot < nameStart) dot = path.size();
    const size_t marker = path.find(orderMarker, nameStart);
    const size_t stemEnd = marker == std::wstring_view::npos ? dot : std::min(marker, dot);

    std::wstring result(path.substr(0, stemEnd));
    if (!number.empty()) {
        result += orderMarker;
        result += number;
    }
    result += path.substr(dot);
    return result;
}

OrderSaveDecision decideOrderSave(std::wstring_view path, std::wstring_view fieldText) {
    const std::wstring number = trimmedOrderNumber(fieldText.substr(0, orderFieldReadLimit));
    if (!isValidOrderNumber(number)) return {OrderSave::badCharacter, {}};
    std::wstring newPath = nameWithOrderNumber(path, number);
    if (newPath.size() >= longPathLimit) return {OrderSave::tooLong, {}};
    if (newPath == path) return {OrderSave::unchanged, std::move(newPath)};
    return {OrderSave::rename, std::move(newPath)};
}

}  // namespace library
