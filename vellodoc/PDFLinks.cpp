/*
 * Turns the annotations of a page into link destinations and serves them to the renderer as a
 * count, as locations and as ranges. The iterator reads one annotation at a time and steps over
 * those that lead nowhere, so that between calls it stands on a usable link or at the end with an
 * empty destination. The renderer walks it once for the current page and keeps the results in
 * linkCache_, with linkCount_ negative until that has happened. The cache holds URI links while
 * the count leaves them out, so a link index and a cache position are different numbers.
 */
#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFLinks.h"

#include "vellodoc/PDFDest.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFRangeInfo.h"
#include "vellodoc/PDFRenderer.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/TextString.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"
#include "zq/URL.h"

#include <new>
#include <string>
#include <string_view>

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;
using velloria::pdf::store::Optional;

namespace {

// Inside iterate this costs a single annotation, because the handler there reports it and the walk
// goes on; thrown from readAnnots it reaches whoever set the page.
[[noreturn]] void corrupt() { velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr); }

// Whether `text` begins with a URI scheme: a letter, then letters, digits, '+', '-' or '.', then ':'.
bool hasScheme(std::string_view text) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !letter(text[0])) return false;
  // The scheme must end in ':' before any other character turns up: "mailto:x" has one, "a/b:c"
  // has none because '/' comes first.
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return true;
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// The URI of an action resolved against the catalog's /URI /Base, else the document's URL.
std::string resolveURI(PDFDocument& document, const Dictionary& action) {
  // The document's URL is the fallback; a /Base string in the catalog replaces it, and a /Base of
  // another type is ignored.
  std::string base = document.urlText();
  const Dictionary catalog = velloria::pdf::document::GetCatalog(*document.store());
  if (Optional<Dictionary> uri = catalog.GetOptionalDictionary("URI")) {
    const Object b = uri->Get("Base").Resolved();
    if (b.IsString()) base = velloria::pdf::store::TextStringToUTF8(b.AsString());
  }
  const Object reference = action.Get("URI").Resolved();
  if (!reference.IsString()) corrupt();
  const std::string text = velloria::pdf::store::TextStringToUTF8(reference.AsString());
  // An absolute URI needs no base: it is kept as written, since taking it apart and putting it
  // together again decodes escapes ("%2C", "%2F", "+") that are part of what it names.
  if (hasScheme(text)) return text;
  const vqt::URL resolved = resolveLinkURL(vqt::URL(vqt::String::fromView(base)), vqt::String::fromView(text));
  std::string out(resolved.text().view());
  // The fragment is added back behind the resolved text, and an empty one leaves no bare '#' at
  // the end.
  const vqt::String fragment = resolved.fragment();
  if (!fragment.isNull() && fragment.length() > 0) {
    out.push_back('#');
    out.append(fragment.view());
  }
  return out;
}

}  // namespace

// Keeps a plain pointer to the renderer, which must therefore outlive the iterator. A page whose
// /Annots is neither null nor an array makes the constructor throw.
PDFPageLinkIterator::PDFPageLinkIterator(PDFRenderer* renderer, const Dictionary& page) : renderer_(renderer) {
  readAnnots(page);
  skipNonLinks();
}

void PDFPageLinkIterator::readAnnots(const Dictionary& page) {
  page_.Assign(page);
  // Emptied before the new entry is checked: a page without /Annots, or one that throws below,
  // leaves the iterator at its end and not on the previous page's array.
  annots_.reset();
  cursor_ = 0;
  const Object annots = page.Get("Annots").Resolved();
  if (annots.IsNull()) return;
  if (!annots.IsArray()) corrupt();
  annots_.Assign(annots.AsArray());
}

bool PDFPageLinkIterator::atEnd() const { return !annots_ || cursor_ >= annots_->Count(); }

// iterate returns false on a link and at the end alike, so this loop stops at either.
void PDFPageLinkIterator::skipNonLinks() {
  while (iterate()) ++cursor_;
}

// Does nothing at the end, so the cursor does not run past the element count.
void PDFPageLinkIterator::next() {
  if (atEnd()) return;
  ++cursor_;
  skipNonLinks();
}

void PDFPageLinkIterator::rewind() {
  destination_.reset();
  annotation_.reset();
  cursor_ = 0;
  skipNonLinks();
}

// The old link is cleared before the page is read, so none of it remains current if readAnnots
// throws.
void PDFPageLinkIterator::setPage(const Dictionary& page) {
  destination_.reset();
  annotation_.reset();
  readAnnots(page);
  skipNonLinks();
}

// A /Dest takes precedence over an /A action. Any failure is reported as a warning and the
// annotation then counts as no link, so one broken entry does not hide the links after it.
bool PDFPageLinkIterator::iterate() {
  // Clearing first makes the final test work for every way out: an action of another kind, or an
  // exception, leaves this empty and the annotation is passed over.
  destination_.reset();
  if (atEnd()) return false;
  PDFDocument& document = *renderer_->document();
  try {
    const Object element = annots_->Get(cursor_).Resolved();
    if (!element.IsDictionary()) corrupt();
    const Dictionary annotation = element.AsDictionary();
    annotation_.Assign(annotation);
    // The resolved form is used for the null test alone; the entry itself is passed to
    // resolveDestination as it stands.
    const Object dest = annotation.Get("Dest");
    if (!dest.Resolved().IsNull()) {
      destination_ = document.resolveDestination(dest);
    } else if (Optional<Dictionary> action = annotation.GetOptionalDictionary("A")) {
      const Object kind = action->Get("S").Resolved();
      if (!kind.IsName()) corrupt();
      if (kind.NameValue() == "GoTo") {
        const Object d = action->Get("D");
        if (d.Resolved().IsNull()) corrupt();
        destination_ = document.resolveDestination(d);
      } else if (kind.NameValue() == "URI") {
        auto made = std::make_shared<PDFDest>();
        made->type = PDFDest::kURI;
        made->page = 0;
        made->text = resolveURI(document, *action);
        destination_ = std::move(made);
      }
    }
  } catch (...) {
    document.reportCurrentException(renderer_, "PDFPageLinkIterator::iterate", kWarning, nullptr);
  }
  return !destination_ || destination_->type == PDFDest::kInvalid;
}

// --- The link cache of the renderer ---

int PDFRenderer::getLinkCount() {
  // Zero or more means the page has been read. A failure is also stored as 0, so it is not tried
  // again while that value stands.
  if (linkCount_ >= 0) return linkCount_;
  try {
    velloria::pdf::store::Store* store = document_->store();
    if (!store || !document_->ready()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
    EngineEntry entry;
    linkCount_ = 0;
    linkCache_.clear();
    PDFPageLinkIterator links(this, velloria::pdf::document::GetPageDictionary(*store, currentPage_));
    for (; links.destination(); links.next()) {
      // With links GoTo, URI, GoTo the count becomes 2 while the cache gets 3 entries.
      if (links.destination()->type != PDFDest::kURI) ++linkCount_;
      linkCache_.push_back(links.destination());
    }
    return linkCount_;
  } catch (...) {
    document_->reportCurrentException(this, "PDFRenderer::getLinkCount", kWarning, nullptr);
    linkCount_ = 0;
    return 0;
  }
}

// `index` counts the links that are not URIs. For GoTo, URI, GoTo, index 1 maps to cache position
// 2, and that position is what the link locations carry. The caller owns each location it asked
// for.
bool PDFRenderer::getLinkInfo(int index, zqdoc::Location** start, zqdoc::Location** end, zqdoc::Location** target) {
  if (start) *start = nullptr;
  if (end) *end = nullptr;
  const int n = getLinkCount();
  if (index < 0 || index >= n) return false;
  PDFLocation* made[3] = {nullptr, nullptr, nullptr};
  try {
    velloria::SharedApplicationContext();
    size_t j = 0;
    for (int seen = -1; j < linkCache_.size(); ++j) {
      if (linkCache_[j]->type == PDFDest::kURI) continue;
      if (++seen == index) break;
    }
    if (j >= linkCache_.size()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
    const std::shared_ptr<PDFDest>& dest = linkCache_[j];
    // All three are made before any is handed out. If one fails, the handler can release those
    // already made without taking back something the caller holds.
    made[0] = PDFLocation::makeLink(document_, currentPage_, static_cast<int32_t>(j), false);
    made[1] = PDFLocation::makeLink(document_, currentPage_, static_cast<int32_t>(j), true);
    made[2] = PDFLocation::makeDestination(document_, dest);
    if (start) *start = made[0]; else made[0]->release();
    if (end) *end = made[1]; else made[1]->release();
    if (target) *target = made[2]; else made[2]->release();
    return true;
  } catch (...) {
    for (PDFLocation* l : made)
      if (l) l->release();
    document_->reportCurrentException(this, "PDFRenderer::getLinkInfo", kWarning, nullptr);
    return false;
  }
}

// The cached destinations of the current page, URI links included, in /Annots order.
const std::vector<std::shared_ptr<PDFDest>>& PDFRenderer::linkCache() {
  // Called for its effect of filling the cache; the count itself is not needed.
  getLinkCount();
  return linkCache_;
}

// --- Link ranges ---

PDFRangeInfo* PDFPageLinkIterator::makeRangeInfo() {
  if (!annotation_ || !page_) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  const velloria::pdf::store::Rect r = velloria::pdf::store::GetRectangle(annotation_->GetRequiredArray("Rect"));
  // Reflow moves text away from its place on the page, so the link is expressed there as a range
  // of text and not as a rectangle.
  if (renderer_->getPagingMode() == zqdoc::kReflowMode && !renderer_->fitContent())
    return renderer_->makeReflowLinkRange(r.x0, r.y0, r.x1, r.y1);
  velloria::pdf::store::Store* store = renderer_->document()->store();
  if (!store) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  const int32_t page = velloria::pdf::document::GetPageIndex(*store, *page_);
  try {
    return new PDFLinkRangeInfo(renderer_, page, r.x0, r.y0, r.x1, r.y1);
  } catch (const std::bad_alloc&) {
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeOutOfMemoryErr);
  }
}

// When the box holds no content, the range is built from zeroed points on page 0 instead of
// returning null, so the caller gets an object in both cases.
PDFTextRangeInfo* PDFRenderer::makeReflowLinkRange(float x0, float y0, float x1, float y1) {
  EngineEntry entry;
  velloria::pdf::content::ContentPoint first{}, last{};
  const bool found = document_->findContentRangeInBox(currentPage_, x0, y0, x1, y1, first, last);
  PDFTextRangeInfo* range = nullptr;
  try {
    range = found ? new PDFTextRangeInfo(this, first, last, currentPage_, currentPage_)
                  : new PDFTextRangeInfo(this, first, last, 0, 0);
  } catch (const std::bad_alloc&) {
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeOutOfMemoryErr);
  }
  try {
    // The new range belongs to this function until it is returned, so it is released if the update
    // throws.
    range->syncWithRenderer();
  } catch (...) {
    range->release();
    throw;
  }
  return range;
}

}  // namespace vellodoc
