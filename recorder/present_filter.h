#pragma once
#include <cstdint>
#include <string>

// What the present tracker counts, free of system calls.
namespace vexa {

// An event provider's id, laid out as the system's GUID.
struct TraceProviderId {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    bool operator==(const TraceProviderId&) const = default;
};

// Microsoft-Windows-DXGI.
inline constexpr TraceProviderId dxgiProvider{
    0xCA11C036, 0x0102, 0x4A2D, {0xA6, 0xAD, 0xF0, 0x3C, 0xFE, 0xD5, 0xD3, 0xC9}};
inline constexpr uint16_t presentStartEvent = 42;
inline constexpr uint16_t overlayPresentStartEvent = 55;  // multi-plane overlay

struct TraceEventFacts {
    uint32_t processId = 0;
    TraceProviderId provider;
    uint16_t eventId = 0;
};

// A present of the tracked process: its DXGI present-start events. Nothing counts for 0.
bool countsAsPresent(const TraceEventFacts& event, uint32_t targetProcessId);

// "Vexa.Present.<own process id>.<milliseconds since system start>": unique per recording, as
// trace session names are system-wide.
std::wstring presentSessionName(uint32_t ownProcessId, uint64_t millisecondsSinceStart);

}  // namespace vexa
