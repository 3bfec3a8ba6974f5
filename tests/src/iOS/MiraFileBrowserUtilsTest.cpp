// Which files the web view previews: by the type of the lower-cased extension, newer office
// formats through conformance.
#include <gtest/gtest.h>

#include "reader_ios_src/MiraFileBrowserUtils.h"

namespace {

TEST(MiraFileBrowserUtilsTest, WebPreviewGoesByTheTypeOfTheLowerCasedExtension) {
  const struct {
    const char* path;
    bool previewed;
  } cases[] = {
      {"/Documents/photo.JPG", true},          // the extension is lower-cased
      {"/Documents/Letter.docx", true},        // conforms to the office formats
      {"/Documents/Budget.xlsx", true},
      {"/Documents/picture.png", true},
      {"/Documents/notes.rtf", true},
      {"/Documents/scan.tiff", true},
      {"/Documents/old.doc", true},
      {"/Documents/Report.pdf", false},
      {"/Documents/README", false},            // no extension
      {"/Documents/notes.txt", false},         // plain text of no stated encoding is not on the list
      {"/Documents/page.html", false},
      {"/Documents/archive.zip", false},       // the office formats' parent type is not enough
      {"/Documents/folder.png/data", false},   // only the last component counts
      {"/Documents/.png", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MiraFileBrowserUtils::shared().isWebViewPreviewSupportedForNonPDFFile(c.path), c.previewed) << c.path;
}

}  // namespace
