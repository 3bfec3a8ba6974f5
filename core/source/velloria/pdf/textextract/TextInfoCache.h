// Building a page's text information and keeping it per document: `GetTextInfo` finds the page's
// node in the document's text-information cache or builds it (outside the cache's lock) and
// inserts it; when two threads build one page, the first insertion wins. A cache belongs to one
// document: its key is the page index alone.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/pdf/textextract/TextDLConsumer.h"
#include "velloria/pdf/textextract/TextInfo.h"

namespace velloria::pdf::textextract {

// The consumer that fills a TextInfoNode: one element per text-show entry with glyphs (its glyph
// points, characters, ascent and descent) and one per image XObject (image masks included; inline
// images are not recorded). Folding is off.
class TextInfoBuilder final : public TextDLConsumer {
 public:
  TextInfoBuilder(store::Store* store, const render::GStateConsumerContext& context, content::ContentRecord* record,
                  render::DocumentCaches* caches, int32_t pageIndex, TextInfoNode& target);

  bool BeginTextRun(int32_t kind, bool visible) override;
  void EndTextRun() override;
  bool BeginString(const uint8_t*, const uint8_t*, const render::GlyphGeometryInfo&, const text::CharCodeMap*, bool,
                   bool) override {
    return true;
  }
  void EndString(bool) override {}
  bool BeginGlyph(bool) override { return true; }
  void EndGlyph() override {}
  void AddChar(uint32_t cp, bool isLast) override;
  int32_t DoImageXObject(const char* name) override;

 private:
  struct CollectedChar {
    ContentPoint position;
    uint32_t codePoint;
  };
  TextInfoNode& target_;
  std::vector<CollectedChar> chars_;
  bool runVisible_ = false;
  int32_t runKind_ = 0;
};

// Builds the text information of page `pageIndex`. Content damaged past its last complete entry
// ends the walk quietly (the node holds what came before); a missing page and running out of memory
// or stack propagate.
std::unique_ptr<TextInfoNode> BuildTextInfo(const TextExtractionSettings& settings, int32_t pageIndex);

// The per-document cache of text information, keyed by page index.
class TextInfoCache {
 public:
  std::shared_ptr<const TextInfoNode> Find(int32_t pageIndex);
  // Inserts `built` unless another thread inserted the page first; returns the cached node.
  std::shared_ptr<const TextInfoNode> Insert(int32_t pageIndex, std::shared_ptr<const TextInfoNode> built,
                                             uint32_t costNanoseconds);
  void Purge();
  size_t size() const;
  // What the cache charges to the document's memory: 84 bytes per node held.
  size_t chargedBytes() const;

 private:
  struct Entry {
    std::shared_ptr<const TextInfoNode> node;
    uint32_t cost = 0;
    uint64_t lastUse = 0;
  };
  mutable std::mutex mutex_;
  std::map<int32_t, Entry> entries_;
};

// The page's text information from `cache`, built on a miss; errors while building propagate and
// leave the cache unchanged.
std::shared_ptr<const TextInfoNode> GetTextInfo(TextInfoCache& cache, const TextExtractionSettings& settings,
                                                int32_t pageIndex);

}  // namespace velloria::pdf::textextract
