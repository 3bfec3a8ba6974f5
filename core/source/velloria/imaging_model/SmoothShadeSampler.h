// Smooth shadings: the colour pipeline that every shading type shares (shading value → optional
// function → colour conversion → destination bytes, with a table of 256 to 16,384 steps for parametric
// shadings), the sampler base with its matrix and BBox clip path, and the per-scan-line sampler
// base whose one-row colour store is read through an embedded raster painter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/Path.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/RasterPainter.h"

namespace velloria::imaging_model {

// The shading's colour function: shading value(s) in, colour-space components out.
template <class T>
class SmoothShadeFunction {
 public:
  virtual ~SmoothShadeFunction() = default;
  virtual void Evaluate(T* out, const T* in) const = 0;
  virtual int32_t OutputCount() const = 0;
};

// Converts one colour of the shading colour space (n floats) into the destination space (m floats).
class ShadeColorConverter {
 public:
  virtual ~ShadeColorConverter() = default;
  virtual void Convert(float* dst, const float* src) = 0;
};

// What the caller supplies for one shading element.
struct SmoothShadeSetup {
  DeviceRegion region;
  int32_t dest_components = 3;  // m, the destination colour count
  Matrix matrix;                // shading space to device
  int32_t rendering_intent = 0;
};

// The entries common to every shading, read from its dictionary. The converter and function
// belong to the caller (in the same transient heap); a null converter means the shading has no
// usable colour space and paints nothing.
struct SmoothShadeParams {
  int32_t components = 0;  // n
  ShadeColorConverter* converter = nullptr;
  const float* background = nullptr;  // n floats, or null
  int32_t background_count = 0;
  bool has_bbox = false;
  float bbox[4] = {0, 0, 0, 0};  // as written (not normalised)
  bool antialias = false;
  SmoothShadeFunction<float>* function = nullptr;
  // Per-component (min, max) pairs of the colour space, or null (every component 0..1).
  const float* component_ranges = nullptr;
};

class ShadeColorMap;

// Destination bytes of the shading value over [t0, t1] in `steps` + 1 entries.
class ShadeLookupTable {
 public:
  float t0 = 0, t1 = 0, tmax = 0, tmin = 0;
  int32_t bytes_per_entry = 0;
  int32_t steps = 0;
  uint8_t* entries = nullptr;

  double scale = 0;  // entries per unit of t

  void Build(TransientHeap& heap, ShadeColorMap& map, float t0, float t1, int32_t steps);
  // The entry of t: t clamped to the table's range (NaN reads t0), then the nearest entry.
  const uint8_t* Lookup(float t) const {
    if (!(t >= tmin)) t = t != t ? t0 : tmin;
    if (t > tmax) t = tmax;
    // Clamped t gives 0 <= (t - t0) x scale <= steps; the +0.5 rounds to the nearest entry.
    const auto index = static_cast<size_t>(static_cast<double>(t - t0) * scale + 0.5);
    return entries + index * static_cast<size_t>(bytes_per_entry);
  }
};

// Float value → destination byte: floor(255 × v) after clamping to 0..1 (NaN → 0).
uint8_t ShadeFloatToByte(float v);

class ShadeColorMap {
 public:
  ShadeColorMap(TransientHeap& heap, const SmoothShadeSetup& setup, const SmoothShadeParams& params);

  // Writes m bytes at out, out + step, ... for the shading value at `in` (through the table when
  // one is installed).
  void Convert(uint8_t* out, ptrdiff_t step, const float* in) {
    if (!table) return ConvertDirect(out, step, in);
    const uint8_t* e = table->Lookup(in[0]);
    for (int32_t k = 0; k < m; ++k) out[k * step] = e[k];
  }
  // The same, never through the table.
  void ConvertDirect(uint8_t* out, ptrdiff_t step, const float* in);

  bool nothing_to_draw = false;
  SmoothShadeFunction<float>* function = nullptr;
  ShadeColorConverter* converter = nullptr;
  int32_t n = 0, m = 0;
  float* source = nullptr;       // n floats
  float* destination = nullptr;  // m floats
  ShadeLookupTable* table = nullptr;
  uint8_t* background = nullptr;  // m bytes, null without Background
};

class SmoothShadeSampler {
 public:
  SmoothShadeSampler(TransientHeap& heap, const SmoothShadeSetup& setup, const SmoothShadeParams& params);
  virtual ~SmoothShadeSampler() = default;
  SmoothShadeSampler(const SmoothShadeSampler&) = delete;
  SmoothShadeSampler& operator=(const SmoothShadeSampler&) = delete;

  // Stores the matrix and the inverse of its linear part; a matrix too degenerate to invert makes
  // the sampler paint nothing.
  void SetMatrix(const Matrix& m);
  // Inverse-maps a device point: (u, v) of (X, Y).
  void MapBack(float X, float Y, float& u, float& v) const {
    const float dx = X - matrix.e, dy = Y - matrix.f;
    u = inverse[0] * dx + inverse[2] * dy;
    v = inverse[1] * dx + inverse[3] * dy;
  }

  TransientHeap& heap;
  bool nothing_to_draw = false;
  SmoothShadeSetup setup;
  SmoothShadeParams params;
  ShadeColorMap color_map;
  Matrix matrix;
  float inverse[4] = {1, 0, 0, 1};  // a', b', c', d'
  ArenaVector<PathPoint> clip_path;  // empty without BBox
};

class SmoothShadeSamplerWithOneLineGraphicStore;

// The painter of a per-scan-line sampler: a painted run reads the colour row (shape and alpha
// constant one), a transparent run reads constant zero.
class SmoothShadeSamplerWithOneLineGraphicStoreRasterPainter final : public RasterPainter {
 public:
  explicit SmoothShadeSamplerWithOneLineGraphicStoreRasterPainter(SmoothShadeSamplerWithOneLineGraphicStore& s);
  void SetYImpl(int32_t y) override;
  void IncrementYImpl() override;
  int32_t SetXImpl(int32_t x, int32_t x_end) override;

  SmoothShadeSamplerWithOneLineGraphicStore& sampler;
  GraphicXWalker sets[2];
  GenericRasterXWalker one, zero, color;
};

class SmoothShadeSamplerWithOneLineGraphicStore : public SmoothShadeSampler {
 public:
  SmoothShadeSamplerWithOneLineGraphicStore(TransientHeap& heap, const SmoothShadeSetup& setup,
                                           const SmoothShadeParams& params);
  // Computes the run from current_x: fills the colour row for [current_x, run_end) unless the run is
  // transparent. run_end > current_x, at most the region's x1.
  virtual void SampleLine() = 0;

  // Address of colour channel 0 of pixel x in the row.
  uint8_t* RowPixel(int32_t x) const { return color_plane.Address(x, color_raster->rect.y0); }
  ptrdiff_t ChannelStep() const { return color_plane.geometry->channel_step; }
  // Paints [current_x, run_end) with the colour at `in` (through the colour map), or with the
  // Background, or reports the run transparent.
  void PaintRun(const float* in);
  void PaintBackgroundOrTransparent();
  // run_end = min(x + floor(n), xmax), at least x + 1; n beyond the int range means no limit.
  void SetRunEndFromCount(double n);
  // Declares that no run is ever transparent (a Background, or Extend on every side): the painter
  // then reports its shape and alpha as constant one, which lets compositing skip work.
  void SetNeverTransparent() { painter.full_shape = painter.full_alpha = 1; }
  // The end of the sampled part of a row (the region's x1 within the row store).
  int32_t XMax() const { return setup.region.rect.x1 < setup.region.col1 ? setup.region.rect.x1 : setup.region.col1; }

  PixelLayout color_layout;
  PixelLayout coverage_layout;
  Raster* color_raster = nullptr;
  PlaneRef color_plane;
  SmoothShadeSamplerWithOneLineGraphicStoreRasterPainter painter;
  int32_t current_x = 0, current_y = 0;
  int32_t run_transparent = 0;
  int32_t run_end = INT32_MIN;
};

// Null when the sampler paints nothing; the painter itself without BBox; otherwise the painter
// multiplied by the coverage of the BBox clip path.
RasterPainter* ApplyShadingBBoxClip(TransientHeap& heap, const SmoothShadeSetup& setup,
                                    const PixelLayout& coverage_layout, SmoothShadeSampler* sampler,
                                    RasterPainter* color_painter);

// The pixel layout of a one-row colour store or a shading raster with m colours.
PixelLayout ShadeColorLayout(int32_t m, bool with_shape, bool constant_y);

// A mesh shading painter: a `Sampler` made over `stream`, clipped to the shading's BBox; null (and
// nothing kept in `heap`) when the mesh draws nothing.
template <class Sampler, class Stream>
RasterPainter* MakeMeshPainter(TransientHeap& heap, const SmoothShadeSetup& setup, const SmoothShadeParams& params,
                               Stream& stream, int32_t n) {
  RollbackMark mark(heap);
  auto* sampler = heap.New<Sampler>(heap, setup, params, stream, n);
  RasterPainter* p = nullptr;
  if (!sampler->nothing_to_draw)
    p = ApplyShadingBBoxClip(heap, setup, ShadeColorLayout(setup.dest_components, true, true), sampler,
                             sampler->MakePixelPainter());
  mark.Keep();
  return p;
}

}  // namespace velloria::imaging_model
