#include "platform/clock/SystemInfo.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/clock/MonotonicClock.h"

namespace mira::platform {
namespace {

TEST(SystemInfoTest, TheCallingThreadsStackContainsALocal) {
  uintptr_t low = 0, high = 0;
  ASSERT_TRUE(CurrentThreadStackBounds(&low, &high));
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  EXPECT_LT(low, here);
  EXPECT_LE(here, high);
  EXPECT_GE(ProcessorCount(), 1u);
  EXPECT_GT(PhysicalMemoryBytes(), 0u);
  uint64_t a = MonotonicNanoseconds(), b = MonotonicNanoseconds();
  EXPECT_LE(a, b);
}

// The main thread's bounds are found without the C library's reading of the memory map; they must
// be what the library reports, there and on another thread.
TEST(SystemInfoTest, StackBoundsAreTheOnesTheCLibraryReports) {
  auto check = [] {
    uintptr_t low = 0, high = 0, reportedLow = 0, reportedHigh = 0;
    ASSERT_TRUE(CurrentThreadStackBounds(&low, &high));
    ASSERT_TRUE(ReportedThreadStackBounds(&reportedLow, &reportedHigh));
    EXPECT_EQ(low, reportedLow);
    EXPECT_EQ(high, reportedHigh);
  };
  check();
  std::thread other(check);
  other.join();
}

}  // namespace
}  // namespace mira::platform
