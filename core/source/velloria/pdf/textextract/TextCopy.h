// Text copy in reading order: the text of a range of pages as UTF-16 units, read leaf by leaf
// through each page's structure by the restartable consumer. Between pieces of text that the
// content does not separate a word space is inferred (at line starts and word starts), a hyphen that
// ends a text-show entry is dropped when the word continues at the start of the next line, and
// control characters are removed. Iteration (TextIterate.h) reads the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "velloria/content/ContentPoint.h"
#include "velloria/pdf/textextract/MarkHandler.h"
#include "velloria/pdf/textextract/PageStructure.h"
#include "velloria/pdf/textextract/PageStructureCache.h"

namespace velloria::pdf::textextract {

// Receives the copied text.
class TextCopyClient {
 public:
  virtual ~TextCopyClient() = default;
  virtual void AppendUnit(char16_t unit) = 0;
  // A leaf of the page structure has been copied; `closesGroup` when it is the last of its paragraph
  // group (or a leaf of its own below the root).
  virtual void LeafEnded(bool /*closesGroup*/) {}
  // Every leaf of page `pageIndex` has been copied.
  virtual void PageEnded(int32_t /*pageIndex*/) {}
};

// Collects the units in one string.
class StringCopyClient : public TextCopyClient {
 public:
  void AppendUnit(char16_t unit) override { units.push_back(unit); }
  std::u16string units;
};

// What the reading rules carry from one character of a range to the next: the last character read
// and a hyphen held until the next character shows whether the word goes on.
struct TextFlowState {
  uint32_t lastChar = 0;
  ContentPoint lastCharPosition;
  bool hyphenPending = false;
};

// The reading rules that copy and iteration share, as a mark handler over one page at a time. The
// state (the last character, a held hyphen) carries from leaf to leaf and from page to page within
// one range. Only visible runs are read; a run repeated at the same place is read once.
class TextFlowMarkHandler : public MarkHandler {
 public:
  // Reads page `structure` next, the characters inside `range` (reading order, the end exclusive).
  void BeginPage(const PageStructure& structure, const content::ContentRange& range);
  // A hyphen still held at the end of the range is emitted.
  void Finish();

  bool BeginTextRun(const ContentPoint& position, const TextBlock* block, const ElementAttributes* attributes,
                    int32_t kind, bool visibleAndFlagged) override;
  void EndTextRun(const TextBlock*) override {}
  bool BeginString(const ContentPoint& position, const TextBlock* block, const ElementAttributes* attributes) override;
  void EndString(const ContentPoint&, const TextBlock*) override {}
  bool BeginGlyph(const ContentPoint&, const TextBlock*, const ElementAttributes*, bool) override { return true; }
  void EndGlyph(const ContentPoint&, const TextBlock*) override { atLineStart_ = atWordStart_ = false; }
  void AddChar(const ContentPoint& position, uint32_t codePoint, bool isLast) override;
  void EndOfElement(const TextBlock* block) override;

 protected:
  virtual void EmitChar(uint32_t c, const ContentPoint& position) = 0;
  virtual void EmitSpace(const ContentPoint& position) = 0;
  // A leaf has been read; `closesGroup` as TextCopyClient::LeafEnded says.
  virtual void LeafEnded(bool /*closesGroup*/) {}

 private:
  // Whether `a` comes before `b` in the page's reading order; `la` or `lb` is that point's leaf
  // as found already (the other given as null).
  bool Precedes(const ContentPoint& a, const StructureElement* la, const ContentPoint& b,
                const StructureElement* lb) const;

  const PageStructure* structure_ = nullptr;
  content::ContentRange range_;
  // The leaves holding the range's ends (null for none), found once a page rather than for each
  // character.
  const StructureElement* startLeaf_ = nullptr;
  const StructureElement* endLeaf_ = nullptr;
  std::unordered_map<const TextBlock*, bool> closesGroup_;
  TextFlowState flow_;
  bool atLineStart_ = false;
  bool atWordStart_ = false;
  bool firstString_ = true;  // no string of the current leaf read yet
};

// Copy: appends UTF-16 units (a surrogate pair above U+FFFF) to the client.
class TextCopyMarkHandler final : public TextFlowMarkHandler {
 public:
  explicit TextCopyMarkHandler(TextCopyClient& client) : client_(client) {}

 private:
  void EmitChar(uint32_t c, const ContentPoint&) override;
  void EmitSpace(const ContentPoint&) override { client_.AppendUnit(u' '); }
  void LeafEnded(bool closesGroup) override { client_.LeafEnded(closesGroup); }

  TextCopyClient& client_;
};

// The page loop of copy and iteration: reads the pages of `range` (positions; the end exclusive) in
// order with `handler`, each page's leaves in reading order, and emits a hyphen still held at the
// end. The last page is clamped to the page count minus one; a range whose start lies after its end
// reads nothing. `pageEnded` (when set) is told after each page.
void ReadTextRange(const TextExtractionSettings& settings, int32_t pageCount, const content::ContentRange& range,
                   TextFlowMarkHandler& handler, const std::function<void(int32_t)>& pageEnded = {});

// Copies each of `ranges` (each starting and ending on page `page`; positions in reading order, the
// end exclusive) to a string of its own, reading the page once. Each string holds the UTF-16 units
// CopyText gives for that range alone; a page past the page count gives empty strings.
std::vector<std::u16string> CopyPageTextRanges(const TextExtractionSettings& settings, int32_t pageCount,
                                               int32_t page, const std::vector<content::ContentRange>& ranges);

// The text-extraction entry: copies pages `firstPage` to `lastPage` (zero-based, inclusive) in reading
// order to `client`. The last page is clamped to the page count minus one; an empty range does
// nothing. `pageCount` is the document's page count.
void ExtractText(const TextExtractionSettings& settings, int32_t pageCount, int32_t firstPage, int32_t lastPage,
                 TextCopyClient& client);

// Copies `range` (positions in reading order; the end exclusive) to `client`.
void CopyText(const TextExtractionSettings& settings, int32_t pageCount, const content::ContentRange& range,
              TextCopyClient& client);

}  // namespace velloria::pdf::textextract
