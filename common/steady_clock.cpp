#include "common/steady_clock.h"

#include "common/media_time.h"
#include "common/win32.h"

namespace vexa {

int64_t steadyNow() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return counterToMediaTime(c.QuadPart, frequency);
}

}  // namespace vexa
