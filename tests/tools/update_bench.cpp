// Times the update's own work for the benchmark: the download and check of an installer from a
// test server, and the swap that blocks the window against the two renames it comes down to.
//
//   update_bench download PORT VERSION SIZE SHA256HEX ROUNDS
//       each round downloadInstaller from https://localhost:PORT and verifyPayload
//                                                → download_ms, fetch_ms, check_ms (one of each
//                                                  per round), error
//   update_bench install PAYLOAD                 installUpdate of PAYLOAD over this very file, which
//                                                must be a copy of this program (the new version,
//                                                started with "--updated", ends at once)
//                                                → install_ms, installed, message
//   update_bench renames PAYLOAD                 the same two files, moved the way the swap moves
//                                                them and nothing else      → renames_ms
#include "common/handle.h"
#include "common/win32.h"
#include "tests/tools/tool_files.h"
#include "updates/https.h"
#include "updates/install.h"
#include "updates/signature.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

namespace {

using vexa::ownPath;
using vexa::readAll;

double nowMs() {
    LARGE_INTEGER counter{}, frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

std::string narrow(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    return out;
}

int download(const std::vector<std::wstring>& args) {
    if (args.size() != 6) return 2;
    const updates::UpdateServer server{
        L"localhost", static_cast<std::uint16_t>(std::wcstoul(args[1].c_str(), nullptr, 10))};
    updates::AvailableUpdate update;
    update.version = args[2];
    update.size = static_cast<std::uint32_t>(std::wcstoul(args[3].c_str(), nullptr, 10));
    update.digest = updates::decodeHex(narrow(args[4]), updates::digestBytes);
    const int rounds = std::max(1, _wtoi(args[5].c_str()));
    for (int i = 0; i < rounds; ++i) {
        const double start = nowMs();
        double fetched = start;
        try {
            const std::vector<std::uint8_t> payload =
                updates::downloadInstaller(server, update.version, update.size);
            fetched = nowMs();
            updates::verifyPayload(update, payload);
        } catch (const wchar_t* message) {
            std::printf("error %s\n", narrow(message).c_str());
            return 1;
        }
        const double end = nowMs();
        std::printf("download_ms %.1f\nfetch_ms %.1f\ncheck_ms %.1f\n", end - start, fetched - start,
                    end - fetched);
    }
    return 0;
}

int install(const std::wstring& payloadPath) {
    std::vector<std::uint8_t> payload;
    if (!readAll(payloadPath, payload)) return 3;
    updates::AvailableUpdate update{L"1.24.0", static_cast<std::uint32_t>(payload.size()), {}};
    const std::optional<updates::Digest> digest = updates::sha256(payload);
    if (!digest) return 3;
    update.digest.assign(digest->begin(), digest->end());
    updates::InstallRequest request;
    request.finished = true;
    request.download = true;
    request.failed = false;
    request.payload = payload;
    request.verify = [&] { updates::verifyPayload(update, payload); };
    std::wstring message;
    const double start = nowMs();
    const bool installed = updates::installUpdate(request, message);
    std::printf("install_ms %.1f\ninstalled %d\nmessage %s\n", nowMs() - start, installed ? 1 : 0,
                narrow(message).c_str());
    return installed ? 0 : 1;
}

int renames(const std::wstring& payloadPath) {
    std::vector<std::uint8_t> payload;
    if (!readAll(payloadPath, payload)) return 3;
    const std::wstring exe = ownPath();
    const std::optional<updates::SwapNames> names = updates::swapNames(exe, GetCurrentProcessId());
    if (!names || !updates::writeNewFile(names->fresh, payload)) return 3;
    const double start = nowMs();
    const bool moved = MoveFileExW(exe.c_str(), names->backup.c_str(), MOVEFILE_WRITE_THROUGH) &&
                       MoveFileExW(names->fresh.c_str(), exe.c_str(), MOVEFILE_WRITE_THROUGH);
    std::printf("renames_ms %.1f\n", nowMs() - start);
    return moved ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == L"--updated") return 0;  // the new version: nothing to do
    if (args.empty()) return 2;
    if (args[0] == L"download") return download(args);
    if (args[0] == L"install" && args.size() == 2) return install(args[1]);
    if (args[0] == L"renames" && args.size() == 2) return renames(args[1]);
    return 2;
}
