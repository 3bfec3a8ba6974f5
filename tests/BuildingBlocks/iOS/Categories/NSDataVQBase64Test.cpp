/*
 * Checks base64 decoding, encoding and line breaking, first on small fixed cases and then against
 * the base64 command, and after that the digest text and the device identifiers. The identifiers
 * are kept in a UserDefaults object handed over through a static setter. The test must therefore
 * install an object before it asks for the stored identifier, and take it away again once the
 * object is gone.
 */
#include "testkit/Process.h"
#include "BuildingBlocks/iOS/Categories/NSData+VQBase64.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "BuildingBlocks/iOS/Categories/Tracer.h"
#include "BuildingBlocks/iOS/Categories/UIDeviceReplacement.h"
#include "platform/defaults/UserDefaults.h"
#include "testkit/ScratchDir.h"

namespace {

std::string Decoded(std::string_view text) {
  auto bytes = NSData_VQBase64::decode(text);
  return std::string(bytes.begin(), bytes.end());
}

// Characters outside the alphabet are skipped, and the first padding sign ends the decoding, so
// "TWE=TWFu" gives just "Ma". A last group that is neither full nor padded is dropped: "TWFuTQ"
// loses its "TQ". A lone "T" carries six bits, too few for a byte.
TEST(Base64Test, DecodesLeniently) {
  struct Case {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"TW\nFu", "Man"},
      {" T W F u ", "Man"},
      {"TW*Fu!", "Man"},
      {"TWFuTQ", "Man"},
      {"TWE=TWFu", "Ma"},
      {"TQ==TWFu", "M"},
      {"=TWFu", ""},
      {"T=", ""},
      {"", ""},
      {"====", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Decoded(c.text), c.bytes) << c.text;
}

TEST(Base64Test, LineBreaks) {
  // 57 bytes are 19 groups of three and so 76 characters, exactly one line. A full line gets its
  // line break even when nothing follows, hence 77.
  const std::vector<uint8_t> bytes57(57, 0xAB);
  const std::string one = NSData_VQBase64::base64EncodingWithLineLength(bytes57, 76);
  EXPECT_EQ(one.size(), 77u);
  EXPECT_EQ(one.back(), '\n');
  // Lines break only after whole groups of four, so a length of 10 gives a first line of 12
  // characters.
  const std::string ten = NSData_VQBase64::base64EncodingWithLineLength(bytes57, 10);
  EXPECT_EQ(ten.find('\n'), 12u);
  EXPECT_EQ(NSData_VQBase64::base64Encoding(bytes57).find('\n'), std::string::npos);
  EXPECT_EQ(NSData_VQBase64::base64Encoding({}), "");
}

// The same text as coreutils' base64, on one line and in lines of 64 (base64 also ends a short
// last line with a line break).
TEST(Base64Test, EqualsCoreutils) {
  mira::testkit::ScratchDir dir("mira-base64-");
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(81);
  // Sizes 0 to 3 cover each padding case. 48 bytes make exactly one line of 64 characters, 47
  // reach the same length with padding, and 49 spill into a second line.
  for (size_t size : {0u, 1u, 2u, 3u, 47u, 48u, 49u, 1000u, 4099u}) {
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    const auto file = dir.path / ("data" + std::to_string(size));
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    if (size) std::fwrite(bytes.data(), 1, size, f);
    // Closing flushes the buffered bytes, which must be in the file before the base64 process
    // reads it.
    std::fclose(f);

    std::string plain = mira::testkit::RunProcess({"base64", "-w", "0", file.string()}).out;
    EXPECT_EQ(NSData_VQBase64::base64Encoding(bytes), plain) << size;
    std::string lines = NSData_VQBase64::base64EncodingWithLineLength(bytes, 64);
    // Empty output stays empty, because base64 prints no line for an empty file.
    if (!lines.empty() && lines.back() != '\n') lines += '\n';
    EXPECT_EQ(lines, mira::testkit::RunProcess({"base64", "-w", "64", file.string()}).out) << size;
    EXPECT_EQ(NSData_VQBase64::decode(lines), bytes) << size;
  }
}

TEST(DeviceIdentifiersTest, DigestText) {
  EXPECT_FALSE(UIDeviceReplacement::stringFromMD5(""));
  EXPECT_EQ(UIDeviceReplacement::stringFromMD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // The explicit length keeps the zero byte and "def" in the string. The digest is still that of
  // "abc", so the text is taken only up to the first zero byte.
  const std::string withNul("abc\0def", 7);
  EXPECT_EQ(UIDeviceReplacement::stringFromMD5(withNul), "900150983cd24fb0d6963f7d28e17f72");
  Tracer::log("nothing");
}

// The vendor identifier is made once per installation: stable for one defaults file, different
// for another.
TEST(DeviceIdentifiersTest, StableForOneInstallation) {
  mira::testkit::ScratchDir dir("mira-device-");
  const std::string first = (dir.path / "one.json").string(), second = (dir.path / "two.json").string();
  std::string a, b, c;
  {
    // Each block has its own UserDefaults, gone at the closing brace. The second block gets the
    // same identifier only by way of what the first left in the file.
    mira::platform::UserDefaults one(first);
    UIDeviceReplacement::setDefaults(&one);
    a = UIDeviceReplacement::uniqueGlobalDeviceIdentifier().value_or("");
  }
  {
    mira::platform::UserDefaults again(first);  // a later run over the same file
    UIDeviceReplacement::setDefaults(&again);
    b = UIDeviceReplacement::uniqueGlobalDeviceIdentifier().value_or("");
    // 36 characters are a UUID with its four hyphens; the 32 expected below are the hexadecimal
    // digits alone.
    EXPECT_EQ(UIDeviceReplacement::identifierForVendor().size(), 36u);
  }
  {
    mira::platform::UserDefaults two(second);
    UIDeviceReplacement::setDefaults(&two);
    c = UIDeviceReplacement::uniqueGlobalDeviceIdentifier().value_or("");
  }
  // The object installed last has gone out of scope, so it must be taken out before the calls
  // below.
  UIDeviceReplacement::setDefaults(nullptr);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(UIDeviceReplacement::uniqueDeviceIdentifier(), UIDeviceReplacement::uniqueDeviceIdentifier());
  EXPECT_EQ(UIDeviceReplacement::uniqueDeviceIdentifier().size(), 32u);
}

}  // namespace
