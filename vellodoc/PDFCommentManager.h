// The comments of a document, page by page. The comment layer fills the lists; until then every
// page has none.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace zqdoc {
class Comment;
}
namespace velloria::pdf::store {
class Dictionary;
}

namespace vellodoc {

class PDFDocument;

class PDFCommentManager {
 public:
  explicit PDFCommentManager(PDFDocument* document) : document_(document) {}
  // The comments of a page (none before the page's list is built).
  const std::vector<std::shared_ptr<zqdoc::Comment>>& commentsOfPage(int32_t page) const;
  PDFDocument* document() const { return document_; }

  // --- Painting's overlay (PaintOverlay.cpp) ---
  // Appends the page's annotations that the overlay draws (with paint flag 16 only those printed,
  // links left out). Elements of /Annots that are no dictionary are skipped.
  void collectOverlayAnnotations(std::vector<velloria::pdf::store::Dictionary>& list, int32_t page, int flags);
  // Whether an annotation the overlay draws meets the page-space rectangle.
  bool hasOverlayAnnotationInRect(int32_t page, float x0, float y0, float x1, float y1);
  // The annotation being edited, which the overlay leaves to the editor (none until comments can
  // be edited).
  bool isBeingEdited(const velloria::pdf::store::Dictionary&) const { return false; }

 private:
  PDFDocument* document_;
  std::map<int32_t, std::vector<std::shared_ptr<zqdoc::Comment>>> pages_;
};

}  // namespace vellodoc
