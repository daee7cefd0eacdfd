#pragma once
#include "updates/https.h"
#include "updates/manifest.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One update check or download on a detached worker. The user interface and the worker share
// the job; the user interface reads nothing but `done` until the worker has set it.
namespace updates {

struct Job {
    // Check: the manifest's version when it is newer than this program, else empty. Download:
    // the version to fetch.
    std::wstring version;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> digest;
    std::vector<std::uint8_t> payload;  // download: the installer as received
    std::wstring error;                 // empty on success
    bool install = false;               // a download job
    std::atomic<bool> done{false};      // the worker's last act
};

// The server this build was made for.
UpdateServer builtInServer();

// A download job of `found`, or a check job without it, running on a thread of its own that is
// never joined.
std::shared_ptr<Job> startUpdateJob(const std::optional<AvailableUpdate>& found,
                                    const UpdateServer& server = builtInServer());

// The check or the download, its outcome stored in the job, then `done`.
void runUpdateJob(const std::shared_ptr<Job>& job, const UpdateServer& server = builtInServer());

// What a finished check found: empty version when nothing newer.
AvailableUpdate foundUpdate(const Job& job);

// The swap for a finished download job; see installUpdate(const InstallRequest&, …).
bool installUpdate(const Job& job, std::wstring& message);

}  // namespace updates
