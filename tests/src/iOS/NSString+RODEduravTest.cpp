/*
 * Checks the string helpers in both directions between the engines' string types and std::string,
 * and the MD5 digest of a file against md5sum. The two engines treat a null differently: one
 * family answers an empty string, the other throws. The digest tests write scratch files sized
 * around the read chunk and expect nullopt, not a digest, for a path that cannot be read.
 */
#include "talvoreader/iOS/NSString+RODEdurav.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "zq/Vector.h"

namespace talvoreader::testing {
namespace {

using mira::testkit::ScratchDir;

TEST(NSStringRODEdurav, EngineStringsConvertBothWays) {
  const zq::String null;
  EXPECT_EQ(stringWithZQString(&null), "");
  EXPECT_EQ(stringWithZQString(nullptr), "");
  const zq::String text("gr\xc3\xbc\xc3\x9f");
  EXPECT_EQ(stringWithZQString(&text), "gr\xc3\xbc\xc3\x9f");

  const vqt::String value("caf\xc3\xa9");
  EXPECT_EQ(stringWithVQTString(&value), "caf\xc3\xa9");
  const vqt::String nullValue;
  // A null string and a null pointer are refused alike here, while the conversions above turn both
  // into an empty string.
  EXPECT_THROW(stringWithVQTString(&nullValue), std::invalid_argument);
  EXPECT_THROW(stringWithVQTString(nullptr), std::invalid_argument);

  // Values convert through their text form.
  const vqt::Value number = vqt::String::fromInt(42);
  EXPECT_EQ(stringWithVQTValue(&number), "42");
  const vqt::Value string = vqt::String("abc");
  EXPECT_EQ(stringWithVQTValue(&string), "abc");
  const vqt::Value nothing;
  EXPECT_THROW(stringWithVQTValue(&nothing), std::invalid_argument);

  const std::string standard = "std";
  EXPECT_EQ(stringWithStdString(&standard), "std");
  EXPECT_EQ(stringWithStdString(nullptr), "");

  // Back to the engine: the text up to its first NUL.
  const std::string withNul("ab\0cd", 5);
  // The length 5 was given explicitly, so the source does hold "cd" after the NUL and the
  // conversions are what drop it.
  EXPECT_EQ(zqString(withNul).view(), "ab");
  EXPECT_EQ(vqtString(withNul).view(), "ab");
  EXPECT_EQ(stdString(withNul), "ab");
  EXPECT_EQ(zqString("x\xc3\xa9").view(), "x\xc3\xa9");
  // Empty text must stay distinct from a null engine string.
  EXPECT_FALSE(zqString("").isNull());
}

std::string Md5sum(const std::filesystem::path& p) {
  const auto r = mira::testkit::RunProcess({"md5sum", p.string()});
  return r.out.substr(0, 32);
}

TEST(NSStringRODEdurav, FileDigestsMatchMd5sum) {
  ScratchDir dir("reader-ios-md5-");
  const auto empty = dir.path / "empty";
  std::ofstream(empty).close();
  // An empty file is readable, so it has a digest; nullopt is kept for failure.
  EXPECT_EQ(md5StringForFileWithPath(empty.string()), "d41d8cd98f00b204e9800998ecf8427e");

  // Sizes around the chunk: one byte short, exactly one, one more, several chunks.
  for (const size_t size : {kMD5ChunkBytes - 1, kMD5ChunkBytes, kMD5ChunkBytes + 1, 3 * kMD5ChunkBytes + 12345}) {
    SCOPED_TRACE(size);
    const auto file = dir.path / ("data-" + std::to_string(size));
    {
      // The inner scope closes the stream, so all bytes are flushed before either digest reads the
      // file.
      std::ofstream out(file, std::ios::binary);
      // The bytes vary with the position, so a chunk skipped or read twice would change the
      // digest: i = 0 writes 0, i = 1 writes 187.
      for (size_t i = 0; i < size; ++i) out.put(static_cast<char>((i * 2654435761u) >> 13));
    }
    const auto digest = md5StringForFileWithPath(file.string());
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(*digest, Md5sum(file));
  }

  EXPECT_EQ(md5StringForFileWithPath((dir.path / "missing").string()), std::nullopt);
  EXPECT_EQ(md5StringForFileWithPath(dir.path.string()), std::nullopt) << "a folder cannot be read";
  EXPECT_EQ(md5StringForFileWithPath(""), std::nullopt);
  // Root reads a file whatever its permission bits, so the check holds only for other users.
  if (::geteuid() != 0) {
    const auto locked = dir.path / "locked";
    std::ofstream(locked) << "secret";
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    EXPECT_EQ(md5StringForFileWithPath(locked.string()), std::nullopt);
  }
}

}  // namespace
}  // namespace talvoreader::testing
