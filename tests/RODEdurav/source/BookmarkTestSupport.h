// Shared by the outline bookmark tests: documents with outlines of a chosen shape, a bookmark
// manager that records what reaches the UI thread, and a document view that owns its bookmark
// manager as the reader's does.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../src/ReaderDocumentSupport.h"
#include "RODEdurav/source/PVBookmarkManager.h"
#include "talvoreader/QorDocViewManager.h"
#include "testkit/PdfBuilder.h"

namespace talvoreader::testing {

// One outline item: its title (none when `noTitle`), the page it leads to (-1: no destination) and
// its children.
struct OutlineNode {
  std::string title;
  int page = -1;
  std::vector<OutlineNode> kids;
  bool noTitle = false;
};

// The shape of the /Outlines dictionary beyond its items.
struct OutlineShape {
  bool outlines = true;       // the catalog has /Outlines
  std::string firstOverride;  // replaces the root's /First (such as "999 0 R", an object not in the file)
  int countOverride = -1;     // the root's /Count when at least 0, else the true count
};

inline int CountOpen(const std::vector<OutlineNode>& nodes) {
  int n = 0;
  for (const OutlineNode& k : nodes) n += 1 + CountOpen(k.kids);
  return n;
}

// `pages` pages of 612 x 792, each showing its number, with the outline `top`.
inline std::string OutlinePdf(int pages, const std::vector<OutlineNode>& top, const OutlineShape& shape = {}) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int tree = b.Reserve();
  const int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::vector<int> pageObjects;
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    const int content = b.AddStream("", "BT /F1 48 Tf 100 600 Td (Page " + std::to_string(i + 1) + ") Tj ET");
    pageObjects.push_back(b.Add("<< /Type /Page /Parent " + std::to_string(tree) +
                                " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + std::to_string(font) +
                                " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>"));
    kids += std::to_string(pageObjects.back()) + " 0 R ";
  }
  b.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  if (!shape.outlines) {
    b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    return b.Build(catalog);
  }
  const int root = b.Reserve();
  // Writes one level under `parent`; answers the first and last object numbers (0 when empty).
  std::function<std::pair<int, int>(const std::vector<OutlineNode>&, int)> level =
      [&](const std::vector<OutlineNode>& nodes, int parent) -> std::pair<int, int> {
    std::vector<int> numbers;
    for (size_t i = 0; i < nodes.size(); ++i) numbers.push_back(b.Reserve());
    for (size_t i = 0; i < nodes.size(); ++i) {
      const OutlineNode& n = nodes[i];
      std::string body = "<< /Parent " + std::to_string(parent) + " 0 R";
      if (!n.noTitle) body += " /Title (" + n.title + ")";
      if (n.page >= 0) body += " /Dest [" + std::to_string(pageObjects.at(static_cast<size_t>(n.page))) + " 0 R /Fit]";
      if (i > 0) body += " /Prev " + std::to_string(numbers[i - 1]) + " 0 R";
      if (i + 1 < nodes.size()) body += " /Next " + std::to_string(numbers[i + 1]) + " 0 R";
      const auto [first, last] = level(n.kids, numbers[i]);
      if (first) {
        body += " /First " + std::to_string(first) + " 0 R /Last " + std::to_string(last) + " 0 R /Count " +
                std::to_string(CountOpen(n.kids));
      }
      b.Set(numbers[i], body + " >>");
    }
    if (numbers.empty()) return {0, 0};
    return {numbers.front(), numbers.back()};
  };
  const auto [first, last] = level(top, root);
  std::string outlines = "<< /Type /Outlines";
  if (!shape.firstOverride.empty()) {
    outlines += " /First " + shape.firstOverride;
  } else if (first) {
    outlines += " /First " + std::to_string(first) + " 0 R /Last " + std::to_string(last) + " 0 R";
  }
  outlines += " /Count " + std::to_string(shape.countOverride >= 0 ? shape.countOverride : CountOpen(top)) + " >>";
  b.Set(root, outlines);
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R /Outlines " + std::to_string(root) +
                     " 0 R /PageMode /UseOutlines >>");
  return b.Build(catalog);
}

// `count` top-level items "Item 0", "Item 1", ... leading to the pages in turn.
inline std::vector<OutlineNode> FlatOutline(int count, int pages) {
  std::vector<OutlineNode> nodes;
  for (int i = 0; i < count; ++i) nodes.push_back({"Item " + std::to_string(i), i % pages, {}});
  return nodes;
}

// Records every entry that reaches the UI thread; `onDelivered` runs on the document thread after
// each entry is handed over (tests use it to act in the middle of a read).
class RecordingBookmarkManager : public PVBookmarkManager {
 public:
  using PVBookmarkManager::PVBookmarkManager;
  struct Delivery {
    PVBookmark* entry;
    int index;
  };
  void addBookmarkToUI(PVBookmark* entry, int index) override { delivered.push_back({entry, index}); }
  void addBookmark(PVBookmark* entry, int index) override {
    PVBookmarkManager::addBookmark(entry, index);
    if (onDelivered) onDelivered(entry, index);
  }
  std::vector<int> indexes() const {
    std::vector<int> out;
    for (const Delivery& d : delivered) out.push_back(d.index);
    return out;
  }
  std::vector<Delivery> delivered;
  std::function<void(PVBookmark*, int)> onDelivered;
};

// The document view of the reader: it owns its bookmark manager and destroys it first.
class BookmarkViewManager : public QorDocViewManager {
 public:
  BookmarkViewManager(QorDocument* document, QorDocLoaderManager* loader, int32_t width, int32_t height,
                      std::function<PVBookmarkManager*(QorDocument*)> make)
      : QorDocViewManager(document, loader, width, height), bookmarks(make(document)) {}
  ~BookmarkViewManager() override { bookmarks.reset(); }
  void* getBookmarkManager() override { return bookmarks.get(); }
  std::unique_ptr<PVBookmarkManager> bookmarks;
};

inline std::vector<int> Range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i < to; ++i) out.push_back(i);
  return out;
}

}  // namespace talvoreader::testing
