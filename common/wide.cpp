#include "common/wide.h"

#include <cstdint>

namespace vexa {

namespace {

// wchar_t is UTF-16 on Windows and UTF-32 on Linux; both are handled as code points.
constexpr bool wideIsUtf16 = sizeof(wchar_t) == 2;

void appendWide(std::wstring& out, char32_t cp) {
    if (wideIsUtf16 && cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<wchar_t>(cp);
    }
}

}  // namespace

std::wstring fromUtf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        size_t extra = lead < 0x80         ? 0
                       : (lead >> 5) == 6  ? 1
                       : (lead >> 4) == 14 ? 2
                       : (lead >> 3) == 30 ? 3
                                           : 4;
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        bool bad = extra == 4 || i + extra >= text.size() + (extra == 0);
        for (size_t k = 1; k <= extra && !bad; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            bad = (next & 0xC0) != 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (bad) {
            appendWide(out, 0xFFFD);
            ++i;
            continue;
        }
        appendWide(out, cp);
        i += extra + 1;
    }
    return out;
}

std::wstring decimal(long long value) {
    return std::to_wstring(value);
}

bool endsWith(std::wstring_view text, std::wstring_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace vexa
