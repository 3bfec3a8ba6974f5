/*
 * Checks the lookups between file extensions, type identifiers and MIME types, and which types
 * conform to which. The first test walks a table of named types in both directions. The second
 * points the library at a small glob list written to a scratch folder, and shows how extensions
 * outside that table get a MIME type and a made-up identifier. That path setting reaches beyond a
 * single call, so the test sets it again before it asks about the system's own list.
 */
#include "platform/foundation/UniformTypes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testkit/ScratchDir.h"

namespace mira::platform {
namespace {

TEST(UniformTypesTest, ExtensionsMimeTypesAndConformanceOfTheNamedTypes) {
  struct Case {
    const char* extension;
    const char* identifier;
    const char* mime;  // nullptr: none
    std::vector<const char*> conformsTo;
    std::vector<const char*> notConformsTo;
  };
  // PDF in capitals shows that case does not matter, and jpg and jpeg lead to one identifier.
  // Conformance runs one way: docx is a zip archive, but a zip archive is not an Open XML
  // document.
  const std::vector<Case> cases = {
      {"pdf", "com.adobe.pdf", "application/pdf", {"public.data", "public.item", "public.content", "public.pdf"}, {"public.image"}},
      {"PDF", "com.adobe.pdf", "application/pdf", {"public.data"}, {}},
      {"jpg", "public.jpeg", "image/jpeg", {"public.image", "public.data", "public.content"}, {"public.text"}},
      {"jpeg", "public.jpeg", "image/jpeg", {"public.image"}, {}},
      {"png", "public.png", "image/png", {"public.image"}, {}},
      {"tif", "public.tiff", "image/tiff", {"public.image"}, {}},
      {"gif", "com.compuserve.gif", "image/gif", {"public.image"}, {}},
      {"bmp", "com.microsoft.bmp", "image/bmp", {"public.image"}, {}},
      {"txt", "public.plain-text", "text/plain", {"public.text", "public.data"}, {"public.utf8-plain-text"}},
      {"rtf", "public.rtf", "text/rtf", {"public.text"}, {}},
      {"docx", "org.openxmlformats.wordprocessingml.document",
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
       {"org.openxmlformats.openxml", "public.zip-archive", "public.data"}, {"com.microsoft.word.doc"}},
      {"xlsx", "org.openxmlformats.spreadsheetml.sheet", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
       {"org.openxmlformats.openxml"}, {}},
      {"pptx", "org.openxmlformats.presentationml.presentation",
       "application/vnd.openxmlformats-officedocument.presentationml.presentation", {"org.openxmlformats.openxml"}, {}},
      {"doc", "com.microsoft.word.doc", "application/msword", {"public.data"}, {"org.openxmlformats.openxml"}},
      {"xls", "com.microsoft.excel.xls", "application/vnd.ms-excel", {"public.data"}, {}},
      {"ppt", "com.microsoft.powerpoint.ppt", "application/vnd.ms-powerpoint", {"public.data"}, {}},
      {"eml", "com.apple.mail.email", "message/rfc822", {"public.data"}, {}},
      {"zip", "public.zip-archive", "application/zip", {"public.archive"}, {"org.openxmlformats.openxml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    auto id = PreferredIdentifierForTag(TypeTagClass::FilenameExtension, c.extension);
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, c.identifier);
    auto mime = PreferredTagWithClass(*id, TypeTagClass::MIMEType);
    // Both sides turn a missing value into the same marker, so a null in the table is compared as
    // text and never dereferenced.
    EXPECT_EQ(mime.value_or("<none>"), c.mime ? c.mime : "<none>");
    for (const char* p : c.conformsTo) EXPECT_TRUE(TypeConformsTo(*id, p)) << p;
    for (const char* p : c.notConformsTo) EXPECT_FALSE(TypeConformsTo(*id, p)) << p;
    if (c.mime) {
      // The way back from the MIME type must give the same identifier, so several extensions may
      // share a MIME type only if they share the identifier as well.
      EXPECT_EQ(PreferredIdentifierForTag(TypeTagClass::MIMEType, c.mime).value_or(""), c.identifier);
    }
  }
  // The text kinds the previews name have no extension of their own.
  EXPECT_TRUE(TypeConformsTo("public.utf8-plain-text", "public.text"));
  EXPECT_TRUE(TypeConformsTo("public.utf16-plain-text", "public.plain-text"));
  EXPECT_FALSE(PreferredTagWithClass("public.utf8-plain-text", TypeTagClass::FilenameExtension));
  // An item need not be data. The folder checks below show the same split: a folder is an item but
  // holds no data of its own.
  EXPECT_FALSE(TypeConformsTo("public.item", "public.data"));
  EXPECT_TRUE(TypeConformsTo("public.folder", "public.item"));
  EXPECT_FALSE(TypeConformsTo("public.folder", "public.data"));
}

TEST(UniformTypesTest, OtherExtensionsFallBackToTheSharedMimeGlobs) {
  testkit::ScratchDir dir("uti-globs-");
  const auto globs = dir.path / "globs2";
  // Each line is a weight, a MIME type and a glob, with optional flags after it. The list mixes
  // usable entries with ones to be skipped: a comment, a bare file name, a bracket pattern and a
  // line that does not parse.
  std::ofstream(globs) << "# comment\n"
                          "50:application/vnd.ms-publisher:*.pub\n"
                          "40:application/x-low:*.dup\n"
                          "60:application/x-high:*.dup\n"
                          "50:text/x-readme:README\n"
                          "50:application/x-glob:*.[ab]c\n"
                          "50:image/x-case:*.CASE:cs\n"
                          "garbage line\n";
  SetMimeGlobsPathForTesting(globs.string());
  struct Case {
    const char* path;
    const char* mime;  // nullptr: none
  };
  // For dup the weight of 60 beats 40. The entry flagged cs still matches a lower-case name.
  // README and x.ac find nothing, because only plain "*.ext" globs count. Report.PDF is not in the
  // list at all, so its answer comes from the named types.
  const std::vector<Case> cases = {
      {"/docs/Flyer.PUB", "application/vnd.ms-publisher"},
      {"x.dup", "application/x-high"},
      {"upper.case", "image/x-case"},
      {"/docs/README", nullptr},
      {"x.ac", nullptr},
      {"/docs/folder.d/", nullptr},
      {"noextension", nullptr},
      {"trailing.", nullptr},
      {"/A/Report.PDF", "application/pdf"},
      {"unknown.qqq", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(MimeTypeForPath(c.path).value_or("<none>"), c.mime ? c.mime : "<none>") << c.path;
  // No named type has this extension, so the identifier is generated. It counts as data but claims
  // nothing more specific, such as being an image.
  auto dyn = PreferredIdentifierForTag(TypeTagClass::FilenameExtension, "pub");
  ASSERT_TRUE(dyn);
  EXPECT_TRUE(TypeConformsTo(*dyn, "public.data"));
  EXPECT_FALSE(TypeConformsTo(*dyn, "public.image"));
  // Generated identifiers share their first eight characters and end in the extension. Swapping
  // pub for dup therefore gives the one expected for this MIME type, which the list ties to dup.
  EXPECT_EQ(PreferredIdentifierForTag(TypeTagClass::MIMEType, "application/x-high"), dyn->substr(0, 8) + "dup");
  EXPECT_FALSE(PreferredIdentifierForTag(TypeTagClass::FilenameExtension, ""));
  // A slash cannot be part of an extension, so no identifier is generated for it.
  EXPECT_FALSE(PreferredIdentifierForTag(TypeTagClass::FilenameExtension, "a/b"));
  SetMimeGlobsPathForTesting("");
  // The system's list (shared-mime-info) knows the publisher format too.
  EXPECT_EQ(MimeTypeForPath("flyer.pub").value_or("<none>"), "application/vnd.ms-publisher");
}

}  // namespace
}  // namespace mira::platform
