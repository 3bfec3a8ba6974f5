/*
 * Checks the type found from a path's extension and the size read from the file system. One test
 * installs its own defaults store to override the constants behind a type, and removes it while
 * the store still exists.
 */
#include "BuildingBlocks/iOS/Categories/NSFileManager+BuildingBlocks.h"

#include <gtest/gtest.h>

#include "platform/defaults/UserDefaults.h"
#include "testkit/ScratchDir.h"

using F = NSFileManager_BuildingBlocks;

namespace {

// Case does not matter in the extension. An unknown extension, a name without one and a path
// ending in a slash all give no value, not a general type.
TEST(MimeTypeTest, ByExtension) {
  struct Case {
    const char* path;
    const char* type;  // nullptr: none
  } cases[] = {
      {"/d/a.pdf", "application/pdf"},
      {"/d/A.PDF", "application/pdf"},
      {"b.png", "image/png"},
      {"c.JPG", "image/jpeg"},
      {"n.txt", "text/plain"},
      {"n.rtf", "application/rtf"},
      {"p.html", "text/html"},
      {"w.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"x.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"y.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"layout.INDD", "application/x-indesign"},
      {"z.unknownext", nullptr},
      {"/d/folder", nullptr},
      {"/d/folder/", nullptr},
      {"noext", nullptr},
  };
  for (const Case& c : cases) {
    auto type = F::mimeTypeForPath(c.path);
    // A null expected type cannot be compared as text, so it is checked as an absent value.
    if (c.type)
      EXPECT_EQ(type, c.type) << c.path;
    else
      EXPECT_FALSE(type) << c.path << " gave " << type.value_or("");
  }
}

TEST(MimeTypeTest, ConstantsServeExtensionsTheTableLacks) {
  mira::testkit::ScratchDir dir("mira-mime-");
  mira::platform::UserDefaults defaults((dir.path / "d.json").string());
  bb::SetConstantsDefaults(&defaults);
  // The key is the class name followed directly by the constant's name. Only the extension is
  // overridden here, so the type is still the built-in one.
  defaults.setObject("NSFileManagerConstantspublisherExtension", mira::platform::Value("zpub"));
  EXPECT_EQ(F::mimeTypeForPath("a.ZPUB"), "application/vnd.ms-publisher");
  // The new value counts at the next call without installing the store again, so the constants are
  // looked up on each use.
  defaults.setObject("NSFileManagerConstantspublisherMimeType", mira::platform::Value("application/x-z"));
  EXPECT_EQ(F::mimeTypeForPath("a.zpub"), "application/x-z");
  // An override only matches in lower case, since the path is lower-cased first.
  defaults.setObject("NSFileManagerConstantspublisherExtension", mira::platform::Value("ZPUB"));
  EXPECT_FALSE(F::mimeTypeForPath("a.zpub"));
  // The store is a local object, so it is taken out before it ends. The constants below then come
  // from their built-in values.
  bb::SetConstantsDefaults(nullptr);
  EXPECT_EQ(NSFileManagerConstants::jpegMimeType(), "image/jpeg");
  EXPECT_EQ(NSFileManagerConstants::pngMimeType(), "image/png");
}

TEST(FileSizeTest, MissingFileIsZero) {
  mira::testkit::ScratchDir dir("mira-size-");
  // A missing file gives the same 0 as an empty one, so the size alone does not tell whether a
  // file exists.
  EXPECT_EQ(F::fileSizeForPath((dir.path / "missing").string()), 0u);
  FILE* f = std::fopen((dir.path / "five").c_str(), "wb");
  std::fwrite("12345", 1, 5, f);
  // The five bytes may sit in the stream's buffer until it is closed, so the size is asked for
  // only afterwards.
  std::fclose(f);
  EXPECT_EQ(F::fileSizeForPath((dir.path / "five").string()), 5u);
}

}  // namespace
