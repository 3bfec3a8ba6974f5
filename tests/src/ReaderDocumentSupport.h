// Shared by the tests of open documents: a loader that answers password prompts from a list, a view
// manager that records the document's notifications, small PDF files with pages of chosen boxes,
// and running work on the document thread.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "testkit/PdfBuilder.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"

namespace talvoreader::testing {

// Answers the n-th password prompt with the n-th password; past the list it cancels.
// Documents are made by the tests themselves; the loader's own document is never opened.
class TestLoader : public QorDocLoaderManager {
 public:
  explicit TestLoader(std::vector<std::string> answers = {}, uint32_t openOptions = 0)
      : QorDocLoaderManager(zq::String(""), zq::String(""), openOptions), answers_(std::move(answers)) {}
  void standardDocLoaded(QorDocument*) override { log.push_back("standard"); }
  void portfolioLoaded(QorDocument*) override { log.push_back("portfolio"); }
  void storeLastViewedPosition(const QorLastViewedPosition& position) override { positions.push_back(position); }
  void requestDocumentPasswordFromUser(QorStandardSecurityCallback* callback) override {
    ++requests;
    if (static_cast<size_t>(requests) <= answers_.size()) {
      callback->setPassword(answers_[static_cast<size_t>(requests) - 1]);
    } else {
      callback->cancelled = true;
    }
    lastCallback = callback;
    QorThreadManager::notifyBackgroundThread();
  }
  void documentLoadFailed(QorDocument*) override { log.push_back("failed"); }
  void trackAnalyticsEvent(const std::string& event) override { events.push_back(event); }

  int requests = 0;
  std::vector<std::string> log;
  std::vector<std::string> events;
  std::vector<QorLastViewedPosition> positions;
  const QorStandardSecurityCallback* lastCallback = nullptr;

 private:
  std::vector<std::string> answers_;
};

// Records what reaches it on the UI thread.
class RecordingViewManager : public QorDocViewManager {
 public:
  using QorDocViewManager::QorDocViewManager;
  void goToPage(int32_t page, bool) override { pages.push_back(page); }
  void setZoomAndScrollOffset(double zoom, int32_t x, int32_t y) override { zooms.push_back({zoom, x, y}); }
  void repaintRect(const QorDocRect&) override { ++repaints; }
  struct Zoom {
    double zoom;
    int32_t x, y;
  };
  std::vector<int32_t> pages;
  std::vector<Zoom> zooms;
  int repaints = 0;
};

// One page: its media box, crop box ("" for none) and /Rotate.
struct PageSpec {
  PageSpec(std::string m = "[0 0 612 792]", std::string c = {}, int r = 0)
      : media(std::move(m)), crop(std::move(c)), rotate(r) {}
  std::string media;
  std::string crop;
  int rotate;
};

inline std::string MakePdf(const std::vector<PageSpec>& pages) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int tree = b.Reserve();
  const int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string kids;
  int n = 0;
  for (const PageSpec& p : pages) {
    ++n;
    const int content =
        b.AddStream("", "0 0 1 rg 20 20 100 60 re f BT /F1 24 Tf 40 120 Td (Page " + std::to_string(n) + ") Tj ET");
    std::string page = "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox " + p.media;
    if (!p.crop.empty()) page += " /CropBox " + p.crop;
    if (p.rotate) page += " /Rotate " + std::to_string(p.rotate);
    page += " /Resources << /Font << /F1 " + std::to_string(font) + " 0 R >> >> /Contents " +
            std::to_string(content) + " 0 R >>";
    kids += std::to_string(b.Add(page)) + " 0 R ";
  }
  b.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  return b.Build(catalog);
}

inline std::string WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

// Runs fn on the document thread and waits for it (fn must not wait for the UI thread).
inline void OnDocumentThread(std::function<void()> fn) {
  QorThreadManager::postFunctionToBackgroundThreadAndWait(nullptr, std::move(fn));
}

// Opens on the document thread; the UI thread answers the loader's prompts while it settles.
inline void OpenDocument(QorDocument& d) {
  QorThreadManager::postFunctionToBackgroundThread(nullptr, [&d] { d.open(); });
  mira::platform::Clock::shared().settle();
}

// Closes and destroys a document on the document thread, as the delete-document runnable does.
inline void DestroyDocument(std::unique_ptr<QorDocument>& d) {
  if (!d) return;
  d->setState(kDocumentStateClosed);
  OnDocumentThread([&d] { d.reset(); });
}

}  // namespace talvoreader::testing
