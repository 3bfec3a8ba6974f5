/*
 * Turns a page's display list into a text information node and keeps finished nodes in a map under
 * a mutex. A lookup that misses builds the node without the lock, times the build and inserts the
 * result. During the build, the consumer collects a run's characters one by one and writes the
 * whole run element when the run ends. Nodes are handed out as shared pointers to const, so a
 * reader's node outlives a purge.
 */
#include "velloria/pdf/textextract/TextInfoCache.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>

#include "velloria/pdf/render/GState.h"
#include "velloria/pdf/textextract/PageTextWalk.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::textextract {

namespace {

// Shared by all caches, each of which has its own mutex, so the counter itself has to be atomic.
std::atomic<uint64_t> gTextInfoUseCounter{0};

void StoreMatrix(const render::Matrix& m, float (&out)[6]) {
  out[0] = m.a, out[1] = m.b, out[2] = m.c, out[3] = m.d, out[4] = m.e, out[5] = m.f;
}

void MapThrough(const render::Matrix& m, float x, float y, float (&out)[2]) { render::MapPoint(m, x, y, out[0], out[1]); }

}  // namespace

TextInfoBuilder::TextInfoBuilder(store::Store* store, const render::GStateConsumerContext& context,
                                 content::ContentRecord* record, render::DocumentCaches* caches, int32_t pageIndex,
                                 TextInfoNode& target)
    : TextDLConsumer(store, context, record, caches, pageIndex, FoldSwitches{}), target_(target) {}

// Kind and visibility are held until EndTextRun, since the element is only created there.
bool TextInfoBuilder::BeginTextRun(int32_t kind, bool visible) {
  runKind_ = kind;
  runVisible_ = visible;
  chars_.clear();
  return true;
}

void TextInfoBuilder::AddChar(uint32_t cp, bool) { chars_.push_back({position(), cp}); }

void TextInfoBuilder::EndTextRun() {
  const render::GlyphGeometryInfo* run = currentRun();
  // The consumer announces runs with glyphs only.
  if (!run || run->glyphs().empty()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "text run without glyphs");
  const render::Matrix& m = run->runMatrix();
  const auto& glyphs = run->glyphs();
  TextRunElement& e = target_.AddRun();
  StoreMatrix(m, e.ctm);
  e.position = position();
  e.visible = runVisible_;
  e.runKind = runKind_;
  MapThrough(m, glyphs.front().penX, glyphs.front().penY, e.startPoint);
  MapThrough(m, glyphs.back().afterX, glyphs.back().afterY, e.endPoint);
  const float* d = run->mappedBottomOffset();
  const float* a = run->mappedTopOffset();
  e.descent[0] = d[0], e.descent[1] = d[1];
  e.ascent[0] = a[0], e.ascent[1] = a[1];
  e.glyphPoints.resize(glyphs.size());
  for (size_t i = 0; i < glyphs.size(); ++i) {
    MapThrough(m, glyphs[i].penX, glyphs[i].penY, e.glyphPoints[i].start);
    MapThrough(m, glyphs[i].afterX, glyphs[i].afterY, e.glyphPoints[i].end);
  }
  const std::vector<int32_t>& starts = run->stringStarts();
  e.stringFirstGlyph.reserve(starts.size());
  // A negative start counts as 0; cast directly, -1 would become a huge index.
  for (int32_t s : starts) e.stringFirstGlyph.push_back(static_cast<uint32_t>(std::max(s, 0)));
  // Characters take the glyph that produced them: the first glyph not before their (string, glyph).
  e.charCodes.reserve(chars_.size());
  e.charGlyph.reserve(chars_.size());
  // One cursor moves through the characters across all strings, which relies on their having been
  // collected in ascending position order.
  size_t next = 0;
  for (size_t j = 0; j < starts.size(); ++j) {
    const size_t first = e.stringFirstGlyph[j];
    const size_t end = j + 1 < starts.size() ? e.stringFirstGlyph[j + 1] : glyphs.size();
    for (size_t g = first; g < end && g < glyphs.size(); ++g) {
      const uint32_t l = static_cast<uint32_t>(g - first);
      // With string starts {0, 3}, a character at string 1 glyph 1 goes to run glyph 4. One at
      // string 0 glyph 5, past that string's three glyphs, is picked up by glyph 3, the first of
      // string 1.
      while (next < chars_.size() &&
             (chars_[next].position.stringIndex < j ||
              (chars_[next].position.stringIndex == j && chars_[next].position.glyphIndex <= l))) {
        e.charCodes.push_back(chars_[next].codePoint);
        e.charGlyph.push_back(static_cast<int32_t>(g));
        ++next;
      }
    }
  }
  // Characters behind the last glyph still get an entry, which keeps charCodes and charGlyph the
  // same length.
  for (; next < chars_.size(); ++next) {
    e.charCodes.push_back(chars_[next].codePoint);
    e.charGlyph.push_back(-1);
  }
  chars_.clear();
}

int32_t TextInfoBuilder::DoImageXObject(const char* name) {
  // The image is recorded before the base class handles it, so it stays in the node even if that
  // handling throws.
  ImageElement& e = target_.AddImage();
  StoreMatrix(state().deviceMatrix, e.ctm);
  e.position = position();
  e.visible = true;
  return TextDLConsumer::DoImageXObject(name);
}

std::unique_ptr<TextInfoNode> BuildTextInfo(const TextExtractionSettings& settings, int32_t pageIndex) {
  if (!settings.caches) ThrowRuntimeError(kVellorRuntimeOperationErr, "no document caches");
  if (settings.requestPageData) settings.requestPageData(pageIndex);
  auto node = std::make_unique<TextInfoNode>(pageIndex);
  render::DocumentCaches& caches = *settings.caches;
  store::Store& store = caches.store();
  const store::Dictionary page = document::GetPageDictionary(store, pageIndex);
  // The reference is held in a local for the whole walk, because the builder works on a pointer to
  // the list's record.
  document::PageDisplayListRef list = caches.GetPageDisplayList(page);
  render::GStateConsumerContextImpl context;
  context.colorContext = &caches;
  std::copy(settings.settingValues, settings.settingValues + 3, context.settingValues);
  TextInfoBuilder builder(&store, context, &list->record(), &caches, pageIndex, *node);
  try {
    builder.RunTextConsumer(*list);
  } catch (const velloria::error& e) {
    // Only errors from the walk itself are caught here; those from finding the page or its display
    // list have already propagated. A node cut short this way is returned, and then cached, like a
    // complete one.
    if (e.code == kVellorRuntimeOutOfMemoryErr || e.code == kVellorRuntimeStackLimitErr) throw;
  }
  return node;
}

std::shared_ptr<const TextInfoNode> TextInfoCache::Find(int32_t pageIndex) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(pageIndex);
  if (it == entries_.end()) return nullptr;
  it->second.lastUse = ++gTextInfoUseCounter;
  return it->second.node;
}

std::shared_ptr<const TextInfoNode> TextInfoCache::Insert(int32_t pageIndex, std::shared_ptr<const TextInfoNode> built,
                                                          uint32_t costNanoseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto [it, inserted] = entries_.try_emplace(pageIndex);
  // When the page is already present, its node and cost stay and only the use stamp is renewed;
  // the caller must go on with the returned node, not the one it built.
  if (inserted) {
    it->second.node = std::move(built);
    it->second.cost = costNanoseconds;
  }
  it->second.lastUse = ++gTextInfoUseCounter;
  return it->second.node;
}

void TextInfoCache::Purge() {
  // Swapping the map out lets the nodes be destroyed after the lock is released, so other threads
  // do not wait for that.
  std::map<int32_t, Entry> gone;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    gone.swap(entries_);
  }
}

size_t TextInfoCache::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

size_t TextInfoCache::chargedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t bytes = 0;
  // The charge is flat, whatever the page holds: three nodes count 252 bytes.
  for (const auto& [index, entry] : entries_) bytes += entry.node ? 84 : 4;
  return bytes;
}

std::shared_ptr<const TextInfoNode> GetTextInfo(TextInfoCache& cache, const TextExtractionSettings& settings,
                                                int32_t pageIndex) {
  if (auto hit = cache.Find(pageIndex)) return hit;
  const auto start = std::chrono::steady_clock::now();
  std::shared_ptr<const TextInfoNode> built = BuildTextInfo(settings, pageIndex);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  // Clamping keeps a long build from wrapping to a small cost: 5 seconds is stored as 4294967295
  // nanoseconds, about 4.29 seconds.
  const uint32_t cost = static_cast<uint32_t>(std::clamp<int64_t>(ns, 0, std::numeric_limits<uint32_t>::max()));
  return cache.Insert(pageIndex, std::move(built), cost);
}

}  // namespace velloria::pdf::textextract
