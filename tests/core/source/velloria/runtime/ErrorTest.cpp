/*
 * Checks how runtime errors are matched and filled in. A match needs both the domain and the code
 * to agree, and the helpers that throw leave the caller's message pointer, or null, in the error
 * they raise.
 */
#include "velloria/runtime/Error.h"

#include <gtest/gtest.h>

#include <string>

namespace velloria {
namespace {

TEST(ErrorTest, DomainsCompareByContentNotAddress) {
  // The string owns its own buffer, so comparing addresses would fail the first check.
  std::string copy = "velloria_runtime";
  error e{copy.c_str(), kVellorRuntimeCorruptDataErr, false, nullptr};
  EXPECT_TRUE(e.Is(kVellorRuntimeDomain, kVellorRuntimeCorruptDataErr));
  EXPECT_FALSE(e.Is(kVellorPDFDomain, kVellorRuntimeCorruptDataErr));
  EXPECT_FALSE(e.Is(kVellorRuntimeDomain, kVellorRuntimeLimitErr));
}

TEST(ErrorTest, ThrowersFillEveryField) {
  static const char kMsg[] = "InvalidToken";
  try {
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, kMsg);
    FAIL();
  } catch (const error& e) {
    // The literal 2 pins the numeric value of the constant thrown above.
    EXPECT_TRUE(e.Is(kVellorRuntimeDomain, 2));
    EXPECT_EQ(e.message, kMsg);  // the very pointer
    EXPECT_FALSE(e.reported);
  }
  try {
    ThrowOverflowError();
  } catch (const error& e) {
    EXPECT_EQ(e.code, kVellorRuntimeLimitErr);
    EXPECT_EQ(e.message, nullptr);
  }
  try {
    ThrowReportedRuntimeError(kVellorRuntimeUnsupportedErr);
  } catch (const error& e) {
    EXPECT_TRUE(e.reported);
    EXPECT_EQ(e.code, 5);
  }
}

}  // namespace
}  // namespace velloria
