#pragma once
#include <cstdint>

// Media times are signed counts of 100 ns.
namespace vexa {

constexpr int64_t ticksPerSecond = 10'000'000;

// A performance-counter reading as media time without overflow for long uptimes.
constexpr int64_t counterToMediaTime(int64_t counter, int64_t frequency) {
    return (counter / frequency) * ticksPerSecond + (counter % frequency) * ticksPerSecond / frequency;
}

}  // namespace vexa
