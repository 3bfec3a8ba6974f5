#include "talvoreader/QorErrorMapping.h"

#include <optional>

#include "ReaderDocumentSupport.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
namespace {

class QorErrorMappingTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    sharedApp().errors.clear();
  }
  void TearDown() override {
    DestroyDocument(doc);
    sharedApp().errors.clear();
    ReaderClockTest::TearDown();
  }
  // A fresh opened document: both latches clear, a renderer client present.
  QorDocument& fresh() {
    DestroyDocument(doc);
    doc = std::make_unique<QorDocument>(path);
    OpenDocument(*doc);
    sharedApp().errors.clear();
    return *doc;
  }
  std::vector<TestApp::Error> report(QorDocument& d, const char* text) {
    sharedApp().errors.clear();
    reportEngineError(zq::String(text), &d);
    settle();
    return sharedApp().errors;
  }
  mira::testkit::ScratchDir dir{"mira-errormapping-"};
  std::string path = WriteFile(dir.path / "one.pdf", MakePdf({{}}));
  std::unique_ptr<QorDocument> doc;
};

struct Row {
  const char* text;
  std::optional<int> code;  // none: nothing shown
  bool asToast;
  const char* detail;
};

// Every rule in the order they are tried, with the severity letters that change the outcome.
const Row kRows[] = {
    {"E PDFDocument::setURL failed", 1, false, ""},
    {"F PDFDocument::setURL failed", 1, false, ""},
    {"W PDFDocument::setURL failed", std::nullopt, false, ""},
    {"W E_EMBED_EMPTY_STREAM", 13, false, ""},
    {"M E_EMBED_SWAPPED_STREAM_DIFFERENT", 26, false, ""},
    {"W E_PDF_STD_SECURITY_PASSWORD", 9, false, ""},
    {"W E_PDF_UNKNOWN_SECURITY_HANDLER", 10, false, ""},
    {"W PDFDocument::getIntPageCount", 2, false, ""},
    {"W PDFDocument::saveAsPDF", 26, false, ""},
    {"E PDFDocument::saveFlattenedPDF", 26, false, ""},
    {"E PDFDocument::updatePDF", 26, false, ""},
    // "update" not followed by "PDF" is no save: unmatched, by severity.
    {"E PDFDocument::updateSomething", 26, true, ""},
    {"E velloria_runtime 5 shading type 9", 6, true, "shading type 9"},
    {"W velloria_runtime 7 not a PDF", 3, false, "not a PDF"},
    {"E velloria_runtime 2 bad xref", std::nullopt, false, ""},
    {"F velloria_runtime 2 bad xref", 2, false, "bad xref"},
    {"W velloria_runtime 2 bad xref", std::nullopt, false, ""},
    // A page that could not be painted at all is told as a toast; damage met by other operations,
    // or inside a page's content, is not.
    {"E_PDF_KZ3_DOC_EXCEPTION file:///a.pdf Page 0 PDFRenderer::paint velloria_runtime 2", 2, true, ""},
    {"W_PDF_KZ3_DOC_EXCEPTION file:///a.pdf Page 0 PDFRenderer::paint velloria_runtime 2", std::nullopt, false, ""},
    {"E_PDF_KZ3_DOC_EXCEPTION file:///a.pdf Page 0 PDFPaintClient::DrawingFinished velloria_runtime 2", std::nullopt,
     false, ""},
    {"E_PDF_KZ3_DOC_EXCEPTION file:///a.pdf Page 0 PDFRenderer::paintable velloria_runtime 2", std::nullopt, false, ""},
    {"W velloria_runtime 0 heap", 4, false, "heap"},
    {"E velloria_runtime 1 cannot", std::nullopt, false, ""},
    {"F velloria_runtime 1 cannot", 8, false, "cannot"},
    {"W velloria_runtime 9 odd thing here", 26, false, "odd thing here"},
    // Without a second space there is no detail.
    {"F velloria_runtime 9", 26, false, ""},
    // Nesting too deep and a size past a limit: part of the file could not be read, shown once
    // whatever the severity.
    {"F velloria_runtime 4", 2, false, ""},
    {"E velloria_runtime 4 nesting", 2, false, "nesting"},
    {"W velloria_runtime 6 too large", 2, false, "too large"},
    {"E E_EMBED_CANNOT_OPEN", 8, false, ""},
    {"F PDFDocument::process", 8, false, ""},
    {"W PDFStreamReceiver::totalLengthReady", std::nullopt, false, ""},
    {"E E_PDF_KZ3_RENDERING_EVENT 0aa2bb0", std::nullopt, false, ""},
    {"E E_PDF_KZ3_RENDERING_EVENT 0aa2bb1", std::nullopt, false, ""},
    {"E E_PDF_KZ3_RENDERING_EVENT 0aa2bb2", 6, true, ""},
    {"W E_PDF_KZ3_RENDERING_EVENT 1aa2bb0", 6, true, ""},
    {"E PDF_KZ3_DOC_EXCEPTION", std::nullopt, false, ""},
    {"F PDF_KZ3_DOC_EXCEPTION", 26, false, ""},
    {"E E_IO_FILE_SAVE_ERROR", 14, true, ""},
    {"E E_IO_UNSUPPORTED_URL", 14, true, ""},
    {"F E_IO_CANNOT_OPEN", 14, false, ""},
    {"W E_IO_WRITE", std::nullopt, false, ""},
    {"E something else entirely", 26, true, ""},
    {"F something else entirely", 26, false, ""},
    {"M something else entirely", std::nullopt, false, ""},
    {"", std::nullopt, false, ""},
};

TEST_F(QorErrorMappingTest, EachRuleGivesItsCodeAndPresentation) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.text);
    QorDocument& d = fresh();
    const auto shown = report(d, row.text);
    if (!row.code) {
      EXPECT_TRUE(shown.empty());
      continue;
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].document, &d);
    EXPECT_EQ(shown[0].id, *row.code);
    EXPECT_EQ(shown[0].asToast, row.asToast);
    EXPECT_EQ(shown[0].detail, row.detail);
  }
}

TEST_F(QorErrorMappingTest, OneAlertAndOneUnsupportedToastPerDocumentButErrorToastsEveryTime) {
  QorDocument& d = fresh();
  EXPECT_EQ(report(d, "F velloria_runtime 2 first").size(), 1u);
  // The alert latch is taken: every later alert of the document, of any rule, shows nothing.
  EXPECT_TRUE(report(d, "F velloria_runtime 2 again").empty());
  EXPECT_TRUE(report(d, "E PDFDocument::setURL").empty());
  // The unsupported-feature latch is its own.
  EXPECT_EQ(report(d, "E velloria_runtime 5 first").size(), 1u);
  EXPECT_TRUE(report(d, "E velloria_runtime 5 second").empty());
  EXPECT_TRUE(report(d, "E E_PDF_KZ3_RENDERING_EVENT 9").empty());
  // Errors are toasts every time.
  for (int i = 0; i < 3; ++i) {
    const auto shown = report(d, "E E_IO_WRITE");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, 14);
    EXPECT_TRUE(shown[0].asToast);
  }
}

TEST_F(QorErrorMappingTest, NullTextsDocumentsAndRendererClientsShowNothing) {
  QorDocument& d = fresh();
  EXPECT_TRUE(report(d, nullptr).empty());
  reportEngineError(zq::String("F velloria_runtime 2 x"), nullptr);
  settle();
  EXPECT_TRUE(sharedApp().errors.empty());
  // A document that never opened has no renderer client: no unsupported-feature toast.
  QorDocument unopened("/nowhere.pdf");
  EXPECT_TRUE(report(unopened, "E velloria_runtime 5 x").empty());
  unopened.setState(kDocumentStateClosed);
}

TEST_F(QorErrorMappingTest, ReportErrorBySeverity) {
  QorDocument& d = fresh();
  reportError(14, 2, &d, zq::String("x"));
  reportError(14, 7, &d, zq::String("x"));
  settle();
  EXPECT_TRUE(sharedApp().errors.empty());
  reportError(14, 1, &d, zq::String("a"));
  reportError(14, 1, &d, zq::String("b"));
  reportError(8, 0, &d, zq::String("c"));
  reportError(8, 0, &d, zq::String("d"));
  settle();
  ASSERT_EQ(sharedApp().errors.size(), 3u);
  EXPECT_EQ(sharedApp().errors[2].detail, "c");
  EXPECT_FALSE(sharedApp().errors[2].asToast);
  EXPECT_TRUE(sharedApp().errorOnUIThread);
}

TEST_F(QorErrorMappingTest, MessageKeys) {
  const std::pair<int, const char*> keys[] = {
      {1, "IDS_ERR_URL"}, {2, "IDS_ERR_CORRUPT_DATA"}, {6, "IDS_ERR_UNSUPPORTED_FEATURE"}, {11, nullptr},
      {14, "IDS_ERR_CANT_SAVE"}, {25, "IDS_UNABLE_TO_SAVE_STREAM_AS_TEMPORARY_FILE"}, {26, "IDS_ERR_NONE"},
      {27, nullptr}, {28, "IDS_ERR_URL_SECURITY_ERROR"}, {99, nullptr}, {0, nullptr}, {-1, nullptr}};
  for (const auto& [code, key] : keys) {
    SCOPED_TRACE(code);
    const char* got = getErrorStringKey(code);
    if (!key) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, key);
    }
  }
}

}  // namespace
}  // namespace talvoreader::testing
