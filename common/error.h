#pragma once
#include <cstdint>
#include <string>

// Worker code reports a user-visible failure by throwing the complete Russian sentence as a
// std::wstring; the thread's top level turns it into the text the user sees.
namespace vexa {

// The sentence with the system's result code appended as " (0x%08lX)".
std::wstring withResultCode(std::wstring_view message, int32_t code);

// Throws `message` with the code appended when the code is negative (a failed HRESULT).
void checkResult(int32_t code, std::wstring_view message);

[[noreturn]] void fail(std::wstring_view message);

}  // namespace vexa
