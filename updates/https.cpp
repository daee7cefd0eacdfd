/*
 * Performs one blocking HTTPS GET through WinHTTP and returns the whole body, or throws
 * serverFailure at the first step that fails. httpsGet opens a session, a connection from it and a
 * request from that, sets the options before sending, then checks the status and reads the body in
 * pieces. The require helper turns each failed call into the exception, while the UniqueInternet
 * owners hold the handles. downloadInstaller adds only the path and the size limit.
 */
#include "updates/https.h"

#include "common/handle.h"
#include "common/win32.h"

#include <winhttp.h>

namespace updates {
namespace {

// WinHTTP reports a failed open as null and its handles need WinHttpCloseHandle, so the ordinary
// file or kernel handle owners do not fit.
struct InternetTraits {
    using Type = HINTERNET;
    static Type invalid() noexcept { return nullptr; }
    static void close(Type h) noexcept { WinHttpCloseHandle(h); }
};
using UniqueInternet = vexa::Unique<InternetTraits>;

void require(bool done) {
    if (!done) throw serverFailure;
}

}  // namespace

std::vector<std::uint8_t> httpsGet(const UpdateServer& server, const std::wstring& path, std::size_t limit) {
    UniqueInternet session(WinHttpOpen(L"Vexa Windows Update/1", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    require(bool(session));
    // Milliseconds for resolving the name, connecting, sending and receiving, in that order.
    require(WinHttpSetTimeouts(session.get(), 5000, 6000, 8000, 15000));
    UniqueInternet connection(WinHttpConnect(session.get(), server.host.c_str(), server.port, 0));
    require(bool(connection));
    UniqueInternet request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              WINHTTP_FLAG_SECURE | WINHTTP_FLAG_REFRESH));
    require(bool(request));
    // With redirects off, a 3xx answer comes back as it is and fails the status test below instead
    // of leading to another host.
    DWORD disabled = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION;
    require(WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled));
    // Wine ignores the receive time-out while it waits for the answer's headers: a server that
    // accepts and stays silent would hold the request for minutes.
    DWORD responseTimeout = 15000;
    require(WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                             sizeof responseTimeout));
    require(WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                               0));
    require(WinHttpReceiveResponse(request.get(), nullptr));

    DWORD status = 0;
    DWORD statusSize = sizeof status;
    require(WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX));
    require(status == 200);

    std::vector<std::uint8_t> body;
    // Reserves the full limit at once, so the body does not move in memory as pieces arrive; the
    // price is that even a short answer costs that much.
    body.reserve(limit);
    std::vector<std::uint8_t> piece(32768);
    for (;;) {
        DWORD got = 0;
        require(WinHttpReadData(request.get(), piece.data(), static_cast<DWORD>(piece.size()), &got));
        // A successful read of zero bytes is how WinHTTP marks the end of the body.
        if (got == 0) break;
        // Tested before the insert, so body never exceeds limit and the subtraction cannot wrap.
        // With a limit of 40000 and 32768 bytes held, a piece of 7232 still fits and one of 7233
        // fails.
        require(got <= limit - body.size());
        body.insert(body.end(), piece.begin(), piece.begin() + got);
    }
    return body;
}

std::vector<std::uint8_t> downloadInstaller(const UpdateServer& server, std::wstring_view version,
                                            std::uint32_t size) {
    // The expected size serves as the limit, so the download fails as soon as more bytes than that
    // arrive.
    return httpsGet(server, L"/Vexa-" + std::wstring(version) + L".exe", size);
}

}  // namespace updates
