#pragma once
#include <cstdint>

namespace vexa {

// Now, in 100-ns units, from the performance counter.
int64_t steadyNow();

}  // namespace vexa
