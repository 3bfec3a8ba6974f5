// The comments of a document, page by page: each page is read once into a list of comment objects
// and the annotations they stand for; later additions and removals keep the lists current. Also
// the small utilities the comment and form-field code share.
#pragma once

#include "vellodoc/CommentAnnotations.h"
#include "vellodoc/PDFComment.h"
#include "vellodoc/PageReadings.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace vqt {
class Dict;
class Vector;
}
namespace velloria::pdf::store {
class Dictionary;
}

namespace vellodoc {

class PDFDocument;
class PageHolder;

// What a comment hit test asks about: a page-space rectangle (x0, y0, x1, y1) of a page.
struct CommentHitQuery {
  std::array<float, 4> rect{0, 0, 0, 0};
  int32_t page = 0;
};

class PDFCommentManager {
 public:
  explicit PDFCommentManager(PDFDocument* document);
  ~PDFCommentManager();
  PDFCommentManager(const PDFCommentManager&) = delete;
  PDFCommentManager& operator=(const PDFCommentManager&) = delete;

  // Reads the page's /Annots once into its lists (a page already read is left as it is). An
  // element that is no dictionary is passed over with one warning.
  void populatePDFCommentListFromDocument(int32_t page);
  // Appends a new comment (and its annotation) to its page's lists.
  void addPDFCommentToList(const std::shared_ptr<zqdoc::Comment>& comment);
  // The comment of `annotation` on a page already read, or none.
  std::shared_ptr<zqdoc::Comment> getPDFComment(const AnnotationHandle& annotation, int32_t page);
  // Takes the comment out of its page's lists; none when it is not there.
  std::shared_ptr<zqdoc::Comment> removeFromPDFCommentList(zqdoc::Comment* comment);
  // Forgets the page's lists: the page is read again on next use.
  void destroyPDFCommentsListForPage(int32_t page);
  void destroyAllPDFCommentsLists();

  // The replies of a comment on its page (replies of replies included), in page order.
  void collectReplies(zqdoc::Comment* comment, std::vector<std::shared_ptr<zqdoc::Comment>>& out);
  // Property Dicts of the replies under 1, 2, 3, ...
  void getRepliesProperties(zqdoc::Comment* comment, vqt::Dict& out);
  void removeReplies(zqdoc::Comment* comment);
  // Removes the comment's annotation and its popup from the page's /Annots and the comment from
  // the lists. Engine errors reach the caller.
  std::shared_ptr<zqdoc::Comment> removeComment(zqdoc::Comment* comment);

  // The comment under the query (CommentHitTest.cpp): the topmost text note whose hit test takes
  // the query's centre, else the topmost comment of any other kind; `zoom` is the comments' own
  // hit-test argument. On a hit `result` receives the comment's properties, its replies' under
  // kPropReplies and its /Rect under kPropRect. Engine errors reach the caller.
  zqdoc::Comment* hitTestComments(const CommentHitQuery& query, double zoom, vqt::Dict& result);

  // Appends the annotations of the page's ink comments whose flatten mark is set, in list order.
  void collectMarkedInkComments(std::vector<AnnotationHandle>& out, int32_t page) const;

  // The comments of a page (none before the page is read).
  const std::vector<std::shared_ptr<zqdoc::Comment>>& commentsOfPage(int32_t page) const;
  // Whether the page was read (with or without comments).
  bool pageRead(int32_t page) const { return pages_.count(page) != 0; }
  PDFDocument* document() const { return document_; }
  const DocumentCellRef& documentCell() const { return cell_; }

  // The comment holding the edit claim, or none.
  zqdoc::Comment* editingComment = nullptr;

  // --- Painting's overlay (PaintOverlay.cpp) ---
  // Appends the page's annotations that the overlay draws (with paint flag 16 only those printed,
  // links left out). Elements of /Annots that are no dictionary are skipped.
  void collectOverlayAnnotations(std::vector<velloria::pdf::store::Dictionary>& list, int32_t page, int flags);
  // Whether an annotation the overlay draws meets the page-space rectangle.
  bool hasOverlayAnnotationInRect(int32_t page, float x0, float y0, float x1, float y1);
  // Whether `annotation` is the one of the comment holding the edit claim, which the overlay
  // leaves to the editor.
  bool isBeingEdited(const velloria::pdf::store::Dictionary& annotation) const;

 private:
  struct PageLists {
    std::vector<std::shared_ptr<zqdoc::Comment>> comments;
    std::vector<AnnotationHandle> annotations;  // element i: the annotation of comments[i]
    // Indices by comment and by annotation object number, so that lookups stay cheap on pages
    // with many comments.
    std::unordered_map<const zqdoc::Comment*, size_t> byComment;
    std::unordered_map<uint64_t, size_t> byObject;
    // Per comment: whether it is a plain reply, and the index of the first comment of its /IRT
    // chain (-1 for a chain that comes back on itself); built on demand, dropped on every change.
    std::vector<bool> simple;
    std::vector<int64_t> roots;
    bool rootsValid = false;

    void append(std::shared_ptr<zqdoc::Comment> comment, AnnotationHandle annotation);
    void reindex();
    std::optional<size_t> find(const AnnotationHandle& annotation) const;
  };
  // What the overlay test reads of a page's annotations (PaintOverlay.cpp): the rectangle of each
  // one the overlay draws, and whether one of them reaches past its rectangle. A reading holds
  // while the store counts no change and the same comment holds the edit claim.
  struct OverlayReading {
    bool anywhere = false;
    std::vector<std::array<float, 4>> rects;
  };
  OverlayReading readOverlay(const velloria::pdf::store::Dictionary& page);

  void report(const char* method);
  // Builds the reply roots of a page.
  static void buildRoots(PageLists& lists);

  PDFDocument* document_;
  DocumentCellRef cell_;
  // Read pages; a null entry is a page read without comment lists.
  std::map<int32_t, std::unique_ptr<PageLists>> pages_;
  PageReadings<OverlayReading> overlayReadings_;
};

// Reports an error without engine detail (domain "%2F", code 0) under `method`.
void reportGenericError(PDFDocument* document, const PageHolder* page, const char* method, int severity);

// Appends to `out` the non-empty pieces of `s` between characters of `delimiters`; an empty `s`
// empties `out`.
void splitString(std::string_view s, vqt::Vector& out, std::string_view delimiters);

}  // namespace vellodoc
