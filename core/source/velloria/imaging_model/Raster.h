// Rasters: a device rectangle with up to three 8-bit planes (shape, alpha, colour), their storage
// layouts, the plane records through which painters and blitters address pixels, and the walkers.
#pragma once

#include <climits>
#include <cstdint>

#include "velloria/imaging_model/Arena.h"

namespace velloria::imaging_model {

struct IntRect {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x0 >= x1 || y0 >= y1; }
};

// The rectangle `a` and `b` both cover. Without overlap the far edge may lie before the near one.
inline IntRect Overlap(const IntRect& a, const IntRect& b) {
  return IntRect{a.x0 > b.x0 ? a.x0 : b.x0, a.y0 > b.y0 ? a.y0 : b.y0, a.x1 < b.x1 ? a.x1 : b.x1,
                 a.y1 < b.y1 ? a.y1 : b.y1};
}

// The overlap with its far edges pulled up to its near ones when there is none.
inline IntRect OverlapClamped(const IntRect& a, const IntRect& b) {
  IntRect r = Overlap(a, b);
  if (r.x1 < r.x0) r.x1 = r.x0;
  if (r.y1 < r.y0) r.y1 = r.y0;
  return r;
}

// The overlap, or the all-zero rectangle when there is none.
inline IntRect OverlapOrZero(const IntRect& a, const IntRect& b) {
  const IntRect r = Overlap(a, b);
  return r.Empty() ? IntRect{} : r;
}

// The renderer's six-integer clip record: the rectangle, then the column range used for allocation.
struct DeviceRegion {
  IntRect rect;
  int32_t col0 = 0, col1 = 0;
  static DeviceRegion FromRect(const IntRect& r) { return DeviceRegion{r, r.x0, r.x1}; }
};

// How one plane's channels sit in memory.
struct PlaneGeometry {
  int32_t channel_count = 0;   // -1: one byte broadcast to every component
  int32_t first_offset = 0;    // byte offset of component 0 within a pixel
  int32_t channel_step = 0;    // 1, -1 or 0 (broadcast)
  uint32_t x_step = 0;         // 0 when constant along x
  uint32_t row_stride = 0;     // 0 when constant along y
  uint8_t exclusive = 0;       // the plane shares its bytes with no other plane
};

struct PlaneRef {
  const IntRect* origin = nullptr;  // x0, y0: the plane's first pixel
  const PlaneGeometry* geometry = nullptr;
  uint8_t* data = nullptr;
  uint32_t no_storage = 0;

  uint8_t* Address(int32_t x, int32_t y, int32_t c = 0) const {
    uint8_t* base = no_storage ? nullptr : data;
    return base + (static_cast<intptr_t>(y) - origin->y0) * static_cast<intptr_t>(geometry->row_stride) +
           (static_cast<intptr_t>(x) - origin->x0) * static_cast<intptr_t>(geometry->x_step) +
           geometry->first_offset + static_cast<intptr_t>(c) * geometry->channel_step;
  }
};

// The shared constant planes: one static byte each, recognised by address.
const uint8_t* ConstantOneByte();
const uint8_t* ConstantZeroByte();
const PlaneGeometry& ConstantPlaneGeometry();
const IntRect& UnboundedOrigin();
const PlaneRef& ConstantOnePlane();
const PlaneRef& ConstantZeroPlane();
inline bool IsConstantOne(const uint8_t* p) { return p == ConstantOneByte(); }
inline bool IsConstantZero(const uint8_t* p) { return p == ConstantZeroByte(); }

struct PixelLayout {
  int32_t first_color_offset = 0;
  int32_t color_count = 0;
  int32_t pixel_size = 0;
  int32_t reversed = 0;
  int32_t kind = 0;             // 0 interleaved, 1 planar, other: generic
  uint8_t constant_x = 0, constant_y = 0;
  int32_t shape_kind = 0;       // 0 absent, 1 constant one, 2 broadcast channel, else per component
  int32_t alpha_kind = 0;       // 0 absent, 1 constant one, 2 = shape, 3 broadcast, else per component
  int32_t color_present = 0;
};

struct PlaneTriple {
  const PlaneRef* shape = nullptr;
  const PlaneRef* alpha = nullptr;
  const PlaneRef* color = nullptr;
};

class Raster {
 public:
  IntRect rect;
  TransientHeap* storage_heap = nullptr;
  uint8_t* storage = nullptr;
  uint32_t capacity = 0;
  PlaneTriple planes;   // null when absent; the constant-one plane for a constant plane
  PlaneTriple stored;   // null for constant and absent planes: what callers take as the planes
  PlaneRef constant_one;
  PlaneRef shape_ref, alpha_ref, color_ref;
  PlaneGeometry shape_geo, alpha_geo, color_geo;
  // Storage the owner writes in full before reading it: large blocks are not zero-filled.
  bool storage_uncleared = false;

  static Raster* Create(TransientHeap& record_heap, TransientHeap& storage_heap, const IntRect& rect,
                        const PixelLayout& layout);
  // As Create, for a raster whose every plane the caller fills before reading it.
  static Raster* CreateUncleared(TransientHeap& record_heap, TransientHeap& storage_heap, const IntRect& rect,
                                 const PixelLayout& layout);
  static Raster* CreateCleared(TransientHeap& record_heap, TransientHeap& storage_heap,
                               const IntRect& rect, const PixelLayout& layout, bool clear);
  // Lays out the planes; returns the bytes the layout uses (storage grows only when needed).
  static uint32_t AllocateInterleaved(Raster& r, TransientHeap& heap, const PixelLayout& layout);
  static void AllocatePlanar(Raster& r, TransientHeap& heap, const PixelLayout& layout);
  static void AllocateGeneric(Raster& r, TransientHeap& heap, const PixelLayout& layout);
};

// Walker over one stored plane; the row pointer follows the current row.
struct GenericRasterXWalker {
  uint8_t* row = nullptr;
  const IntRect* origin = nullptr;
  const PlaneGeometry* geometry = nullptr;
  uint8_t* data = nullptr;
  uint32_t no_storage = 0;

  static GenericRasterXWalker FromPlane(const PlaneRef& p) {
    return GenericRasterXWalker{p.no_storage ? nullptr : p.data, p.origin, p.geometry, p.data, p.no_storage};
  }
  uint8_t* Base() const { return no_storage ? nullptr : data; }
  void SetRow(int32_t y) {
    row = Base() + (static_cast<intptr_t>(y) - origin->y0) * static_cast<intptr_t>(geometry->row_stride);
  }
  uint8_t* Pixel(int32_t x) const {
    return row + (static_cast<intptr_t>(x) - origin->x0) * static_cast<intptr_t>(geometry->x_step) +
           geometry->first_offset;
  }
};
using const_GenericRasterXWalker = GenericRasterXWalker;

// A painter's output plane set.
struct GraphicXWalker {
  GenericRasterXWalker* shape = nullptr;
  GenericRasterXWalker* alpha = nullptr;
  GenericRasterXWalker* color = nullptr;
};

GraphicXWalker MakeRasterPlanes(const PixelLayout& layout, const DeviceRegion& region,
                                TransientHeap& heap = velloria::CurrentTransientHeap());

// Affine matrix {a, b, c, d, e, f}: x' = a x + c y + e, y' = b x + d y + f.
struct Matrix {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

struct FloatRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};

// Maps the corners of {left, top, right, bottom} and stores the box as {min x, max y, max x, min y}.
void TransformRect(FloatRect& result, const Matrix& m, const FloatRect& r);

// Inverts a 2x3 matrix; false (destination untouched) when it cannot be inverted.
bool InvertMatrix(Matrix& dst, const Matrix& m);

}  // namespace velloria::imaging_model
