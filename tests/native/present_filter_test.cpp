#include "recorder/present_filter.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(PresentFilter, OnlyTheTargetsDxgiPresentStartsCount) {
    constexpr uint32_t game = 4242;
    TraceProviderId otherData1 = dxgiProvider;
    otherData1.data1 ^= 1;
    TraceProviderId otherData4 = dxgiProvider;
    otherData4.data4[7] ^= 0x80;
    const TraceProviderId unrelated{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    struct Case {
        const char* name;
        TraceEventFacts event;
        uint32_t target;
        bool counts;
    };
    const Case cases[] = {
        {"present start", {game, dxgiProvider, 42}, game, true},
        {"overlay present start", {game, dxgiProvider, 55}, game, true},
        {"present stop", {game, dxgiProvider, 43}, game, false},
        {"id below", {game, dxgiProvider, 41}, game, false},
        {"overlay id below", {game, dxgiProvider, 54}, game, false},
        {"overlay id above", {game, dxgiProvider, 56}, game, false},
        {"id 0", {game, dxgiProvider, 0}, game, false},
        {"another process", {game + 1, dxgiProvider, 42}, game, false},
        {"the system's process", {0, dxgiProvider, 42}, game, false},
        {"first field of the provider differs", {game, otherData1, 42}, game, false},
        {"last byte of the provider differs", {game, otherData4, 42}, game, false},
        {"another provider's event 42", {game, unrelated, 42}, game, false},
        {"no target never counts", {0, dxgiProvider, 42}, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(countsAsPresent(c.event, c.target), c.counts) << c.name;
}

TEST(PresentSessionName, CarriesTheProcessIdAndTheStartTickAndFitsTheBlock) {
    EXPECT_EQ(presentSessionName(1234, 5678), L"Vexa.Present.1234.5678");
    EXPECT_EQ(presentSessionName(7, 0), L"Vexa.Present.7.0");
    // 64-bit tick counts beyond 49.7 days, and the longest possible name still fits the 96
    // characters of the properties block with its terminator.
    EXPECT_EQ(presentSessionName(4294967295u, 5000000000ull), L"Vexa.Present.4294967295.5000000000");
    EXPECT_LT(presentSessionName(4294967295u, 18446744073709551615ull).size(), 96u);
    // Two recordings of one process a moment apart get different sessions.
    EXPECT_NE(presentSessionName(1234, 5678), presentSessionName(1234, 5679));
}

}  // namespace
}  // namespace vexa
