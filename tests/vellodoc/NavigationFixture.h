// Small documents for the document layer's tests: pages of 612 x 792 with their own entries, extra
// catalog entries and objects, opened through the headless host; and a renderer of one.
#pragma once

#include "OpenedDocument.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFRenderer.h"

#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"
#include "zq/FileOperations.h"

#include <fstream>

#include <string>
#include <vector>

namespace vellodoc::testing {

// Pages of 612 x 792 holding the given page entries (page i is object 3 + i), the catalog (object 1)
// holding `catalogExtra`, then the `extra` objects numbered on from there; the catalog's number.
// What the caller adds to `b` afterwards follows the extra objects.
inline int AddPages(mira::testkit::PdfBuilder& b, const std::vector<std::string>& pages,
                    const std::vector<std::string>& extra = {}, const std::string& catalogExtra = "") {
  const int catalog = b.Reserve();
  const int tree = b.Reserve();
  std::string kids;
  for (const std::string& entries : pages)
    kids += std::to_string(b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + entries + " >>")) +
            " 0 R ";
  for (const std::string& body : extra) b.Add(body);
  b.Set(catalog, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  return catalog;
}

// The document of AddPages alone.
inline std::string PagesDocument(const std::vector<std::string>& pages, const std::vector<std::string>& extra = {},
                                 const std::string& catalogExtra = "") {
  mira::testkit::PdfBuilder b;
  return b.Build(AddPages(b, pages, extra, catalogExtra));
}

// `pages` pages without entries of their own (objects 3 ... 2 + pages), the catalog (object 1)
// holding `catalogExtra`, then the `extra` objects numbered from 3 + pages on in order.
inline std::string NavigationDocument(int pages, const std::string& catalogExtra,
                                      const std::vector<std::string>& extra = {}) {
  return PagesDocument(std::vector<std::string>(static_cast<size_t>(pages)), extra, catalogExtra);
}

// An opened document (written to a scratch file, so that error texts carry a short URL); every
// call of a test runs inside an engine context, as a reader's do.
struct OpenedNavigation : OpenedBytes {
  explicit OpenedNavigation(const std::string& bytes) : OpenedBytes(bytes) { context = createEngineContext(); }
  ~OpenedNavigation() { destroyEngineContext(context); }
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
  void* context = nullptr;
  size_t mark = 0;
};

// A renderer of an opened document (anything with its `doc`) reporting to its own client, released
// at the end of the scope.
template <class Client>
struct RendererWith {
  template <class Opened>
  explicit RendererWith(Opened& opened) : renderer(static_cast<PDFRenderer*>(opened.doc->createRenderer(&client))) {}
  ~RendererWith() {
    if (renderer) renderer->release();
  }
  RendererWith(const RendererWith&) = delete;
  RendererWith& operator=(const RendererWith&) = delete;
  PDFRenderer* operator->() const { return renderer; }
  Client client;
  PDFRenderer* renderer;
};
using RendererOf = RendererWith<HeadlessRendererClient>;

}  // namespace vellodoc::testing
