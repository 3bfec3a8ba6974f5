/*
 * Checks size arithmetic and bounded copies at the edges of their ranges. CheckedMultiply reports
 * overflow through its return value, whereas the other checked operations throw a limit error. The
 * copy functions return 0 on success, -1 for unusable arguments and -2 when the source does not
 * fit, and the tokenizer is followed across calls through its context pointer.
 */
#include "velloria/runtime/CheckedArithmetic.h"

#include <gtest/gtest.h>

#include <cstring>

#include "velloria/runtime/BoundedCopy.h"

namespace velloria {
namespace {

TEST(CheckedArithmeticTest, CheckedMultiplyReportsWhetherTheProductFits) {
  struct Case {
    uint32_t a, b;
    int ok;
    uint32_t out;
  } cases[] = {
      {0x10000, 0x10000, 0, 0},
      {0xFFFF, 0x10001, 1, 0xFFFFFFFF},
      {0, 0xFFFFFFFF, 1, 0},
      {3, 5, 1, 15},
      {0x80000000u, 2, 0, 0},
  };
  for (const auto& c : cases) {
    // Starts at 1 so that the 0 expected on overflow must have been written by the call. The
    // largest product that fits is 0xFFFF * 0x10001 = 0xFFFFFFFF.
    uint32_t out = 1;
    EXPECT_EQ(CheckedMultiply(c.a, c.b, &out), c.ok) << c.a << "*" << c.b;
    EXPECT_EQ(out, c.out);
  }
  uint32_t out;
  // A negative factor is refused unless the other factor is zero, since the product is then 0.
  EXPECT_EQ(CheckedMultiply(5u, int32_t{-1}, &out), 0);
  EXPECT_EQ(CheckedMultiply(0u, int32_t{-1}, &out), 1);
  EXPECT_EQ(CheckedMultiply(7u, int32_t{0}, &out), 1);
  EXPECT_EQ(CheckedMultiply(0x10000u, int32_t{0x10000}, &out), 0);
  EXPECT_EQ(CheckedMultiply(0x10000u, int32_t{0xFFFF}, &out), 1);
  EXPECT_EQ(out, 0xFFFF0000u);
}

// Catches only the engine's error type; any other exception leaves the helper and fails the test.
template <class F>
void ExpectLimitError(F f) {
  try {
    f();
    ADD_FAILURE() << "no error";
  } catch (const error& e) {
    EXPECT_TRUE(e.Is(kVellorRuntimeDomain, kVellorRuntimeLimitErr));
  }
}

TEST(CheckedArithmeticTest, OverflowingSizesThrowCode6) {
  ExpectLimitError([] { CheckedMul<uint32_t>(0x10000, 0x10000); });
  ExpectLimitError([] { CheckedMul<size_t>(SIZE_MAX / 2 + 1, 2); });
  ExpectLimitError([] { CheckedAdd<uint32_t>(0xFFFFFFFF, 1); });
  ExpectLimitError([] { CheckedAllocationSize32(0x40000000, 4); });
  ExpectLimitError([] { CheckedCast<int32_t>(uint64_t{0x80000000}); });
  ExpectLimitError([] { CheckedCast<uint32_t>(int64_t{-1}); });
  EXPECT_EQ(CheckedMul<uint32_t>(0xFFFF, 0x10001), 0xFFFFFFFFu);
  EXPECT_EQ(CheckedAdd<uint64_t>(1, 2), 3u);
  // The largest count of 4-byte items that fits: one more, 0x40000000, would need exactly 2^32
  // bytes and throws above.
  EXPECT_EQ(CheckedAllocationSize32(0x3FFFFFFF, 4), 0xFFFFFFFCu);
  EXPECT_EQ(CheckedCast<int32_t>(int64_t{-5}), -5);
}

TEST(BoundedCopyTest, StringCopiesTruncateAndReport) {
  char d4[4];
  // Truncation keeps what fits and still terminates: three characters and the null.
  EXPECT_EQ(strcpy_s(d4, sizeof d4, "abcdef"), -2);
  EXPECT_STREQ(d4, "abc");
  EXPECT_EQ(strcpy_s(d4, sizeof d4, "ab"), 0);
  EXPECT_STREQ(d4, "ab");
  // A null source also empties the destination, so the earlier "ab" does not linger.
  EXPECT_EQ(strcpy_s(d4, sizeof d4, nullptr), -1);
  EXPECT_STREQ(d4, "");
  EXPECT_EQ(strcpy_s(d4, 0, "a"), -1);

  char d8[8] = "zzzzzzz";
  EXPECT_EQ(strncpy_s(d8, sizeof d8, "abcdef", 3), 0);
  EXPECT_STREQ(d8, "abc");
  EXPECT_EQ(strncpy_s(d8, sizeof d8, "abcdef", 0), 0);
  EXPECT_STREQ(d8, "");
  EXPECT_EQ(strncpy_s(d4, sizeof d4, "abcdef", 5), -2);
  EXPECT_STREQ(d4, "abc");
  // With nothing to copy, even null pointers count as success.
  EXPECT_EQ(strncpy_s(nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(strncpy_s(d8, sizeof d8, nullptr, 2), -1);

  EXPECT_EQ(strnlen_s("abc", 2), 2u);
  EXPECT_EQ(strnlen_s(nullptr, 5), 0u);
  EXPECT_EQ(strnlen_s("abc", 0), 0u);

  unsigned char src[3] = {1, 2, 3}, dst[2];
  EXPECT_EQ(talvoreader::utils::copyBytesChecked(dst, 2, src, 3), -2);
  EXPECT_EQ(talvoreader::utils::copyBytesChecked(nullptr, 2, src, 1), -1);
  EXPECT_EQ(talvoreader::utils::copyBytesChecked(dst, 2, src, 2), 0);
  EXPECT_EQ(dst[1], 2);
}

TEST(BoundedCopyTest, TokenizerSkipsEmptyFieldsAndStaysInBounds) {
  char text[5] = {'a', ',', ',', 'b', '\0'};
  char* ctx = nullptr;
  char* t = strtok_s(text, sizeof text, ",", &ctx);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "a");
  // Later calls pass null and size 0; position and remaining bound come from ctx. The empty field
  // between the commas is skipped.
  t = strtok_s(nullptr, 0, ",", &ctx);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "b");
  EXPECT_EQ(strtok_s(nullptr, 0, ",", &ctx), nullptr);

  // An unterminated buffer is bounded to size - 1 characters.
  char raw[4] = {'x', 'y', 'z', 'w'};
  ctx = nullptr;
  t = strtok_s(raw, sizeof raw, ",", &ctx);
  EXPECT_STREQ(t, "xyz");
  EXPECT_EQ(strtok_s(nullptr, 0, nullptr, &ctx), nullptr);
}

}  // namespace
}  // namespace velloria
