#include "recorder/present_filter.h"

namespace vexa {

bool countsAsPresent(const TraceEventFacts& event, uint32_t targetProcessId) {
    return targetProcessId != 0 && event.processId == targetProcessId && event.provider == dxgiProvider &&
           (event.eventId == presentStartEvent || event.eventId == overlayPresentStartEvent);
}

std::wstring presentSessionName(uint32_t ownProcessId, uint64_t millisecondsSinceStart) {
    return L"Vexa.Present." + std::to_wstring(ownProcessId) + L"." + std::to_wstring(millisecondsSinceStart);
}

}  // namespace vexa
