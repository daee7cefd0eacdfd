#pragma once
#include "common/win32.h"

#include <evntcons.h>
#include <evntrace.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace vexa {

// Counts one process's DXGI presents through a private real-time trace session, so that the
// adaptive mode can judge the game's own frame rate. Without the right to start trace sessions
// nothing is counted and nothing fails.
class Presents {
public:
    Presents() = default;
    Presents(const Presents&) = delete;
    Presents& operator=(const Presents&) = delete;
    ~Presents();

    // Counts the presents of `processId` from now on; does nothing for 0. A session that is
    // already running is stopped first.
    void start(uint32_t processId);
    // Stops the session, closes the trace and joins the consumer; harmless when nothing runs.
    void stop();

    // Presents since the previous call.
    uint32_t takePresentCount() { return presentCount.exchange(0); }
    // Whether a trace session is running.
    bool tracing() const { return session_ != 0; }

    // The consumer's callback for each event; the record's user context is the tracker.
    static void WINAPI onEventRecord(EVENT_RECORD* record);

    // Incremented by the consumer thread only; read with an exchange to 0.
    std::atomic<uint32_t> presentCount{0};

private:
    // The session properties with room for the session name right after them.
    struct TraceProperties {
        EVENT_TRACE_PROPERTIES header;
        wchar_t name[96];
    };

    void fillHeader();

    TraceProperties properties_{};
    TRACEHANDLE session_ = 0;
    TRACEHANDLE trace_ = INVALID_PROCESSTRACE_HANDLE;
    std::thread consumer_;
    uint32_t target_ = 0;
};

}  // namespace vexa
