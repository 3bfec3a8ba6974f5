/*
 * Feeds awkward file names to the name cleaner, then creates and copies files in a scratch folder.
 * The second half relies on the first: names passed to the create call are cleaned too, and a name
 * already taken gets a number instead of replacing what is there.
 */
#include "platform/foundation/SafeFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/ScratchDir.h"

namespace mira::platform {
namespace {

TEST(SafeFilesTest, NamesFromOutsideBecomeSafeBaseNames) {
  struct Case {
    std::string name, expected;
  };
  // The limit of 200 counts bytes. In the last row 199 letters and a two-byte é make 201, so the
  // whole é goes rather than half of it. The row with a NUL gives its length, as the literal would
  // otherwise end there.
  const std::vector<Case> cases = {
      {"Report.pdf", "Report.pdf"},
      {"../../etc/passwd", "passwd"},
      {"..", "fallback"},
      {".", "fallback"},
      {"", "fallback"},
      {"dir/", "fallback"},
      {"C:\\Users\\x\\secret.txt", "secret.txt"},
      {std::string("a\0b.pdf", 7), "ab.pdf"},
      {"line\r\nbreak\t.pdf", "linebreak.pdf"},
      {".hidden", "hidden"},
      {"  spaced name.pdf  ", "spaced name.pdf"},
      {"trailing.", "trailing"},
      {"Résumé.pdf", "Résumé.pdf"},
      {std::string(300, 'x'), std::string(200, 'x')},
      {std::string(199, 'x') + "é", std::string(199, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeBaseName(c.name, "fallback"), c.expected) << c.name;
}

TEST(SafeFilesTest, FilesAreCreatedNewAndNeverReplaceOneThatExists) {
  testkit::ScratchDir dir("safe-files-");
  const std::string folder = dir.path.string();
  const std::string a = "first";
  auto p1 = CreateFileExclusive(folder, "note.txt", {reinterpret_cast<const uint8_t*>(a.data()), a.size()});
  ASSERT_TRUE(p1);
  EXPECT_EQ(*p1, folder + "/note.txt");
  const std::string b = "second";
  // The path part is stripped, leaving note.txt, which is taken. The number goes before the
  // extension, giving "note 2.txt".
  auto p2 = CreateFileExclusive(folder, "../note.txt", {reinterpret_cast<const uint8_t*>(b.data()), b.size()});
  ASSERT_TRUE(p2);
  EXPECT_EQ(*p2, folder + "/note 2.txt");
  EXPECT_EQ(testkit::ReadFileBytes(*p1), "first");
  auto p3 = CopyFileExclusive(folder, "note.txt", *p1);
  EXPECT_EQ(p3.value_or(""), folder + "/note 3.txt");
  EXPECT_EQ(testkit::ReadFileBytes(*p3), "first");
  EXPECT_TRUE(std::filesystem::exists(*p1)) << "a copy leaves its source";
  // A symbolic link in the folder is not followed or replaced.
  std::filesystem::create_symlink("/dev/null", dir.path / "link.txt");
  // The link counts as a taken name wherever it points, so the new file gets the next one.
  auto p4 = CreateFileExclusive(folder, "link.txt", {});
  EXPECT_EQ(p4.value_or(""), folder + "/link 2.txt");
  std::string error;
  EXPECT_FALSE(CopyFileExclusive(folder, "x", folder + "/missing", &error));
  EXPECT_NE(error.find("missing"), std::string::npos);
  // A missing folder is a failure. It is not created on the way.
  EXPECT_FALSE(CreateFileExclusive(folder + "/no-such-folder", "x", {}, &error));
}

}  // namespace
}  // namespace mira::platform
