// The page structures of a document, built on demand and kept per page: `GetPageStructure` finds
// the page's structure in the document's structure cache or builds it (without holding the cache's
// lock while building) and inserts it; the first insertion wins when two threads build one page.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "velloria/pdf/textextract/PageStructure.h"

namespace velloria::pdf::render {
class DocumentCaches;
}

namespace velloria::pdf::textextract {

// A page as the structure cache knows it: the page object's identity in the store, and the index
// the structure's positions carry (a page object that the page tree lists twice gives two
// structures, each with its own page index).
struct PageStructureKey {
  int64_t identity = 0;
  int32_t sourceObjectStream = 0;
  int32_t pageIndex = 0;
  auto operator<=>(const PageStructureKey&) const = default;
};

// The per-document cache of page structures, keyed by the page object. It holds the structures of
// the kMaxEntries pages used last: a reading of every page of a long document keeps its memory
// flat, and a structure still held by a caller lives on until that caller lets it go.
class PageStructureCache {
 public:
  static constexpr size_t kMaxEntries = 128;

  std::shared_ptr<const PageStructure> Find(const PageStructureKey& key);
  // Inserts `built` unless another thread inserted the page first; returns the cached structure.
  std::shared_ptr<const PageStructure> Insert(const PageStructureKey& key, std::shared_ptr<const PageStructure> built,
                                              uint32_t costNanoseconds);
  void Purge();
  size_t size() const;
  // What the cache charges to the document's memory: 88 bytes per structure held.
  size_t chargedBytes() const;

 private:
  struct Entry {
    std::shared_ptr<const PageStructure> structure;
    uint32_t cost = 0;
    std::list<PageStructureKey>::iterator use;  // the entry's place in `uses_`
  };
  mutable std::mutex mutex_;
  std::map<PageStructureKey, Entry> entries_;
  // The keys from the one used longest ago to the one used last, so that an insertion into a full
  // cache finds the entry to let go without looking at every entry.
  std::list<PageStructureKey> uses_;
};

// The document's text-extraction record: the three settings values handed to the consumer
// contexts, the document's caches (display lists) and its structure cache, and the hook through
// which the document layer makes a page's data available before text work on it.
struct TextExtractionSettings {
  int32_t settingValues[3] = {0, 0, 0};
  render::DocumentCaches* caches = nullptr;
  PageStructureCache* structures = nullptr;
  std::function<void(int32_t pageIndex)> requestPageData;
  // The host's continuation query, asked before text work on each page with the operation's kind
  // (2: text search); false ends the work with the "VelloDoc" error of code 3. Empty: always go on.
  std::function<bool(int32_t kind)> shouldContinue;
};

// Builds the structure of page `pageIndex`: the inferring pass over the page's display list, then
// reading order or the fallback. Damage in the page's content gives the fallback; errors reading
// the page itself (no page dictionary, out of memory) propagate.
std::unique_ptr<PageStructure> BuildPageStructure(const TextExtractionSettings& settings, int32_t pageIndex);

// The page's structure from the cache, built on a miss.
std::shared_ptr<const PageStructure> GetPageStructure(const TextExtractionSettings& settings, int32_t pageIndex);

}  // namespace velloria::pdf::textextract
