#pragma once
#include "recorder/geometry.h"

namespace vexa {

// The recorded picture size for a monitor and a height class: aspect kept, never enlarged,
// the shorter side at most the class and the longer at most its 16:9 width, both even.
Size outputSize(const Rect& monitor, int32_t targetHeight);

}  // namespace vexa
