// Shared by the foundation tests: the virtual clock for the length of a test.
#pragma once

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/ConsistencyFailure.h"

namespace mira::platform {

struct ConsistencyStop {
  unsigned long line;
};

class VirtualClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::shared().useVirtualTime();
    previous_ = setConsistencyFailureHandler([](const char*, const char*, unsigned long line) {
      throw ConsistencyStop{line};
    });
  }
  void TearDown() override {
    Clock::shared().settle();
    Clock::shared().useRealTime();
    setConsistencyFailureHandler(previous_);
  }

 private:
  ConsistencyHandler previous_;
};

}  // namespace mira::platform
