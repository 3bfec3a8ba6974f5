// Text copy in reading order: the text of a range of pages as UTF-16 units, read leaf by leaf
// through each page's structure. Between pieces of text that the content does not separate a word
// space is inferred (at line starts and word starts), a hyphen that ends a text-show entry is dropped
// when the word continues at the start of the next line, and control characters are removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "velloria/content/ContentPoint.h"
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

// One character of a page as the walk finds it, in content order: a string start, a character or
// the end of a glyph. Only runs that lie on the page are recorded.
struct CopyEvent {
  enum Kind : uint8_t { kStringStart, kChar, kGlyphEnd };
  content::ContentPoint position;
  uint32_t codePoint = 0;
  Kind kind = kChar;
  bool lastInEntry = false;  // the last character of the text-show entry
};

// The copy rules. State carries from leaf to leaf and from page to page within one copy.
class TextCopyMarkHandler {
 public:
  explicit TextCopyMarkHandler(TextCopyClient& client) : client_(client) {}

  // Copies the events of `leaf`'s block that lie in `range` (reading order through `structure`).
  void CopyLeaf(const PageStructure& structure, const StructureElement& leaf, const std::vector<CopyEvent>& events,
                const content::ContentRange& range);
  // A hyphen still held at the end of the copy is emitted.
  void Finish();

  // The character rules, exposed for the leaf walk: a string start, a character, a glyph end.
  void BeginString(bool atLineStart, bool atWordStart);
  void AddChar(uint32_t c, bool lastInEntry);
  void EndGlyph() { atLineStart_ = atWordStart_ = false; }

 private:
  void Emit(uint32_t c);

  TextCopyClient& client_;
  uint32_t lastChar_ = 0;
  bool hyphenPending_ = false;
  bool atLineStart_ = false;
  bool atWordStart_ = false;
};

// The events of page `pageIndex` in content order, from the page's display list in the settings'
// caches. Errors of the page's content propagate.
std::vector<CopyEvent> CollectCopyEvents(const TextExtractionSettings& settings, int32_t pageIndex);

// The text-extraction entry: copies pages `firstPage` to `lastPage` (zero-based, inclusive) in reading
// order to `client`. The last page is clamped to the page count minus one; an empty range does
// nothing. `pageCount` is the document's page count.
void ExtractText(const TextExtractionSettings& settings, int32_t pageCount, int32_t firstPage, int32_t lastPage,
                 TextCopyClient& client);

// Copies `range` (positions in reading order; the end exclusive) to `client`.
void CopyText(const TextExtractionSettings& settings, int32_t pageCount, const content::ContentRange& range,
              TextCopyClient& client);

}  // namespace velloria::pdf::textextract
