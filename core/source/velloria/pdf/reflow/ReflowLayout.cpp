/*
 * Turns the structure tree of one page into a finished one-column layout and shares such layouts
 * through a keyed cache. GetReflowLayout checks the key, looks it up and on a miss builds: the
 * page's annotations become link slots, the walk feeds glyphs and figures to an engine, and the
 * engine's results gather as render records, builders and lines. Finish then fixes everything in a
 * strict order: close engines, paginate, merge link rectangles, finish and resolve builders, sort
 * records. Builders are known by their index in builders_, and y runs downward from 0 into
 * negative values, so heights are negated y positions.
 */
#include "velloria/pdf/reflow/ReflowLayout.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>

#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/reflow/FlowLayoutEngine.h"
#include "velloria/pdf/reflow/ReflowMarkHandler.h"
#include "velloria/pdf/reflow/ReflowPageEvents.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/BBoxConsumer.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::reflow {
namespace {

// Must be called from inside a catch handler, because the bare throw rethrows the exception being
// handled. Running out of memory or stack says nothing about the document, so it propagates; other
// errors return to the caller, which carries on without the damaged part.
void RethrowIfNotDamage(const velloria::error& e) {
  if (e.code == kVellorRuntimeOutOfMemoryErr || e.code == kVellorRuntimeStackLimitErr) throw;
}

// y + dy, kept within the float range.
float SaturatingAdd(float y, float dy) {
  // The sum is formed in double because a float sum could overflow to infinity, and converting an
  // out-of-range double to float is undefined.
  const double v = static_cast<double>(y) + dy;
  return static_cast<float>(std::clamp(v, static_cast<double>(-FLT_MAX), static_cast<double>(FLT_MAX)));
}

// The tolerance is 1/32 of the larger magnitude, so it grows with distance from the origin: 320
// and 329 are near (tolerance about 10.3), while 0 and 0.1 are not.
bool Near(float a, float b) {
  const float tolerance = std::max(std::fabs(a), std::fabs(b)) / 32;
  return std::fabs(a - b) <= tolerance;
}

}  // namespace

// Floats are compared exactly, so widths that differ in the last bit are separate cache entries. A
// NaN would compare equal to everything and break the map's ordering, so keys must be finite.
bool ReflowLayoutKey::operator<(const ReflowLayoutKey& o) const {
  if (page != o.page) return page < o.page;
  if (width != o.width) return width < o.width;
  if (screenHeight != o.screenHeight) return screenHeight < o.screenHeight;
  if (screenOverlap != o.screenOverlap) return screenOverlap < o.screenOverlap;
  if (reserved != o.reserved) return reserved < o.reserved;
  return rotation < o.rotation;
}

ReflowLayout::ReflowLayout(const ReflowLayoutKey& key, const store::Dictionary* page) : key_(key) {
  // Negates the angle and brings it into 0..359: 90 gives 270, -90 gives 90, 450 gives 270. The
  // 64-bit step keeps the negation of the smallest int32 from overflowing.
  rotation_ = static_cast<int32_t>(((-static_cast<int64_t>(key.rotation)) % 360 + 360) % 360);
  if (!page) return;
  store::Object annots;
  try {
    annots = page->Get("Annots");
  } catch (const velloria::error& e) {
    RethrowIfNotDamage(e);
    return;
  }
  if (!annots.IsArray()) return;
  const store::Array list = annots.AsArray();
  const size_t n = list.Count();
  for (size_t i = 0; i < n; ++i) {
    // A broken annotation gets a null entry; the page still reflows.
    std::unique_ptr<LinkRecord> link;
    try {
      const store::Object a = list.Get(i);
      if (a.IsDictionary() && textextract::IsLinkAnnotation(a.AsDictionary())) {
        const store::Object rect = a.AsDictionary().Get("Rect");
        if (rect.IsArray() && rect.AsArray().Count() == 4) {
          const store::Rect q = store::GetRectangle(rect.AsArray());
          if (std::isfinite(q.x0) && std::isfinite(q.y0) && std::isfinite(q.x1) && std::isfinite(q.y1)) {
            link = std::make_unique<LinkRecord>();
            // The corners may come in either order; sorting them makes rect[0], rect[1] the
            // minimum and rect[2], rect[3] the maximum.
            link->rect[0] = std::min(q.x0, q.x1), link->rect[1] = std::min(q.y0, q.y1);
            link->rect[2] = std::max(q.x0, q.x1), link->rect[3] = std::max(q.y0, q.y1);
          }
        }
      }
    } catch (const velloria::error& e) {
      RethrowIfNotDamage(e);
      link.reset();
    }
    // Pushed even when null, so that an index into links_ stays the index in /Annots.
    links_.push_back(std::move(link));
  }
}

ReflowLayout::~ReflowLayout() = default;

// Creates a record and its builder together. The builder's id is its position in builders_, the
// number that line records and ShiftBuilder use, so builders must never be removed or reordered
// before Finish. The record is heap-allocated, so the raw pointer given to the builder survives
// growth of records_.
reflow_detail::FlowTextCRRLBuilder* ReflowLayout::NewTextBuilder(const ContentPoint& position,
                                                                 const float (&upright)[6],
                                                                 const float (&runMatrix)[6]) {
  auto record = std::make_unique<RenderRecord>();
  record->start = record->end = position;
  auto builder = std::make_unique<reflow_detail::FlowTextCRRLBuilder>(
      static_cast<int32_t>(builders_.size()), record.get(), upright, runMatrix, key_.screenHeight != 0, this);
  records_.push_back(std::move(record));
  auto* raw = builder.get();
  builders_.push_back(std::move(builder));
  return raw;
}

reflow_detail::FigureCRRLBuilder* ReflowLayout::NewFigureBuilder(const ContentPoint& position) {
  auto record = std::make_unique<RenderRecord>();
  record->start = record->end = position;
  // rotation_ / 90 passes quarter turns: a rotation_ of 270 gives 3.
  auto builder = std::make_unique<reflow_detail::FigureCRRLBuilder>(
      static_cast<int32_t>(builders_.size()), record.get(), rotation_ / 90 + key_.reserved, key_.screenHeight != 0,
      this);
  records_.push_back(std::move(record));
  auto* raw = builder.get();
  builders_.push_back(std::move(builder));
  return raw;
}

reflow_detail::IndirectCRRLBuilder* ReflowLayout::NewIndirectBuilder(const ContentPoint& position,
                                                                     const ContentPoint& source) {
  auto record = std::make_unique<RenderRecord>();
  record->start = record->end = position;
  // Receives the address of the records_ vector itself. Finish sorts that vector only after the
  // builders are gone, so during building and resolving the records stand in creation order.
  auto builder = std::make_unique<reflow_detail::IndirectCRRLBuilder>(static_cast<int32_t>(builders_.size()),
                                                                      record.get(), source, &records_);
  records_.push_back(std::move(record));
  auto* raw = builder.get();
  builders_.push_back(std::move(builder));
  return raw;
}

// The line covers y from top down to top - height. firstPlacement is where it begins within its
// builder; it ends where the next line begins, so lines must be added in layout order. A negative
// builder means that the line has none to shift.
int32_t ReflowLayout::AddLine(int32_t builder, int32_t firstPlacement, float top, float height) {
  LineRecord line;
  line.builder = builder;
  line.firstPlacement = firstPlacement;
  line.top = top;
  line.height = height;
  lines_.push_back(std::move(line));
  return static_cast<int32_t>(lines_.size()) - 1;
}

void ReflowLayout::AddLinkRect(uint32_t index, const std::array<float, 4>& rect) {
  LinkRecord* l = link(index);
  if (!l) return;
  l->rects.push_back(rect);
  // Remembers the latest line so that Paginate can move the rectangle with it. Before any line
  // exists this is -1, which Paginate treats as an offset of 0.
  l->lineIds.push_back(static_cast<int32_t>(lines_.size()) - 1);
  marker_ = static_cast<int32_t>(lines_.size());
}

reflow_detail::FlowLayoutEngine* ReflowLayout::PushEngine(float lineWidth, float figureHeightLimit) {
  engines_.push_back(std::make_unique<reflow_detail::FlowLayoutEngine>(this, lineWidth, figureHeightLimit));
  return engines_.back().get();
}

reflow_detail::FigureBox& ReflowLayout::NewFigureBox() {
  figureBoxes_.push_back(std::make_unique<reflow_detail::FigureBox>());
  return *figureBoxes_.back();
}

// Moves placements first up to, but not including, end; callers pass -1 as end for a range open to
// the builder's last placement. A negative index is skipped quietly, but one past the end is an
// error, since it would mean the line records and builders_ disagree.
void ReflowLayout::ShiftBuilder(int32_t builder, float dy, int32_t first, int32_t end) {
  if (builder < 0 || dy == 0) return;
  if (static_cast<size_t>(builder) >= builders_.size())
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "reflow builder index past the end");
  builders_[static_cast<size_t>(builder)]->Shift(dy, first, end);
}

// Shifts lines so that they do not straddle screen boundaries, then applies the shifts to builders
// and link rectangles. The sign of the screen height picks the direction: positive fills screens
// from the top down, negative from the bottom up. Needs at least one line, which Finish checks,
// and must run before the builders are finished.
void ReflowLayout::Paginate() {
  const float E = key_.screenHeight;
  const float overlap = key_.screenOverlap;
  float v = 0;
  if (E > 0) {
    screenStep_ = E - overlap;
    // G is the y of the current screen's bottom, F the shift gathered so far. F only falls here,
    // so later lines inherit every earlier push and keep their order.
    float G = -screenStep_, F = 0;
    for (LineRecord& line : lines_) {
      // With E = 100 and overlap = 10, G starts at -90. A line with top -80 and height 20 would
      // end at -100, so F becomes -90 + 80 = -10, the line moves to -90..-110 and G drops to -190.
      if (G > F + line.top - line.height) {
        // The line would cross the bottom of the screen: it starts the next one unless it is taller.
        if (line.height < E) F = std::min(F, G - line.top);
        G -= E;
      }
      line.offset = F;
    }
    const LineRecord& last = lines_.back();
    totalHeight_ = std::max(totalHeight_, -(last.offset + last.top - last.height));
  } else {
    screenStep_ = E - overlap;
    // Here G is the top boundary of the lowest screen, measured up from the column's bottom, and F
    // only rises as the lines are walked from last to first.
    float G = -(E + totalHeight_ - overlap), F = 0;
    for (size_t i = lines_.size(); i-- > 0;) {
      LineRecord& line = lines_[i];
      // With E = -100, overlap = 0 and a total of 250, G starts at -150. A line with top -140 and
      // height 20 straddles it, so F becomes -150 + 20 + 140 = 10, the line moves up to -130..-150
      // and G rises to -50.
      if (G < F + line.top) {
        if (line.height < -E) F = std::max(F, G + line.height - line.top);
        G -= E;
      }
      line.offset = F;
    }
    const LineRecord& first = lines_.front();
    // Upward shifts may lift the first line above 0. The column then grows by whole screens, which
    // keeps the boundaries where they fell: with E = -100 and a first top at 30, w is -100, the
    // total grows by 100 and v = 100 moves everything down, putting that top at -70.
    if (first.top + first.offset > 0) {
      const float w = E * std::ceil((first.top + first.offset) / -E);
      totalHeight_ -= w;
      v = -w;
    }
  }
  const float u = totalHeight_ - (E - overlap);
  // A floored remainder, so it takes the sign of E: E = 100, overlap = 10 and a total of 250 give
  // u = 160 and 60; E = -100, overlap = 0 and the same total give u = 350 and -50.
  lastScreenRemainder_ = u - E * std::floor(u / E);

  // What precedes the first line moves with the global shift only.
  const LineRecord& head = lines_.front();
  if (v != 0) {
    for (int32_t b = 0; b < head.builder; ++b) ShiftBuilder(b, -v, 0, -1);
    if (head.builder >= 0 && head.firstPlacement > 0) ShiftBuilder(head.builder, -v, 0, head.firstPlacement);
  }
  // Each line owns the placements from its first up to the next line's first, which may lie
  // builders later. If a line starts at placement 5 of builder 2 and the next at placement 3 of
  // builder 5, it shifts builder 2 from 5 on, builders 3 and 4 whole, and placements 0 to 2 of
  // builder 5.
  for (size_t i = 0; i < lines_.size(); ++i) {
    const LineRecord& line = lines_[i];
    const float dy = line.offset - v;
    if (dy == 0 || line.builder < 0) continue;
    const LineRecord* next = i + 1 < lines_.size() ? &lines_[i + 1] : nullptr;
    if (next && next->builder == line.builder) {
      ShiftBuilder(line.builder, dy, line.firstPlacement, next->firstPlacement);
      continue;
    }
    ShiftBuilder(line.builder, dy, line.firstPlacement, -1);
    const int32_t stop = next ? (next->builder >= 0 ? next->builder : line.builder + 1) : static_cast<int32_t>(builders_.size());
    for (int32_t b = line.builder + 1; b < stop; ++b) ShiftBuilder(b, dy, 0, -1);
    // The next line's builder may begin with glyphs of this line.
    if (next && next->builder > line.builder && next->firstPlacement > 0) ShiftBuilder(next->builder, dy, 0, next->firstPlacement);
  }
  for (auto& link : links_) {
    if (!link) continue;
    for (size_t r = 0; r < link->rects.size(); ++r) {
      const int32_t id = link->lineIds[r];
      // A rectangle without a valid line still takes the global shift v, like the content before
      // the first line.
      const float dy = (id >= 0 && static_cast<size_t>(id) < lines_.size() ? lines_[static_cast<size_t>(id)].offset : 0) - v;
      if (dy == 0) continue;
      link->rects[r][1] = SaturatingAdd(link->rects[r][1], dy);
      link->rects[r][3] = SaturatingAdd(link->rects[r][3], dy);
    }
  }
}

// Joins rectangles of a link that continue each other, comparing each only with the last merged
// one, so the order in which they were added matters. Must follow Paginate, which needs one line
// id per original rectangle and may move neighbours onto different screens.
void ReflowLayout::MergeLinkRects() {
  for (auto& link : links_) {
    if (!link || link->rects.size() < 2) continue;
    std::vector<std::array<float, 4>> merged;
    merged.reserve(link->rects.size());
    for (const auto& r : link->rects) {
      if (!merged.empty()) {
        auto& m = merged.back();
        // Horizontal means that r begins where m ends, at the same height: x 10..50 and 51..90
        // join to 10..90, since the gap of 1 is within 51 / 32. Vertical means that r's top meets
        // m's bottom with the same sides.
        const bool horizontal = Near(m[2], r[0]) && Near(m[1], r[1]) && Near(m[3], r[3]);
        const bool vertical = Near(r[3], m[1]) && Near(m[0], r[0]) && Near(m[2], r[2]);
        if (horizontal || vertical) {
          m[0] = std::min(m[0], r[0]), m[1] = std::min(m[1], r[1]);
          m[2] = std::max(m[2], r[2]), m[3] = std::max(m[3], r[3]);
          continue;
        }
      }
      merged.push_back(r);
    }
    link->rects = std::move(merged);
    // A merged rectangle may span several lines, so the ids are replaced by a value past the last
    // line.
    link->lineIds.assign(link->rects.size(), static_cast<int32_t>(lines_.size()));
  }
}

void ReflowLayout::Finish() {
  // Engines close from the last pushed to the first, and before pagination, so that the line list
  // and height are complete. CurrentY is negative below the start, hence the sign change.
  while (!engines_.empty()) {
    engines_.back()->Finish();
    totalHeight_ = std::max(totalHeight_, -engines_.back()->CurrentY());
    engines_.pop_back();
  }
  if (key_.screenHeight != 0 && !lines_.empty()) {
    Paginate();
  } else if (key_.screenHeight == 0) {
    // Without pagination the whole column is one step. A paginated layout with no lines skips both
    // branches and keeps a step of 0.
    screenStep_ = totalHeight_;
  }
  MergeLinkRects();
  for (auto& b : builders_) b->Finish();
  // Resolving starts only after every builder has finished, and goes from the newest builder to
  // the oldest.
  for (auto it = builders_.rbegin(); it != builders_.rend(); ++it) (*it)->Resolve();
  builders_.clear();
  if (records_.size() >= 2) {
    // Stable, so records that start at the same position keep their creation order.
    std::stable_sort(records_.begin(), records_.end(),
                     [](const std::unique_ptr<RenderRecord>& a, const std::unique_ptr<RenderRecord>& b) {
                       return a->start < b->start;
                     });
  }
  // Glyphs go before the figure boxes because figure glyphs hold raw pointers to them; the engines
  // and builders are already gone by now.
  glyphs_.clear();
  glyphs_.shrink_to_fit();
  figureBoxes_.clear();
}

template <class Value>
std::shared_ptr<const Value> ReflowKeyedCache<Value>::Find(const ReflowLayoutKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second.value;
}

template <class Value>
std::shared_ptr<const Value> ReflowKeyedCache<Value>::Insert(const ReflowLayoutKey& key,
                                                             std::shared_ptr<const Value> built,
                                                             uint64_t costNanoseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto [it, inserted] = entries_.try_emplace(key);
  // When another thread has inserted the key first, built and its cost are dropped and the earlier
  // value is returned, so all callers share one object.
  if (inserted) it->second = Entry{std::move(built), costNanoseconds};
  return it->second.value;
}

template <class Value>
void ReflowKeyedCache<Value>::Purge() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A count of 1 means that only the map holds the value. Find and Insert copy it under the same
  // mutex, so the cache cannot hand out a new reference during the check.
  std::erase_if(entries_, [](const auto& e) { return e.second.value.use_count() <= 1; });
}

template <class Value>
size_t ReflowKeyedCache<Value>::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

// The member templates are defined only in this source file, so a cache of another value type
// needs its own instantiation here.
template class ReflowKeyedCache<ReflowLayout>;
template class ReflowKeyedCache<ReflowGeometry>;

void CheckReflowLayoutKey(const ReflowLayoutKey& key) {
  // The line is 10 units narrower than the column and must itself be at least 10 wide: 20 passes,
  // 19.5 throws. A negative screen height is valid and selects bottom-up screens.
  if (!std::isfinite(key.width) || !(key.width - 10 >= 10))
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "reflow width leaves no line");
  if (!std::isfinite(key.screenHeight) || !std::isfinite(key.screenOverlap))
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "reflow screen height is not a number");
}

namespace {

void LayoutPage(ReflowLayout& layout, const textextract::PageStructure& structure, const ReflowPageEvents& events) {
  const ReflowLayoutKey& key = layout.key();
  // The figure height limit takes the absolute value because the sign of the screen height only
  // gives the direction; it is 0 when there is no pagination.
  reflow_detail::FlowLayoutEngine* engine = layout.PushEngine(key.width - 10, std::fabs(key.screenHeight));
  ReflowMarkHandler handler(layout, *engine, structure);
  VisitReflowLeaves(handler, events, structure, structure.activeRoot(), ReflowParagraphInfo{});
  // The handler may still hold a glyph after the last leaf, and it has to reach the engine before
  // Finish. Finish destroys the engine the handler refers to, so the handler must not be used
  // after that.
  handler.FlushHeldGlyph();
  layout.Finish();
  layout.SetUsedFallback(structure.useFallback());
}

}  // namespace

std::shared_ptr<ReflowLayout> BuildReflowLayout(const ReflowLayoutKey& key, const ReflowContext& context) {
  CheckReflowLayoutKey(key);
  if (!context.settings || !context.settings->caches)
    ThrowRuntimeError(kVellorRuntimeOperationErr, "no document caches");
  const textextract::TextExtractionSettings& settings = *context.settings;
  // The request goes out before the first read of the page, so the host can supply the data that
  // the following calls need.
  if (settings.requestPageData) settings.requestPageData(key.page);
  const store::Dictionary page = document::GetPageDictionary(settings.caches->store(), key.page);
  const std::shared_ptr<const textextract::PageStructure> structure = textextract::GetPageStructure(settings, key.page);
  const ReflowPageEvents events = CollectReflowEvents(settings, key.page);
  // The dictionary is a local; the constructor reads the annotations from it and keeps no pointer.
  auto layout = std::make_shared<ReflowLayout>(key, &page);
  LayoutPage(*layout, *structure, events);
  // Records the height separately, so it stays available after the layout itself is purged. If the
  // key already has a geometry entry, that entry stays.
  if (context.geometry) GetReflowGeometry(*context.geometry, key, layout->totalHeight());
  return layout;
}

std::shared_ptr<const ReflowLayout> GetReflowLayout(ReflowLayoutCache& cache, const ReflowLayoutKey& key,
                                                    const ReflowContext& context) {
  CheckReflowLayoutKey(key);
  if (auto found = cache.Find(key)) return found;
  const auto started = std::chrono::steady_clock::now();
  // Built without holding the lock, so a slow page does not block other lookups. Two threads may
  // build the same key at once; Insert then gives both the first result.
  std::shared_ptr<const ReflowLayout> built = BuildReflowLayout(key, context);
  const auto cost = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  return cache.Insert(key, std::move(built), static_cast<uint64_t>(cost.count()));
}

std::shared_ptr<const ReflowGeometry> GetReflowGeometry(ReflowGeometryCache& cache, const ReflowLayoutKey& key,
                                                        float totalHeight) {
  if (auto found = cache.Find(key)) return found;
  auto built = std::make_shared<ReflowGeometry>();
  built->key = key;
  built->totalHeight = totalHeight;
  // The cost is 0 because filling this record takes no layout work.
  return cache.Insert(key, std::move(built), 0);
}

}  // namespace velloria::pdf::reflow
