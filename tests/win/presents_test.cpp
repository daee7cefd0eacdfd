#include "recorder/present_filter.h"
#include "recorder/presents.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

constexpr GUID dxgiGuid = {0xCA11C036, 0x0102, 0x4A2D, {0xA6, 0xAD, 0xF0, 0x3C, 0xFE, 0xD5, 0xD3, 0xC9}};

EVENT_RECORD eventRecord(void* context, DWORD processId, const GUID& provider, USHORT id) {
    EVENT_RECORD record{};
    record.EventHeader.Size = sizeof(EVENT_HEADER);
    record.EventHeader.ProcessId = processId;
    record.EventHeader.ProviderId = provider;
    record.EventHeader.EventDescriptor.Id = id;
    record.UserContext = context;
    return record;
}

TEST(Presents, ProcessIdZeroStartsNoSession) {
    Presents presents;
    presents.start(0);
    EXPECT_FALSE(presents.tracing());
    EXPECT_EQ(presents.takePresentCount(), 0u);
    presents.stop();
    presents.stop();
}

// Under Wine the consumer calls are stubs, and on Windows without the right to trace the
// session cannot start: either way starting and stopping must return promptly and leave
// nothing running, however often it happens.
TEST(Presents, StartsAndStopsCleanlyWhatTheSystemAllows) {
    const ULONGLONG began = GetTickCount64();
    {
        Presents presents;
        presents.start(GetCurrentProcessId());
        presents.stop();
        EXPECT_FALSE(presents.tracing());
        presents.start(GetCurrentProcessId());
        presents.start(GetCurrentProcessId());  // restarting stops the previous session
        Sleep(20);
        EXPECT_EQ(presents.takePresentCount(), 0u);  // this process presents nothing
        presents.stop();
        EXPECT_FALSE(presents.tracing());
        presents.start(GetCurrentProcessId());  // the destructor stops this one
    }
    EXPECT_LT(GetTickCount64() - began, 5000u);
}

TEST(Presents, TheEventCallbackCountsTheTargetsDxgiPresentStarts) {
    const DWORD self = GetCurrentProcessId();
    Presents presents;
    presents.start(self);
    GUID otherProvider = dxgiGuid;
    otherProvider.Data4[7] ^= 1;
    struct Case {
        const char* name;
        DWORD processId;
        GUID provider;
        USHORT id;
        uint32_t counted;
    };
    const Case cases[] = {
        {"present start", self, dxgiGuid, presentStartEvent, 1},
        {"overlay present start", self, dxgiGuid, overlayPresentStartEvent, 1},
        {"another DXGI event", self, dxgiGuid, 43, 0},
        {"another process", self + 4, dxgiGuid, presentStartEvent, 0},
        {"another provider", self, otherProvider, presentStartEvent, 0},
    };
    for (const auto& c : cases) {
        EVENT_RECORD record = eventRecord(&presents, c.processId, c.provider, c.id);
        Presents::onEventRecord(&record);
        EXPECT_EQ(presents.takePresentCount(), c.counted) << c.name;
    }

    // Counts add up until read, and reading resets them.
    for (int i = 0; i < 5; ++i) {
        EVENT_RECORD record = eventRecord(&presents, self, dxgiGuid, i % 2 ? 42 : 55);
        Presents::onEventRecord(&record);
    }
    EVENT_RECORD orphan = eventRecord(nullptr, self, dxgiGuid, 42);
    Presents::onEventRecord(&orphan);  // a record without context is ignored
    Presents::onEventRecord(nullptr);
    EXPECT_EQ(presents.takePresentCount(), 5u);
    EXPECT_EQ(presents.takePresentCount(), 0u);
    presents.stop();
}

}  // namespace
}  // namespace vexa
