/*
 * Runs an update check or a download on a detached thread and hands the outcome over through a
 * shared Job. startUpdateJob prepares a download when given a found update and a check otherwise;
 * runUpdateJob does the work, stores any failure text in error and sets done last. Once done is
 * set, foundUpdate gives the check's result, and installUpdate passes a download on to the swap
 * with a second verification.
 */
#include "updates/job.h"

#include "common/win32.h"
#include "updates/install.h"
#include "updates/signature.h"
#include "updates/update_key.h"

#include <system_error>
#include <thread>

namespace updates {
namespace {

void check(Job& job, const UpdateServer& server) {
    // The minutes since boot only vary the address, so that no cache in between answers.
    const std::wstring path = L"/latest.txt?check=" + std::to_wstring(GetTickCount64() / 60'000);
    const std::vector<std::uint8_t> body = httpsGet(server, path, manifestLimit);
    AvailableUpdate found = checkSignedManifest(body);
    // The fields are written only after checkSignedManifest has returned, so a check that throws
    // leaves the version empty.
    job.version = std::move(found.version);
    job.size = found.size;
    job.digest = std::move(found.digest);
}

void download(Job& job, const UpdateServer& server) {
    job.payload = downloadInstaller(server, job.version, job.size);
    // The payload is stored before it is verified, so after a failure the bytes are still in the
    // job and error is what tells them apart from a good download.
    verifyPayload(foundUpdate(job), job.payload);
}

}  // namespace

UpdateServer builtInServer() {
    return {updateHost, updatePort};
}

std::shared_ptr<Job> startUpdateJob(const std::optional<AvailableUpdate>& found, const UpdateServer& server) {
    auto job = std::make_shared<Job>();
    if (found) {
        job->version = found->version;
        job->size = found->size;
        job->digest = found->digest;
        job->install = true;
    }
    try {
        // The lambda copies the shared pointer and the server, so the job outlives a caller that
        // drops it and the server argument may be a temporary.
        std::thread([job, server] { runUpdateJob(job, server); }).detach();
    } catch (const std::system_error&) {
        // No worker: the job ends at once, as a check that could not reach the server.
        job->error = serverFailure;
        job->done.exchange(true);
    }
    return job;
}

void runUpdateJob(const std::shared_ptr<Job>& job, const UpdateServer& server) {
    try {
        if (job->install) {
            download(*job, server);
        } else {
            check(*job, server);
        }
    } catch (const wchar_t* message) {
        job->error = message;
    } catch (...) {
        // An exception leaving a thread's function would end the whole program, so anything else,
        // such as running out of memory, is reported as a server failure.
        job->error = serverFailure;
    }
    // The exchange is sequentially consistent: a thread that loads true also sees the fields
    // written before it. Nothing may be stored in the job after this.
    job->done.exchange(true);
}

AvailableUpdate foundUpdate(const Job& job) {
    return {job.version, job.size, job.digest};
}

bool installUpdate(const Job& job, std::wstring& message) {
    InstallRequest request;
    request.finished = job.done.load();
    request.download = job.install;
    request.failed = !job.error.empty();
    // The payload span and the verify lambda refer to the job without copying it, so the request
    // must not outlive this call.
    request.payload = job.payload;
    request.verify = [&job] { verifyPayload(foundUpdate(job), job.payload); };
    return installUpdate(request, message);
}

}  // namespace updates
