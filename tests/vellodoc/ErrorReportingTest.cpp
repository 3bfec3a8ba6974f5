// The document layer's error texts and error list: the pieces of each text and their order, the
// routes (list or host), cutting at 511 bytes, duplicates and reading order.
#include "vellodoc/ErrorMessage.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFErrorHandler.h"
#include "vellodoc/SimpleErrorList.h"
#include "velloria/runtime/Error.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace vellodoc {
namespace {

struct Page3 final : PageHolder {
  int32_t getPageIndex() const override { return 3; }
};

// A document opened on a URL nothing can read: its URL text is set, nothing else.
struct Fixture {
  explicit Fixture(const std::string& url = "file:///nonexistent/a.pdf") {
    doc = static_cast<PDFDocument*>(client.createDocument());
    client.open(*doc, url);
    list = doc->getErrorList();
  }
  ~Fixture() {
    list->release();
    doc->release();
  }
  std::string item(unsigned i) { return std::string(list->getItem(i).view()); }
  HeadlessClient client;
  PDFDocument* doc = nullptr;
  zq::ErrorList* list = nullptr;
};

velloria::error Engine(int32_t code, bool reported = false, const char* domain = velloria::kVellorRuntimeDomain) {
  velloria::error e;
  e.domain = domain;
  e.code = code;
  e.reported = reported;
  return e;
}

TEST(ErrorReportingTest, EngineErrorTextsAndTheirRoutes) {
  Fixture f;
  const size_t hostTexts = f.client.errors().size();  // the open's E_EMBED_CANNOT_OPEN

  // Corrupt data is a document error: listed, the host told the list changed.
  f.doc->reportEngineError(nullptr, "PDFDocument::getTOCRoot", Engine(2), kWarning, nullptr);
  ASSERT_EQ(f.list->getCount(), 1u);
  EXPECT_EQ(f.item(0), "W_PDF_KZ3_DOC_EXCEPTION file:///nonexistent/a.pdf PDFDocument::getTOCRoot velloria_runtime 2");
  EXPECT_TRUE(f.list->containsWarnings());
  EXPECT_EQ(f.client.errorListChanges(), 1);

  // Out of memory is internal: to the host only, with the page part and the extra text.
  Page3 page;
  f.doc->reportEngineError(&page, "PDFRenderer::paint", Engine(0), kError, "more");
  ASSERT_EQ(f.client.errors().size(), hostTexts + 1);
  EXPECT_EQ(f.client.errors().back(),
            "E_PDF_KZ3_INTERNAL_EXCEPTION file:///nonexistent/a.pdf Page 3 PDFRenderer::paint velloria_runtime 0 more");
  EXPECT_EQ(f.list->getCount(), 1u);

  // An error already reported writes nothing anywhere.
  f.doc->reportEngineError(nullptr, "PDFDocument::getEnd", Engine(2, true), kError, nullptr);
  EXPECT_EQ(f.list->getCount(), 1u);
  EXPECT_EQ(f.client.errors().size(), hostTexts + 1);

  // Anything that is not an engine error is internal, domain "%2F", code 0.
  try {
    throw std::runtime_error("boom");
  } catch (...) {
    f.doc->reportCurrentException(nullptr, "PDFDocument::getText", kWarning, "ignored");
  }
  EXPECT_EQ(f.client.errors().back(), "W_PDF_KZ3_INTERNAL_EXCEPTION file:///nonexistent/a.pdf PDFDocument::getText %2F 0");

  // Method and internal texts: the whole code, or the internal code with its blank.
  f.doc->reportInternalError("PDFDocument::findText", kWarning);
  EXPECT_EQ(f.client.errors().back(), "W_PDF_INTERNAL_ERROR  file:///nonexistent/a.pdf PDFDocument::findText");
  f.doc->reportMethodError(&page, "W_PDF_STD_SECURITY_PASSWORD", "incorrect password");
  EXPECT_EQ(f.client.errors().back(), "W_PDF_STD_SECURITY_PASSWORD file:///nonexistent/a.pdf Page 3 incorrect password");
}

TEST(ErrorReportingTest, ListKeepsEachTextOnceInTheOrderReported) {
  Fixture f;
  f.doc->addDocumentError("E first");
  f.doc->addDocumentError("W second");
  f.doc->addDocumentError("E first");  // a repeat: no change, no notice
  f.doc->addDocumentError("M note");
  f.doc->addDocumentError("F last");
  EXPECT_EQ(f.client.errorListChanges(), 4);
  ASSERT_EQ(f.list->getCount(), 4u);
  // The host shows the newest text as the item of the last index.
  EXPECT_EQ(f.item(3), "F last");
  EXPECT_EQ(f.item(0), "E first");
  EXPECT_EQ(f.item(2), "M note");
  EXPECT_TRUE(f.list->getItem(4).isNull());
  EXPECT_TRUE(f.list->containsFatal() && f.list->containsErrors() && f.list->containsWarnings());

  // The same list every time, one reference more each.
  zq::ErrorList* again = f.doc->getErrorList();
  EXPECT_EQ(again, f.list);
  again->release();

  f.list->clear();
  EXPECT_EQ(f.list->getCount(), 0u);
  EXPECT_FALSE(f.list->containsFatal() || f.list->containsErrors() || f.list->containsWarnings());
  f.doc->addDocumentError("M only a message");
  EXPECT_EQ(f.item(0), "M only a message");
  EXPECT_FALSE(f.list->containsFatal() || f.list->containsErrors() || f.list->containsWarnings());

  // The runtime's error handler feeds the same list; its notices go to the host.
  PDFErrorHandler* handler = static_cast<PDFErrorHandler*>(f.doc->errorHandler());
  handler->reportError(vqt::String("E from the runtime"));
  EXPECT_EQ(f.item(1), "E from the runtime");
  std::unique_ptr<vqt::ErrorHandler> other(handler->withContext(vqt::String("ctx")));
  other->reportNotice(vqt::String("a notice"));
  EXPECT_EQ(f.client.errors().back(), "a notice");
  EXPECT_EQ(vqt::String::cast(other->getContext()).view(), "ctx");
  EXPECT_EQ(vqt::String::cast(handler->getContext()).view(), "%3F");
}

TEST(ErrorReportingTest, TextsAreCutAt511BytesAndShowNoUserInformation) {
  // A 600-character URL: the text ends inside it.
  const std::string url = "file:///nonexistent/" + std::string(580, 'a');
  {
    Fixture f(url);
    ASSERT_FALSE(f.client.errors().empty());
    const std::string& text = f.client.errors().front();
    EXPECT_EQ(text.size(), 511u);
    EXPECT_EQ(text.rfind("E_EMBED_CANNOT_OPEN file:///nonexistent/aaa", 0), 0u);
    EXPECT_EQ(text.back(), 'a');
    // A code piece that does not fit leaves a single "*"; none at all when no room is left.
    f.doc->reportEngineError(nullptr, "m", Engine(123456), kError, nullptr);
    EXPECT_EQ(f.client.errors().back().size(), 511u);
  }
  ErrorTextWriter w;
  w.put(std::string(508, 'x'));
  w.putCode(123456);
  EXPECT_EQ(std::string(w.view().substr(508)), "*");
  ErrorTextWriter full;
  full.put(std::string(510, 'x'));
  full.putCode(7);
  EXPECT_EQ(full.position(), 510u);

  // User name and password never reach a text.
  Fixture f("http://alice:s3cret@example.invalid/doc.pdf");
  ASSERT_FALSE(f.client.errors().empty());
  EXPECT_EQ(f.client.errors().front(),
            "E_EMBED_CANNOT_OPEN http://example.invalid/doc.pdf vellodoc::PDFDocument::setURL");
  EXPECT_EQ(urlForErrorText("file:///a@b/c.pdf"), "file:///a@b/c.pdf");
  EXPECT_EQ(urlForErrorText("ftp://u@h"), "ftp://h");
}

TEST(ErrorReportingTest, FormatErrorMessagePieces) {
  char buffer[kErrorTextSize];
  Page3 page;
  formatErrorMessage(buffer, "u", "CODE", &page, "detail");
  EXPECT_STREQ(buffer, "CODE u Page 3 detail");
  struct Huge final : PageHolder {
    int32_t getPageIndex() const override { return 10000000; }
  } huge;
  formatErrorMessage(buffer, "u", "CODE", &huge, "detail");
  EXPECT_STREQ(buffer, "CODE u detail");
}

}  // namespace
}  // namespace vellodoc
