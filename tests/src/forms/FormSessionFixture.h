// A one-page form as the form tests write one, and a form document open on the reader's virtual
// clock as they hold one.
//
// The document: written to a
// scratch folder, opened, with a view manager over it and a widget handler over the view; closed in
// the reverse order at the end of the test, the document released on its own thread and the clock
// settled. A test whose TearDown has more to undo calls closeForm() itself where it should happen.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "forms/QorField.h"
#include "forms/QorWidgetHandler.h"
#include "TextFieldMaker.h"
#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"

namespace talvoreader::testing {

// A one-page form being written: the catalog, the page tree and the page are its first three
// objects, then whatever the test adds.
struct OnePageForm {
  static std::string Ref(int n) { return std::to_string(n) + " 0 R "; }
  // A widget's /P entry: this page.
  std::string onPage() const { return " /P " + std::to_string(page) + " 0 R"; }
  // Adds a widget annotation of the page with `entries`; answers its reference, "N 0 R ".
  std::string widget(const std::string& entries) {
    return Ref(b.Add("<< /Type /Annot /Subtype /Widget " + entries + onPage() + " >>"));
  }
  // Adds the Helvetica font, WinAnsi-encoded or with no /Encoding; answers its reference.
  std::string helvetica(bool winAnsi = true) {
    return Ref(b.Add(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica") +
                     (winAnsi ? " /Encoding /WinAnsiEncoding" : "") + " >>"));
  }
  // The file: the 612 x 792 page listing `annots`, the page tree, the catalog with `catalogEntries`.
  std::string build(const std::string& annots, const std::string& catalogEntries) {
    b.Set(page, "<< /Type /Page /Parent " + Ref(pages) + "/MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
    b.Set(pages, "<< /Type /Pages /Kids [" + Ref(page) + "] /Count 1 >>");
    b.Set(catalog, "<< /Type /Catalog /Pages " + Ref(pages) + catalogEntries + " >>");
    return b.Build(catalog);
  }

  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int pages = b.Reserve();
  const int page = b.Reserve();
};

// The widgets of an open document's form, in page order, as the engine's field manager walks them.
inline std::vector<std::shared_ptr<zqdoc::Field>> FormWidgets(QorDocument& doc) {
  std::vector<std::shared_ptr<zqdoc::Field>> found;
  OnDocumentThread([&] {
    static_cast<vellodoc::PDFDocument*>(doc.GetDocument())->fieldManager()->forEachWidgetField([&](vellodoc::PDFField& f) {
      found.push_back(f.shared_from_this());
      return true;
    });
  });
  return found;
}

class FormSessionTest : public ReaderClockTest {
 public:
  explicit FormSessionTest(const std::string& scratchPrefix) : dir(scratchPrefix) {}
  void TearDown() override {
    closeForm();
    ReaderClockTest::TearDown();
  }
  // The view manager over the open document: by default an 800 x 600 one with the test's loader.
  virtual std::unique_ptr<QorDocViewManager> makeView() {
    return std::make_unique<QorDocViewManager>(doc.get(), &loader, 800, 600);
  }
  // Writes `pdf` as `name` and opens it with a view manager and a widget handler.
  void openForm(const std::string& name, const std::string& pdf) { openFormFile(WriteFile(dir.path / name, pdf)); }
  void openFormFile(const std::string& path) {
    doc = std::make_unique<QorDocument>(path);
    OpenDocument(*doc);
    view = makeView();
    handler = std::make_unique<QorWidgetHandler>(view.get());
  }
  // The handler makes the text fields (/FT /Tx) as `Field`s.
  template <class Field>
  void makeTextFieldsAs() {
    MakeTextFieldsAs<Field>(*handler);
  }
  void closeForm() {
    handler.reset();
    view.reset();
    DestroyDocument(doc);
    settle();
  }

  mira::testkit::ScratchDir dir;
  TestLoader loader;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<QorDocViewManager> view;
  std::unique_ptr<QorWidgetHandler> handler;
};

}  // namespace talvoreader::testing
