#include "recorder/presents.h"

#include "recorder/present_filter.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>

namespace vexa {

namespace {

static_assert(sizeof(EVENT_TRACE_PROPERTIES) == 120);

GUID guidOf(const TraceProviderId& id) {
    GUID guid{id.data1, id.data2, id.data3, {}};
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = id.data4[i];
    return guid;
}

TraceProviderId providerIdOf(const GUID& guid) {
    TraceProviderId id{guid.Data1, guid.Data2, guid.Data3, {}};
    for (int i = 0; i < 8; ++i)
        id.data4[i] = guid.Data4[i];
    return id;
}

}  // namespace

Presents::~Presents() {
    stop();
}

void Presents::fillHeader() {
    static_assert(sizeof(TraceProperties) == 312);
    EVENT_TRACE_PROPERTIES& p = properties_.header;
    p = {};
    p.Wnode.BufferSize = sizeof(TraceProperties);
    p.Wnode.Flags = WNODE_FLAG_TRACED_GUID;
    p.Wnode.ClientContext = 1;  // performance-counter time stamps
    p.BufferSize = 16;          // KB
    p.MinimumBuffers = 2;
    p.MaximumBuffers = 8;
    p.LogFileMode = EVENT_TRACE_REAL_TIME_MODE;
    p.FlushTimer = 1;  // second
    p.LoggerNameOffset = offsetof(TraceProperties, name);
}

void Presents::start(uint32_t processId) {
    stop();
    if (processId == 0) return;
    target_ = processId;

    std::wstring name = presentSessionName(GetCurrentProcessId(), GetTickCount64());
    name.resize(std::min<size_t>(name.size(), std::size(properties_.name) - 1));
    fillHeader();
    std::fill(std::begin(properties_.name), std::end(properties_.name), L'\0');
    name.copy(properties_.name, name.size());
    if (StartTraceW(&session_, name.c_str(), &properties_.header) != ERROR_SUCCESS) {
        session_ = 0;
        return;
    }

    // A session that cannot be consumed is stopped at once rather than left running unread.
    EVENT_TRACE_LOGFILEW logFile{};
    logFile.LoggerName = name.data();
    logFile.ProcessTraceMode = PROCESS_TRACE_MODE_REAL_TIME | PROCESS_TRACE_MODE_EVENT_RECORD;
    logFile.EventRecordCallback = onEventRecord;
    logFile.Context = this;
    trace_ = OpenTraceW(&logFile);
    if (trace_ == INVALID_PROCESSTRACE_HANDLE) {
        stop();
        return;
    }
    const GUID provider = guidOf(dxgiProvider);
    if (EnableTraceEx2(session_, &provider, EVENT_CONTROL_CODE_ENABLE_PROVIDER, TRACE_LEVEL_VERBOSE, 0, 0, 0,
                       nullptr) != ERROR_SUCCESS) {
        stop();
        return;
    }
    try {
        consumer_ = std::thread([trace = trace_]() mutable {
            // Returns when the session stops or the trace is closed.
            ProcessTrace(&trace, 1, nullptr, nullptr);
        });
    } catch (...) {
        stop();
    }
}

void Presents::stop() {
    if (session_ != 0) {
        fillHeader();  // the stop call reads the sizes and writes statistics back
        ControlTraceW(session_, nullptr, &properties_.header, EVENT_TRACE_CONTROL_STOP);
        session_ = 0;
    }
    if (trace_ != INVALID_PROCESSTRACE_HANDLE) {
        CloseTrace(trace_);
        trace_ = INVALID_PROCESSTRACE_HANDLE;
    }
    if (consumer_.joinable()) consumer_.join();
}

void WINAPI Presents::onEventRecord(EVENT_RECORD* record) {
    if (!record || !record->UserContext) return;
    auto* self = static_cast<Presents*>(record->UserContext);
    const EVENT_HEADER& header = record->EventHeader;
    const TraceEventFacts facts{header.ProcessId, providerIdOf(header.ProviderId), header.EventDescriptor.Id};
    if (countsAsPresent(facts, self->target_)) self->presentCount.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace vexa
