// Text on the page: Tf, the text-show operations in the eight render modes, and ET's text clip.
// Glyph layout comes from GlyphGeometryInfo; filled glyphs are drawn by the text raster painter
// from the font program's bitmap caches, stroked glyphs through their outlines, clipping glyphs are
// collected until ET.
#include "velloria/pdf/render/RenderText.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <map>
#include <new>
#include <optional>

#include "velloria/content/DLEntry.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/gpuDrawState.h"
#include "velloria/gpu/gpuRenderContext.h"
#include "velloria/imaging_model/AcceleratedTransparencyGroup.h"
#include "velloria/imaging_text/TextClip.h"
#include "velloria/imaging_text/TextRasterPainter.h"
#include "velloria/imaging_model/Blitter.h"
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"
#include "velloria/imaging_model/OperationRasterPainter.h"
#include "velloria/imaging_model/SuperSamplingBezierRasterPainter.h"
#include "velloria/imaging_model/TransparencyBackdrop.h"
#include "velloria/imaging_model/TransparencyGroup.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/GlyphGeometry.h"
#include "velloria/pdf/render/RenderClip.h"
#include "velloria/pdf/render/RenderConsumer.h"
#include "velloria/pdf/render/RenderTransparency.h"
#include "velloria/pdf/render/TextClipCollector.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/objectstore/ObjectResolver.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/text/PDFFontCache.h"
#include "velloria/pdf/text/Type3PDFFont.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::render {

namespace {

using imaging_model::TextGlyph;
using imaging_model::TextRasterPainter;

// A font whose dictionary could not be made into a font: it draws nothing and advances nothing.
class UnusableFont final : public text::PDFFont {
 public:
  explicit UnusableFont(text::FontKey key) : key_(key) { valid_ = false; }
  std::array<float, 4> GetFontBBox() const override { return {0, 0, 0, 0}; }
  const float* GetTextSpaceBBox() const override { return box_; }
  const std::shared_ptr<fonts::Font>& GetFontProgram() const override { return program_; }
  text::FontKey GetFontKey() const override { return key_; }

 private:
  text::FontKey key_;
  float box_[4] = {0, 0, 0, 0};
  std::shared_ptr<fonts::Font> program_;
};

text::PDFFontCache& FontCacheOf(DocumentCaches* caches) {
  if (!caches) {
    // A play without document caches (tests) shares one process-wide cache.
    static text::PDFFontCache* fallback = new text::PDFFontCache;
    return *fallback;
  }
  std::lock_guard<std::mutex> g(caches->glyphCaches.mutex);
  if (!caches->glyphCaches.fontCache) caches->glyphCaches.fontCache = std::make_shared<text::PDFFontCache>();
  return *static_cast<text::PDFFontCache*>(caches->glyphCaches.fontCache.get());
}

text::PDFFontCache& FontCacheOf(GStateConsumer& consumer) { return FontCacheOf(consumer.caches()); }

// The font of a font dictionary; a dictionary that cannot be made into a font is reported once per
// use and yields a font that draws nothing.
FontRef FontOfDictionary(GStateConsumer& consumer, const store::Dictionary& dict) {
  try {
    return text::GetCachedPDFFont(FontCacheOf(consumer), dict);
  } catch (const velloria::error& e) {
    if (e.code == kVellorRuntimeOutOfMemoryErr || e.code == kVellorRuntimeStackLimitErr) throw;
    consumer.ReportEvent(kEventUnusableFont[0], kEventUnusableFont[1], kEventUnusableFont[2]);
    text::FontKey key{};
    try {
      key = text::GetFontKeyOfDictionary(dict);
    } catch (const velloria::error&) {
    }
    return std::make_shared<UnusableFont>(key);
  }
}

struct RenderMode {
  bool fill, stroke, clip;
};

RenderMode ModeOf(int32_t mode) {
  if (mode < 0 || mode > 7) mode = 0;
  return RenderMode{(mode & 1) == 0, ((mode + 1) >> 1 & 1) != 0, mode > 3};
}

// The render mode a run is drawn with: invisible text (mode 3) is filled when drawn with
// placements, so that placed text always shows.
RenderMode ModeOf(const RenderConsumer& consumer, int32_t mode) {
  return ModeOf(mode == 3 && consumer.hasPlacements() ? 0 : mode);
}

TextLayoutState LayoutStateOf(const GState& st) {
  TextLayoutState s;
  s.font = st.font;
  s.fontSize = st.fontSize;
  s.horizontalScaling = st.horizontalScaling;
  s.charSpacing = st.charSpacing;
  s.wordSpacing = st.wordSpacing;
  s.rise = st.textRise;
  return s;
}

Matrix Linear(const Matrix& m) { return Matrix{m.a, m.b, m.c, m.d, 0, 0}; }

// Largest singular value of a matrix's linear part.
float MaxScale(const Matrix& m) {
  const float p = m.a * m.a + m.b * m.b, q = m.c * m.c + m.d * m.d, r = m.a * m.c + m.b * m.d;
  const float f = std::sqrt(4 * r * r + (p - q) * (p - q));
  return std::sqrt(std::fmax(0.0f, (p + q + f) / 2));
}

// Whether a user-space box (widened by half the line width when stroked) meets the user-space clip
// `c`.
bool UserBoxVisible(const GState& st, const float b[4], bool stroke, const float* c) {
  float x0 = b[0], y0 = b[1], x1 = b[2], y1 = b[3];
  if (stroke) {
    const float w = st.lineWidth == 0.0f ? 0.0001f : std::fabs(st.lineWidth);
    const float e = w * std::fmax(1.4143f, st.miterLimit) * 0.5f;
    x0 -= e, y0 -= e, x1 += e, y1 += e;
  }
  if (!(x0 <= x1) || !(y0 <= y1)) return false;
  if (!(c[0] < c[2]) || !(c[1] < c[3])) return false;
  return c[0] <= x1 && c[2] >= x0 && c[1] <= y1 && c[3] >= y0;
}

// How far past a band's own edges a run's box is still taken as meeting the band, in device pixels.
constexpr float kBandTextReach = 32.0f;

// UserBoxVisible for a run. A run's box comes from its font's metrics, and its glyphs may reach past
// it: in a band of a page, the band's own edges (not the page's) are moved out by kBandTextReach
// before the test, so that a glyph reaching into the band from a run beside it is drawn as it is when
// the page is drawn whole.
bool RunBoxVisible(RenderConsumer& consumer, const GState& st, const float b[4], bool stroke) {
  const RasterContext& rc = consumer.rasterContext();
  const IntRect* page = rc.bandPage;
  if (!page || !st.invertible || !rc.anchorGroup) return UserBoxVisible(st, b, stroke, st.userClip);
  const IntRect band = rc.anchorGroup->bounds().rect;
  float dc[4] = {st.deviceClip[0], st.deviceClip[1], st.deviceClip[2], st.deviceClip[3]};
  if (!(dc[0] < dc[2]) || !(dc[1] < dc[3])) return false;
  if (dc[1] == float(band.y0) && band.y0 > page->y0) dc[1] = std::max(float(page->y0), dc[1] - kBandTextReach);
  if (dc[3] == float(band.y1) && band.y1 < page->y1) dc[3] = std::min(float(page->y1), dc[3] + kBandTextReach);
  const Matrix& m = st.inverseDeviceMatrix;
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
  for (const float x : {dc[0], dc[2]})
    for (const float y : {dc[1], dc[3]}) {
      const float u = m.a * x + m.c * y + m.e;
      const float v = m.b * x + m.d * y + m.f;
      x0 = u < x0 ? u : x0;
      y0 = v < y0 ? v : y0;
      x1 = u > x1 ? u : x1;
      y1 = v > y1 ? v : y1;
    }
  const float userClip[4] = {x0, y0, x1, y1};
  return UserBoxVisible(st, b, stroke, userClip);
}

// The device glyph outlines of a run, each at its origin snapped to the program's phase grid.
void AppendGlyphOutlines(const fonts::Font& program, const GlyphGeometryInfo& run, const Matrix& device,
                         std::vector<imaging_model::PathPoint>& out) {
  const Matrix c = Concat(Linear(run.glyphScale()), Linear(device));
  const float* fm = program.GetFontMatrix();
  const Matrix font{fm[0], fm[1], fm[2], fm[3], fm[4], fm[5]};
  const Matrix g = Concat(font, c);
  const std::pair<int32_t, int32_t> grid = program.GetRasterScale(c);
  for (const GlyphGeometryRecord& rec : run.glyphs()) {
    fonts::GlyphPath path;
    Matrix answer;
    program.GetGlyphOutline(path, answer, static_cast<uint32_t>(rec.code), g);
    if (path.empty()) continue;
    float x, y;
    MapPoint(device, rec.originX, rec.originY, x, y);
    const float fx = std::floor(x), fy = std::floor(y);
    x = fx + std::floor((x - fx) * static_cast<float>(grid.first) + 0.5f) / static_cast<float>(grid.first);
    y = fy + std::floor((y - fy) * static_cast<float>(grid.second) + 0.5f) / static_cast<float>(grid.second);
    for (const imaging_model::PathPoint& p : path.points()) {
      if (p.kind == imaging_model::kPathClose) {
        out.push_back(p);
        continue;
      }
      out.push_back({answer.a * p.x + answer.c * p.y + x, answer.b * p.x + answer.d * p.y + y, p.kind});
    }
  }
}

// Text whose glyphs are smaller on the device than the greeking threshold is drawn as boxes of 65%
// of the glyph height at half coverage, one per run (MakeTextRasterPainter's greeking).
RasterPainter* MakeGreekedPainter(TransientHeap& heap, const GlyphGeometryInfo& run, const DeviceRegion& region) {
  std::vector<imaging_model::PathPoint> quads;
  run.AppendRunQuads(quads, 0.65f);
  if (quads.empty()) return nullptr;
  auto* path = heap.New<std::vector<imaging_model::PathPoint>>(std::move(quads));
  const imaging_model::PathRange range(path->data(), path->size());
  // The boxes are painted, and so composited, over their own bounds only, not the whole group:
  // a page of tiny runs would otherwise composite the full page once per run.
  const DeviceRegion boxRegion =
      DeviceRegion::FromRect(imaging_model::OverlapOrZero(region.rect, DeviceBoundsOfPath(Matrix{}, range, 1)));
  if (boxRegion.rect.Empty()) return nullptr;
  RasterPainter* boxes =
      heap.New<imaging_model::FillPathRasterPainter>(heap, nullptr, boxRegion, range, Matrix{}, nullptr, false);
  auto* half = static_cast<uint8_t*>(heap.Allocate(1, 32));
  *half = 127;  // floor(0.5 x 255)
  auto* plane = heap.New<imaging_model::PlaneRef>(
      imaging_model::PlaneRef{&imaging_model::UnboundedOrigin(), &imaging_model::ConstantPlaneGeometry(), half, 0});
  auto* constant = heap.New<imaging_model::FastPixelBufferRasterPainter>(plane, nullptr, nullptr, heap);
  imaging_model::PixelLayout layout;
  layout.pixel_size = 1;
  layout.shape_kind = 2;
  layout.constant_y = 1;
  return imaging_model::MakeMultiplyPainter(heap, nullptr, boxRegion,
                                            imaging_model::MakeRasterPlanes(layout, boxRegion, heap), constant, boxes);
}

// Whether a run is greeked: a threshold is set, the font is not Type 3, and the glyphs' vertical
// axis on the device is shorter than the threshold.
bool Greeked(RenderConsumer& consumer, const GlyphGeometryInfo& run, const Matrix& cacheMatrix) {
  const auto g = static_cast<float>(consumer.rasterContext().greekingThreshold);
  if (g <= 0 || run.font().GetType3Flag() || run.font().IsType3()) return false;
  const float c = cacheMatrix.c, d = cacheMatrix.d;
  return std::fabs(d) < g && std::fabs(c) < g && c * c + d * d < g * g;
}

// Fills the glyphs of a run (a batch) with the fill colour.
void FillRun(RenderConsumer& consumer, const GlyphGeometryInfo& run, const std::vector<TextGlyph>& glyphs,
             const Matrix& cacheMatrix) {
  const std::shared_ptr<fonts::Font>& program = run.font().GetFontProgram();
  if (!program || glyphs.empty()) return;
  RenderGState& st = consumer.state();
  TransientHeap& heap = CurrentTransientHeap();
  DeviceRegion region = consumer.GroupRegion();
  if (region.rect.Empty()) return;
  RasterPainter* shape;
  if (Greeked(consumer, run, cacheMatrix)) {
    if (!run.hasVisibleGlyph()) return;
    shape = MakeGreekedPainter(heap, run, region);
    if (!shape) return;
  } else {
    // On the GPU the run goes through the draw state's glyph texture cache.
    gpu::GlyphTextureCache* gpuGlyphs = nullptr;
    const imaging_model::TransparencyGroup* group = consumer.rasterContext().currentGroup;
    if (group && group->IsAccelerated()) {
      gpu::gpuRenderContext* context =
          static_cast<const imaging_model::AcceleratedTransparencyGroup*>(group)->render_context();
      gpu::gpuDrawState* state = context ? context->getDrawState() : nullptr;
      gpuGlyphs = state ? state->glyphTextureCache : nullptr;
    }
    shape = heap.New<TextRasterPainter>(heap, region, program, consumer.DeviceMatrix(), cacheMatrix,
                                        std::span<const TextGlyph>(glyphs), gpuGlyphs);
  }
  const IntRect& b = shape->bounds;
  IntRect r{std::max(region.rect.x0, b.x0), std::max(region.rect.y0, b.y0), std::min(region.rect.x1, b.x1),
            std::min(region.rect.y1, b.y1)};
  if (r.Empty()) return;
  region = DeviceRegion::FromRect(r);
  RasterPainter* colour = consumer.MakeColorPainter(false, true, region, shape);
  if (!colour) return;
  consumer.Composite(region, shape, consumer.MakeOpacityPainter(false), colour, MakeBlender(consumer, st.blendMode));
  consumer.AddElementRect(region.rect);
}

// Strokes the glyph outlines of a run with the stroke colour and line parameters.
void StrokeRun(RenderConsumer& consumer, const GlyphGeometryInfo& run) {
  const std::shared_ptr<fonts::Font>& program = run.font().GetFontProgram();
  if (!program || !program->HasGlyphOutlines()) return;
  // The outlines go back to user space through the element's own matrix (placed or not).
  Matrix placedInverse;
  const Matrix* inverse = consumer.InverseDeviceMatrix();
  if (!inverse && consumer.hasPlacements() && imaging_model::InvertMatrix(placedInverse, consumer.DeviceMatrix()))
    inverse = &placedInverse;
  if (!inverse) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "singular text matrix");
  std::vector<imaging_model::PathPoint> path;
  AppendGlyphOutlines(*program, run, consumer.DeviceMatrix(), path);
  if (path.empty()) return;
  for (imaging_model::PathPoint& p : path) {
    if (p.kind == imaging_model::kPathClose) continue;
    float x, y;
    MapPoint(*inverse, p.x, p.y, x, y);
    p.x = x, p.y = y;
  }
  consumer.StrokePath(imaging_model::PathRange(path.data(), path.size()), true);
}

void AddTextClipEntry(RenderConsumer& consumer, const GlyphGeometryInfo& run, const Matrix& cacheMatrix) {
  TextClipCollector* collector = TextClipCollector::Current(consumer.rasterContext());
  const std::shared_ptr<fonts::Font>& program = run.font().GetFontProgram();
  if (!collector || !program || run.glyphs().empty()) return;
  collector->Add(TextClipEntry{program, consumer.DeviceMatrix(), cacheMatrix, run.PainterGlyphs()});
}

// Type 3 glyphs: each glyph's procedure is played through the consumer, like a form, under the
// font matrix and the glyph scale at the glyph's origin, with the page's resources for names the
// font's own do not define. A glyph that declares its box (d1) is a shape only: its colour
// operators do not count, so it is drawn into an isolated group of its own whose coverage is then
// filled with the text's colour. Other glyphs (d0) paint with their own colours.
void PaintType3Run(RenderConsumer& consumer, const GlyphGeometryInfo& run) {
  const auto& font = static_cast<const text::Type3PDFFont&>(run.font());
  const float* fm = font.fontMatrix();
  const Matrix scale = Concat(Matrix{fm[0], fm[1], fm[2], fm[3], fm[4], fm[5]}, Linear(run.glyphScale()));
  const Matrix textToDevice = Concat(Linear(run.glyphScale()), Linear(consumer.DeviceMatrix()));
  const float* tb = font.GetTextSpaceBBox();
  const std::array<float, 4> textBox{tb[0], tb[1], tb[2], tb[3]};
  RasterContext& rc = consumer.rasterContext();
  RenderGState& st = consumer.state();
  const RenderGState saved(st);
  const Matrix tm = consumer.textMatrix(), tlm = consumer.textLineMatrix();
  TransparencyGroup* parentGroup = rc.currentGroup;
  auto restore = [&] {
    rc.currentGroup = parentGroup;
    st = saved;
    consumer.textMatrix() = tm;
    consumer.textLineMatrix() = tlm;
  };
  try {
    for (const GlyphGeometryRecord& g : run.glyphs()) {
      const auto glyph = static_cast<uint32_t>(g.code);
      const store::Optional<store::Dictionary> proc = font.GetCharProc(glyph);
      if (!proc) continue;
      std::unique_ptr<content::ContentRecord> record = font.MakeGlyphContentRecord(glyph, saved.resources);
      if (!record) continue;
      // A glyph that draws itself (directly or through other Type 3 glyphs), or glyphs nested too
      // deep, are skipped with an event; the rest of the page is drawn.
      std::optional<text::Type3GlyphScope> scope;
      try {
        scope.emplace(font, glyph);
      } catch (const velloria::error& e) {
        if (e.code != kVellorRuntimeCorruptDataErr && e.code != kVellorRuntimeStackLimitErr) throw;
        consumer.ReportEvent(kEventSelfDrawing[0], kEventSelfDrawing[1], kEventSelfDrawing[2]);
        continue;
      }
      auto list = std::make_shared<document::PageDisplayList>(std::move(record), consumer.objectStore());
      TransientHeapMark mark(CurrentTransientHeap());
      st = saved;
      st.ConcatMatrix(Matrix{scale.a, scale.b, scale.c, scale.d, g.originX, g.originY});
      float wx = 0;
      std::array<float, 4> box{};
      if (!text::ReadType3GlyphMetrics(*proc, &wx, &box)) {
        consumer.PlayNestedDisplayList(*list);
        continue;
      }
      // A shape-only glyph: its coverage, within the font's box on the device, filled with the
      // text's colour and alpha.
      TransientHeap& heap = CurrentTransientHeap();
      float ox, oy;
      MapPoint(saved.deviceMatrix, g.originX, g.originY, ox, oy);
      IntRect r = consumer.GroupRegion().rect;
      // The box relative to the glyph's origin, moved to the origin's pixel (a whole-pixel margin
      // covers the fraction).
      const IntRect gb = text::Type3GlyphBounds(textBox, textToDevice);
      if (!gb.Empty() && std::fabs(ox) < 1e8f && std::fabs(oy) < 1e8f) {
        const auto px = static_cast<int32_t>(std::floor(ox)), py = static_cast<int32_t>(std::floor(oy));
        r = IntRect{std::max(r.x0, gb.x0 + px - 2), std::max(r.y0, gb.y0 + py - 2), std::min(r.x1, gb.x1 + px + 3),
                    std::min(r.y1, gb.y1 + py + 3)};
      }
      if (r.Empty()) continue;
      const DeviceRegion region = DeviceRegion::FromRect(r);
      color::ColorSpaceRef space = parentGroup->color_space_ref();
      const imaging_model::PixelLayout layout =
          imaging_model::MakeGroupLayout(space ? space->components() : 1, 0, 3);
      imaging_model::Raster* raster = imaging_model::Raster::Create(heap, heap, r, layout);
      auto* child = heap.New<imaging_model::SimpleTransparencyGroup>(
          space, region, raster->stored, layout, imaging_model::MakeIsolatedBackdrop(heap, space), true, false);
      st.ResetTransparency();
      rc.currentGroup = child;
      consumer.WithClip(ClipState{heap.New<ClipRegion>(heap, r), nullptr},
                        [&] { consumer.PlayNestedDisplayList(*list); });
      rc.currentGroup = parentGroup;
      st = saved;
      auto* shape = heap.New<imaging_model::FastPixelBufferRasterPainter>(raster->stored.alpha, nullptr, nullptr, heap);
      shape->bounds = r;
      const DeviceRegion target = DeviceRegion::FromRect(IntRect{
          std::max(r.x0, consumer.GroupRegion().rect.x0), std::max(r.y0, consumer.GroupRegion().rect.y0),
          std::min(r.x1, consumer.GroupRegion().rect.x1), std::min(r.y1, consumer.GroupRegion().rect.y1)});
      if (target.rect.Empty()) continue;
      RasterPainter* colour = consumer.MakeColorPainter(false, true, target, shape);
      if (!colour) continue;
      consumer.Composite(target, shape, consumer.MakeOpacityPainter(false), colour,
                         MakeBlender(consumer, saved.blendMode));
      consumer.AddElementRect(target.rect);
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// Shape-only Type 3 glyphs of fonts that carry a program are cached as coverage bitmaps like any
// other glyphs: the program's bitmap cache calls the registered rasterizer on the drawing thread,
// which plays the procedure through that thread's consumer into a group over the bitmap.
thread_local RenderConsumer* t_type3Consumer = nullptr;

class Type3ConsumerScope {
 public:
  explicit Type3ConsumerScope(RenderConsumer& c) : saved_(t_type3Consumer) { t_type3Consumer = &c; }
  ~Type3ConsumerScope() { t_type3Consumer = saved_; }
  Type3ConsumerScope(const Type3ConsumerScope&) = delete;
  Type3ConsumerScope& operator=(const Type3ConsumerScope&) = delete;

 private:
  RenderConsumer* saved_;
};

void RasterizeType3Glyph(const text::Type3Font& program, uint32_t glyph, const fonts::Matrix& glyphToDevice,
                         const IntRect& rect, uint8_t* coverage) {
  RenderConsumer* consumer = t_type3Consumer;
  if (!consumer || rect.Empty()) return;
  std::unique_ptr<content::ContentRecord> record = program.MakeGlyphContentRecord(glyph);
  if (!record) return;
  auto list = std::make_shared<document::PageDisplayList>(std::move(record), consumer->objectStore());
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  RasterContext& rc = consumer->rasterContext();
  TransparencyGroup* parent = rc.currentGroup;
  color::ColorSpaceRef space = parent->color_space_ref();
  const imaging_model::PixelLayout layout = imaging_model::MakeGroupLayout(space ? space->components() : 1, 0, 3);
  const DeviceRegion region = DeviceRegion::FromRect(rect);
  imaging_model::Raster* raster = imaging_model::Raster::Create(heap, heap, rect, layout);
  auto* child = heap.New<imaging_model::SimpleTransparencyGroup>(
      space, region, raster->stored, layout, imaging_model::MakeIsolatedBackdrop(heap, space), true, false);
  RenderGState& st = consumer->state();
  const RenderGState saved(st);
  const Matrix tm = consumer->textMatrix(), tlm = consumer->textLineMatrix();
  // The glyph is drawn in its bitmap's space, not the page's: no band of the page applies to it.
  const IntRect* bandPage = rc.bandPage;
  rc.bandPage = nullptr;
  auto restore = [&] {
    st = saved;
    consumer->textMatrix() = tm;
    consumer->textLineMatrix() = tlm;
    rc.bandPage = bandPage;
  };
  try {
    // Glyph space straight to the bitmap's pixels.
    st.ctm = glyphToDevice;
    st.baseMatrix = Matrix{};
    st.deviceClip[0] = static_cast<float>(rect.x0), st.deviceClip[1] = static_cast<float>(rect.y0);
    st.deviceClip[2] = static_cast<float>(rect.x1), st.deviceClip[3] = static_cast<float>(rect.y1);
    st.ResetTransparency();
    st.Recompute();
    consumer->WithGroup(child, [&] {
      consumer->WithClip(ClipState{heap.New<ClipRegion>(heap, rect), nullptr},
                         [&] { consumer->PlayNestedDisplayList(*list); });
    });
  } catch (...) {
    restore();
    throw;
  }
  restore();
  const size_t w = static_cast<size_t>(rect.x1 - rect.x0);
  for (int32_t y = rect.y0; y < rect.y1; ++y) {
    uint8_t* out = coverage + static_cast<size_t>(y - rect.y0) * w;
    for (int32_t x = rect.x0; x < rect.x1; ++x) out[x - rect.x0] = *raster->stored.alpha->Address(x, y);
  }
}

// Whether every glyph procedure of a Type 3 font without /Resources can be drawn on its own: each
// is built into a display list with no resources. A procedure that fails to build (an XObject it
// cannot find, say) or that selects a font (which only the page's resources can supply; on its
// own it would be set in the Helvetica stand-in) needs the page's context.
bool TestDrawType3Font(const text::Type3PDFFont& font) {
  for (uint32_t g = 1; g <= font.procedureCount(); ++g) {
    std::unique_ptr<content::ContentRecord> record = font.MakeGlyphContentRecord(g);
    if (!record) continue;
    document::PageDisplayList list(std::move(record), nullptr);
    list.BuildAll();
    if (list.recordedError()) return false;
    if (std::find(list.opcodes.begin(), list.opcodes.end(), document::kOpFont) != list.opcodes.end()) return false;
  }
  return true;
}

const bool kType3RasterizerRegistered = [] {
  text::SetType3GlyphRasterizer(&RasterizeType3Glyph);
  text::SetType3TestDraw(&TestDrawType3Font);
  return true;
}();

// Whether glyph `glyph` of a Type 3 font declares its box (d1), remembered per font and glyph.
bool IsShapeGlyph(const text::Type3PDFFont& font, uint32_t glyph) {
  struct Key {
    text::FontKey font;
    uint32_t glyph;
    bool operator<(const Key& o) const { return font < o.font || (font == o.font && glyph < o.glyph); }
  };
  thread_local std::map<Key, bool> known;
  const Key key{font.GetFontKey(), glyph};
  auto it = known.find(key);
  if (it != known.end()) return it->second;
  bool shape = false;
  if (const store::Optional<store::Dictionary> proc = font.GetCharProc(glyph)) {
    float wx = 0;
    std::array<float, 4> box{};
    shape = text::ReadType3GlyphMetrics(*proc, &wx, &box);
  }
  if (known.size() >= 4096) known.clear();
  known.emplace(key, shape);
  return shape;
}

// A Type 3 run drawn from cached bitmaps: the font has a program, no glyph of the run paints its
// own colours, and the run is not drawn from inside another glyph.
bool CachedType3Run(const GlyphGeometryInfo& run) {
  const auto& font = static_cast<const text::Type3PDFFont&>(run.font());
  if (!font.GetFontProgram() || text::Type3GlyphScope::Depth() > 0) return false;
  for (const GlyphGeometryRecord& g : run.glyphs())
    if (!IsShapeGlyph(font, static_cast<uint32_t>(g.code))) return false;
  return true;
}

void PaintTextRun(RenderConsumer& consumer, const GlyphGeometryInfo& run) {
  RenderGState& st = consumer.state();
  const text::PDFFont& font = run.font();
  RenderMode mode = ModeOf(consumer, st.textRenderMode);
  const bool type3 = font.GetType3Flag() || font.IsType3();
  if ((mode.fill || mode.stroke) && !type3 && st.blendMode != 0)
    consumer.ReportEvent(kEventBlendMode[0], kEventBlendMode[1], kEventBlendMode[2]);
  const Matrix cacheMatrix = Concat(Linear(run.glyphScale()), Linear(consumer.DeviceMatrix()));
  // A stroke that would add nothing visible to a fill of the same colour is dropped.
  if (mode.fill && mode.stroke && !type3 && FillAndStrokeColorsEqual(st) &&
      std::fabs(st.lineWidth) * MaxScale(consumer.DeviceMatrix()) < 0.075f)
    mode.stroke = false;
  if (mode.fill || mode.stroke) {
    TransientHeapMark mark(CurrentTransientHeap());
    // Transparent glyphs (without text knockout) and strokes are composited glyph by glyph, so
    // that overlapping glyphs show through each other as separate objects do.
    const bool transparent =
        !st.alphaIsShape && ((mode.fill && st.fillAlpha != 1.0f) || (mode.stroke && st.strokeAlpha != 1.0f));
    const std::vector<TextGlyph> glyphs = run.PainterGlyphs();
    auto paint = [&] {
      if (mode.fill) {
        if (transparent && !st.textKnockout && !Greeked(consumer, run, cacheMatrix)) {
          for (const TextGlyph& g : glyphs) FillRun(consumer, run, std::vector<TextGlyph>{g}, cacheMatrix);
        } else {
          FillRun(consumer, run, glyphs, cacheMatrix);
        }
      }
      if (mode.stroke) StrokeRun(consumer, run);
    };
    TransparencyGroup* parent = consumer.rasterContext().currentGroup;
    if (!mode.fill || !mode.stroke || parent->knockout() || (st.blendMode == 0 && st.strokeAlpha == 1.0f)) {
      paint();
    } else {
      // Fill and stroke are one object: where both cover a pixel they must not add up. With equal
      // alphas and Normal they are painted opaque into an isolated group that then receives the
      // alpha, soft mask and blend mode once; otherwise into a knockout group, each with its own.
      const bool isolated = st.blendMode == 0 && st.strokeAlpha == st.fillAlpha;
      const DeviceRegion region = consumer.GroupRegion();
      if (!region.rect.Empty()) {
        TransparencyGroup* child =
            imaging_model::MakeElementGroup(CurrentTransientHeap(), *parent, region, consumer.rasterContext().clip,
                                            isolated, !isolated, parent->color_space_ref());
        const RenderGState saved(st);
        if (isolated) st.ResetTransparency();
        try {
          consumer.WithGroup(child, paint);
        } catch (...) {
          st = saved;
          throw;
        }
        st = saved;
        consumer.CompositeChildGroup(region, nullptr, parent, child, isolated ? 0 : 1);
      }
    }
  }
  if (mode.clip && !type3) AddTextClipEntry(consumer, run, cacheMatrix);
  consumer.EndElement();
}

// The state a run's cached bounds and end point hold for: font, text parameters and the text
// matrix at its start (FNV-1a over their bytes).
uint32_t RunStateKey(const GState& st, const Matrix& tm) {
  uint32_t h = 2166136261u;
  auto mix = [&h](const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 16777619u;
  };
  const void* font = st.font.get();
  mix(&font, sizeof font);
  const float values[] = {st.fontSize, st.horizontalScaling, st.charSpacing, st.wordSpacing, st.textRise,
                          tm.a, tm.b, tm.c, tm.d, tm.e, tm.f};
  mix(values, sizeof values);
  return h;
}

// A run drawn with placements: laid out once to advance the text position, then drawn in the
// pieces AccumulateGlyphBounds finds, each with its placement's matrix. Nothing of the run is cached.
template <class AddGlyphs>
void ShowPlacedRun(RenderConsumer& consumer, AddGlyphs&& add) {
  RenderGState& st = consumer.state();
  const text::PDFFont& font = *st.font;
  const Matrix start = consumer.textMatrix();
  GlyphGeometryInfo layout(LayoutStateOf(st), st.deviceMatrix, consumer.textMatrix());
  add(layout, consumer.textMatrix());
  if (layout.glyphs().empty() || !consumer.MarkedContentVisible()) return;
  if (!font.IsType3() && !font.valid()) {
    consumer.ReportEvent(kEventUnusableFont[0], kEventUnusableFont[1], kEventUnusableFont[2]);
    return;
  }
  const RenderMode mode = ModeOf(consumer, st.textRenderMode);
  if (font.IsType3() && !(mode.fill || mode.stroke)) return;

  for (const PlacedGlyphs& share : AccumulateGlyphBounds(consumer, layout)) {
    const PlacedContentRange& piece = *share.placement;
    const std::vector<uint8_t>& keep = share.keep;
    const size_t kept = share.kept;
    consumer.WithPiecePlacement(piece, [&] {
      Matrix tm = start;
      GlyphGeometryInfo run(LayoutStateOf(st), consumer.DeviceMatrix(), tm);
      add(run, tm);
      if (run.glyphs().size() != keep.size()) return;  // laid out differently: nothing to match
      if (kept != keep.size()) run.KeepGlyphs(keep);
      float box[4];
      run.ComputeBounds(box);
      consumer.MeasureUserBox(box[0], box[1], box[2], box[3]);
      float clip[4];
      if (!mode.clip && consumer.PlacedUserClip(clip) && !UserBoxVisible(st, box, mode.stroke, clip)) return;
      if (font.IsType3()) {
        if (CachedType3Run(run)) {
          Type3ConsumerScope scope(consumer);
          PaintTextRun(consumer, run);
          return;
        }
        PaintType3Run(consumer, run);
        consumer.EndElement();
        return;
      }
      PaintTextRun(consumer, run);
    });
  }
}

// The cached bounds of a run live in its display-list entry, which every thread drawing a band of
// the page reads. Their state word (extra[1]): unknown, set (box, end point and key then stay as
// they are while lists are shared), or being written by the one thread that claimed it.
constexpr uint32_t kRunBoundsUnknown = 0;
constexpr uint32_t kRunBoundsSet = 1;
constexpr uint32_t kRunBoundsWriting = 2;

std::atomic<uint64_t> gRunsLaidOut{0};

std::atomic_ref<uint32_t> RunBoundsState(content::TextBounds& b) { return std::atomic_ref<uint32_t>(b.extra[1]); }

// Leaves `fresh` (a run's box, end point and key, or nothing to keep) in the entry's cache. A
// list drawn on one thread is rewritten in the state it was drawn in last; a shared one is written
// once, by the first thread to claim it, and read by all.
void StoreRunBounds(content::TextBounds& cache, const content::TextBounds& fresh, bool shared) {
  std::atomic_ref<uint32_t> state = RunBoundsState(cache);
  if (shared) {
    uint32_t expected = kRunBoundsUnknown;
    if (fresh.extra[1] != kRunBoundsSet ||
        !state.compare_exchange_strong(expected, kRunBoundsWriting, std::memory_order_acquire))
      return;
  } else if (fresh.extra[1] != kRunBoundsSet) {
    state.store(kRunBoundsUnknown, std::memory_order_release);
    return;
  }
  std::copy(fresh.box, fresh.box + 4, cache.box);
  std::copy(fresh.end, fresh.end + 2, cache.end);
  cache.extra[0] = fresh.extra[0];
  state.store(kRunBoundsSet, std::memory_order_release);
}

// Lays the string or array out, then draws it or only advances over it. A run whose bounds were
// cached in the same state and miss the clip (or that draws nothing) is not laid out again: the
// text position moves to the cached end point. The skip holds in every band of a page drawn on
// several threads: the box is in user space and the same for all of them, and each band tests it
// against its own clip.
template <class AddGlyphs>
void ShowRun(RenderConsumer& consumer, content::TextBounds& bounds, AddGlyphs&& add) {
  RenderGState& st = consumer.state();
  if (!st.font) {
    // Text before any Tf: left out as other readers leave it, and the page goes on.
    consumer.ReportEvent(kEventTextWithoutFont[0], kEventTextWithoutFont[1], kEventTextWithoutFont[2]);
    return;
  }
  const text::PDFFont& font = *st.font;
  const RenderMode mode = ModeOf(st.textRenderMode);
  if (consumer.hasPlacements()) {
    ShowPlacedRun(consumer, add);
    return;
  }
  const bool shared = SharedDisplayListsScope::active();
  bool cacheable = !font.IsType3() && !font.GetType3Flag() && font.valid() && !mode.clip;
  const uint32_t key = cacheable ? RunStateKey(st, consumer.textMatrix()) : 0;
  if (cacheable && RunBoundsState(bounds).load(std::memory_order_acquire) == kRunBoundsSet &&
      bounds.extra[0] == key) {
    const bool empty = bounds.box[0] == FLT_MAX;
    if (!empty) consumer.MeasureUserBox(bounds.box[0], bounds.box[1], bounds.box[2], bounds.box[3]);
    if (empty || !RunBoxVisible(consumer, st, bounds.box, mode.stroke)) {
      consumer.textMatrix().e = bounds.end[0];
      consumer.textMatrix().f = bounds.end[1];
      return;
    }
    cacheable = false;  // already cached: nothing to write
  }
  gRunsLaidOut.fetch_add(1, std::memory_order_relaxed);
  GlyphGeometryInfo run(LayoutStateOf(st), consumer.DeviceMatrix(), consumer.textMatrix());
  add(run, consumer.textMatrix());
  if (font.IsType3()) {
    if (run.glyphs().empty() || !(mode.fill || mode.stroke) || !consumer.ElementFilter()) return;
    float box[4];
    run.ComputeBounds(box);
    consumer.MeasureUserBox(box[0], box[1], box[2], box[3]);
    if (CachedType3Run(run)) {
      Type3ConsumerScope scope(consumer);
      PaintTextRun(consumer, run);
      return;
    }
    PaintType3Run(consumer, run);
    consumer.EndElement();
    return;
  }
  if (!font.valid()) {
    consumer.ReportEvent(kEventUnusableFont[0], kEventUnusableFont[1], kEventUnusableFont[2]);
    return;
  }
  content::TextBounds fresh;
  if (cacheable) {
    fresh.extra[0] = key;
    fresh.extra[1] = kRunBoundsSet;
    fresh.end[0] = consumer.textMatrix().e;
    fresh.end[1] = consumer.textMatrix().f;
  }
  if (run.glyphs().empty()) {
    fresh.box[0] = FLT_MAX;  // nothing to draw
    if (cacheable) StoreRunBounds(bounds, fresh, shared);
    return;
  }
  run.ComputeBounds(fresh.box);
  if (fresh.box[0] == FLT_MAX) fresh.extra[1] = kRunBoundsUnknown;  // the marker would be ambiguous
  if (cacheable) StoreRunBounds(bounds, fresh, shared);
  const float* box = fresh.box;
  consumer.MeasureUserBox(box[0], box[1], box[2], box[3]);
  if (!font.GetType3Flag() && !mode.clip && !RunBoxVisible(consumer, st, fresh.box, mode.stroke)) return;
  if (!consumer.ElementFilter()) return;
  PaintTextRun(consumer, run);
}

}  // namespace

std::vector<PlacedGlyphs> AccumulateGlyphBounds(const GStateConsumer& consumer, const GlyphGeometryInfo& run) {
  std::vector<PlacedGlyphs> shares;
  // Each glyph's string and its index inside it, as content positions count them.
  const std::vector<GlyphGeometryRecord>& glyphs = run.glyphs();
  const std::vector<int32_t>& starts = run.stringStarts();
  content::ContentPoint before = consumer.position(), after;
  before.charIndex = 0, before.charCount = 0, before.isAfter = 0;
  for (const PlacedContentRange& piece : consumer.PlacementsFromCursor()) {
    const content::ContentPoint& from = piece.range.start;
    if (from.page > before.page || (from.page == before.page && from.entryIndex > before.entryIndex)) break;
    PlacedGlyphs share;
    share.placement = &piece;
    share.keep.assign(glyphs.size(), 0);
    size_t string = 0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      while (string + 1 < starts.size() && static_cast<size_t>(starts[string + 1]) <= i) ++string;
      before.stringIndex = static_cast<uint32_t>(string);
      before.glyphIndex = static_cast<uint32_t>(i - (string < starts.size() ? static_cast<size_t>(starts[string]) : 0));
      after = before;
      after.isAfter = 1;
      share.keep[i] = before < piece.range.end && from < after;
      share.kept += share.keep[i];
    }
    if (share.kept > 0) shares.push_back(std::move(share));
  }
  return shares;
}

void SetFontFromResources(GStateConsumer& consumer, float size, const char* name) {
  RenderGState& st = consumer.state();
  st.fontSize = size;
  const auto& resources = st.resources;
  store::Object dict;
  try {
    store::Object fonts = resources ? resources->Get("Font") : store::Object();
    dict = fonts.IsDictionary() && name ? fonts.AsDictionary().Get(name) : store::Object();
  } catch (const velloria::error& e) {
    // A font object that cannot be read (damaged, or in an object stream of an unknown filter) is
    // an unusable font: its text advances without drawing, and the rest of the page draws.
    if (e.code == kVellorRuntimeOutOfMemoryErr || e.code == kVellorRuntimeStackLimitErr) throw;
    consumer.ReportEvent(kEventUnusableFont[0], kEventUnusableFont[1], kEventUnusableFont[2]);
    st.font = std::make_shared<UnusableFont>(text::FontKey{});
    return;
  }
  if (dict.IsDictionary()) {
    st.font = FontOfDictionary(consumer, dict.AsDictionary());
  } else {
    st.font = text::GetHelveticaFont(FontCacheOf(consumer));
  }
}

void LoadFontAhead(DocumentCaches& caches, const store::Dictionary& font) {
  try {
    text::GetCachedPDFFont(FontCacheOf(&caches), font);
  } catch (const velloria::error&) {
  } catch (const std::bad_alloc&) {
  }
}

void SetFontFromExtGState(GStateConsumer& consumer, const content::ExtGStateSettings& settings) {
  RenderGState& st = consumer.state();
  st.fontSize = settings.fontSize;
  // The entry names its font dictionary by reference; anything else keeps the current font.
  if (!settings.fontDocument) return;
  const store::Object dict = settings.fontDocument->ResolveReference(settings.font);
  if (dict.IsDictionary()) st.font = FontOfDictionary(consumer, dict.AsDictionary());
}

void ShowTextString(RenderConsumer& consumer, const uint8_t* bytes, size_t length, content::TextBounds& bounds) {
  ShowRun(consumer, bounds, [&](GlyphGeometryInfo& run, Matrix& tm) { run.AddString(bytes, length, tm); });
}

void ShowTextArrayItems(RenderConsumer& consumer, content::TextArrayItem* const* items, size_t count,
                        content::TextBounds& bounds) {
  ShowRun(consumer, bounds, [&](GlyphGeometryInfo& run, Matrix& tm) {
    float end[2];
    run.AddTextArray(items, count, tm, end);
  });
}

void RecordTextEndPosition(content::TextBounds& bounds, const Matrix& tm) {
  // Claimed for the time of the write, so that a renderer caching the run meanwhile keeps its own.
  std::atomic_ref<uint32_t> state = RunBoundsState(bounds);
  uint32_t expected = kRunBoundsUnknown;
  if (!state.compare_exchange_strong(expected, kRunBoundsWriting, std::memory_order_acquire)) return;
  bounds.end[0] = tm.e;
  bounds.end[1] = tm.f;
  state.store(kRunBoundsUnknown, std::memory_order_release);
}

uint64_t TextRunsLaidOut() { return gRunsLaidOut.load(std::memory_order_relaxed); }

void GetTextRunBounds(GStateConsumer& consumer, GlyphGeometryInfo& run, float out[4]) {
  if (!consumer.state().font) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "text shown without a font");
  run.ComputeBounds(out);
}

void BeginTextObject(RenderConsumer& consumer) { TextClipCollector::Open(consumer.rasterContext()); }

void EndTextObject(RenderConsumer& consumer, content::Range&, content::DLReader& reader) {
  RasterContext& rc = consumer.rasterContext();
  TextClipCollector* collector = TextClipCollector::Close(rc);
  if (!collector || collector->empty()) return;
  CheckStackBudget();
  TransientHeap& heap = CurrentTransientHeap();
  const ClipState clip = CurrentClip(rc);
  IntRect bounds = rc.currentGroup->bounds().rect;
  if (clip.region) {
    const IntRect& c = clip.region->bounds();
    bounds = IntRect{std::max(bounds.x0, c.x0), std::max(bounds.y0, c.y0), std::min(bounds.x1, c.x1),
                     std::min(bounds.y1, c.y1)};
    if (bounds.Empty()) bounds = IntRect{};
  }
  RasterPainter* mask = nullptr;
  ClipRegion* region;
  {
    const std::vector<imaging_model::TextClipRun> runs = collector->Runs();
    region = imaging_model::ConsumeTextClip(heap, DeviceRegion::FromRect(bounds), runs, mask);
  }
  collector->Clear();
  // Glyph coverage as a clip is the CPU's: a page drawn through a GPU render context is drawn again
  // on the CPU.
  if (rc.currentGroup->IsAccelerated())
    throw gpu::GLES2UnimplementedException("DoTextBegin_AfterConsumeTextContext - Text being used as clip");
  ClipState next = IntersectClipRect(heap, clip, region->bounds());
  next.mask = mask;
  if (clip.mask && mask && !region->bounds().Empty()) {
    // The glyph coverage times the enclosing clip's coverage, kept as a mask over the region.
    const DeviceRegion inner = DeviceRegion::FromRect(region->bounds());
    imaging_model::PixelLayout layout;
    layout.pixel_size = 1;
    layout.shape_kind = 2;
    RasterPainter* product = imaging_model::MakeMultiplyPainter(
        heap, nullptr, inner, imaging_model::MakeRasterPlanes(layout, inner, heap), clip.mask, mask);
    imaging_model::Raster* raster = imaging_model::Raster::CreateCleared(heap, heap, inner.rect, layout, true);
    imaging_model::BlitPainter(inner, raster->stored, nullptr, *product, heap);
    next.mask = heap.New<imaging_model::FastPixelBufferRasterPainter>(raster->stored.shape, nullptr, nullptr, heap);
  }
  consumer.WithClip(next, [&] { content::PlayDisplayList(*reader.current, consumer, reader); });
}

}  // namespace velloria::pdf::render
