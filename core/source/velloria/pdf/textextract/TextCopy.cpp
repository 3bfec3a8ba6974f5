#include "velloria/pdf/textextract/TextCopy.h"

#include <algorithm>
#include <limits>

#include "velloria/content/PageDisplayList.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/GState.h"
#include "velloria/pdf/textextract/CharacterClasses.h"
#include "velloria/pdf/textextract/PageTextWalk.h"
#include "velloria/pdf/textextract/TextDLConsumer.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::textextract {
namespace {

bool IsControl(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool IsHyphen(uint32_t c) { return c == 0x2D || (c > 0x589 && IsHyphenCharacter(c)); }

// Records the page's characters with their string starts and glyph ends.
class CopyEventCollector final : public TextDLConsumer {
 public:
  using TextDLConsumer::TextDLConsumer;
  std::vector<CopyEvent> events;

  bool BeginTextRun(int32_t, bool visible) override { return visible; }
  void EndTextRun() override {}
  bool BeginString(const uint8_t*, const uint8_t*, const render::GlyphGeometryInfo&, const text::CharCodeMap*, bool,
                   bool) override {
    Push(CopyEvent::kStringStart, 0, false);
    return true;
  }
  void EndString(bool) override {}
  bool BeginGlyph(bool) override { return true; }
  void EndGlyph() override { Push(CopyEvent::kGlyphEnd, 0, false); }
  // The last character of each entry is marked once the page is played (MarkEntryEnds).
  void AddChar(uint32_t cp, bool) override { Push(CopyEvent::kChar, cp, false); }

 private:
  void Push(CopyEvent::Kind kind, uint32_t cp, bool last) {
    CopyEvent e;
    e.position = position();
    e.codePoint = cp;
    e.kind = kind;
    e.lastInEntry = last;
    events.push_back(e);
  }
};

// Marks the last character of every text-show entry.
void MarkEntryEnds(std::vector<CopyEvent>& events) {
  CopyEvent* last = nullptr;
  for (CopyEvent& e : events) {
    if (e.kind != CopyEvent::kChar) continue;
    if (last && last->position.entryIndex != e.position.entryIndex) last->lastInEntry = true;
    last = &e;
  }
  if (last) last->lastInEntry = true;
}

bool ClosesGroup(const StructureElement& leaf) {
  const StructureElement* parent = leaf.parent();
  if (!parent || !parent->parent()) return true;  // a leaf of its own below the root
  return parent->children().empty() || parent->children().back() == &leaf;
}

class CopyVisitor final : public StructureVisitor {
 public:
  CopyVisitor(TextCopyMarkHandler& handler, TextCopyClient& client, const PageStructure& structure,
              const std::vector<CopyEvent>& events, const content::ContentRange& range)
      : handler_(handler), client_(client), structure_(structure), events_(events), range_(range) {}
  void VisitLeaf(StructureElement& leaf) override {
    handler_.CopyLeaf(structure_, leaf, events_, range_);
    client_.LeafEnded(ClosesGroup(leaf));
  }

 private:
  TextCopyMarkHandler& handler_;
  TextCopyClient& client_;
  const PageStructure& structure_;
  const std::vector<CopyEvent>& events_;
  const content::ContentRange& range_;
};

content::ContentPoint PageStart(int32_t page) {
  content::ContentPoint p;
  p.page = page;
  return p;
}

content::ContentPoint PageEnd(int32_t page) {
  content::ContentPoint p;
  p.page = page;
  p.entryIndex = p.stringIndex = p.glyphIndex = std::numeric_limits<uint32_t>::max();
  p.isAfter = 1;
  return p;
}

}  // namespace

void TextCopyMarkHandler::Emit(uint32_t c) {
  if (c > 0xFFFF) {
    const uint32_t v = c - 0x10000;
    client_.AppendUnit(static_cast<char16_t>(0xD800 + (v >> 10)));
    client_.AppendUnit(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
  } else {
    client_.AppendUnit(static_cast<char16_t>(c));
  }
}

void TextCopyMarkHandler::BeginString(bool atLineStart, bool atWordStart) {
  atLineStart_ = atLineStart;
  atWordStart_ = atWordStart && !atLineStart;
}

void TextCopyMarkHandler::AddChar(uint32_t c, bool lastInEntry) {
  if (IsControl(c)) return;
  const bool wasPending = hyphenPending_;
  // Only the first character of a string that starts a line or a word decides on the space: the
  // further characters of a ligature glyph follow without one.
  const bool lineStart = atLineStart_, wordStart = atWordStart_;
  atLineStart_ = atWordStart_ = false;
  if (lineStart && hyphenPending_) {
    // The word goes on at the start of the next line: the held hyphen is dropped.
  } else {
    if (hyphenPending_) Emit(lastChar_);
    if ((lineStart || wordStart) && lastChar_ > 0x20 && !IsControl(lastChar_) && !IsSpaceCharacter(lastChar_) &&
        !IsIdeographic(lastChar_) && !IsIdeographic(c))
      Emit(0x20);
  }
  hyphenPending_ = false;
  lastChar_ = c;
  if (IsHyphen(c) && !wasPending && lastInEntry) {
    hyphenPending_ = true;  // held until the next character shows whether the word goes on
    return;
  }
  Emit(c);
}

void TextCopyMarkHandler::Finish() {
  if (hyphenPending_) Emit(lastChar_);
  hyphenPending_ = false;
}

void TextCopyMarkHandler::CopyLeaf(const PageStructure& structure, const StructureElement& leaf,
                                   const std::vector<CopyEvent>& events, const content::ContentRange& range) {
  const TextBlock* block = leaf.block();
  if (!block) return;
  const content::ContentRange& b = block->range;
  auto it = std::lower_bound(events.begin(), events.end(), b.start,
                             [](const CopyEvent& e, const content::ContentPoint& p) { return e.position < p; });
  // A block starts on a line of its own: its first string is read as a line start whether or not
  // the block records it.
  bool first = true;
  for (; it != events.end() && !(b.end < it->position); ++it) {
    const CopyEvent& e = *it;
    switch (e.kind) {
      case CopyEvent::kStringStart: {
        const auto& ls = block->lineStarts;
        const auto& ws = block->wordStarts;
        BeginString(first || std::binary_search(ls.begin(), ls.end(), e.position),
                    std::binary_search(ws.begin(), ws.end(), e.position));
        first = false;
        break;
      }
      case CopyEvent::kGlyphEnd:
        EndGlyph();
        break;
      case CopyEvent::kChar: {
        // The end is exclusive; the start must lie before the edge after the character.
        if (!structure.Precedes(e.position, range.end)) break;
        content::ContentPoint after = e.position;
        after.isAfter = 1;
        if (!structure.Precedes(range.start, after)) break;
        AddChar(e.codePoint, e.lastInEntry);
        break;
      }
    }
  }
}

std::vector<CopyEvent> CollectCopyEvents(const TextExtractionSettings& settings, int32_t pageIndex) {
  return WalkPageText<CopyEventCollector>(settings, pageIndex, {}, [](CopyEventCollector& collector) {
    MarkEntryEnds(collector.events);
    return std::move(collector.events);
  });
}

void CopyText(const TextExtractionSettings& settings, int32_t pageCount, const content::ContentRange& range,
              TextCopyClient& client) {
  if (pageCount <= 0) return;
  const int32_t first = std::max(0, range.start.page);
  const int32_t last = std::min(range.end.page, pageCount - 1);
  TextCopyMarkHandler handler(client);
  for (int32_t page = first; page <= last; ++page) {
    if (settings.requestPageData) settings.requestPageData(page);
    const std::shared_ptr<const PageStructure> structure = GetPageStructure(settings, page);
    const std::vector<CopyEvent> events = CollectCopyEvents(settings, page);
    const content::ContentRange pageRange{page == range.start.page ? range.start : PageStart(page),
                                          page == range.end.page ? range.end : PageEnd(page)};
    CopyVisitor visitor(handler, client, *structure, events, pageRange);
    VisitStructureLeaves(visitor, structure->activeRoot());
    // A hyphen held at a page end is decided by the next page's first line; at the end of the
    // range it is emitted.
    if (page == last) handler.Finish();
    client.PageEnded(page);
  }
}

void ExtractText(const TextExtractionSettings& settings, int32_t pageCount, int32_t firstPage, int32_t lastPage,
                 TextCopyClient& client) {
  if (pageCount <= 0) return;
  lastPage = std::min(lastPage, pageCount - 1);
  if (firstPage < 0 || firstPage > lastPage) return;
  CopyText(settings, pageCount, {PageStart(firstPage), PageEnd(lastPage)}, client);
}

}  // namespace velloria::pdf::textextract
