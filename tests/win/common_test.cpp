#include "common/handle.h"
#include "common/steady_clock.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(OwnedHandles, ReleasingKeepsTheLastError) {
    UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    SetLastError(ERROR_DISK_FULL);
    event.reset();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_FALSE(event);

    UniqueFile missing(CreateFileW(L"C:\\no\\such\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(missing);
}

TEST(SteadyClock, AdvancesInHundredNanoseconds) {
    const int64_t a = steadyNow();
    Sleep(50);
    const int64_t b = steadyNow();
    EXPECT_GE(b - a, 400'000);
    EXPECT_LT(b - a, 5'000'000);
}

} // namespace
} // namespace vexa
