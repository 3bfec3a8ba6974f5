#include "vellodoc/PDFCommentManager.h"

#include "vellodoc/EngineEntry.h"
#include "vellodoc/ErrorMessage.h"
#include "vellodoc/PDFCommentFactory.h"
#include "vellodoc/PDFDocument.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"
#include "zq/Dict.h"
#include "zq/String.h"
#include "zq/Vector.h"

#include <algorithm>
#include <set>

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Object;
using velloria::pdf::store::Optional;

PDFCommentManager::PDFCommentManager(PDFDocument* document)
    : document_(document), cell_(std::make_shared<DocumentCell>(DocumentCell{document})) {}

PDFCommentManager::~PDFCommentManager() {
  cell_->document = nullptr;
  document_ = nullptr;
  try {
    EngineEntry entry;
    destroyAllPDFCommentsLists();
  } catch (...) {
    pages_.clear();
  }
}

void PDFCommentManager::report(const char* method) {
  if (document_) document_->reportCurrentException(nullptr, method, kWarning, nullptr);
}

void PDFCommentManager::populatePDFCommentListFromDocument(int32_t page) {
  if (page < 0 || pages_.count(page) != 0 || !document_ || !document_->store()) return;
  static constexpr const char* kMethod = "PDFCommentManager::populatePDFCommentListFromDocument";
  std::unique_ptr<PageLists> lists;
  try {
    EngineEntry entry;
    const Optional<Array> annots =
        velloria::pdf::document::GetPageDictionary(*document_->store(), page).GetOptionalArray("Annots");
    if (annots) {
      lists = std::make_unique<PageLists>();
      const size_t count = annots->Count();
      bool reported = false;
      // A broken element costs only itself (one warning for the page), never the comments after it.
      for (size_t i = 0; i < count; ++i) {
        try {
          const Object element = annots->Get(i);
          if (!element.IsDictionary()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
          AnnotationHandle handle{element.AsDictionary()};
          std::shared_ptr<zqdoc::Comment> comment = PDFCommentFactory::newComment(cell_, handle, page);
          if (!comment) continue;
          lists->comments.push_back(std::move(comment));
          lists->annotations.push_back(std::move(handle));
        } catch (...) {
          if (!reported) report(kMethod);
          reported = true;
        }
      }
    }
  } catch (...) {
    report(kMethod);
  }
  pages_[page] = std::move(lists);
}

void PDFCommentManager::addPDFCommentToList(const std::shared_ptr<zqdoc::Comment>& comment) {
  auto* pdf = dynamic_cast<PDFComment*>(comment.get());
  if (!pdf || pdf->page() < 0) return;
  try {
    std::unique_ptr<PageLists>& lists = pages_[pdf->page()];
    if (!lists) lists = std::make_unique<PageLists>();
    lists->comments.push_back(comment);
    lists->annotations.push_back(pdf->annotation());
  } catch (...) {
    report("PDFCommentManager::addPDFCommentToList");
  }
}

std::shared_ptr<zqdoc::Comment> PDFCommentManager::getPDFComment(const AnnotationHandle& annotation, int32_t page) {
  const auto it = pages_.find(page);
  if (it == pages_.end() || !it->second) return nullptr;
  const PageLists& lists = *it->second;
  for (size_t i = 0; i < lists.annotations.size(); ++i)
    if (lists.annotations[i].sameAnnotation(annotation)) return lists.comments[i];
  return nullptr;
}

std::shared_ptr<zqdoc::Comment> PDFCommentManager::removeFromPDFCommentList(zqdoc::Comment* comment) {
  auto* pdf = dynamic_cast<PDFComment*>(comment);
  if (!pdf || pdf->page() < 0) return nullptr;
  const auto it = pages_.find(pdf->page());
  if (it == pages_.end() || !it->second) return nullptr;
  PageLists& lists = *it->second;
  std::shared_ptr<zqdoc::Comment> result;
  const auto found = std::find_if(lists.comments.begin(), lists.comments.end(),
                                  [comment](const auto& c) { return c.get() == comment; });
  if (found != lists.comments.end()) {
    result = std::move(*found);
    lists.comments.erase(found);
  }
  const auto handle = std::find_if(lists.annotations.begin(), lists.annotations.end(),
                                   [pdf](const AnnotationHandle& h) { return h.sameAnnotation(pdf->annotation()); });
  if (handle != lists.annotations.end()) lists.annotations.erase(handle);
  return result;
}

void PDFCommentManager::destroyPDFCommentsListForPage(int32_t page) {
  try {
    EngineEntry entry;
    pages_.erase(page);
  } catch (...) {
    report("PDFCommentManager::destroyPDFCommentsListForPage");
  }
}

void PDFCommentManager::destroyAllPDFCommentsLists() { pages_.clear(); }

const std::vector<std::shared_ptr<zqdoc::Comment>>& PDFCommentManager::commentsOfPage(int32_t page) const {
  static const std::vector<std::shared_ptr<zqdoc::Comment>> kNone;
  const auto it = pages_.find(page);
  return it == pages_.end() || !it->second ? kNone : it->second->comments;
}

void PDFCommentManager::collectReplies(zqdoc::Comment* comment, std::vector<std::shared_ptr<zqdoc::Comment>>& out) {
  auto* pdf = dynamic_cast<PDFComment*>(comment);
  if (!pdf || pdf->page() < 0) return;
  const auto it = pages_.find(pdf->page());
  if (it == pages_.end() || !it->second) return;
  // A copy: following /IRT never changes the lists, but the walk must not depend on that.
  const std::vector<std::shared_ptr<zqdoc::Comment>> list = it->second->comments;
  for (const auto& q : list) {
    auto* reply = dynamic_cast<PDFComment*>(q.get());
    if (!reply || reply == pdf || !reply->isCommentSimpleReply()) continue;
    // Up the /IRT chain to its first comment; a chain that comes back on itself answers none.
    std::set<zqdoc::Comment*> visited{reply};
    zqdoc::Comment* last = reply;
    bool cycle = false;
    while (auto* at = dynamic_cast<PDFComment*>(last)) {
      const std::shared_ptr<zqdoc::Comment> next = at->getInReplyTo();
      if (!next) break;
      if (!visited.insert(next.get()).second) {
        cycle = true;
        break;
      }
      last = next.get();
    }
    if (!cycle && last == pdf) out.push_back(q);
  }
}

void PDFCommentManager::getRepliesProperties(zqdoc::Comment* comment, vqt::Dict& out) {
  std::vector<std::shared_ptr<zqdoc::Comment>> replies;
  collectReplies(comment, replies);
  int32_t i = 0;
  for (const auto& reply : replies) {
    vqt::Dict properties(1);
    reply->getProperties(properties);
    out.set(vqt::Value::fromInt(++i), properties);
  }
}

void PDFCommentManager::removeReplies(zqdoc::Comment* comment) {
  std::vector<std::shared_ptr<zqdoc::Comment>> replies;
  collectReplies(comment, replies);
  for (const auto& reply : replies) removeComment(reply.get());
}

std::shared_ptr<zqdoc::Comment> PDFCommentManager::removeComment(zqdoc::Comment* comment) {
  EngineEntry entry;
  std::shared_ptr<zqdoc::Comment> result = removeFromPDFCommentList(comment);
  auto* pdf = dynamic_cast<PDFComment*>(comment);
  if (!pdf || pdf->page() < 0 || !document_ || !document_->store()) return result;
  velloria::pdf::store::Store& store = *document_->store();
  const int32_t index = findAnnotationIndex(pdf->annotation(), store, pdf->page());
  if (index >= 0) removeAnnotationAt(store, pdf->page(), index);
  const Object popup = pdf->dictionary().Get("Popup");
  if (popup.IsDictionary()) {
    const int32_t at = findAnnotationIndex(AnnotationHandle{popup.AsDictionary()}, store, pdf->page());
    if (at >= 0) removeAnnotationAt(store, pdf->page(), at);
  }
  return result;
}

void reportGenericError(PDFDocument* document, const PageHolder* page, const char* method, int severity) {
  if (!document) return;
  velloria::error e;
  e.domain = "%2F";
  e.code = 0;
  document->reportEngineError(page, method, e, severity, nullptr);
}

void splitString(std::string_view s, vqt::Vector& out, std::string_view delimiters) {
  if (out.isNull()) return;
  if (s.empty()) {
    out.setLength(0);
    return;
  }
  size_t at = 0;
  while (at < s.size()) {
    const size_t start = s.find_first_not_of(delimiters, at);
    if (start == std::string_view::npos) break;
    size_t end = s.find_first_of(delimiters, start);
    if (end == std::string_view::npos) end = s.size();
    out.append(vqt::String(s.data() + start, end - start));
    at = end;
  }
}

}  // namespace vellodoc
