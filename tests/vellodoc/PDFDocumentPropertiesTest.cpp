// Document properties through the document layer: metadata by element name (also from a locked
// document's encryption dictionary), XFA and AcroForm detection, forms made by the Formhaven
// service, the scripts run at open, NeedAppearances, and the element-text scanner they share.
#include "OpenedDocument.h"
#include "vellodoc/ElementText.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "velloria/io/DataBlockStream.h"
#include "velloria/io/DataStore.h"
#include "zq/FileOperations.h"

#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"
#include "testkit/StandardR3Lock.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::PdfBuilder;

struct Opened : testing::OpenedBytes {
  explicit Opened(const std::string& bytes, std::optional<std::string> password = std::nullopt)
      : OpenedBytes(bytes, "t.pdf", std::move(password)) {}
  std::string meta(const char* element, int index = 0) {
    const zq::String s = doc->getMetadata(zq::String(element), index, nullptr);
    return s.isNull() ? "<null>" : std::string(s.view());
  }
  bool reported(const std::string& piece) const { return reportsNaming(piece) > 0; }
};

// One page; the catalog gets `catalogExtra`, and objects added by `more` come after the page.
template <class More>
std::string Document(const std::string& catalogExtra, More more, const std::string& trailerExtra = {}) {
  PdfBuilder b;
  const int catalog = b.Reserve();
  const int pages = b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  std::string extra = more(b);
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R " + catalogExtra + " >>");
  return b.Build(catalog, trailerExtra + extra);
}

std::string Ref(int n) { return std::to_string(n) + " 0 R"; }

TEST(PDFDocumentPropertiesTest, MetadataFromTheInformationDictionary) {
  Opened o(Document("", [](PdfBuilder& b) {
    const int info = b.Add("<< /Title (Report) /Author <FEFF00C90063006F006C0065> /CreationDate (D:20200102030405+01'00') >>");
    return " /Info " + Ref(info);
  }));
  EXPECT_EQ(o.meta("DC.title"), "Report");
  EXPECT_EQ(o.meta("DC.title", 1), "<null>");
  EXPECT_EQ(o.meta("DC.creator"), "\xC3\x89" "cole");
  EXPECT_EQ(o.meta("DC.date"), "D:20200102030405+01'00'");
  EXPECT_EQ(o.meta("DC.subject"), "<null>");
  zq::String second("was here");
  EXPECT_EQ(std::string(o.doc->getMetadata(zq::String("DC.title"), 0, &second).view()), "Report");
  EXPECT_TRUE(second.isNull());
  EXPECT_FALSE(o.reported("getInfoOrEncryptionDictMetadata"));

  // An author stored as a name is no text: null, and a warning.
  Opened named(Document("", [](PdfBuilder& b) { return " /Info " + Ref(b.Add("<< /Author /Somebody >>")); }));
  EXPECT_EQ(named.meta("DC.creator"), "<null>");
  EXPECT_TRUE(named.reported("W_PDF_KZ3_DOC_EXCEPTION"));
  EXPECT_TRUE(named.reported("PDFDocument::getInfoOrEncryptionDictMetadata"));
}

// Standard handler R3, user password "user2"; /Encrypt carries a /Title of its own (entries other
// than the handler's do not enter the keys), and /Info one that only the password reveals.
std::string LockedFile() {
  PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  const int encrypt = b.Add(mira::testkit::StandardR3Encrypt(" /Title (Locked)"));
  const int info = b.Add("<< >>");
  return b.Build(catalog, "/Encrypt " + Ref(encrypt) + " /Info " + Ref(info) + " " + mira::testkit::kStandardR3Id);
}

TEST(PDFDocumentPropertiesTest, LockedDocumentAnswersFromTheEncryptionDictionary) {
  Opened locked(LockedFile());
  ASSERT_EQ(locked.client.end(), HeadlessClient::End::kPasswordNeeded);
  EXPECT_EQ(locked.meta("DC.title"), "Locked");
  EXPECT_EQ(locked.meta("DC.creator"), "<null>");
  Opened open(LockedFile(), "user2");
  ASSERT_EQ(open.client.end(), HeadlessClient::End::kReady);
  EXPECT_EQ(open.meta("DC.title"), "<null>");  // /Info has none
}

// The scanner over bytes.
struct Scan {
  bool found;
  std::string text;
};
Scan RunScan(const std::string& bytes, const char* name) {
  auto store = velloria::data_io::MakeMemoryStore(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  velloria::data_io::DataStoreStream stream(store);
  vqt::String text("before");
  const bool found = findElementText(&stream, vqt::String(name), text);
  return {found, std::string(text.view())};
}

TEST(PDFDocumentPropertiesTest, ElementTextScanner) {
  const struct {
    const char* data;
    const char* name;
    bool found;
    const char* text;
  } kCases[] = {
      {"<x><dynamicRender>required</dynamicRender>", "dynamicRender", true, "required"},
      {"<dynamicRender>\n  inter active\t</dynamicRender>", "dynamicRender", true, "interactive"},
      {"< dynamicRender >required<", "dynamicRender", true, "required"},            // white space in tags
      {"<dynamicRender a='1'>required<", "dynamicRender", false, "before"},         // attributes never match
      {"<dynamicRender/>required<", "dynamicRender", false, "before"},
      {"</dynamicRender>required<", "dynamicRender", false, "before"},
      {"<xfa:dynamicRender>required<", "dynamicRender", false, "before"},           // prefixes are exact
      {"<dynamicRender>required", "dynamicRender", true, "before"},                 // no "<" ends the text
      {"<dynamicRender>", "dynamicRender", false, "before"},
      {"<dynamicRenderer>x<dynamicRender>y<", "dynamicRender", true, "y"},
      {"", "dynamicRender", false, "before"},
  };
  for (const auto& c : kCases) {
    const Scan s = RunScan(c.data, c.name);
    EXPECT_EQ(s.found, c.found) << c.data;
    EXPECT_EQ(s.text, c.text) << c.data;
  }
  // Long text is kept to its limit; a long tag is not collected past the name.
  const Scan longText = RunScan("<a>" + std::string(200000, 'z') + "<", "a");
  EXPECT_TRUE(longText.found);
  EXPECT_EQ(longText.text.size(), kElementTextLimit);
  const Scan longTag = RunScan("<" + std::string(5 << 20, 'a') + ">b<a>c<", "a");
  EXPECT_TRUE(longTag.found);
  EXPECT_EQ(longTag.text, "c");
  vqt::String text("kept");
  EXPECT_FALSE(findElementText(nullptr, vqt::String("a"), text));
  EXPECT_EQ(text.view(), "kept");
}

// /AcroForm with an XFA array (preamble, config) around `config` XML, or given whole.
std::string XFADocument(const std::string& config, const std::string& fields = "[]", bool asArray = true) {
  return Document("/AcroForm 4 0 R", [&](PdfBuilder& b) {
    const int form = b.Reserve();
    const int preamble = b.AddStream("", "<xdp:xdp><dynamicRender>required</dynamicRender>");
    const int cfg = b.AddStream("", "<config><present>" + config + "</present></config>");
 b.Set(form, "<< /Fields " + fields + " /XFA " +
                 (asArray ? "[(preamble) " + Ref(preamble) + " (config) " + Ref(cfg) + "]" : Ref(cfg)) + " >>");
    return std::string();
  });
}

TEST(PDFDocumentPropertiesTest, XFAAndAcroFormDetection) {
  const struct {
    std::string file;
    bool xfa;
    bool dynamic;
    bool fields;
  } kCases[] = {
      {XFADocument("<dynamicRender>required</dynamicRender>"), true, true, false},
      {XFADocument("<dynamicRender>interactive</dynamicRender>"), true, false, false},
      {XFADocument("<dynamicRender mode='x'>required</dynamicRender>"), true, false, false},
      {XFADocument("<dynamicRender>required</dynamicRender>", "[5 0 R]", false), true, true, false},
      // An XFA form that also has /Fields counts as having none.
      {XFADocument("", "[5 0 R]"), true, false, false},
      {Document("/AcroForm << /Fields [4 0 R] >>", [](PdfBuilder& b) { b.Add("<< /FT /Tx /T (a) >>"); return std::string(); }),
       false, false, true},
      {Document("/AcroForm << /Fields [] >>", [](PdfBuilder&) { return std::string(); }), false, false, false},
      {Document("", [](PdfBuilder&) { return std::string(); }), false, false, false},
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    Opened o(kCases[i].file);
    ASSERT_EQ(o.client.end(), HeadlessClient::End::kReady) << i;
    bool dynamic = !kCases[i].dynamic;
    EXPECT_EQ(o.doc->isXFAForm(&dynamic), kCases[i].xfa) << i;
    EXPECT_EQ(dynamic, kCases[i].dynamic) << i;
    EXPECT_EQ(o.doc->isXFAForm(nullptr), kCases[i].xfa) << i;
    EXPECT_EQ(o.doc->hasAcroFormFields(), kCases[i].fields) << i;
    EXPECT_TRUE(o.client.errors().empty()) << i;
  }
  // A packet that is no stream: a warning, and the answer found before it.
  Opened bad(Document("/AcroForm << /XFA [(config) 7] >>", [](PdfBuilder&) { return std::string(); }));
  bool dynamic = true;
  EXPECT_TRUE(bad.doc->isXFAForm(&dynamic));
  EXPECT_FALSE(dynamic);
  EXPECT_TRUE(bad.reported("PDFDocument::isXFAForm"));
}

TEST(PDFDocumentPropertiesTest, FormhavenForms) {
  const struct {
    std::string xml;
    bool formhaven;
  } kCases[] = {
      {"<x:xmpmeta><qvxr:submitURL>" + std::string(PDFDocument::kDefaultFormhavenSubmitPrefix) + "123</qvxr:submitURL>", true},
      {"<qvxr:submitURL>https://elsewhere.example/pdfsubmit?f=1</qvxr:submitURL>", false},
      {"<xmp:CreatorTool>TalvoFormhaven 3.1</xmp:CreatorTool>", true},
      {"<xmp:CreatorTool>Writer</xmp:CreatorTool>", false},
      {"<qvxr:submitURL>https://elsewhere.example/</qvxr:submitURL><xmp:CreatorTool>TalvoFormhaven</xmp:CreatorTool>", true},
  };
  for (const auto& c : kCases) {
    Opened o(Document("/Metadata 4 0 R", [&](PdfBuilder& b) {
      b.AddStream("/Type /Metadata /Subtype /XML", c.xml);
      return std::string();
    }));
    EXPECT_EQ(o.doc->isFormhavenForm(), c.formhaven) << c.xml;
  }
  Opened none(Document("", [](PdfBuilder&) { return std::string(); }));
  EXPECT_FALSE(none.doc->isFormhavenForm());
}

TEST(PDFDocumentPropertiesTest, ScriptsRunAtOpen) {
  // a(); as a string, b(); as a UTF-16 stream, a name-tree /Kids (not read) and a non-action.
  Opened o(Document("/Names << /JavaScript << /Names [(a) 4 0 R (b) 5 0 R (c) 42] /Kids [7 0 R] >> >>",
                    [](PdfBuilder& b) {
                      b.Add("<< /S /JavaScript /JS (a\\(\\);) >>");
                      b.Add("<< /S /JavaScript /JS 6 0 R >>");
                      b.AddStream("", std::string("\xFE\xFF\0b\0(\0)\0;", 10));
                      b.Add("<< /Names [(d) << /JS (d();) >>] >>");
                      return std::string();
                    }));
  EXPECT_EQ(std::string(o.doc->getDocOpenJS().view()), "a();b();");
  Opened none(Document("/Names << >>", [](PdfBuilder&) { return std::string(); }));
  EXPECT_EQ(none.doc->getDocOpenJS().length(), 0u);
  // Surrogate pairs and lone surrogates of a script stream.
  EXPECT_EQ(PDFDocument::readTextString(std::vector<uint8_t>{0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00, 0xDC, 0x00}),
            (std::vector<uint8_t>{0xF0, 0x9F, 0x98, 0x80, '?'}));
}

TEST(PDFDocumentPropertiesTest, NeedAppearances) {
  Opened o(Document("/AcroForm 4 0 R", [](PdfBuilder& b) {
    b.Add("<< /Fields [] /NeedAppearances true >>");
    return std::string();
  }));
  EXPECT_TRUE(o.doc->needAppearances());
  EXPECT_FALSE(o.doc->isModified());
  o.doc->deleteNeedAppearancesKey();
  EXPECT_FALSE(o.doc->needAppearances());
  EXPECT_TRUE(o.doc->isModified());

  // Without /AcroForm nothing changes and nothing is reported.
  Opened none(Document("", [](PdfBuilder&) { return std::string(); }));
  EXPECT_FALSE(none.doc->needAppearances());
  none.doc->deleteNeedAppearancesKey();
  EXPECT_FALSE(none.doc->isModified());
  EXPECT_TRUE(none.client.errors().empty());

  // A value of another type: a warning and false.
  Opened wrong(Document("/AcroForm << /NeedAppearances 1 >>", [](PdfBuilder&) { return std::string(); }));
  EXPECT_FALSE(wrong.doc->needAppearances());
  EXPECT_TRUE(wrong.reported("PDFDocument::needAppearances"));
}

}  // namespace
}  // namespace vellodoc
