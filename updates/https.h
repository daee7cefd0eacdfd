#pragma once
#include "updates/manifest.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One HTTPS GET on the update server.
namespace updates {

struct UpdateServer {
    std::wstring host;
    std::uint16_t port = 443;
};

// The body of a 200 answer of at most `limit` bytes. Every failure, a longer body included,
// raises serverFailure (as const wchar_t*).
std::vector<std::uint8_t> httpsGet(const UpdateServer& server, const std::wstring& path, std::size_t limit);

// The installer of `version` as the server sends it, never longer than its signed size; a
// shorter one is left to the payload check.
std::vector<std::uint8_t> downloadInstaller(const UpdateServer& server, std::wstring_view version,
                                            std::uint32_t size);

}  // namespace updates
