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

namespace vellodoc {

class PDFDocument;

class PDFCommentManager {
 public:
  explicit PDFCommentManager(PDFDocument* document) : document_(document) {}
  // The comments of a page (none before the page's list is built).
  const std::vector<std::shared_ptr<zqdoc::Comment>>& commentsOfPage(int32_t page) const;
  PDFDocument* document() const { return document_; }

 private:
  PDFDocument* document_;
  std::map<int32_t, std::vector<std::shared_ptr<zqdoc::Comment>>> pages_;
};

}  // namespace vellodoc
