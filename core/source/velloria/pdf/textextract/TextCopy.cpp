#include "velloria/pdf/textextract/TextCopy.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

#include "velloria/pdf/textextract/CharacterClasses.h"
#include "velloria/pdf/textextract/RestartableTextDLConsumer.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/TransientHeap.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::textextract {
namespace {

bool IsControl(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool IsHyphen(uint32_t c) { return c == 0x2D || (c > 0x589 && IsHyphenCharacter(c)); }

bool ClosesGroup(const StructureElement& leaf) {
  const StructureElement* parent = leaf.parent();
  if (!parent || !parent->parent()) return true;  // a leaf of its own below the root
  return parent->children().empty() || parent->children().back() == &leaf;
}

// Which leaf blocks close their group.
class GroupEnds final : public StructureVisitor {
 public:
  explicit GroupEnds(std::unordered_map<const TextBlock*, bool>& out) : out_(out) {}
  void VisitLeaf(StructureElement& leaf) override {
    if (leaf.block()) out_[leaf.block()] = ClosesGroup(leaf);
  }

 private:
  std::unordered_map<const TextBlock*, bool>& out_;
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

// Reads character `c` (not a control character) of a range whose reading state is `flow`;
// `lineStart` and `wordStart` when it is the first character read of a string that starts a line or
// a word. A held hyphen is dropped when the word goes on at a line start and emitted otherwise, a
// word space is inferred at a line or word start, and a hyphen that ends its string is held.
template <class EmitCharFn, class EmitSpaceFn>
void ReadFlowChar(TextFlowState& flow, bool lineStart, bool wordStart, const ContentPoint& position, uint32_t c,
                  bool isLast, EmitCharFn&& emitChar, EmitSpaceFn&& emitSpace) {
  const bool wasPending = flow.hyphenPending;
  if (lineStart && flow.hyphenPending) {
    // The word goes on at the start of the next line: the held hyphen is dropped.
  } else {
    if (flow.hyphenPending) emitChar(flow.lastChar, flow.lastCharPosition);
    if ((lineStart || wordStart) && flow.lastChar > 0x20 && !IsControl(flow.lastChar) &&
        !IsSpaceCharacter(flow.lastChar) && !IsIdeographic(flow.lastChar) && !IsIdeographic(c))
      emitSpace(position);
  }
  flow.hyphenPending = false;
  flow.lastChar = c;
  flow.lastCharPosition = position;
  if (IsHyphen(c) && !wasPending && isLast) {
    flow.hyphenPending = true;  // held until the next character shows whether the word goes on
    return;
  }
  emitChar(c, position);
}

}  // namespace

void TextFlowMarkHandler::BeginPage(const PageStructure& structure, const content::ContentRange& range) {
  structure_ = &structure;
  range_ = range;
  startLeaf_ = structure.FindLeaf(range.start);
  endLeaf_ = structure.FindLeaf(range.end);
  closesGroup_.clear();
  GroupEnds ends(closesGroup_);
  VisitStructureLeaves(ends, structure.activeRoot());
  stop = false;
  firstString_ = true;
  atLineStart_ = atWordStart_ = false;
}

bool TextFlowMarkHandler::BeginTextRun(const ContentPoint&, const TextBlock*, const ElementAttributes*, int32_t,
                                       bool visibleAndFlagged) {
  return visibleAndFlagged;
}

bool TextFlowMarkHandler::BeginString(const ContentPoint& position, const TextBlock* block,
                                      const ElementAttributes*) {
  // A block starts on a line of its own, unless it goes on with a line of the block before it: its
  // first string is read as a line start whether or not the block records it.
  const auto& ls = block->lineStarts;
  const auto& ws = block->wordStarts;
  atLineStart_ = (firstString_ && !block->continuesLine) || std::binary_search(ls.begin(), ls.end(), position);
  atWordStart_ = !atLineStart_ && std::binary_search(ws.begin(), ws.end(), position);
  firstString_ = false;
  return true;
}

void TextFlowMarkHandler::AddChar(const ContentPoint& position, uint32_t c, bool isLast) {
  // The end is exclusive; the start must lie before the edge after the character.
  if (!structure_ || !Precedes(position, nullptr, range_.end, endLeaf_)) return;
  content::ContentPoint after = position;
  after.isAfter = 1;
  if (!Precedes(range_.start, startLeaf_, after, nullptr)) return;
  if (IsControl(c)) return;
  // Only the first character of a string that starts a line or a word decides on the space: the
  // further characters of a ligature glyph follow without one.
  const bool lineStart = atLineStart_, wordStart = atWordStart_;
  atLineStart_ = atWordStart_ = false;
  ReadFlowChar(
      flow_, lineStart, wordStart, position, c, isLast,
      [this](uint32_t ch, const ContentPoint& at) { EmitChar(ch, at); },
      [this](const ContentPoint& at) { EmitSpace(at); });
}

bool TextFlowMarkHandler::Precedes(const ContentPoint& a, const StructureElement* la, const ContentPoint& b,
                                   const StructureElement* lb) const {
  // PageStructure::Precedes, with one point's leaf known: the other's is looked up only when the
  // known one exists, since without it the points' own order decides.
  if (la) {
    lb = structure_->FindLeaf(b);
  } else if (lb) {
    la = structure_->FindLeaf(a);
  }
  if (la && lb && la != lb) return la->ordinal() < lb->ordinal();
  return a < b;
}

void TextFlowMarkHandler::EndOfElement(const TextBlock* block) {
  firstString_ = true;
  const auto it = closesGroup_.find(block);
  LeafEnded(it == closesGroup_.end() || it->second);
}

void TextFlowMarkHandler::Finish() {
  if (flow_.hyphenPending) EmitChar(flow_.lastChar, flow_.lastCharPosition);
  flow_.hyphenPending = false;
}

void TextCopyMarkHandler::EmitChar(uint32_t c, const ContentPoint&) {
  if (c > 0xFFFF) {
    const uint32_t v = c - 0x10000;
    client_.AppendUnit(static_cast<char16_t>(0xD800 + (v >> 10)));
    client_.AppendUnit(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
  } else {
    client_.AppendUnit(static_cast<char16_t>(c));
  }
}

namespace {

// Reads page `page` in reading order with the handler `makeHandler` gives for its structure.
template <class MakeHandlerFn>
void ReadPage(const TextExtractionSettings& settings, int32_t page, MakeHandlerFn&& makeHandler) {
  // One heap mark per page: what the page's walk leaves in this thread's heap goes with it.
  TransientHeapMark mark(CurrentTransientHeap());
  if (settings.requestPageData) settings.requestPageData(page);
  const std::shared_ptr<const PageStructure> structure = GetPageStructure(settings, page);
  MarkHandler& handler = makeHandler(*structure);
  const RestartableTextDLConsumer consumer(settings, page, {}, *structure);
  WalkStructureMarks(*structure, consumer, handler);
}

// Copy of several ranges of one page in one walk: each range keeps its own reading state, and reads
// exactly the characters, with exactly the line and word starts, a copy of it alone would.
class RangesCopyMarkHandler final : public MarkHandler {
 public:
  RangesCopyMarkHandler(const PageStructure& structure, const std::vector<content::ContentRange>& ranges,
                        std::vector<std::u16string>& out)
      : structure_(structure), out_(out) {
    slots_.reserve(ranges.size());
    for (const content::ContentRange& r : ranges)
      slots_.push_back({r, structure.FindLeaf(r.start), structure.FindLeaf(r.end), {}, 0});
  }

  bool BeginTextRun(const ContentPoint&, const TextBlock*, const ElementAttributes*, int32_t,
                    bool visibleAndFlagged) override {
    return visibleAndFlagged;
  }
  void EndTextRun(const TextBlock*) override {}
  bool BeginString(const ContentPoint& position, const TextBlock* block, const ElementAttributes*) override {
    const auto& ls = block->lineStarts;
    const auto& ws = block->wordStarts;
    atLineStart_ = (firstString_ && !block->continuesLine) || std::binary_search(ls.begin(), ls.end(), position);
    atWordStart_ = !atLineStart_ && std::binary_search(ws.begin(), ws.end(), position);
    firstString_ = false;
    ++string_;
    return true;
  }
  void EndString(const ContentPoint&, const TextBlock*) override {}
  bool BeginGlyph(const ContentPoint&, const TextBlock*, const ElementAttributes*, bool) override { return true; }
  void EndGlyph(const ContentPoint&, const TextBlock*) override { atLineStart_ = atWordStart_ = false; }
  void EndOfElement(const TextBlock*) override { firstString_ = true; }

  void AddChar(const ContentPoint& position, uint32_t c, bool isLast) override {
    if (IsControl(c)) return;
    content::ContentPoint after = position;
    after.isAfter = 1;
    const StructureElement* atLeaf = structure_.FindLeaf(position);
    const StructureElement* afterLeaf = structure_.FindLeaf(after);
    for (size_t i = 0; i < slots_.size(); ++i) {
      Slot& slot = slots_[i];
      if (!Precedes(position, atLeaf, slot.range.end, slot.endLeaf) ||
          !Precedes(slot.range.start, slot.startLeaf, after, afterLeaf))
        continue;
      // The line or word start of the current string goes to the range's first character of it.
      const bool fresh = slot.string != string_;
      slot.string = string_;
      std::u16string& text = out_[i];
      ReadFlowChar(
          slot.flow, fresh && atLineStart_, fresh && atWordStart_, position, c, isLast,
          [&text](uint32_t ch, const ContentPoint&) { AppendUnits(text, ch); },
          [&text](const ContentPoint&) { text.push_back(u' '); });
    }
  }

  // Hyphens still held at the ends of the ranges are emitted.
  void Finish() {
    for (size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].flow.hyphenPending) AppendUnits(out_[i], slots_[i].flow.lastChar);
  }

 private:
  struct Slot {
    content::ContentRange range;
    const StructureElement* startLeaf;
    const StructureElement* endLeaf;
    TextFlowState flow;
    uint64_t string;  // the last string whose line or word start the range has taken
  };

  // PageStructure::Precedes with the points' leaves already found.
  static bool Precedes(const ContentPoint& a, const StructureElement* la, const ContentPoint& b,
                       const StructureElement* lb) {
    if (la && lb && la != lb) return la->ordinal() < lb->ordinal();
    return a < b;
  }

  static void AppendUnits(std::u16string& text, uint32_t c) {
    if (c > 0xFFFF) {
      const uint32_t v = c - 0x10000;
      text.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      text.push_back(static_cast<char16_t>(c));
    }
  }

  const PageStructure& structure_;
  std::vector<std::u16string>& out_;
  std::vector<Slot> slots_;
  uint64_t string_ = 1;  // counts the strings read; a slot starts at 0, before the first
  bool atLineStart_ = false;
  bool atWordStart_ = false;
  bool firstString_ = true;
};

}  // namespace

void ReadTextRange(const TextExtractionSettings& settings, int32_t pageCount, const content::ContentRange& range,
                   TextFlowMarkHandler& handler, const std::function<void(int32_t)>& pageEnded) {
  if (pageCount <= 0) return;
  const int32_t first = std::max(0, range.start.page);
  const int32_t last = std::min(range.end.page, pageCount - 1);
  ThreadLocalStoreScope threadStore;
  for (int32_t page = first; page <= last; ++page) {
    ReadPage(settings, page, [&](const PageStructure& structure) -> MarkHandler& {
      handler.BeginPage(structure, {page == range.start.page ? range.start : PageStart(page),
                                    page == range.end.page ? range.end : PageEnd(page)});
      return handler;
    });
    // A hyphen held at a page end is decided by the next page's first line; at the end of the
    // range it is emitted.
    if (page == last) handler.Finish();
    if (pageEnded) pageEnded(page);
  }
}

std::vector<std::u16string> CopyPageTextRanges(const TextExtractionSettings& settings, int32_t pageCount,
                                               int32_t page, const std::vector<content::ContentRange>& ranges) {
  std::vector<std::u16string> out(ranges.size());
  if (ranges.empty() || page < 0 || page >= pageCount) return out;
  for (const content::ContentRange& r : ranges)
    if (r.start.page != page || r.end.page != page) ThrowRuntimeError(kVellorRuntimeOperationErr);
  ThreadLocalStoreScope threadStore;
  std::optional<RangesCopyMarkHandler> handler;
  ReadPage(settings, page, [&](const PageStructure& structure) -> MarkHandler& {
    return handler.emplace(structure, ranges, out);
  });
  handler->Finish();
  return out;
}

void CopyText(const TextExtractionSettings& settings, int32_t pageCount, const content::ContentRange& range,
              TextCopyClient& client) {
  TextCopyMarkHandler handler(client);
  ReadTextRange(settings, pageCount, range, handler, [&client](int32_t page) { client.PageEnded(page); });
}

void ExtractText(const TextExtractionSettings& settings, int32_t pageCount, int32_t firstPage, int32_t lastPage,
                 TextCopyClient& client) {
  if (pageCount <= 0) return;
  lastPage = std::min(lastPage, pageCount - 1);
  if (firstPage < 0 || firstPage > lastPage) return;
  CopyText(settings, pageCount, {PageStart(firstPage), PageEnd(lastPage)}, client);
}

}  // namespace velloria::pdf::textextract
