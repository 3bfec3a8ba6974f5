// The document's comment operations: creation through the factory, deletion with popup and
// replies, and the edit claim.
#include "vellodoc/PDFDocument.h"

#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFComment.h"
#include "vellodoc/PDFCommentFactory.h"
#include "vellodoc/PDFCommentManager.h"
#include "zq/Dict.h"

namespace vellodoc {

std::shared_ptr<zqdoc::Comment> PDFDocument::createComment(const vqt::Dict& properties) {
  try {
    // Missing preconditions give null without a report; only exceptions reach the error handler.
    if (!comments_ || !store() || properties.isNull()) return nullptr;
    EngineEntry entry;
    const vqt::Value page = properties.get(vqt::Value::fromInt(zqdoc::kPropPage));
    // The page's own list is loaded before the new comment joins it. A page property of 4 loads
    // page 4, and one that is absent or no integer loads page 0.
    comments_->populatePDFCommentListFromDocument(page.isInt() ? page.toInt() : 0);
    vqt::Dict given = properties;
    std::shared_ptr<zqdoc::Comment> comment = PDFCommentFactory::newComment(comments_->documentCell(), given);
    if (comment) comments_->addPDFCommentToList(comment);
    return comment;
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::createComment", kError, nullptr);
  }
  return nullptr;
}

std::shared_ptr<zqdoc::Comment> PDFDocument::deleteComment(zqdoc::Comment* comment) {
  try {
    if (!comments_ || !comment) return nullptr;
    EngineEntry entry;
    // The claim is a bare pointer. Left in place, it would outlive the deleted comment and make
    // beginEditComment refuse every other one.
    if (comments_->editingComment == comment) comments_->editingComment = nullptr;
    // Replies go first, while the comment they belong to is still in the manager's hands.
    comments_->removeReplies(comment);
    return comments_->removeComment(comment);
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::deleteComment", kError, nullptr);
  }
  return nullptr;
}

// One claim serves the whole document, and it doesn't nest: a second call fails even for the
// comment that holds it.
bool PDFDocument::beginEditComment(zqdoc::Comment* comment) {
  if (!comments_ || !comment || comments_->editingComment) return false;
  comments_->editingComment = comment;
  return true;
}

bool PDFDocument::endEditComment(zqdoc::Comment* comment) {
  // A null comment matches when nothing is being edited.
  if (!comments_ || comments_->editingComment != comment) return false;
  comments_->editingComment = nullptr;
  return true;
}

}  // namespace vellodoc
