// The comment under a point of a page: text notes above every other kind, the topmost first.
#include "vellodoc/PDFCommentManager.h"

#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFComment.h"
#include "velloria/objectstore/Array.h"
#include "zq/Dict.h"

namespace vellodoc {

zqdoc::Comment* PDFCommentManager::hitTestComments(const CommentHitQuery& query, double zoom, vqt::Dict& result) {
  EngineEntry entry;
  populatePDFCommentListFromDocument(query.page);
  const auto found = pages_.find(query.page);
  if (found == pages_.end() || !found->second) return nullptr;
  PageLists& lists = *found->second;
  zq::DocPoint point;
  point.x = (static_cast<double>(query.rect[0]) + query.rect[2]) / 2;
  point.y = (static_cast<double>(query.rect[1]) + query.rect[3]) / 2;
  point.page = query.page;

  // Text notes are small and drawn over the markup they comment on: they win even when another
  // comment lies above them.
  size_t hit = lists.comments.size();
  for (size_t i = lists.comments.size(); i-- > 0 && hit == lists.comments.size();)
    if (lists.comments[i]->getSubtype() == zqdoc::kCommentText && lists.comments[i]->hitTest(point, zoom)) hit = i;
  for (size_t i = lists.comments.size(); i-- > 0 && hit == lists.comments.size();)
    if (lists.comments[i]->getSubtype() != zqdoc::kCommentText && lists.comments[i]->hitTest(point, zoom)) hit = i;
  if (hit == lists.comments.size()) return nullptr;

  // The list may change under the calls below (a comment reading its replies builds nothing, but
  // the shared pointer keeps the comment alive whatever happens).
  const std::shared_ptr<zqdoc::Comment> comment = lists.comments[hit];
  const velloria::pdf::store::Dictionary annotation = lists.annotations[hit].dictionary;
  comment->getProperties(result);
  vqt::Dict replies(1);
  getRepliesProperties(comment.get(), replies);
  if (replies.count() > 0) result.set(vqt::Value::fromInt(zqdoc::kPropReplies), replies);
  // The rectangle as the comment stands on the page at this zoom (NoZoom and NoRotate applied).
  velloria::pdf::store::Rect r = velloria::pdf::store::GetRectangle(annotation.GetRequiredArray("Rect"));
  if (auto* pdfComment = dynamic_cast<PDFComment*>(comment.get()))
    r = getCommentRectInPageSpace(r, *pdfComment, static_cast<float>(zoom));
  vqt::Dict rect(4);
  rect.set(vqt::Value::fromInt(zqdoc::kPropLeft), vqt::Value::fromFloat(r.x0));
  rect.set(vqt::Value::fromInt(zqdoc::kPropBottom), vqt::Value::fromFloat(r.y0));
  rect.set(vqt::Value::fromInt(zqdoc::kPropRight), vqt::Value::fromFloat(r.x1));
  rect.set(vqt::Value::fromInt(zqdoc::kPropTop), vqt::Value::fromFloat(r.y1));
  result.set(vqt::Value::fromInt(zqdoc::kPropRect), rect);
  return comment.get();
}

}  // namespace vellodoc
