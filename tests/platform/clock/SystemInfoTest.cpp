#include "platform/clock/SystemInfo.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mira::platform
