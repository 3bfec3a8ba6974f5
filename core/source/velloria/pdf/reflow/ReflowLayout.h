// A page's text and figures laid out again in one column of a given width, in the reading order of
// the page structure, optionally divided into screens: the render records that say where each
// string and figure goes, the line records, the reflowed link rectangles and the column's height.
// Layouts are cached per document and key; the geometry cache keeps the height of every layout
// built.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "velloria/pdf/reflow/RenderRecords.h"
#include "velloria/pdf/textextract/PageStructureCache.h"

namespace velloria::pdf::store {
class Dictionary;
}

namespace velloria::pdf::reflow {

namespace reflow_detail {
class FlowLayoutEngine;
class Glyph;
struct FigureBox;
}  // namespace reflow_detail

struct ReflowLayoutKey {
  int32_t page = 0;
  float width = 0;         // column width in layout units
  int32_t reserved = 0;    // always 0
  int32_t rotation = 0;    // the page rotation as the renderer sees it, degrees
  float screenHeight = 0;  // 0: no pagination
  float screenOverlap = 0;

  // Page, width, screen height, screen overlap, reserved, rotation.
  bool operator<(const ReflowLayoutKey& o) const;
  bool operator==(const ReflowLayoutKey& o) const { return !(*this < o) && !(o < *this); }
};

class ReflowLayout {
 public:
  // Reads the page's /Annots: one link record per link annotation, a null entry for anything else.
  ReflowLayout(const ReflowLayoutKey& key, const store::Dictionary* page);
  ~ReflowLayout();
  ReflowLayout(const ReflowLayout&) = delete;
  ReflowLayout& operator=(const ReflowLayout&) = delete;

  const ReflowLayoutKey& key() const { return key_; }
  float totalHeight() const { return totalHeight_; }
  float screenStep() const { return screenStep_; }
  float lastScreenRemainder() const { return lastScreenRemainder_; }
  int32_t rotation() const { return rotation_; }
  bool usedFallback() const { return usedFallback_; }
  // Sorted by start position once finished.
  const std::vector<std::unique_ptr<RenderRecord>>& records() const { return records_; }
  const std::vector<LineRecord>& lines() const { return lines_; }
  // One entry per annotation of /Annots; null for an annotation that is not a link.
  const std::vector<std::unique_ptr<LinkRecord>>& links() const { return links_; }

  // Building (the reflow walk and the flow engine).
  reflow_detail::FlowTextCRRLBuilder* NewTextBuilder(const ContentPoint& position, const float (&upright)[6],
                                                     const float (&runMatrix)[6]);
  reflow_detail::FigureCRRLBuilder* NewFigureBuilder(const ContentPoint& position);
  reflow_detail::IndirectCRRLBuilder* NewIndirectBuilder(const ContentPoint& position, const ContentPoint& source);
  // Appends a line record; returns its index.
  int32_t AddLine(int32_t builder, int32_t firstPlacement, float top, float height);
  std::vector<LineRecord>& mutableLines() { return lines_; }
  LinkRecord* link(uint32_t index) { return index < links_.size() ? links_[index].get() : nullptr; }
  // Adds a reflowed rectangle to link `index` on the current line.
  void AddLinkRect(uint32_t index, const std::array<float, 4>& rect);
  reflow_detail::FlowLayoutEngine* PushEngine(float lineWidth, float figureHeightLimit);
  // Keeps a glyph alive until the layout is finished.
  template <class G, class... A>
  G* NewGlyph(A&&... args) {
    auto g = std::make_unique<G>(std::forward<A>(args)...);
    G* raw = g.get();
    glyphs_.push_back(std::move(g));
    return raw;
  }
  // A figure box that lives until the layout is finished.
  reflow_detail::FigureBox& NewFigureBox();
  void SetUsedFallback(bool v) { usedFallback_ = v; }

  // Closes the engines, paginates, merges link rectangles, finishes and resolves the builders and
  // sorts the records; the engines, builders and glyphs are released.
  void Finish();

 private:
  void Paginate();
  void ShiftBuilder(int32_t builder, float dy, int32_t first, int32_t end);
  void MergeLinkRects();

  ReflowLayoutKey key_;
  std::vector<std::unique_ptr<reflow_detail::FlowLayoutEngine>> engines_;
  std::vector<std::unique_ptr<RenderRecord>> records_;
  std::vector<std::unique_ptr<reflow_detail::CRRLBuilder>> builders_;
  std::vector<std::unique_ptr<reflow_detail::Glyph>> glyphs_;
  std::vector<std::unique_ptr<reflow_detail::FigureBox>> figureBoxes_;
  std::vector<LineRecord> lines_;
  std::vector<std::unique_ptr<LinkRecord>> links_;
  float totalHeight_ = 0;
  float screenStep_ = 0;
  float lastScreenRemainder_ = 0;
  int32_t rotation_ = 0;
  bool usedFallback_ = false;
  int32_t marker_ = -1;
};

struct ReflowGeometry {
  ReflowLayoutKey key;
  float totalHeight = 0;
};

// A get-or-create cache by key: lookups and insertions under the mutex, builds outside it; the
// first insertion of a key wins. Each entry records the time its build took.
template <class Value>
class ReflowKeyedCache {
 public:
  std::shared_ptr<const Value> Find(const ReflowLayoutKey& key);
  std::shared_ptr<const Value> Insert(const ReflowLayoutKey& key, std::shared_ptr<const Value> built,
                                      uint64_t costNanoseconds);
  // Drops the entries whose value nobody else holds.
  void Purge();
  size_t size() const;

 private:
  struct Entry {
    std::shared_ptr<const Value> value;
    uint64_t cost = 0;
  };
  mutable std::mutex mutex_;
  std::map<ReflowLayoutKey, Entry> entries_;
};

using ReflowLayoutCache = ReflowKeyedCache<ReflowLayout>;
using ReflowGeometryCache = ReflowKeyedCache<ReflowGeometry>;
extern template class ReflowKeyedCache<ReflowLayout>;
extern template class ReflowKeyedCache<ReflowGeometry>;

// What a build needs of the document: its text-extraction settings (caches, structure cache) and
// the geometry cache.
struct ReflowContext {
  const textextract::TextExtractionSettings* settings = nullptr;
  ReflowGeometryCache* geometry = nullptr;
};

// Engine error 2 for a key the column cannot hold: a width that is not finite or leaves no line
// (width - 10 below 10), or a screen height that is not finite.
void CheckReflowLayoutKey(const ReflowLayoutKey& key);

// Lays page key.page out; nothing is cached. Errors of the page, its structure or content propagate.
std::shared_ptr<ReflowLayout> BuildReflowLayout(const ReflowLayoutKey& key, const ReflowContext& context);

// The layout of `key` from `cache`, built on a miss (outside the cache's lock) and inserted.
std::shared_ptr<const ReflowLayout> GetReflowLayout(ReflowLayoutCache& cache, const ReflowLayoutKey& key,
                                                    const ReflowContext& context);

// The geometry record of `key`, created with `totalHeight` on a miss.
std::shared_ptr<const ReflowGeometry> GetReflowGeometry(ReflowGeometryCache& cache, const ReflowLayoutKey& key,
                                                        float totalHeight);

}  // namespace velloria::pdf::reflow
