#pragma once
#include <string>

namespace vexa {

// The message a worker call raises, or "(no failure)".
template <typename F> std::wstring failureOf(F f) {
    try {
        f();
    } catch (const std::wstring& message) {
        return message;
    }
    return L"(no failure)";
}

}  // namespace vexa
