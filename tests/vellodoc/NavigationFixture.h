// Small documents for the navigation tests (locations, outline, page labels): pages of 612 x 792
// with extra catalog entries and objects, opened through the headless host from a "data:" URL.
#pragma once

#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFProvider.h"

#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"
#include "zq/FileOperations.h"

#include <fstream>

#include <string>
#include <vector>

namespace vellodoc::testing {

// `pages` pages (objects 3 ... 2 + pages), the catalog (object 1) holding `catalogExtra`, then
// the `extra` objects numbered from 3 + pages on in order. Page i's object is 3 + i.
inline std::string NavigationDocument(int pages, const std::string& catalogExtra,
                                      const std::vector<std::string>& extra = {}) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int tree = b.Reserve();
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    const int page = b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    kids += std::to_string(page) + " 0 R ";
  }
  for (const std::string& body : extra) b.Add(body);
  b.Set(catalog, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  return b.Build(catalog);
}

// An opened document (written to a scratch file, so that error texts carry a short URL); every
// call of a test runs inside an engine context, as a reader's do.
struct OpenedNavigation {
  explicit OpenedNavigation(const std::string& bytes) {
    doc = static_cast<PDFDocument*>(client.createDocument());
    std::ofstream(dir.path / "t.pdf", std::ios::binary | std::ios::trunc) << bytes;
    client.open(*doc, std::string(zqio::pathToFileURL((dir.path / "t.pdf").string()).view()));
    context = createEngineContext();
  }
  ~OpenedNavigation() {
    destroyEngineContext(context);
    doc->release();
  }
  OpenedNavigation(const OpenedNavigation&) = delete;
  OpenedNavigation& operator=(const OpenedNavigation&) = delete;
  // Forgets what was reported so far (the host's texts and the document's error list).
  void clearReports() {
    zq::ErrorList* list = doc->getErrorList();
    list->clear();
    list->release();
    mark = client.errors().size();
  }
  // The texts reported since the last clearReports: to the host, then in the error list.
  std::vector<std::string> reports() const {
    std::vector<std::string> out(client.errors().begin() + static_cast<std::ptrdiff_t>(mark), client.errors().end());
    zq::ErrorList* list = doc->getErrorList();
    for (unsigned i = 0; i < list->getCount(); ++i) out.emplace_back(list->getItem(i).view());
    list->release();
    return out;
  }
  bool hostSaw(const std::string& piece) const {
    for (const std::string& e : reports())
      if (e.find(piece) != std::string::npos) return true;
    return false;
  }
  mira::testkit::ScratchDir dir{"vellodoc-nav-"};
  HeadlessClient client;
  PDFDocument* doc = nullptr;
  void* context = nullptr;
  size_t mark = 0;
};

}  // namespace vellodoc::testing
