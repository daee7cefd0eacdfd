#pragma once
#include "updates/install_rules.h"

#include <cstdint>
#include <span>
#include <string>

// Replacing the running program file with a verified download and starting the new version.
namespace updates {

// Creates `path` only if it does not exist yet (no sharing), writes every byte and flushes them
// to disk. False when the file cannot be created; a failed or short write or flush also deletes it.
bool writeNewFile(const std::wstring& path, std::span<const std::uint8_t> bytes);

// The swap's calls on the real files.
SwapCalls realSwapCalls();

// Run on the user-interface thread. True when the new program has been started and this one
// must close; otherwise false with the message to show. Every failure leaves a runnable program
// under the program's own name, or names the backup in the message.
bool installUpdate(const InstallRequest& request, std::wstring& message,
                   const SwapCalls& calls = realSwapCalls());

}  // namespace updates
