#include "vellodoc/PDFCommentManager.h"

namespace vellodoc {

const std::vector<std::shared_ptr<zqdoc::Comment>>& PDFCommentManager::commentsOfPage(int32_t page) const {
  static const std::vector<std::shared_ptr<zqdoc::Comment>> kNone;
  auto it = pages_.find(page);
  return it == pages_.end() ? kNone : it->second;
}

}  // namespace vellodoc
