// Text search and text extraction of the PDF document: find-next and find-all over the engine's
// searchers, and the text between two positions or of a page through the engine's text copy.
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFContentIterator.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFTextSearch.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "velloria/objectstore/LinearizationRanges.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/AllOccurrenceSearcher.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/pdf/render/GStateConsumer.h"
#include "velloria/pdf/textextract/PageStructure.h"
#include "velloria/pdf/textextract/Searcher.h"
#include "velloria/pdf/textextract/TextCopy.h"
#include "velloria/pdf/textextract/TextDLConsumer.h"
#include "velloria/pdf/textextract/TextInfo.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/Utf8.h"

namespace vellodoc {

namespace content = velloria::pdf::content;
namespace textextract = velloria::pdf::textextract;

// Turns a UTF-8 pattern into UTF-16 code units, each held in a uint32_t, for the searchers.
// Malformed input never fails: each bad sequence becomes one 0xFFFD and decoding goes on after it.
// The two findText methods both pass a null pattern as an empty view, which gives no units.
std::vector<uint32_t> decodeSearchPattern(std::string_view s) {
  std::vector<uint32_t> units;
  // Enough for any input: no byte yields more than one unit, and a four-byte sequence yields two.
  units.reserve(s.size());
  // Smallest code point allowed for each sequence length, indexed by n. It rejects overlong forms:
  // C0 80 decodes to 0, below the 0x80 that two bytes must reach, so it becomes 0xFFFD.
  static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t cp = 0;
    if (b < 0x80) n = 1, cp = b;
    else if ((b & 0xE0) == 0xC0) n = 2, cp = b & 0x1Fu;
    else if ((b & 0xF0) == 0xE0) n = 3, cp = b & 0x0Fu;
    else if ((b & 0xF8) == 0xF0) n = 4, cp = b & 0x07u;
    if (n == 0) {  // a continuation byte or 0xF8..0xFF where a sequence should start
      units.push_back(0xFFFD);
      ++i;
      continue;
    }
    // Tested before any continuation byte is read, so s[i + k] stays inside the view. The units
    // decoded so far are returned, with no 0xFFFD for the cut sequence.
    if (n > s.size() - i) break;  // cut by the end of the pattern
    size_t k = 1;
    for (; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) break;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    // k < n means a continuation byte was missing; the other tests reject overlong forms, values
    // above Unicode's limit and encoded surrogates. In E2 41 42 the loop stops at k = 1, so only
    // E2 is replaced and 41 is then read as 'A'.
    if (k < n || cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      units.push_back(0xFFFD);
      i += k;  // a byte that broke the sequence starts the next one
      continue;
    }
    // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600 after the subtraction,
    // which gives 0xD83D and 0xDE00.
    if (cp > 0xFFFF) {
      units.push_back(0xD800 + ((cp - 0x10000) >> 10));
      units.push_back(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      units.push_back(cp);
    }
    i += n;
  }
  return units;
}

// The page's lower edge: every field but the page keeps its default. visitTextInfoInRange
// recognises an edge by comparing with this value, so edges should be built here and not by hand.
content::ContentPoint pageStartPoint(int32_t page) {
  content::ContentPoint p;
  p.page = page;
  return p;
}

// The page's upper edge, a marker and not the position of a real glyph: all indices are at their
// maximum and isAfter is set. It needs no knowledge of how much content the page has.
content::ContentPoint pageEndPoint(int32_t page) {
  content::ContentPoint p;
  p.page = page;
  p.entryIndex = p.stringIndex = p.glyphIndex = std::numeric_limits<uint32_t>::max();
  p.isAfter = 1;
  return p;
}

// Runs a consumer over a page's display list. A consumer that has seen enough ends the run by
// throwing the text stop signal, which counts as a normal return here; other errors go on to the
// caller.
void runTextConsumer(velloria::pdf::render::GStateConsumer& consumer,
                     velloria::pdf::document::PageDisplayList& list) {
  try {
    consumer.ConsumeContent(list);
  } catch (const velloria::error& e) {
    if (!textextract::IsTextStopSignal(e)) throw;
  }
}

// Walks one page's text within a range, in structure order if a structure is given, else in
// content order. Direction 1 is forwards, any other value backwards. A null range means the whole
// page, and a page outside the range returns true without calling the handler. False also comes
// back when a range end inside the page lies in no leaf.
bool visitTextInfoInRange(const textextract::TextInfoNode& info, textextract::TextInfoHandler& handler,
                          const content::ContentRange* range, const textextract::PageStructure* structure,
                          int direction) {
  const int32_t page = info.page();
  const bool forwards = direction == 1;
  if (range && (page < std::min(range->start.page, range->end.page) ||
                page > std::max(range->start.page, range->end.page)))
    return true;
  // The two ends may come in either order, so they are sorted before the edge tests below, which
  // rely on start not being after end.
  content::ContentRange r = range ? *range : content::ContentRange{pageStartPoint(page), pageEndPoint(page)};
  if (r.end < r.start) std::swap(r.start, r.end);
  if (!structure) return forwards ? info.VisitRange(handler, r) : info.VisitRangeReverse(handler, r);

  // An end on another page, or at the very start or end of this one, is the page's edge: the walk
  // takes the leaves up to it whole. An end inside the page must lie in a leaf.
  const bool fromEdge = r.start.page < page || r.start == pageStartPoint(page);
  // For a range from page 2 to page 5, page 3 has both ends at its edges and is walked whole,
  // while page 2 needs a leaf only for its start.
  const bool toEdge = r.end.page > page || r.end == pageEndPoint(page);
  const textextract::StructureElement* first = nullptr;
  if (fromEdge) {
    r.start = pageStartPoint(page);
  } else {
    first = structure->FindLeaf(r.start);
    if (!first) return false;
  }
  if (toEdge) {
    r.end = pageEndPoint(page);
  } else {
    const textextract::StructureElement* last = structure->FindLeaf(r.end);
    if (!last) return false;
    // Structure order can differ from content order. If the start lies in leaf 7 and the end in
    // leaf 4, the walk would meet the end first, so the ends are exchanged. With the start at an
    // edge, first is null and nothing is exchanged.
    if (first && last->ordinal() < first->ordinal()) std::swap(r.start, r.end);
  }
  // The walk opens at its first leaf when the end it meets first is an edge.
  bool started = forwards ? fromEdge : toEdge;
  bool finished = false;
  return forwards ? textextract::TextInfoTree::VisitRange(info, handler, &r, structure->activeRoot(), true, started,
                                                          finished)
                  : textextract::TextInfoTree::VisitRangeReverse(info, handler, &r, structure->activeRoot(), true,
                                                                 started, finished);
}

namespace {

// The engine's cancellation error: the host's continuation query said no.
bool isCancellation(const velloria::error& e) {
  // The null test must come first, since a string_view cannot be built from a null pointer. The
  // domain is compared by its text, not by its address.
  return e.code == 3 && e.domain && std::string_view(e.domain) == "VelloDoc";
}

// A location as a content point: its position for a content location, else the start of its page.
std::optional<content::ContentPoint> locationPoint(zqdoc::Location* location) {
  // The cast yields null both for a null location and for one that is not a PDFLocation, so
  // callers get nullopt in either case.
  auto* pdf = dynamic_cast<PDFLocation*>(location);
  if (!pdf) return std::nullopt;
  if (pdf->kind() == PDFLocation::kContent) return pdf->contentPoint();
  return pageStartPoint(pdf->page());
}

// UTF-16 units to UTF-8; a lone surrogate becomes '?'.
class Utf8CopyClient final : public textextract::TextCopyClient {
 public:
  // A high surrogate is held back until the next unit shows whether it has a partner. D83D then
  // DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. D83D then 0041 gives "?A": the held unit
  // becomes '?', and the new one is still handled in its own right.
  void AppendUnit(char16_t u) override {
    if (high_) {
      const uint32_t h = high_;
      high_ = 0;
      if (u >= 0xDC00 && u <= 0xDFFF) {
        append(0x10000 + ((h - 0xD800) << 10) + (u - 0xDC00u));
        return;
      }
      text += '?';
    }
    if (u >= 0xD800 && u <= 0xDBFF) high_ = u;
    else if (u >= 0xDC00 && u <= 0xDFFF) text += '?';
    else append(u);
  }
  // Call once, after the last unit: it writes '?' for a high surrogate still waiting and moves the
  // text out of the object.
  std::string finish() {
    if (high_) text += '?';
    high_ = 0;
    return std::move(text);
  }
  std::string text;

 private:
  void append(uint32_t c) { velloria::AppendUtf8(text, c); }
  // The high surrogate waiting for its partner; 0 means none, as 0 is not a surrogate.
  uint32_t high_ = 0;
};

}  // namespace

textextract::TextExtractionSettings PDFDocument::textSettings() {
  velloria::pdf::store::Store* s = store();
  // Page structures belong to one store. When the document has another store, the cache is
  // replaced, so structures built from the old one are not used with the new.
  if (!textStructures_ || textStructuresStore_ != s) {
    textStructures_ = std::make_shared<textextract::PageStructureCache>();
    textStructuresStore_ = s;
  }
  textextract::TextExtractionSettings settings;
  settings.caches = caches();
  // A plain pointer: the document keeps the cache alive, and a later call that finds another store
  // replaces it. Take fresh settings for each operation instead of keeping them.
  settings.structures = textStructures_.get();
  if (s) settings.requestPageData = [s](int32_t page) { requestPageData(*s, page); };
  if (client_) {
    // Asked from the searchers' threads while the document thread waits; one query at a time.
    auto lock = std::make_shared<std::mutex>();
    zqdoc::DocumentClient* host = client_;
    // The shared pointer lets every copy of this callback use the same mutex, which could not
    // itself be copied. Each call of textSettings makes its own mutex. Without a client the
    // callback stays empty, so test it before calling it.
    settings.shouldContinue = [host, lock](int32_t kind) {
      std::lock_guard<std::mutex> held(*lock);
      return host->shouldContinue(kind);
    };
  }
  return settings;
}

// Copies the text between two positions given in either order. It returns a default string when
// the document is not ready or when copying throws, and the latter is reported as a warning.
zq::String PDFDocument::getTextInternal(const content::ContentPoint& start, const content::ContentPoint& end) {
  if (!ready()) return {};
  try {
    velloria::SharedApplicationContext();
    content::ContentRange range{start, end};
    if (range.end < range.start) std::swap(range.start, range.end);
    Utf8CopyClient copy;
    textextract::CopyText(textSettings(), getIntPageCount(), range, copy);
    const std::string text = copy.finish();
    return zq::String(text.data(), text.size());
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getTextInternal", kWarning, nullptr);
    return {};
  }
}

// Returns one text per range, at the same index as the range. Ranges within one page are grouped
// so that each page needs a single CopyPageTextRanges call; a range over several pages goes
// through getTextInternal. With ranges on pages 3, 1 to 2, and 3, the second is copied at once and
// indices 0 and 2 are copied together for page 3.
std::vector<zq::String> PDFDocument::getTextsInternal(const std::vector<content::ContentRange>& ranges) {
  std::vector<zq::String> texts(ranges.size());
  if (!ready()) return texts;
  // The ranges of each page, in the order given.
  std::map<int32_t, std::vector<size_t>> onPage;
  for (size_t i = 0; i < ranges.size(); ++i) {
    content::ContentRange r = ranges[i];
    if (r.end < r.start) std::swap(r.start, r.end);
    if (r.start.page == r.end.page) onPage[r.start.page].push_back(i);
    else texts[i] = getTextInternal(r.start, r.end);
  }
  if (onPage.empty()) return texts;
  const int32_t pageCount = getIntPageCount();
  for (const auto& [page, indices] : onPage) {
    // One try for each page, so a page that fails does not cost the others their texts.
    try {
      velloria::SharedApplicationContext();
      std::vector<content::ContentRange> pageRanges;
      pageRanges.reserve(indices.size());
      for (size_t i : indices) {
        content::ContentRange r = ranges[i];
        if (r.end < r.start) std::swap(r.start, r.end);
        pageRanges.push_back(r);
      }
      const std::vector<std::u16string> copied =
          textextract::CopyPageTextRanges(textSettings(), pageCount, page, pageRanges);
      // copied[k] is the text of pageRanges[k], which was filled in the order of indices;
      // indices[k] leads back to the caller's position. Keep the three in step.
      for (size_t k = 0; k < indices.size(); ++k) {
        Utf8CopyClient utf8;
        for (char16_t u : copied[k]) utf8.AppendUnit(u);
        const std::string text = utf8.finish();
        texts[indices[k]] = zq::String(text.data(), text.size());
      }
    } catch (...) {
      // This page's ranges stay null, as a failed getTextInternal leaves each of them.
      reportCurrentException(nullptr, "PDFDocument::getTextsInternal", kWarning, nullptr);
    }
  }
  return texts;
}

// A location that is not a content location stands for the start of its page. From page 2 to page
// 4 therefore covers pages 2 and 3 but not the text of page 4.
zq::String PDFDocument::getText(zqdoc::Location* start, zqdoc::Location* end) {
  if (!ready()) return {};
  const std::optional<content::ContentPoint> a = locationPoint(start), b = locationPoint(end);
  if (!a || !b) {
    reportInternalError("PDFDocument::getText", kWarning);
    return {};
  }
  return getTextInternal(*a, *b);
}

void PDFDocument::releasePageCaches(int page) {
  velloria::pdf::render::DocumentCaches* c = caches();
  // An index outside the document is ignored without a report.
  if (!ready() || !c || page < 0 || page >= getIntPageCount()) return;
  try {
    velloria::SharedApplicationContext();
    c->ReleasePage(page);
  } catch (...) {
    // Only a saving: what cannot be found stays cached.
  }
}

zq::String PDFDocument::getPageText(int page) {
  if (!ready()) return {};
  if (page < 0) {
    reportInternalError("PDFDocument::getPageText", kWarning);
    return {};
  }
  return getTextInternal(pageStartPoint(page), pageEndPoint(page));
}

// Finds one match and waits for it while the searcher works on its own thread. On true the caller
// takes over both locations and must release them. False covers no match, cancellation and errors;
// only errors are reported.
bool PDFDocument::findText(zqdoc::Location* first, zqdoc::Location* second, uint32_t flags,
                           const zq::String& pattern, zqdoc::Location** foundStart, zqdoc::Location** foundEnd) {
  if (!ready()) return false;
  if (foundStart) *foundStart = nullptr;
  if (foundEnd) *foundEnd = nullptr;
  // Both locations are held here until the second exists, so the caller never gets a start without
  // an end and the handler below can release a lone one.
  PDFLocation* madeStart = nullptr;
  PDFLocation* madeEnd = nullptr;
  try {
    velloria::SharedApplicationContext();
    const std::optional<content::ContentPoint> f = locationPoint(first), s = locationPoint(second);
    if (!f || !s || !foundStart || !foundEnd) {
      reportInternalError("PDFDocument::findText", kWarning);
      return false;
    }
    const bool backward = (flags & kFindBackwards) != 0;
    const bool wrapFlag = (flags & kFindWrap) != 0;
    bool wrap = wrapFlag;
    if (*f != *s) {
      // Two positions: the first bounds the matches, the search starts at the second.
      const bool ordered = backward ? *s < *f : *f < *s;
      if (wrapFlag) {
        wrap = !ordered;
      } else if (!ordered) {
        reportInternalError("PDFDocument::findText", kWarning);
        return false;
      }
    } else if (!wrapFlag) {
      // Equal positions leave no stretch between them to search, so they are accepted only with
      // the wrap flag.
      reportInternalError("PDFDocument::findText", kWarning);
      return false;
    }
    const content::ContentRange bound = backward ? content::ContentRange{*f, *s} : content::ContentRange{*s, *f};
    auto* context = &velloria::SharedApplicationContext();
    // The searcher is given pointers to the client, and the client one to bound. Locals are
    // destroyed in reverse order, so client, bound, units and settings must all stay declared
    // before the searcher, whose destructor joins the thread that uses them.
    PDFSearchClient client(context);
    client.wrap = wrap;
    client.backward = backward;
    client.limit = &bound;
    const std::vector<uint32_t> units = decodeSearchPattern(pattern.isNull() ? std::string_view() : pattern.view());
    const textextract::TextExtractionSettings settings = textSettings();
    textextract::Searcher<PDFSearchClient> searcher(
        context, &client, settings, *s, units.data(), units.data() + units.size(), (flags & kFindMatchCase) != 0,
        (flags & kFindWholeWords) != 0, backward, 0, (flags & kFindFoldDiacritics) != 0);
    searcher.StartOrResume();
    // done is tested before the first wait, so a search that has already finished is not waited
    // for. After each wake-up the flag is read again and the host is asked again.
    while (!client.done.load()) {
      // Leaving destroys the searcher, which stops and joins its thread. The host is asked through
      // the settings, under the lock the searcher's own questions take.
      if (settings.shouldContinue && !settings.shouldContinue(textextract::kTextSearchOperation)) return false;
      client.event.Wait();
    }
    // An error on the search thread arrives as data in the client, not as an exception, so it is
    // reported here. A cancellation is the host's own choice and stays silent.
    if (client.failed) {
      const velloria::error e = client.error.AsError();
      if (isCancellation(e)) return false;
      reportEngineError(nullptr, "PDFDocument::findText", e, kWarning, nullptr);
      return false;
    }
    if (!client.result) return false;
    madeStart = PDFLocation::makeContent(this, client.result->start);
    madeEnd = PDFLocation::makeContent(this, client.result->end);
    *foundStart = std::exchange(madeStart, nullptr);
    *foundEnd = std::exchange(madeEnd, nullptr);
    return true;
  } catch (...) {
    // The exchanges above clear these pointers as they hand each location over, so nothing is
    // released twice.
    if (madeStart) madeStart->release();
    if (madeEnd) madeEnd->release();
    if (foundStart && *foundStart) (*foundStart)->release(), *foundStart = nullptr;
    if (foundEnd && *foundEnd) (*foundEnd)->release(), *foundEnd = nullptr;
    reportCurrentException(nullptr, "PDFDocument::findText", kWarning, nullptr);
    return false;
  }
}

// Finds all matches on a run of pages and appends them to results as pairs of start and end, which
// the caller then owns. After an error the list is as it was before the call.
void PDFDocument::findText(int firstPage, int pageCount, uint32_t flags, const zq::String& pattern,
                           zqdoc::LocationPairs* results) {
  if (!ready()) return;
  // Only the pairs this call appends are ever released: the caller's earlier entries stay.
  const size_t kept = results ? results->size() : 0;
  auto dropAppended = [&] {
    // The handler below can run before results has been checked, so a null list must be accepted
    // here.
    if (!results) return;
    for (size_t i = kept; i < results->size(); ++i) {
      // Either half can be null if making a location threw after its pair was appended.
      if ((*results)[i].first) (*results)[i].first->release();
      if ((*results)[i].second) (*results)[i].second->release();
    }
    results->resize(kept);
  };
  try {
    auto* context = &velloria::SharedApplicationContext();
    if (!results || firstPage < 0) {
      reportInternalError("PDFDocument::findText", kWarning);
      return;
    }
    // The sum is taken in 64 bits so that it cannot overflow: firstPage 3 with pageCount 2 ends at
    // page 4. A pageCount of -1 becomes 4294967295 as unsigned, and the end is then cut to the
    // largest int32_t, so the range has no practical upper limit.
    const int64_t lastPage = static_cast<int64_t>(firstPage) + static_cast<uint32_t>(pageCount) - 1;
    const content::ContentPoint rangeStart = pageStartPoint(firstPage);
    const content::ContentPoint rangeEnd =
        pageEndPoint(static_cast<int32_t>(std::min<int64_t>(lastPage, std::numeric_limits<int32_t>::max())));
    AllOccurrenceSearchClient client;
    const std::vector<uint32_t> units = decodeSearchPattern(pattern.isNull() ? std::string_view() : pattern.view());
    const textextract::TextExtractionSettings settings = textSettings();
    textextract::AllOccurrenceSearcher<AllOccurrenceSearchClient> searcher(
        context, &client, settings, rangeStart, rangeEnd, units.data(), units.data() + units.size(),
        (flags & kFindMatchCase) != 0, (flags & kFindWholeWords) != 0, 0, (flags & kFindFoldDiacritics) != 0);
    try {
      searcher.Run();
    } catch (const velloria::error& e) {
      // Nothing has been appended yet, so a cancelled search leaves the caller's list unchanged
      // and drops the matches found so far.
      if (isCancellation(e)) return;
      throw;
    }
    for (const auto& [page, list] : client.results) {
      for (const content::ContentRange& m : list) {
        // The empty pair goes in first, so each location has an owner as soon as it is made and
        // dropAppended can find it if the next call throws.
        results->emplace_back(nullptr, nullptr);
        results->back().first = PDFLocation::makeContent(this, m.start);
        results->back().second = PDFLocation::makeContent(this, m.end);
      }
    }
  } catch (...) {
    dropAppended();
    reportCurrentException(nullptr, "PDFDocument::findText", kWarning, nullptr);
  }
}

// Only variety 1 is served; any other value gives null without a report. The caller gets the new
// iterator as a plain pointer, and nothing here keeps hold of it.
zqdoc::ContentIterator* PDFDocument::getContentIterator(int variety, zqdoc::Location* start) {
  if (variety != 1 || !ready()) return nullptr;
  try {
    velloria::SharedApplicationContext();
    const std::optional<content::ContentPoint> from = locationPoint(start);
    if (!from) {
      reportInternalError("PDFDocument::getContentIterator", kWarning);
      return nullptr;
    }
    // Caught just below: a document without pages is reported as corrupt and gives null, so no
    // iterator is made for it.
    if (getIntPageCount() < 1) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
    return new PDFContentIterator(this, *from);
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getContentIterator", kWarning, nullptr);
    return nullptr;
  }
}

}  // namespace vellodoc
