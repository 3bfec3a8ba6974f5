/*
 * Holds one process-wide factory behind a mutex and asks it for a splitter on request; when no
 * splitter results, a built-in one that ignores font and width takes over.
 */
#include "vellodoc/LineSplitter.h"

#include <mutex>
#include <string_view>
#include <utility>

namespace vellodoc {
namespace {

zq::String zqText(std::string_view s) { return zq::String(s.data() ? s.data() : "", s.size()); }

std::mutex factoryMutex;
LineSplitterFactory& factorySlot() {
  static LineSplitterFactory factory;
  return factory;
}

// Breaks at line feeds only: what a document layer without a host can do.
class LineFeedSplitter final : public zqdoc::LineSplitter {
 public:
  void setText(const zq::String& text) override { text_ = text; }
  void setFont(const zq::String&, float) override {}
  void splitTextIntoLines(float, bool, std::vector<zq::String>& lines) override {
    lines.clear();
    const std::string_view t = text_.view();
    size_t start = 0;
    for (;;) {
      // An empty text gives one empty line, and a closing line feed gives an empty last one: "a\n"
      // becomes "a" and "".
      const size_t end = t.find('\n', start);
      lines.push_back(zqText(t.substr(start, end == std::string_view::npos ? t.npos : end - start)));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

 private:
  zq::String text_;
};

}  // namespace

void setLineSplitterFactory(LineSplitterFactory factory) {
  std::lock_guard<std::mutex> lock(factoryMutex);
  factorySlot() = std::move(factory);
}

void createLineSplitter(std::shared_ptr<zqdoc::LineSplitter>& out) {
  LineSplitterFactory factory;
  {
    std::lock_guard<std::mutex> lock(factoryMutex);
    // The copy is called after the lock is released, so a factory that itself installs another one
    // does not deadlock.
    factory = factorySlot();
  }
  if (factory) out = factory();
  if (!out) out = std::make_shared<LineFeedSplitter>();
}

}  // namespace vellodoc
