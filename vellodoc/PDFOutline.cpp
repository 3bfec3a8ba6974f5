/*
 * Reads a PDF's bookmark tree and destinations from the object store, and adds up page sizes for
 * the scrolling layout. getTOCRoot wraps the catalog's outline dictionary in a root item, and
 * getChild follows the First and Next links, handing out a new item that lives until its release.
 * Counting and child access share one cursor and one set of visited objects, so a count restarts
 * the walk. Destinations pass through resolveDestination, which turns a name, string or array into
 * a PDFDest. It throws on corrupt data; the items' public getters turn that into a warning and an
 * empty result.
 */
#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFOutline.h"

#include "vellodoc/ErrorMessage.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFRenderer.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/NameTree.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/TextString.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <new>

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;
using velloria::pdf::store::Optional;

namespace {

// Being noreturn, it can end a function that returns a value, as in getDestinationPageIndex.
[[noreturn]] void corrupt() { velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr); }

// The object number of a dictionary that is an object of its own; 0 for a direct one (direct
// dictionaries nest as a tree and cannot form a loop by themselves).
int32_t objectNumberOf(const Dictionary& d) {
  return d.indirectObject() && d.IsIndirect() ? d.indirectObject()->number : 0;
}

// Element `i` of a destination array; error 2 beyond its end.
Object element(const Array& a, size_t i) {
  if (i >= a.Count()) corrupt();
  return a.Get(i);
}

}  // namespace

// --- Destination records ---

int32_t PDFDest::givenFor(bool l, bool t, bool z) {
  // The fullest combination is tested first, since a record with all three members would also
  // match each shorter test.
  if (l && t && z) return kLeftTopZoom;
  if (l && t) return kLeftTop;
  if (l && z) return kLeftZoom;
  if (t && z) return kTopZoom;
  if (l) return kLeft;
  if (t) return kTop;
  if (z) return kZoom;
  return kNone;
}

bool PDFDest::operator==(const PDFDest& o) const {
  // A type outside the known range equals nothing, not even itself.
  if (type != o.type || type < kInvalid || type > kURI) return false;
  switch (type) {
    case kXYZ:
      // Only members marked as given are compared, so two records without a zoom are equal
      // whatever their zoom fields hold.
      if (given != o.given || given < kLeftTopZoom || given > kNone) return false;
      if (givesLeft(given) && !(left == o.left)) return false;
      if (givesTop(given) && !(top == o.top)) return false;
      if (givesZoom(given) && !(zoom == o.zoom)) return false;
      return true;
    case kFitV:
    case kFitBV: return left == o.left;
    case kFitR: return left == o.left && bottom == o.bottom && right == o.right && top == o.top;
    case kFitH:
    case kFitBH: return top == o.top;
    case kURI: return text == o.text;
    default: return true;
  }
}

// An integer is passed on without a range check: resolveDestination marks a negative one invalid,
// and the renderer clamps one that is too large.
int32_t PDFDocument::getDestinationPageIndex(const Object& page) {
  if (page.IsInteger()) return page.IntegerValue();
  if (page.IsDictionary()) return velloria::pdf::document::GetPageIndex(*store(), page);
  corrupt();
}

// There are three outcomes: a record, an empty pointer for something that is no destination array
// or has an unknown type, and an exception for corrupt data. Callers must test for the pointer and
// for kInvalid.
std::shared_ptr<PDFDest> PDFDocument::resolveDestination(const Object& given) {
  velloria::pdf::store::Store* s = store();
  if (!s) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  Object value = given.Resolved();
  // Set when the value came from a lookup by name. Only then may a dictionary stand for the array;
  // a dictionary passed in directly gives an empty pointer.
  bool looked = false;
  // Names are looked up in the catalog's Dests dictionary, strings in the name tree under Names.
  if (value.IsName()) {
    const Dictionary dests = velloria::pdf::document::GetCatalog(*s).GetRequiredDictionary("Dests");
    value = dests.Get(value.NameValue());
    looked = true;
  } else if (value.IsString()) {
    const Dictionary tree =
        velloria::pdf::document::GetCatalog(*s).GetRequiredDictionary("Names").GetRequiredDictionary("Dests");
    value = velloria::pdf::store::NameTree::Lookup(tree, value.AsString().bytes());
    looked = true;
  }
  // A named destination may be stored as a dictionary holding the array under /D.
  if (looked && value.IsDictionary()) {
    value = value.AsDictionary().Get("D");
    if (value.IsNull()) corrupt();
  }
  if (!value.IsArray()) return {};
  const Array a = value.AsArray();
  auto dest = std::make_shared<PDFDest>();
  dest->page = getDestinationPageIndex(element(a, 0));
  const Object kind = element(a, 1);
  if (!kind.IsName()) corrupt();
  const std::string_view name = kind.NameValue();
  if (name == "XYZ") {
    float v[3] = {0, 0, 0};
    bool present[3] = {false, false, false};
    // All three places must exist in the array, but one that is not a number, such as null, counts
    // as not given. For null, 700, 0 only the top is given, so the result is kTop.
    for (size_t i = 0; i < 3; ++i) {
      const Object e = element(a, 2 + i);
      if (e.IsInteger() || e.IsReal()) {
        present[i] = true;
        v[i] = e.NumberValue();
      }
    }
    // A zoom of 0 means the same as none in PDF: the present zoom is kept.
    if (present[2] && v[2] == 0) present[2] = false;
    dest->type = PDFDest::kXYZ;
    dest->left = v[0];
    dest->top = v[1];
    dest->zoom = v[2];
    dest->given = PDFDest::givenFor(present[0], present[1], present[2]);
  } else if (name == "Fit") {
    dest->type = PDFDest::kFit;
  } else if (name == "FitB") {
    dest->type = PDFDest::kFitB;
  } else if (name == "FitR") {
    float v[4];
    // The array order is left, bottom, right, top, and unlike XYZ each one must be a number.
    for (size_t i = 0; i < 4; ++i) {
      const Object e = element(a, 2 + i);
      if (!e.IsNumber()) corrupt();
      v[i] = e.NumberValue();
    }
    dest->type = PDFDest::kFitR;
    dest->left = v[0];
    dest->bottom = v[1];
    dest->right = v[2];
    dest->top = v[3];
  } else {
    // The remaining types take one number. A null there turns into a plain Fit before the name is
    // even looked at, and an array without a third element is corrupt.
    const Object e = element(a, 2);
    if (e.IsNull()) {
      dest->type = PDFDest::kFit;
    } else {
      if (!e.IsNumber()) corrupt();
      const float x = e.NumberValue();
      if (name == "FitH") {
        dest->type = PDFDest::kFitH;
        dest->top = x;
      } else if (name == "FitV") {
        dest->type = PDFDest::kFitV;
        dest->left = x;
      } else if (name == "FitBH") {
        dest->type = PDFDest::kFitBH;
        dest->top = x;
      } else if (name == "FitBV") {
        dest->type = PDFDest::kFitBV;
        dest->left = x;
      } else {
        return {};
      }
    }
  }
  // The record is still returned, so that callers can tell a bad page from no destination.
  if (dest->page < 0) dest->type = PDFDest::kInvalid;
  return dest;
}

// --- Outline items ---

PDFTOCItem::PDFTOCItem(PDFDocument* document, const Dictionary& dictionary, bool root)
    : document_(document), dictionary_(dictionary), root_(root) {}

PDFTOCItem* PDFTOCItem::makeRoot(PDFDocument* document, const Dictionary& outlines) {
  PDFTOCItem* made = new (std::nothrow) PDFTOCItem(document, outlines, true);
  if (!made) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOutOfMemoryErr);
  return made;
}

// Deletes the item, so the pointer must not be used afterwards.
void PDFTOCItem::release() {
  try {
    EngineEntry entry;
    delete this;
  } catch (...) {
    document_->reportCurrentException(nullptr, "PDFTOCItem::release", kWarning, nullptr);
  }
}

// 0 stands both for a dictionary without an object number and for one that could not be read.
int32_t PDFTOCItem::objectNumber() const {
  try {
    return objectNumberOf(dictionary_);
  } catch (const velloria::error&) {
    return 0;
  }
}

zq::String PDFTOCItem::getTitle() {
  if (root_) return {};
  return zq::String(title_.data(), title_.size());
}

// Begins a new walk: forgets the visited objects and records the first child, so that a link back
// to it is noticed.
Optional<Dictionary> PDFTOCItem::firstInChain() {
  chainSeen_.clear();
  Optional<Dictionary> first = dictionary_.GetOptionalDictionary("First");
  if (first) {
    if (const int32_t n = objectNumberOf(*first)) chainSeen_.insert(n);
  }
  return first;
}

Optional<Dictionary> PDFTOCItem::nextInChain(const Dictionary& current) {
  Optional<Dictionary> next = current.GetOptionalDictionary("Next");
  if (next) {
    const int32_t n = objectNumberOf(*next);
    // Ends the chain at an object already visited, since a damaged file may link its items in a
    // loop. If 5 leads to 7 and 7 back to 5, the second insert of 5 fails and the chain has two
    // items. Direct dictionaries have number 0 and are not recorded.
    if (n && !chainSeen_.insert(n).second) return {};
  }
  return next;
}

bool PDFTOCItem::hasChildren() {
  try {
    // Uses the count if there is one; otherwise looking for First is enough and spares walking the
    // chain.
    if (childCount_ >= 0) return childCount_ > 0;
    EngineEntry entry;
    return static_cast<bool>(dictionary_.GetOptionalDictionary("First"));
  } catch (...) {
    document_->reportCurrentException(nullptr, "PDFTOCItem::hasChildren", kWarning, nullptr);
    return false;
  }
}

// Walks the whole chain the first time and keeps the result, as childCount_ is negative only until
// then.
int32_t PDFTOCItem::getChildCount() {
  if (childCount_ >= 0) return childCount_;
  try {
    EngineEntry entry;
    childCount_ = 0;
    // Counting restarts the chain; the cursor starts again at /First on the next getChild.
    cursor_.reset();
    cursorIndex_ = 0;
    for (Optional<Dictionary> child = firstInChain(); child; child = nextInChain(*child)) {
      // Stops short of overflowing the count.
      if (childCount_ == INT32_MAX) break;
      ++childCount_;
    }
    // The set can be emptied because the cursor was reset above: the next getChild begins with
    // firstInChain, which fills it anew.
    chainSeen_.clear();
    return childCount_;
  } catch (...) {
    chainSeen_.clear();
    document_->reportCurrentException(nullptr, "PDFTOCItem::getChildCount", kWarning, nullptr);
    return 0;
  }
}

zqdoc::TOCItem* PDFTOCItem::getChild(int32_t index) {
  try {
    EngineEntry entry;
    // Goes on from the cursor when the index is at or after it, so reading children 0, 1, 2 in
    // order takes one step each. Asking for 1 after 2 starts again at the first child.
    if (!(index >= cursorIndex_ && cursor_)) {
      cursor_ = firstInChain();
      cursorIndex_ = 0;
    }
    // A negative index walks to the chain's end, as no child has it.
    while (cursor_ && cursorIndex_ != index) {
      cursor_ = nextInChain(*cursor_);
      ++cursorIndex_;
    }
    if (!cursor_) {
      cursorIndex_ = 0;
      return nullptr;
    }
    // The title is read before the item is allocated, so a child without one gives null and leaves
    // nothing to free.
    std::string title = velloria::pdf::store::TextStringToUTF8(cursor_->GetRequiredString("Title"));
    PDFTOCItem* child = new (std::nothrow) PDFTOCItem(document_, *cursor_, false);
    if (!child) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOutOfMemoryErr);
    child->title_ = std::move(title);
    return child;
  } catch (...) {
    document_->reportCurrentException(nullptr, "PDFTOCItem::getChild", kWarning, nullptr);
    return nullptr;
  }
}

// A direct Dest takes precedence over the action in A, and actions other than GoTo have no
// destination. Errors are thrown on; getDestination is the form that reports them.
std::shared_ptr<PDFDest> PDFTOCItem::destination() {
  if (root_) return {};
  const Object dest = dictionary_.Get("Dest");
  if (!dest.IsNull()) return document_->resolveDestination(dest);
  Optional<Dictionary> action = dictionary_.GetOptionalDictionary("A");
  if (!action) return {};
  const Object kind = action->Get("S");
  if (!kind.IsName()) corrupt();
  if (kind.NameValue() != "GoTo") return {};
  const Object d = action->Get("D");
  if (d.IsNull()) corrupt();
  return document_->resolveDestination(d);
}

std::shared_ptr<PDFDest> PDFTOCItem::getDestination() {
  try {
    EngineEntry entry;
    return destination();
  } catch (...) {
    document_->reportCurrentException(nullptr, "PDFTOCItem::getDestination", kWarning, nullptr);
    return {};
  }
}

// On false, out is left unchanged.
bool PDFTOCItem::copyDestination(PDFDest& out) {
  std::shared_ptr<PDFDest> dest = getDestination();
  if (!dest || dest->type == PDFDest::kInvalid) return false;
  out = *dest;
  return true;
}

zqdoc::Location* PDFTOCItem::getLocation() {
  try {
    std::shared_ptr<PDFDest> dest = getDestination();
    if (!dest || dest->type == PDFDest::kInvalid) return nullptr;
    return PDFLocation::makeDestination(document_, std::move(dest));
  } catch (...) {
    document_->reportCurrentException(nullptr, "PDFTOCItem::getLocation", kWarning, nullptr);
    return nullptr;
  }
}

// --- The document's outline operations ---

zqdoc::TOCItem* PDFDocument::getTOCRoot() {
  // Null covers a document that is not ready, one without an outline and one whose outline cannot
  // be read.
  if (!ready()) return nullptr;
  try {
    EngineEntry entry;
    Optional<Dictionary> outlines = velloria::pdf::document::GetCatalog(*store()).GetOptionalDictionary("Outlines");
    if (!outlines) return nullptr;
    return PDFTOCItem::makeRoot(this, *outlines);
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getTOCRoot", kWarning, nullptr);
    return nullptr;
  }
}

void PDFDocument::calculateScrollablePageModeInfo() {
  if (scrollableInfoReady_ || !ready() || !store()) return;
  const int32_t pages = std::max<int32_t>(getIntPageCount(), 0);
  try {
    pageHeightSums_.assign(static_cast<size_t>(pages), 0.0);
    pageWidths_.assign(static_cast<size_t>(pages), 0.0);
  } catch (const std::bad_alloc&) {
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeOutOfMemoryErr);
  }
  // Set before the pages are read, so a failure is not retried and the fallback values below
  // remain.
  scrollableInfoReady_ = true;
  widestPageWidth_ = 0;
  std::vector<double> widths(static_cast<size_t>(pages)), heights(static_cast<size_t>(pages));
  try {
    EngineEntry entry;
    velloria::pdf::document::ForEachPage(*store(), pages, [&](int32_t index, const Dictionary& page) {
      if (index < 0 || index >= pages) return;
      // A page whose boxes cannot be read takes a letter page's place, as in the renderer's page
      // sizes; the pages after it keep their own.
      PageGeometry g;
      try {
        g = pageGeometryOf(page);
      } catch (const velloria::error& e) {
        // Only corrupt data is tolerated for a single page; another error leaves the loop and
        // replaces the whole column with letter pages.
        if (e.code != velloria::kVellorRuntimeCorruptDataErr) throw;
        reportCurrentException(nullptr, "PDFDocument::calculateScrollablePageModeInfo", kWarning, nullptr);
      }
      widths[static_cast<size_t>(index)] = g.width;
      heights[static_cast<size_t>(index)] = g.height;
    });
    double sum = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
      widestPageWidth_ = std::max(widestPageWidth_, widths[i]);
      pageWidths_[i] = widths[i];
      // Each entry is the height down to the bottom of its page: pages 792 and 612 high give 792
      // and 1404, so the second one begins at 792.
      sum += heights[i];
      pageHeightSums_[i] = sum;
    }
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::calculateScrollablePageModeInfo", kWarning, nullptr);
    // Overwrites sums that may be partly filled: 792, 1584, 2376 and so on.
    for (size_t i = 0; i < pageHeightSums_.size(); ++i) pageHeightSums_[i] = 792.0 * static_cast<double>(i + 1);
    widestPageWidth_ = std::max(widestPageWidth_, 612.0);
    // Letter pages in the column, each as wide as the widest.
    for (double& w : pageWidths_) w = widestPageWidth_;
  }
}

}  // namespace vellodoc
