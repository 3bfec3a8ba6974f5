// Highlights of the renderer: the two highlight lists (1: the selection and search results, 3:
// marks), the highlight range (2), the range information of two locations, and the bounds of a
// selection.
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFRangeInfo.h"
#include "vellodoc/PDFRenderer.h"

#include <algorithm>
#include <cfloat>

#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/Error.h"
#include "zq/Vector.h"

namespace vellodoc {

namespace content = velloria::pdf::content;

namespace {

// Answers a query for a highlight that does not exist. All its bits are set, while the tints below
// leave the top byte zero, so it cannot be taken for one of them.
constexpr uint32_t kNoColor = 0xFFFFFFFF;
// A new text highlight (the selection) is a light blue tint: multiplied over the page it leaves
// the words under it black on pale blue, readable while they are picked.
constexpr uint32_t kTextHighlightTint = 0xB3D7FF;
// A new type 3 highlight.
constexpr uint32_t kType3Tint = 0xCBF9CB;

// Null and locations of another class fail the cast and are refused, as are the two link kinds.
bool canEndRange(zqdoc::Location* l) {
  auto* pdf = dynamic_cast<PDFLocation*>(l);
  return pdf && (pdf->kind() == PDFLocation::kPage || pdf->kind() == PDFLocation::kContent ||
                 pdf->kind() == PDFLocation::kDestination);
}

// Both can end a range and the first comes before the second.
bool formRange(zqdoc::Location* a, zqdoc::Location* b) {
  if (!canEndRange(a) || !canEndRange(b)) return false;
  bool comparable = false;
  // The result must be exactly -1, so two equal locations form no range. That is the state of a
  // selection whose end has not yet left its start.
  return a->compare(b, &comparable) == -1 && comparable;
}

// The union of a range's boxes on `page` in page space, empty boxes left out; false when none.
bool unionOfBoxes(zqdoc::RangeInfo& range, int page, double (&u)[4]) {
  bool any = false;
  const int count = range.getBoxCount(page);
  for (int i = 0; i < count; ++i) {
    double b[4] = {0, 0, 0, 0}, m[6];
    range.getBox(page, i, &b[0], &b[1], &b[2], &b[3], m);
    // Written as negated comparisons so that a box with a NaN edge is left out along with the
    // empty ones.
    if (!(b[0] < b[2]) || !(b[1] < b[3])) continue;
    if (!any) {
      // The output is first written here, so on false it holds whatever it held before and callers
      // must test the result first. Boxes {10, 20, 30, 40} and {25, 15, 50, 35} give {10, 15, 50,
      // 40}.
      std::copy(b, b + 4, u);
      any = true;
    } else {
      u[0] = std::min(u[0], b[0]), u[1] = std::min(u[1], b[1]), u[2] = std::max(u[2], b[2]), u[3] = std::max(u[3], b[3]);
    }
  }
  return any;
}

}  // namespace

// Type 2 has no list, since it is a single range. Methods that support it deal with it before
// asking here, and null stands for every type other than 1 and 3.
std::vector<PDFRenderer::HighlightEntry>* PDFRenderer::listOf(int type) {
  if (type == 1) return &highlights1_;
  if (type == 3) return &highlights3_;
  return nullptr;
}

// Accepts the two locations in either order. Null means that one was missing or of another class,
// or that an exception was reported, so callers have to check.
zqdoc::RangeInfo* PDFRenderer::getRangeInfo(zqdoc::Location* startGiven, zqdoc::Location* endGiven) {
  try {
    velloria::SharedApplicationContext();
    auto* a = dynamic_cast<PDFLocation*>(startGiven);
    auto* b = dynamic_cast<PDFLocation*>(endGiven);
    if (!a || !b) return nullptr;
    const int32_t n = document_->getIntPageCount();
    int32_t sp = std::min(a->page(), n), ep = std::min(b->page(), n);
    auto pageLike = [](const PDFLocation* l) {
      return l->kind() == PDFLocation::kPage || l->kind() == PDFLocation::kDestination;
    };
    // Two page-like ends on the same page have no content point to span, so they get a range of
    // their own here instead of reaching the ordering below.
    if (pageLike(a) && pageLike(b) && sp == ep) {
      if (pagingMode_ == zqdoc::kReflowMode && !fitContent_) {
        auto* range = new PDFTextRangeInfo(this, content::ContentPoint{}, content::ContentPoint{}, 0, 0);
        // The range is not yet owned by anyone while it synchronises, so it must be released
        // before the exception goes on, or it would leak.
        try {
          range->syncWithRenderer();
        } catch (...) {
          range->release();
          throw;
        }
        return range;
      }
      return new PDFLinkRangeInfo(this, sp, 0, 0, 0, 0);
    }
    auto pointOf = [](const PDFLocation* l, int32_t page) {
      if (l->kind() == PDFLocation::kContent) return l->contentPoint();
      // An end that is no content location becomes a point with only its page set, which lets the
      // comparison below order it against real content points.
      content::ContentPoint p;
      p.page = page;
      return p;
    };
    content::ContentPoint first = pointOf(a, sp), second = pointOf(b, ep);
    // Locations and pages are swapped along with the points, because the first page below is
    // worked out from a, b, sp and ep and must describe the earlier end.
    if (second < first) {
      std::swap(first, second);
      std::swap(a, b);
      std::swap(sp, ep);
    }
    const bool firstIsContent = a->kind() == PDFLocation::kContent;
    // A content start on page 3 gives first page 3. A page or destination start on page 3 gives 2,
    // unless the other end is content on page 3 as well, which gives 3 again.
    const int32_t firstPage =
        firstIsContent || (sp == ep && b->kind() == PDFLocation::kContent) ? sp : sp - 1;
    auto* range = new PDFTextRangeInfo(this, first, second, firstPage, ep);
    try {
      range->syncWithRenderer();
    } catch (...) {
      range->release();
      throw;
    }
    return range;
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::getRangeInfo", kWarning, nullptr);
    return nullptr;
  }
}

void PDFRenderer::requestRangeRepaint(zqdoc::RangeInfo* range, int type) {
  // Type 1 asks for no repaint here; its changes reach the client through highlightsChanged and
  // selectionChanged instead.
  if (!range || !client_ || type == 1) return;
  const int last = range->getLastPage();
  for (int p = range->getFirstPage(); p >= 0 && p <= last; ++p) {
    double u[4];
    // One request per page, covering the union of its boxes. A page without a box of some area
    // asks for nothing.
    if (unionOfBoxes(*range, p, u)) client_->requestRepaint(u[0], u[1], u[2], u[3], p);
  }
}

HighlightBounds PDFRenderer::getRangeBounds(zqdoc::RangeInfo* range) {
  HighlightBounds out;
  const int last = range->getLastPage();
  for (int p = range->getFirstPage(); p >= 0 && p <= last; ++p) {
    out = HighlightBounds{};
    out.page = p;
    double u[4];
    if (client_ && unionOfBoxes(*range, p, u)) out.x0 = u[0], out.y0 = u[1], out.x1 = u[2], out.y1 = u[3];
  }
  return out;
}

// The index returned holds only until the list changes, since insertions and removals shift later
// entries. This is why the selection remembers its range pointer and looks the index up again.
int PDFRenderer::addHighlight(int type, zqdoc::Location* start, zqdoc::Location* end, HighlightBounds* bounds,
                              HandlePoints* handles) {
  try {
    velloria::SharedApplicationContext();
    std::vector<HighlightEntry>* list = listOf(type);
    if (!list || !formRange(start, end)) return -1;
    auto* range = static_cast<PDFRangeInfo*>(getRangeInfo(start, end));
    if (!range) return -1;
    range->addRef();
    // After every highlight whose start does not come after the new one's.
    size_t lo = 0, hi = list->size();
    // A binary search for the first entry that starts later. For starts on pages 1, 3, 3, 5 and a
    // new one on 3, mid 2 gives lo = 3, mid 3 gives hi = 3, and the new entry goes in at 3, behind
    // its equals. An entry that cannot be compared counts as not later.
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      zqdoc::Location* s = (*list)[mid].range->getStartLocation();
      bool comparable = false;
      const int32_t order = s->compare(start, &comparable);
      s->release();
      if (comparable && order > 0) hi = mid;
      else lo = mid + 1;
    }
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(lo), {range, type == 3 ? kType3Tint : kTextHighlightTint});
    requestRangeRepaint(range, type);
    if (bounds) *bounds = getRangeBounds(range);
    if (handles) {
      const int page = range->getFirstPage();
      const int k = range->getBoxCount(page);
      if (k == 0) return -1;
      vqt::Vector first(0, 10), last(0, 10);
      range->getQuadpoints(page, 0, &first);
      range->getQuadpoints(page, k - 1, &last);
      if (first.length() >= 8 && last.length() >= 8) {
        // Each quad is four x, y pairs. The first box supplies its pairs 0 and 3 to values 0 to 3,
        // the last box its pairs 1 and 2 to values 4 to 7. With a single box both halves come from
        // the same quad. A quad of fewer than eight numbers leaves the handles as they were.
        static const int kFirst[4] = {0, 1, 6, 7}, kLast[4] = {2, 3, 4, 5};
        for (int i = 0; i < 4; ++i) {
          handles->values[i] = first.get(static_cast<size_t>(kFirst[i])).toFloat();
          handles->values[4 + i] = last.get(static_cast<size_t>(kLast[i])).toFloat();
        }
      }
    }
    if (type == 1 && client_) client_->highlightsChanged();
    return static_cast<int>(lo);
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::addHighlight", kWarning, nullptr);
    return -1;
  }
}

int PDFRenderer::getHighlightCount(int type) {
  if (type == 2) return highlightRange_ ? 1 : 0;
  const std::vector<HighlightEntry>* list = listOf(type);
  return list ? static_cast<int>(list->size()) : 0;
}

int32_t PDFRenderer::selectionHighlightIndex() const {
  // The range pointer identifies the entry, so the lookup stays right after other highlights have
  // been inserted before it.
  if (!selectionHighlight_) return -1;
  for (size_t i = 0; i < highlights1_.size(); ++i)
    if (highlights1_[i].range == selectionHighlight_) return static_cast<int32_t>(i);
  return -1;
}

void PDFRenderer::setHighlightColor(int type, int index, uint32_t color) {
  try {
    if (type == 2) {
      // The colour is kept even when no highlight range is set; the repaint request then does
      // nothing, as its range is null.
      highlightColor_ = color;
      requestRangeRepaint(highlightRange_, 2);
      return;
    }
    std::vector<HighlightEntry>* list = listOf(type);
    // The cast turns a negative index into a very large one (-1 becomes 4294967295), so one
    // comparison refuses both ends of the bounds.
    if (!list || static_cast<uint32_t>(index) >= list->size()) return;
    (*list)[static_cast<size_t>(index)].color = color;
    requestRangeRepaint((*list)[static_cast<size_t>(index)].range, type);
    if (type == 1 && client_) client_->highlightsChanged();
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::setHighlightColor", kWarning, nullptr);
  }
}

uint32_t PDFRenderer::getHighlightColor(int type, int index) {
  if (type == 2) return highlightColor_;
  const std::vector<HighlightEntry>* list = listOf(type);
  if (!list || static_cast<uint32_t>(index) >= list->size()) return kNoColor;
  return (*list)[static_cast<size_t>(index)].color;
}

bool PDFRenderer::getHighlight(int type, int index, zqdoc::Location** start, zqdoc::Location** end) {
  // Cleared before anything can fail, so a caller never finds an old pointer after false. On
  // success the caller must release each location it asked for.
  if (start) *start = nullptr;
  if (end) *end = nullptr;
  try {
    zqdoc::RangeInfo* range = getHighlightRangeInfo(type, index);
    if (!range) return false;
    zqdoc::Location* s = range->getStartLocation();
    zqdoc::Location* e = nullptr;
    // If fetching the end throws, the start already fetched has to be released here, as it has not
    // been handed out yet.
    try {
      e = range->getEndLocation();
    } catch (...) {
      s->release();
      throw;
    }
    if (start) *start = s;
    else s->release();
    if (end) *end = e;
    else e->release();
    return true;
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::getHighlight", kWarning, nullptr);
    return false;
  }
}

// Returns the pointer without adding a reference. It stays good only as long as the highlight
// itself holds the range, and the caller must not release it.
zqdoc::RangeInfo* PDFRenderer::getHighlightRangeInfo(int type, int index) {
  if (type == 2) return highlightRange_;
  const std::vector<HighlightEntry>* list = listOf(type);
  if (!list || index < 0 || static_cast<size_t>(index) >= list->size()) return nullptr;
  return (*list)[static_cast<size_t>(index)].range;
}

void PDFRenderer::removeHighlight(int type, int index, bool notify) {
  try {
    if (type == 2) {
      if (!highlightRange_) return;
      requestRangeRepaint(highlightRange_, 2);
      std::exchange(highlightRange_, nullptr)->release();
      return;
    }
    std::vector<HighlightEntry>* list = listOf(type);
    if (!list || static_cast<uint32_t>(index) >= list->size()) return;
    // A copy, because erase destroys the element while its range is still needed. The repaint
    // request must precede dropRef, since it reads the boxes from the range, and
    // selectionHighlight_ is cleared first so that it does not outlive the entry.
    const HighlightEntry entry = (*list)[static_cast<size_t>(index)];
    requestRangeRepaint(entry.range, type);
    list->erase(list->begin() + index);
    if (entry.range == selectionHighlight_) selectionHighlight_ = nullptr;
    entry.range->dropRef();
    if (notify && type == 1 && client_) client_->highlightsChanged();
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::removeHighlight", kWarning, nullptr);
  }
}

void PDFRenderer::removeAllHighlights(int type, bool notify) {
  try {
    if (type == 2) {
      if (highlightRange_) {
        requestRangeRepaint(highlightRange_, 2);
        std::exchange(highlightRange_, nullptr)->release();
      }
      selectionHighlight_ = nullptr;
      return;
    }
    std::vector<HighlightEntry>* list = listOf(type);
    if (!list) return;
    std::vector<HighlightEntry> gone;
    // The list is emptied before any repaint is requested, so a client that asks for highlights
    // during the call already sees none.
    gone.swap(*list);
    if (type == 1) selectionHighlight_ = nullptr;
    // Dropping the references in a destructor covers the case where a repaint request throws: the
    // entries have left the list by then, and nothing else would give them back.
    struct Drop {
      std::vector<HighlightEntry>& entries;
      ~Drop() {
        for (const HighlightEntry& e : entries) e.range->dropRef();
      }
    } drop{gone};
    for (const HighlightEntry& e : gone) requestRangeRepaint(e.range, type);
    if (notify && type == 1 && client_) client_->highlightsChanged();
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::removeAllHighlights", kWarning, nullptr);
  }
}

void PDFRenderer::setHighlightRange(PDFRangeInfo* range, int type) {
  try {
    if (highlightRange_) {
      requestRangeRepaint(highlightRange_, type);
      std::exchange(highlightRange_, nullptr)->release();
    }
    // The pointer is taken over without adding a reference and is given back with release() when
    // it is replaced or removed. Null just clears the range.
    highlightRange_ = range;
    if (range) requestRangeRepaint(range, type);
    if (type == 1 && client_) client_->highlightsChanged();
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::setHighlightRange", kWarning, nullptr);
  }
}

void PDFRenderer::navigateToHighlight(int type, int index) {
  zqdoc::Location* start = nullptr;
  zqdoc::Location* end = nullptr;
  // Each location received is a reference of this method's own, so both are released once the
  // navigation is done.
  if (!getHighlight(type, index, &start, &end)) return;
  if (start) navigateToLocation(start, type);
  else reportInternalError("PDFRenderer::navigateToHighlight", kWarning);
  if (start) start->release();
  if (end) end->release();
}

bool PDFRenderer::getSelectionRangeBounds(zqdoc::Location* start, zqdoc::Location* end, SelectionBounds* out) {
  if (pagingMode_ == zqdoc::kReflowMode) return false;
  try {
    velloria::SharedApplicationContext();
    if (!formRange(start, end)) return false;
    zqdoc::RangeInfo* made = getRangeInfo(start, end);
    // Two page-like ends on the same page yield a range of another class without text boxes; it is
    // released and refused.
    auto* range = dynamic_cast<PDFTextRangeInfo*>(made);
    if (!range) {
      if (made) made->release();
      return false;
    }
    struct Release {
      zqdoc::RangeInfo* r;
      ~Release() { r->release(); }
    } release{range};
    // With no output wanted, the call only tells whether the two locations enclose a text range.
    if (!out) return true;
    out->page = range->getFirstPage();
    bool any = false;
    for (const PDFTextRangeInfo::Quad& q : range->firstPageBoxes()) {
      // Starting from inverted extremes lets the first corner set all four edges. Corners (10,
      // 20), (50, 20), (50, 32) and (10, 32) give {10, 20, 50, 32}.
      double box[4] = {DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
      for (int k = 0; k < 4; ++k) {
        box[0] = std::min(box[0], static_cast<double>(q[2 * k])), box[1] = std::min(box[1], static_cast<double>(q[2 * k + 1]));
        box[2] = std::max(box[2], static_cast<double>(q[2 * k])), box[3] = std::max(box[3], static_cast<double>(q[2 * k + 1]));
      }
      out->boxes.push_back({box[0], box[1], box[2], box[3]});
      // A box without width or height stays in the list of boxes but does not stretch the overall
      // bounds.
      if (box[2] - box[0] == 0 || box[3] - box[1] == 0) continue;
      if (!any) {
        out->x0 = box[0], out->y0 = box[1], out->x1 = box[2], out->y1 = box[3];
        any = true;
      } else {
        out->x0 = std::min(out->x0, box[0]), out->y0 = std::min(out->y0, box[1]);
        out->x1 = std::max(out->x1, box[2]), out->y1 = std::max(out->y1, box[3]);
      }
    }
    return true;
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::getSelectionRangeBounds", kWarning, nullptr);
    return false;
  }
}

}  // namespace vellodoc

namespace vellodoc {

namespace {

// A copy of a location: same kind, page, link, position and destination.
PDFLocation* copyOf(PDFDocument* document, zqdoc::Location* given) {
  // Null or a location of another class gives null, which formRange later refuses. Copies let each
  // holder release its own location without regard to the others.
  auto* l = dynamic_cast<PDFLocation*>(given);
  if (!l) return nullptr;
  switch (l->kind()) {
    case PDFLocation::kContent: return PDFLocation::makeContent(document, l->contentPoint());
    case PDFLocation::kLinkStart:
    case PDFLocation::kLinkEnd: return PDFLocation::makeLink(document, l->page(), l->linkIndex(), l->kind() == PDFLocation::kLinkEnd);
    case PDFLocation::kDestination: return PDFLocation::makeDestination(document, l->destination());
    default: return PDFLocation::makePage(document, l->page());
  }
}

int32_t order(zqdoc::Location* a, zqdoc::Location* b) {
  bool comparable = false;
  const int32_t o = a->compare(b, &comparable);
  // Zero means equal or not comparable, so callers treat an end they cannot compare as one that
  // has not moved.
  return comparable ? o : 0;
}

}  // namespace

void PDFRenderer::setSelection(int page, double x, double y, bool keepHighlights) {
  try {
    velloria::SharedApplicationContext();
    // Both old ends go before the hit test, so a point that hits nothing leaves no start or end
    // behind.
    for (zqdoc::Location** end : {&selectionStart_, &selectionEnd_})
      if (*end) std::exchange(*end, nullptr)->release();
    zqdoc::Location* at = nullptr;
    if (!hitTest(page, static_cast<float>(x), static_cast<float>(y), 6, &at) || !at) return;
    // The start takes over the reference from the hit test and the end gets a copy, since the two
    // are released separately. As they are equal, no range forms yet: addHighlight gives -1 and
    // selectionHighlight_ becomes null.
    selectionStart_ = at;
    selectionEnd_ = copyOf(document_, at);
    if (!keepHighlights) removeAllHighlights(1, false);
    const int index = addHighlight(1, selectionStart_, selectionEnd_, nullptr, nullptr);
    selectionHighlight_ = index >= 0 ? highlights1_[static_cast<size_t>(index)].range : nullptr;
    if (client_) client_->selectionChanged(1);
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::setSelection", kWarning, nullptr);
  }
}

void PDFRenderer::updateSelection(int page, double x, double y) {
  try {
    velloria::SharedApplicationContext();
    zqdoc::Location* at = nullptr;
    // A miss returns before anything is changed, so the selection stays as it was while the
    // pointer is over nothing.
    if (!hitTest(page, static_cast<float>(x), static_cast<float>(y), 6, &at) || !at) return;
    if (selectionEnd_) selectionEnd_->release();
    selectionEnd_ = at;
    if (!selectionStart_) selectionStart_ = copyOf(document_, at);
    // The selection's own highlight goes, wherever other highlights moved it in the list.
    const int32_t index = selectionHighlightIndex();
    if (index >= 0) removeHighlight(1, index, false);
    const int added = addHighlight(1, selectionStart_, selectionEnd_, nullptr, nullptr);
    selectionHighlight_ = added >= 0 ? highlights1_[static_cast<size_t>(added)].range : nullptr;
    if (client_) client_->selectionChanged(1);
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::updateSelection", kWarning, nullptr);
  }
}

// Builds candidate ends a and b first and touches the selection only once they are known to form a
// range. In mode 1 one end is dragged by its handle; otherwise first and second bound a word that
// the selection is to reach. -1 also means that nothing moved.
int PDFRenderer::updateTextSelection(zqdoc::Location* first, zqdoc::Location* second, int startHandle, int mode,
                                     HighlightBounds* bounds, HandlePoints* handles) {
  PDFLocation* a = nullptr;
  PDFLocation* b = nullptr;
  auto drop = [&] {
    if (a) a->release();
    if (b) b->release();
    a = b = nullptr;
  };
  try {
    velloria::SharedApplicationContext();
    if (!selectionStart_ || !selectionEnd_) return -1;
    auto replace = [&](PDFLocation*& slot, zqdoc::Location* with) {
      PDFLocation* copy = copyOf(document_, with);
      if (slot) slot->release();
      slot = copy;
    };
    if (mode == 1) {
      if (!second) return -1;
      // With startHandle 0 the start stays and second becomes the new end; with any other value
      // second becomes the new start and the end stays.
      if (startHandle == 0) {
        a = copyOf(document_, selectionStart_);
        b = copyOf(document_, second);
      } else {
        a = copyOf(document_, second);
        b = copyOf(document_, selectionEnd_);
      }
    } else {
      if (!first || !second) return -1;
      a = copyOf(document_, first);
      b = copyOf(document_, second);
      if (!formRange(a, b)) {
        drop();
        return -1;
      }
      zqdoc::Location* S = selectionStart_;
      zqdoc::Location* E = selectionEnd_;
      // Without a word anchor, the selection's own ends serve as the anchor.
      zqdoc::Location* WS = wordAnchorStart_ ? wordAnchorStart_ : S;
      zqdoc::Location* WE = wordAnchorEnd_ ? wordAnchorEnd_ : E;
      if (order(S, a) < 0 && order(E, b) > 0) {
        // The word lies inside the selection: the pointer came back towards the anchor word.
        if (order(WE, a) <= 0) replace(a, S);
        else if (order(WS, b) >= 0) replace(b, E);
      } else if (order(S, a) < 0) {
        // The word reaches or passes the selection's end, so the range runs from the anchor to it:
        // anchor 10 to 15 and word 60 to 65 give 10 to 65.
        replace(a, WS);
      } else if (order(E, b) >= 0) {
        // The word starts at or before the selection's start, so the range runs back from the
        // anchor's end: anchor 45 to 50 and word 5 to 9 give 5 to 50. A word that also ends past
        // the selection is taken as it is.
        replace(b, WE);
      }
    }
    // Mode 1 gets its only check here: a handle dragged onto or past the other end forms no range,
    // and the selection keeps its old ends.
    if (!formRange(a, b)) {
      drop();
      return -1;
    }
    // Nothing moved, so the highlight is not rebuilt and the client is not told. With list 1 empty
    // the method goes on, as the highlight has to be made again.
    if (!highlights1_.empty() && order(a, selectionStart_) == 0 && order(b, selectionEnd_) == 0) {
      drop();
      return -1;
    }
    // Each end that moved takes its candidate; an equal one stays.
    if (order(a, selectionStart_) != 0) {
      selectionStart_->release();
      // The exchange empties the candidate, so the drop() below releases only a copy that was not
      // taken over.
      selectionStart_ = std::exchange(a, nullptr);
    }
    if (order(b, selectionEnd_) != 0) {
      selectionEnd_->release();
      selectionEnd_ = std::exchange(b, nullptr);
    }
    drop();
    removeAllHighlights(1, false);
    const int index = addHighlight(1, selectionStart_, selectionEnd_, bounds, handles);
    selectionHighlight_ = index >= 0 && static_cast<size_t>(index) < highlights1_.size()
                              ? highlights1_[static_cast<size_t>(index)].range
                              : nullptr;
    if (client_) client_->selectionChanged(1);
    return index;
  } catch (...) {
    drop();
    document_->reportCurrentException(this, "PDFRenderer::updateTextSelection", kWarning, nullptr);
    return -1;
  }
}

}  // namespace vellodoc
