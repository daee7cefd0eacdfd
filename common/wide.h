#pragma once
#include <string>
#include <string_view>

// Text conversions that need no system call, so names and messages can be handled and tested
// the same way in both builds.
namespace vexa {

std::wstring fromUtf8(std::string_view text);

// Decimal without locale.
std::wstring decimal(long long value);

bool endsWith(std::wstring_view text, std::wstring_view tail);

}  // namespace vexa
