/*
 * Keeps, for each page read, a list of comment objects parallel to a list of their annotations,
 * with hash indices into both. Pages are filled through PDFCommentFactory, and later additions and
 * removals go through PageLists so that lists and indices change together. Reply chains are
 * resolved lazily into a root index per comment, and a change to the lists invalidates that
 * result. Removing a comment edits both these lists and the page's annotations in the store. The
 * comments share a cell pointing to the document, which the destructor clears so that comments
 * held elsewhere can tell the document is gone.
 */
#include "vellodoc/PDFCommentManager.h"

#include "vellodoc/PDFMarkupComments.h"

#include "vellodoc/EngineEntry.h"
#include "vellodoc/ErrorMessage.h"
#include "vellodoc/PDFCommentFactory.h"
#include "vellodoc/PDFDocument.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"
#include "zq/Dict.h"
#include "zq/String.h"
#include "zq/Vector.h"

#include <algorithm>

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Object;
using velloria::pdf::store::Optional;

namespace {

// The object number and generation of an annotation that is the root of a numbered object.
std::optional<uint64_t> objectKey(const AnnotationHandle& annotation) {
  // A direct annotation, or one nested inside a numbered object, has no number of its own and gets
  // no key; PageLists::find then compares annotations one by one.
  const auto& d = annotation.dictionary;
  if (!d.indirectObject() || !d.IsIndirect()) return std::nullopt;
  const velloria::pdf::store::Reference ref = d.indirectObject()->reference();
  // The number fills the upper 32 bits and the generation the lower: object 3, generation 1 gives
  // 3 * 2^32 + 1 = 12884901889. The cast keeps the generation from spilling into the upper half.
  return (static_cast<uint64_t>(ref.number) << 32) | static_cast<uint32_t>(ref.generation);
}

}  // namespace

void PDFCommentManager::PageLists::append(std::shared_ptr<zqdoc::Comment> comment, AnnotationHandle annotation) {
  // The index is taken before the push, so it is the position the comment is about to get. The
  // indices are filled before the pointer is moved away, and emplace keeps the earlier entry if a
  // key occurs twice.
  const size_t index = comments.size();
  byComment.emplace(comment.get(), index);
  if (const std::optional<uint64_t> key = objectKey(annotation)) byObject.emplace(*key, index);
  comments.push_back(std::move(comment));
  annotations.push_back(std::move(annotation));
  rootsValid = false;
}

// Rebuilds both indices from the lists, which must already have equal length. Needed after an
// erase, because the positions behind the gap drop by one: with element 1 of 4 removed, old 2 and
// 3 become 1 and 2.
void PDFCommentManager::PageLists::reindex() {
  byComment.clear();
  byObject.clear();
  for (size_t i = 0; i < comments.size(); ++i) {
    byComment.emplace(comments[i].get(), i);
    if (const std::optional<uint64_t> key = objectKey(annotations[i])) byObject.emplace(*key, i);
  }
  rootsValid = false;
}

std::optional<size_t> PDFCommentManager::PageLists::find(const AnnotationHandle& annotation) const {
  if (const std::optional<uint64_t> key = objectKey(annotation)) {
    // The number alone is not taken as proof: the stored annotation has to match as well,
    // otherwise the linear search below decides.
    const auto it = byObject.find(*key);
    if (it != byObject.end() && annotations[it->second].sameAnnotation(annotation)) return it->second;
  }
  for (size_t i = 0; i < annotations.size(); ++i)
    if (annotations[i].sameAnnotation(annotation)) return i;
  return std::nullopt;
}

PDFCommentManager::PDFCommentManager(PDFDocument* document)
    : document_(document), cell_(std::make_shared<DocumentCell>(DocumentCell{document})) {}

PDFCommentManager::~PDFCommentManager() {
  // Cleared before the lists go, so that comment code running during or after the teardown finds
  // no document through the shared cell.
  cell_->document = nullptr;
  document_ = nullptr;
  try {
    EngineEntry entry;
    destroyAllPDFCommentsLists();
  } catch (...) {
    pages_.clear();
  }
}

// For use inside catch handlers, as it reports the exception in flight. Once the destructor has
// cleared document_, it does nothing.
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
          // No comment is made for subtypes the factory does not handle, nor after a failure,
          // which the factory has already reported. Such elements are left out of both lists, so
          // an index here is not an index into /Annots.
          if (!comment) continue;
          lists->append(std::move(comment), std::move(handle));
        } catch (...) {
          if (!reported) report(kMethod);
          reported = true;
        }
      }
    }
  } catch (...) {
    report(kMethod);
  }
  // Stored even after a failure or without /Annots. The entry, possibly null, marks the page as
  // read and stops a second attempt until it is destroyed.
  pages_[page] = std::move(lists);
}

// An entry created here also counts as a read page, so a page's existing annotations have to be
// populated before a new comment is added.
void PDFCommentManager::addPDFCommentToList(const std::shared_ptr<zqdoc::Comment>& comment) {
  auto* pdf = dynamic_cast<PDFComment*>(comment.get());
  if (!pdf || pdf->page() < 0) return;
  try {
    std::unique_ptr<PageLists>& lists = pages_[pdf->page()];
    if (!lists) lists = std::make_unique<PageLists>();
    lists->append(comment, pdf->annotation());
  } catch (...) {
    report("PDFCommentManager::addPDFCommentToList");
  }
}

std::shared_ptr<zqdoc::Comment> PDFCommentManager::getPDFComment(const AnnotationHandle& annotation, int32_t page) {
  const auto it = pages_.find(page);
  if (it == pages_.end() || !it->second) return nullptr;
  const std::optional<size_t> index = it->second->find(annotation);
  return index ? it->second->comments[*index] : nullptr;
}

std::shared_ptr<zqdoc::Comment> PDFCommentManager::removeFromPDFCommentList(zqdoc::Comment* comment) {
  auto* pdf = dynamic_cast<PDFComment*>(comment);
  if (!pdf || pdf->page() < 0) return nullptr;
  const auto it = pages_.find(pdf->page());
  if (it == pages_.end() || !it->second) return nullptr;
  PageLists& lists = *it->second;
  const auto found = lists.byComment.find(comment);
  if (found == lists.byComment.end()) return nullptr;
  // Element i of both lists belongs to the comment: both close their gap.
  const auto index = static_cast<std::ptrdiff_t>(found->second);
  // Moved out first, so the comment survives the erase and the raw pointer passed in stays valid
  // while the caller holds the result.
  std::shared_ptr<zqdoc::Comment> result = std::move(lists.comments[found->second]);
  lists.comments.erase(lists.comments.begin() + index);
  lists.annotations.erase(lists.annotations.begin() + index);
  lists.reindex();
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

// Enters no EngineEntry itself; the destructor opens one before calling it.
void PDFCommentManager::destroyAllPDFCommentsLists() { pages_.clear(); }

// Returns a reference to the live list, or to a shared empty one. Adding or removing comments
// changes the list under a caller who is iterating, and destroying the page's lists ends the
// reference's life.
const std::vector<std::shared_ptr<zqdoc::Comment>>& PDFCommentManager::commentsOfPage(int32_t page) const {
  static const std::vector<std::shared_ptr<zqdoc::Comment>> kNone;
  const auto it = pages_.find(page);
  return it == pages_.end() || !it->second ? kNone : it->second->comments;
}

// Finds for each comment the first comment of its reply chain. With parents {-1, 0, 1} the roots
// are {0, 0, 0}; with 0 and 1 replying to each other both get -1, and so does a third comment
// replying to either.
void PDFCommentManager::buildRoots(PageLists& lists) {
  const size_t n = lists.comments.size();
  std::vector<int64_t> parent(n, -1);
  lists.simple.assign(n, false);
  for (size_t i = 0; i < n; ++i) {
    auto* comment = dynamic_cast<PDFComment*>(lists.comments[i].get());
    if (!comment) continue;
    lists.simple[i] = comment->isCommentSimpleReply();
    const std::shared_ptr<zqdoc::Comment> up = comment->getInReplyTo();
    const auto found = up ? lists.byComment.find(up.get()) : lists.byComment.end();
    // A target that is not in this page's lists leaves the parent at -1, so the comment becomes
    // its own root.
    if (found != lists.byComment.end()) parent[i] = static_cast<int64_t>(found->second);
  }
  // Each chain is walked once: 0 unknown, 1 on the current walk, 2 root known.
  constexpr int64_t kCycle = -1;
  lists.roots.assign(n, kCycle);
  std::vector<uint8_t> state(n, 0);
  std::vector<size_t> path;
  for (size_t start = 0; start < n; ++start) {
    if (state[start] == 2) continue;
    path.clear();
    size_t at = start;
    int64_t root = kCycle;
    for (;;) {
      // Meeting a finished comment ends the walk with its root, which keeps the total work linear
      // even for long chains.
      if (state[at] == 2) {
        root = lists.roots[at];
        break;
      }
      if (state[at] == 1) {
        root = kCycle;  // the chain came back to a comment of this walk
        break;
      }
      state[at] = 1;
      path.push_back(at);
      if (parent[at] < 0) {
        root = static_cast<int64_t>(at);
        break;
      }
      at = static_cast<size_t>(parent[at]);
    }
    for (size_t i : path) {
      lists.roots[i] = root;
      state[i] = 2;
    }
  }
  lists.rootsValid = true;
}

void PDFCommentManager::collectReplies(zqdoc::Comment* comment, std::vector<std::shared_ptr<zqdoc::Comment>>& out) {
  auto* pdf = dynamic_cast<PDFComment*>(comment);
  if (!pdf || pdf->page() < 0) return;
  const auto it = pages_.find(pdf->page());
  if (it == pages_.end() || !it->second) return;
  PageLists& lists = *it->second;
  const auto self = lists.byComment.find(comment);
  if (self == lists.byComment.end()) return;
  // Built on demand here, before roots and simple are read; both are stale after an append or a
  // reindex.
  if (!lists.rootsValid) buildRoots(lists);
  const auto index = static_cast<int64_t>(self->second);
  // Replies of replies count too; a chain that loops belongs to no comment.
  for (size_t i = 0; i < lists.comments.size(); ++i)
    if (static_cast<int64_t>(i) != index && lists.simple[i] && lists.roots[i] == index) out.push_back(lists.comments[i]);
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

// The replies are collected into a vector of owning pointers first, because removeComment erases
// from the page's lists and rebuilds their indices on the way.
void PDFCommentManager::removeReplies(zqdoc::Comment* comment) {
  std::vector<std::shared_ptr<zqdoc::Comment>> replies;
  collectReplies(comment, replies);
  for (const auto& reply : replies) removeComment(reply.get());
}

std::shared_ptr<zqdoc::Comment> PDFCommentManager::removeComment(zqdoc::Comment* comment) {
  EngineEntry entry;
  // Holding the result keeps the comment alive for the rest of the method. If it was not in the
  // lists the result is null, yet its annotation is still removed from the page, so the caller
  // must own the comment.
  std::shared_ptr<zqdoc::Comment> result = removeFromPDFCommentList(comment);
  auto* pdf = dynamic_cast<PDFComment*>(comment);
  if (!pdf || pdf->page() < 0 || !document_ || !document_->store()) return result;
  velloria::pdf::store::Store& store = *document_->store();
  const int32_t index = findAnnotationIndex(pdf->annotation(), store, pdf->page());
  if (index >= 0) removeAnnotationAt(store, pdf->page(), index);
  const Object popup = pdf->dictionary().Get("Popup");
  if (popup.IsDictionary()) {
    // Searched after the comment's own annotation is out, since that removal can shift the popup's
    // index.
    const int32_t at = findAnnotationIndex(AnnotationHandle{popup.AsDictionary()}, store, pdf->page());
    if (at >= 0) removeAnnotationAt(store, pdf->page(), at);
  }
  return result;
}

// Builds the error by hand, so unlike PDFCommentManager::report it needs no exception in flight.
void reportGenericError(PDFDocument* document, const PageHolder* page, const char* method, int severity) {
  if (!document) return;
  velloria::error e;
  e.domain = "%2F";
  e.code = 0;
  document->reportEngineError(page, method, e, severity, nullptr);
}

// Runs of delimiters yield no empty pieces: "a,,b" split at "," appends "a" and "b". Existing
// elements of the output stay unless the input is empty, and input made up of delimiters alone
// appends nothing.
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

void PDFCommentManager::collectMarkedInkComments(std::vector<AnnotationHandle>& out, int32_t page) const {
  const auto it = pages_.find(page);
  if (it == pages_.end() || !it->second) return;
  const PageLists& lists = *it->second;
  for (size_t i = 0; i < lists.comments.size(); ++i) {
    const auto* ink = dynamic_cast<const PDFInkComment*>(lists.comments[i].get());
    // The annotation is taken by the comment's index, which relies on both lists staying parallel.
    if (ink && ink->flattenMark()) out.push_back(lists.annotations[i]);
  }
}

}  // namespace vellodoc
