/*
 * Page structures are built on demand and shared through a bounded cache that drops the least
 * recently used entry. GetPageStructure looks the page up, builds it on a miss without holding the
 * cache's lock, and hands the result to Insert, which decides which copy is kept.
 * BuildPageStructure runs two passes over the page's display list, the second using what the first
 * found, and falls back to a single-block structure when no display list can be had. The map and
 * the use list share one mutex and must hold the same keys.
 */
#include "velloria/pdf/textextract/PageStructureCache.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "velloria/content/PageDisplayList.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/GState.h"
#include "velloria/pdf/textextract/InferredStructureBuilder.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::textextract {

std::shared_ptr<const PageStructure> PageStructureCache::Find(const PageStructureKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  // Moves the key to the newest end. Splicing leaves list iterators valid, so the one stored in
  // the entry still points at its key.
  uses_.splice(uses_.end(), uses_, it->second.use);
  return it->second.structure;
}

// When another thread has stored the same key first, its structure is kept and returned, and
// `built` is dropped, so callers share one copy.
std::shared_ptr<const PageStructure> PageStructureCache::Insert(const PageStructureKey& key,
                                                                std::shared_ptr<const PageStructure> built,
                                                                uint32_t costNanoseconds) {
  std::shared_ptr<const PageStructure> evicted;  // destroyed after the lock is let go
  std::lock_guard<std::mutex> lock(mutex_);
  auto [it, inserted] = entries_.try_emplace(key);
  if (inserted) {
    try {
      it->second.use = uses_.insert(uses_.end(), key);
    } catch (...) {
      // Without this, a failed list insertion would leave a map entry that has no key in the use
      // list and could never be evicted.
      entries_.erase(it);
      throw;
    }
    it->second.structure = std::move(built);
    it->second.cost = costNanoseconds;
  } else {
    uses_.splice(uses_.end(), uses_, it->second.use);
  }
  // One eviction is enough, since a call adds at most one entry.
  if (inserted && entries_.size() > kMaxEntries) {
    // The entry used longest ago; the one just inserted is the newest.
    auto oldest = entries_.find(uses_.front());
    evicted = std::move(oldest->second.structure);
    uses_.pop_front();
    entries_.erase(oldest);
  }
  // Erasing another map entry does not invalidate `it`.
  return it->second.structure;
}

// The contents are swapped out under the lock and destroyed after it is released, so other threads
// do not wait for the trees to be freed. Readers that still hold a structure keep it alive.
void PageStructureCache::Purge() {
  std::map<PageStructureKey, Entry> gone;
  std::list<PageStructureKey> goneUses;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    gone.swap(entries_);
    goneUses.swap(uses_);
  }
}

size_t PageStructureCache::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

// A flat charge per entry, not the memory its tree takes up: three filled entries report 264.
size_t PageStructureCache::chargedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t bytes = 0;
  for (const auto& [index, entry] : entries_) bytes += entry.structure ? 88 : 4;
  return bytes;
}

std::unique_ptr<PageStructure> BuildPageStructure(const TextExtractionSettings& settings, int32_t pageIndex) {
  if (!settings.caches) ThrowRuntimeError(kVellorRuntimeOperationErr, "no document caches");
  if (settings.requestPageData) settings.requestPageData(pageIndex);
  render::DocumentCaches& caches = *settings.caches;
  store::Store& store = caches.store();
  const store::Dictionary page = document::GetPageDictionary(store, pageIndex);
  auto structure = std::make_unique<PageStructure>(pageIndex);
  float crop[4] = {0, 0, 612, 792};
  int32_t rotation = 0;
  // A page whose boxes cannot be read keeps the letter-size box: its text still gets a structure.
  try {
    const document::PageBoxes boxes = document::GetPageBoxes(page);
    // Brings negative and large angles into 0 to 359, so -90 becomes 270; an angle such as 45,
    // which is no quarter turn, counts as 0.
    rotation = ((boxes.rotation % 360) + 360) % 360;
    if (rotation % 90 != 0) rotation = 0;
    const store::Rect r = boxes.rect;
    crop[0] = std::min(r.x0, r.x1), crop[1] = std::min(r.y0, r.y1);
    crop[2] = std::max(r.x0, r.x1), crop[3] = std::max(r.y0, r.y1);
  } catch (const velloria::error& e) {
    if (e.code == kVellorRuntimeOutOfMemoryErr || e.code == kVellorRuntimeStackLimitErr) throw;
  }
  render::GStateConsumerContextImpl context;
  context.colorContext = &caches;
  std::copy(settings.settingValues, settings.settingValues + 3, context.settingValues);
  document::PageDisplayListRef list;
  try {
    list = caches.GetPageDisplayList(page);
  } catch (const velloria::error& e) {
    // These two errors say nothing about the page itself. Swallowing them would let
    // GetPageStructure cache a fallback for a page that might build properly later.
    if (e.code == kVellorRuntimeOutOfMemoryErr || e.code == kVellorRuntimeStackLimitErr) throw;
    // This also finishes the structure, so it can be returned as it is.
    BuildFallbackStructure(*structure, crop, 0);
    return structure;
  }
  // First pass: image boxes, regions, section breaks, link rectangles and repeated runs.
  // Both passes take the box read above rather than climbing the page's /Parent chain again.
  BBoxConsumer firstPass(&store, context, &list->record(), &caches, pageIndex, page, rotation, crop);
  try {
    firstPass.RunTextConsumer(*list);
  } catch (const velloria::error& e) {
    // Any other runtime error, the stack limit included, ends the pass but not the build.
    if (e.code == kVellorRuntimeOutOfMemoryErr) throw;
    // What the pass found before the damage stands; the second pass meets the same damage.
  }
  // Must come before the builder is constructed, which takes the first pass's results.
  firstPass.Finish();
  InferredStructureBuilder builder(&store, context, &list->record(), &caches, pageIndex, crop, *structure, firstPass);
  try {
    builder.RunTextConsumer(*list);
  } catch (const velloria::error& e) {
    if (e.code == kVellorRuntimeOutOfMemoryErr) throw;
    // Content damaged past its last complete entry: the page still gets a structure to walk.
    builder.MarkIncomplete();
  }
  // Runs after a broken-off pass too, so that partial content still ends in a completed structure.
  builder.Finish();
  return structure;
}

std::shared_ptr<const PageStructure> GetPageStructure(const TextExtractionSettings& settings, int32_t pageIndex) {
  // Without a cache each call builds a new structure, owned by the caller alone.
  if (!settings.structures) return BuildPageStructure(settings, pageIndex);
  if (!settings.caches) ThrowRuntimeError(kVellorRuntimeOperationErr, "no document caches");
  const store::Dictionary page = document::GetPageDictionary(settings.caches->store(), pageIndex);
  const store::Container& object = page.container();
  const PageStructureKey key{object.identity, object.sourceObjectStream, pageIndex};
  if (auto hit = settings.structures->Find(key)) return hit;
  const auto start = std::chrono::steady_clock::now();
  // Two threads that miss on the same page may both build it; Insert settles which result both
  // return. If the build throws, nothing is stored and the next call tries again.
  std::shared_ptr<const PageStructure> built = BuildPageStructure(settings, pageIndex);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  // The cost is held in 32 bits, so anything above about 4.29 seconds is capped: a 5-second build
  // is stored as 4294967295 instead of wrapping round.
  const uint32_t cost = static_cast<uint32_t>(std::clamp<int64_t>(ns, 0, std::numeric_limits<uint32_t>::max()));
  return settings.structures->Insert(key, std::move(built), cost);
}

}  // namespace velloria::pdf::textextract
