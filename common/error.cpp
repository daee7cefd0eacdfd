#include "common/error.h"

#include <cwchar>

namespace vexa {

std::wstring withResultCode(std::wstring_view message, int32_t code) {
    wchar_t suffix[16];
    std::swprintf(suffix, 16, L" (0x%08lX)", static_cast<unsigned long>(static_cast<uint32_t>(code)));
    std::wstring text(message);
    text += suffix;
    return text;
}

void checkResult(int32_t code, std::wstring_view message) {
    if (code < 0) throw withResultCode(message, code);
}

void fail(std::wstring_view message) {
    throw std::wstring(message);
}

}  // namespace vexa
