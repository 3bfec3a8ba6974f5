#include "velloria/pdf/textextract/TextCopy.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "velloria/pdf/textextract/CharacterClasses.h"
#include "velloria/pdf/textextract/RestartableTextDLConsumer.h"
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

}  // namespace

void TextFlowMarkHandler::BeginPage(const PageStructure& structure, const content::ContentRange& range) {
  structure_ = &structure;
  range_ = range;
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
  // A block starts on a line of its own: its first string is read as a line start whether or not
  // the block records it.
  const auto& ls = block->lineStarts;
  const auto& ws = block->wordStarts;
  atLineStart_ = firstString_ || std::binary_search(ls.begin(), ls.end(), position);
  atWordStart_ = !atLineStart_ && std::binary_search(ws.begin(), ws.end(), position);
  firstString_ = false;
  return true;
}

void TextFlowMarkHandler::AddChar(const ContentPoint& position, uint32_t c, bool isLast) {
  // The end is exclusive; the start must lie before the edge after the character.
  if (!structure_ || !structure_->Precedes(position, range_.end)) return;
  content::ContentPoint after = position;
  after.isAfter = 1;
  if (!structure_->Precedes(range_.start, after)) return;
  if (IsControl(c)) return;
  const bool wasPending = hyphenPending_;
  // Only the first character of a string that starts a line or a word decides on the space: the
  // further characters of a ligature glyph follow without one.
  const bool lineStart = atLineStart_, wordStart = atWordStart_;
  atLineStart_ = atWordStart_ = false;
  if (lineStart && hyphenPending_) {
    // The word goes on at the start of the next line: the held hyphen is dropped.
  } else {
    if (hyphenPending_) EmitChar(lastChar_, lastCharPosition_);
    if ((lineStart || wordStart) && lastChar_ > 0x20 && !IsControl(lastChar_) && !IsSpaceCharacter(lastChar_) &&
        !IsIdeographic(lastChar_) && !IsIdeographic(c))
      EmitSpace(position);
  }
  hyphenPending_ = false;
  lastChar_ = c;
  lastCharPosition_ = position;
  if (IsHyphen(c) && !wasPending && isLast) {
    hyphenPending_ = true;  // held until the next character shows whether the word goes on
    return;
  }
  EmitChar(c, position);
}

void TextFlowMarkHandler::EndOfElement(const TextBlock* block) {
  firstString_ = true;
  const auto it = closesGroup_.find(block);
  LeafEnded(it == closesGroup_.end() || it->second);
}

void TextFlowMarkHandler::Finish() {
  if (hyphenPending_) EmitChar(lastChar_, lastCharPosition_);
  hyphenPending_ = false;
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

void ReadTextRange(const TextExtractionSettings& settings, int32_t pageCount, const content::ContentRange& range,
                   TextFlowMarkHandler& handler, const std::function<void(int32_t)>& pageEnded) {
  if (pageCount <= 0) return;
  const int32_t first = std::max(0, range.start.page);
  const int32_t last = std::min(range.end.page, pageCount - 1);
  ThreadLocalStoreScope threadStore;
  for (int32_t page = first; page <= last; ++page) {
    // One heap mark per page: what the page's walk leaves in this thread's heap goes with it.
    TransientHeapMark mark(CurrentTransientHeap());
    if (settings.requestPageData) settings.requestPageData(page);
    const std::shared_ptr<const PageStructure> structure = GetPageStructure(settings, page);
    handler.BeginPage(*structure, {page == range.start.page ? range.start : PageStart(page),
                                   page == range.end.page ? range.end : PageEnd(page)});
    {
      const RestartableTextDLConsumer consumer(settings, page, {}, *structure);
      WalkStructureMarks(*structure, consumer, handler);
    }
    // A hyphen held at a page end is decided by the next page's first line; at the end of the
    // range it is emitted.
    if (page == last) handler.Finish();
    if (pageEnded) pageEnded(page);
  }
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
