/*
 * Lays out the shape, alpha and colour planes of a raster in one block of storage, and provides
 * the rectangle and matrix arithmetic that goes with them. The Create functions place a Raster
 * record in one heap and its pixels in another, then pick one of three layouts by the layout's
 * kind. Each layout computes checked sizes, obtains storage, and fills in geometries and
 * references that point back into the record, so a laid-out Raster must stay where it is. The
 * planes member lists what can be read, constants included, while stored lists only planes backed
 * by the raster's own bytes.
 */
#include "velloria/imaging_model/Raster.h"

#include <cmath>
#include <cstring>

#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

namespace {

const uint8_t kOneByte = 0xFF;
const uint8_t kZeroByte = 0x00;
// With a pixel step and a row step of zero, every position resolves to the same single byte.
const PlaneGeometry kConstantGeometry{-1, 0, 0, 0, 0, 1};
const IntRect kUnbounded{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
// The cast only satisfies the pointer type: the byte is const, so the constant planes may be read
// but never written.
const PlaneRef kOnePlane{&kUnbounded, &kConstantGeometry, const_cast<uint8_t*>(&kOneByte), 0};
const PlaneRef kZeroPlane{&kUnbounded, &kConstantGeometry, const_cast<uint8_t*>(&kZeroByte), 0};

// The product is formed in 64 bits, where it cannot wrap: 70000 * 70000 is 4900000000, above the
// 32-bit limit, and throws.
uint32_t CheckedMul32(uint32_t a, uint32_t b) {
  uint64_t p = static_cast<uint64_t>(a) * b;
  if (p > UINT32_MAX) ThrowOverflowError();
  return static_cast<uint32_t>(p);
}

uint32_t CheckedAdd32(uint32_t a, uint32_t b) {
  uint64_t s = static_cast<uint64_t>(a) + b;
  if (s > UINT32_MAX) ThrowOverflowError();
  return static_cast<uint32_t>(s);
}

uint32_t RowBytesFor(uint32_t raw) {
  // Values at the very top are refused first, because adding 3 could wrap to 0. Below that, 5
  // becomes 8 and 8 stays 8.
  if (raw >= 0xFFFFFFFCu) ThrowRuntimeError(kVellorRuntimeOperationErr, "row too wide");
  return (raw + 3u) & ~3u;
}

uint32_t Extent(int32_t lo, int32_t hi) {
  // An empty or inverted range has no extent. The difference is widened because INT_MIN to INT_MAX
  // does not fit in a signed 32-bit value.
  return hi > lo ? static_cast<uint32_t>(static_cast<int64_t>(hi) - lo) : 0u;
}

// Storage only grows, and a block that is large enough is kept together with its old contents. The
// capacity is updated after the allocation, so a throw leaves the earlier block and size in place.
void EnsureStorage(Raster& r, TransientHeap& heap, uint32_t total) {
  if (r.capacity < total) {
    r.storage = static_cast<uint8_t*>(r.storage_uncleared ? heap.AllocateUncleared(total, 32) : heap.Allocate(total, 32));
    r.capacity = total;
  }
}

// The reference holds addresses inside the record, of its rectangle and geometry, and copies
// neither.
PlaneRef MakeRef(const Raster& r, const PlaneGeometry* g, uint8_t* data) {
  return PlaneRef{&r.rect, g, data, 0};
}

}  // namespace

const uint8_t* ConstantOneByte() { return &kOneByte; }
const uint8_t* ConstantZeroByte() { return &kZeroByte; }
const PlaneGeometry& ConstantPlaneGeometry() { return kConstantGeometry; }
const IntRect& UnboundedOrigin() { return kUnbounded; }
const PlaneRef& ConstantOnePlane() { return kOnePlane; }
const PlaneRef& ConstantZeroPlane() { return kZeroPlane; }

// Channels are laid out within each pixel in the order shape, alpha, colour, with c as the next
// free channel. For a 4-byte pixel with its own alpha and three colours from offset 0, alpha is at
// 0 and colour at 1 to 3; reversed, alpha is at 3 and colour runs from 2 down to 0.
uint32_t Raster::AllocateInterleaved(Raster& r, TransientHeap& heap, const PixelLayout& L) {
  const int32_t b = L.reversed ? -1 : 1;
  int32_t c = L.reversed ? L.pixel_size - 1 - L.first_color_offset : L.first_color_offset;
  // A direction marked constant stores a single pixel or row and gets a step of 0, so every
  // coordinate reads the same bytes.
  const uint32_t ppr = L.constant_x ? 1u : Extent(r.rect.x0, r.rect.x1);
  const uint32_t xstep = L.constant_x ? 0u : static_cast<uint32_t>(L.pixel_size);
  const uint32_t raw = CheckedMul32(ppr, static_cast<uint32_t>(L.pixel_size));
  const uint32_t rounded = RowBytesFor(raw);
  const uint32_t stride = L.constant_y ? 0u : rounded;
  const uint32_t rows = L.constant_y ? 1u : Extent(r.rect.y0, r.rect.y1);
  const uint32_t total = CheckedMul32(rows, rounded);
  EnsureStorage(r, heap, total);
  // An empty raster gets null data even when an earlier block is still held.
  uint8_t* data = total ? r.storage : nullptr;
  const int32_t count = L.color_count;
  // A negative colour count stands for a single channel.
  const int32_t advance = count < 0 ? 1 : count;
  {
    // Every channel lies inside the pixel: one laid past it would overlap the next pixel's.
    const int32_t shape = L.shape_kind == 0 || L.shape_kind == 1 ? 0 : (L.shape_kind == 2 ? 1 : advance);
    // Kind 2 shares the shape's channel and so takes no room of its own.
    const int32_t alpha = L.alpha_kind >= 0 && L.alpha_kind <= 2 ? 0 : (L.alpha_kind == 3 ? 1 : advance);
    const int64_t needed = static_cast<int64_t>(shape) + alpha + (L.color_present ? advance : 0);
    const int64_t room = L.reversed ? static_cast<int64_t>(c) + 1 : static_cast<int64_t>(L.pixel_size) - c;
    // Room is counted in the direction of travel. In a 4-byte pixel from offset 0, one alpha and
    // three colours need 4 and fit; a separate shape channel makes it 5 and throws.
    if (needed > 0 && (c < 0 || c >= L.pixel_size || needed > room))
      ThrowRuntimeError(kVellorRuntimeOperationErr, "channels exceed the pixel");
  }

  r.planes = {};
  r.stored = {};
  int real = 0;
  switch (L.shape_kind) {
    case 0: break;
    // A constant shape can be read through planes but is left out of stored, since the raster
    // holds no bytes for it.
    case 1: r.planes.shape = &r.constant_one; break;
    case 2:
      r.shape_geo = {-1, c, 0, xstep, stride, 0};
      c += b;
      r.shape_ref = MakeRef(r, &r.shape_geo, data);
      r.planes.shape = r.stored.shape = &r.shape_ref;
      ++real;
      break;
    default:
      r.shape_geo = {count, c, b, xstep, stride, 0};
      c += b * advance;
      r.shape_ref = MakeRef(r, &r.shape_geo, data);
      r.planes.shape = r.stored.shape = &r.shape_ref;
      ++real;
      break;
  }
  switch (L.alpha_kind) {
    case 0: break;
    case 1: r.planes.alpha = &r.constant_one; break;
    // Alpha becomes an alias of whatever the shape step set, constant or null included, so shape
    // has to be settled first.
    case 2: r.planes.alpha = r.planes.shape; r.stored.alpha = r.stored.shape; break;
    case 3:
      r.alpha_geo = {-1, c, 0, xstep, stride, 0};
      c += b;
      r.alpha_ref = MakeRef(r, &r.alpha_geo, data);
      r.planes.alpha = r.stored.alpha = &r.alpha_ref;
      ++real;
      break;
    default:
      r.alpha_geo = {count, c, b, xstep, stride, 0};
      c += b * advance;
      r.alpha_ref = MakeRef(r, &r.alpha_geo, data);
      r.planes.alpha = r.stored.alpha = &r.alpha_ref;
      ++real;
      break;
  }
  if (L.color_present) {
    r.color_geo = {count, c, b, xstep, stride, 0};
    r.color_ref = MakeRef(r, &r.color_geo, data);
    r.planes.color = r.stored.color = &r.color_ref;
    ++real;
  }
  // The flag is set only when a single group owns bytes, so that no other group shares its pixels.
  const uint8_t excl = real == 1 ? 1 : 0;
  r.shape_geo.exclusive = r.alpha_geo.exclusive = r.color_geo.exclusive = excl;
  return total;
}

// Gives each stored group its own block, one after another. All sizes are worked out first because
// the storage is obtained in a single request, and only then can the blocks be given addresses.
void Raster::AllocatePlanar(Raster& r, TransientHeap& heap, const PixelLayout& L) {
  const uint32_t ppr = L.constant_x ? 1u : Extent(r.rect.x0, r.rect.x1);
  const uint32_t rows = L.constant_y ? 1u : Extent(r.rect.y0, r.rect.y1);
  const int32_t first = L.reversed ? L.pixel_size - 1 - L.first_color_offset : L.first_color_offset;
  const int32_t step = L.reversed ? -1 : 1;

  struct Block {
    PlaneGeometry geo;
    uint32_t size;
  };
  // One byte per pixel serves all channels of the group. A 10 by 4 raster has rows of 12 bytes and
  // a block of 48.
  auto broadcast = [&]() {
    uint32_t rb = RowBytesFor(ppr);
    return Block{{-1, 0, 0, L.constant_x ? 0u : 1u, L.constant_y ? 0u : rb, 1}, CheckedMul32(rows, rb)};
  };
  // The group keeps the full pixel size and channel offsets of the interleaved form, but has the
  // block to itself.
  auto per_component = [&]() {
    uint32_t rb = RowBytesFor(CheckedMul32(ppr, static_cast<uint32_t>(L.pixel_size)));
    return Block{{L.color_count, first, step, L.constant_x ? 0u : static_cast<uint32_t>(L.pixel_size),
                  L.constant_y ? 0u : rb, 1},
                 CheckedMul32(rows, rb)};
  };

  Block shape{}, alpha{}, color{};
  bool has_shape = false, has_alpha = false, has_color = false;
  if (L.shape_kind == 2) { shape = broadcast(); has_shape = true; }
  else if (L.shape_kind > 2 || L.shape_kind < 0) { shape = per_component(); has_shape = true; }
  if (L.alpha_kind == 3) { alpha = broadcast(); has_alpha = true; }
  else if (L.alpha_kind > 3 || L.alpha_kind < 0) { alpha = per_component(); has_alpha = true; }
  if (L.color_present) { color = per_component(); has_color = true; }

  uint32_t total = 0;
  // Each offset is the total so far, so a group that is not stored takes no space. With a 48-byte
  // shape and no alpha of its own, colour starts at 48.
  const uint32_t shape_at = total;
  if (has_shape) total = CheckedAdd32(total, shape.size);
  const uint32_t alpha_at = total;
  if (has_alpha) total = CheckedAdd32(total, alpha.size);
  const uint32_t color_at = total;
  if (has_color) total = CheckedAdd32(total, color.size);
  EnsureStorage(r, heap, total);
  uint8_t* base = total ? r.storage : nullptr;

  r.planes = {};
  r.stored = {};
  if (L.shape_kind == 1) r.planes.shape = &r.constant_one;
  if (has_shape) {
    r.shape_geo = shape.geo;
    r.shape_ref = MakeRef(r, &r.shape_geo, base ? base + shape_at : nullptr);
    r.planes.shape = r.stored.shape = &r.shape_ref;
  }
  if (L.alpha_kind == 1) r.planes.alpha = &r.constant_one;
  // This has to come after both shape cases above, since it copies the pointers they leave behind.
  if (L.alpha_kind == 2) { r.planes.alpha = r.planes.shape; r.stored.alpha = r.stored.shape; }
  if (has_alpha) {
    r.alpha_geo = alpha.geo;
    r.alpha_ref = MakeRef(r, &r.alpha_geo, base ? base + alpha_at : nullptr);
    r.planes.alpha = r.stored.alpha = &r.alpha_ref;
  }
  if (has_color) {
    r.color_geo = color.geo;
    r.color_ref = MakeRef(r, &r.color_geo, base ? base + color_at : nullptr);
    r.planes.color = r.stored.color = &r.color_ref;
  }
}

// Generic storage: each stored group is whole planes of one byte per pixel per channel, one plane
// after another. The planes are addressed with a pixel step of 1 and by plane index only, never by
// the layout's pixel size or filler channels, so every plane lies inside the N planes allocated.
void Raster::AllocateGeneric(Raster& r, TransientHeap& heap, const PixelLayout& L) {
  const uint32_t w = L.constant_x ? 1u : Extent(r.rect.x0, r.rect.x1);
  const uint32_t xstep = L.constant_x ? 0u : 1u;
  const uint32_t row = RowBytesFor(w);
  const uint32_t rows = L.constant_y ? 1u : Extent(r.rect.y0, r.rect.y1);
  const uint32_t stride = L.constant_y ? 0u : row;
  const uint32_t plane = CheckedMul32(rows, row);

  // A count of zero or less is treated as one channel.
  const uint32_t n = L.color_count > 0 ? static_cast<uint32_t>(L.color_count) : 1u;
  const uint32_t shape_planes = L.shape_kind == 2 ? 1u : (L.shape_kind >= 3 || L.shape_kind < 0 ? n : 0u);
  const uint32_t alpha_planes = L.alpha_kind == 3 ? 1u : (L.alpha_kind >= 4 || L.alpha_kind < 0 ? n : 0u);
  const uint32_t color_planes = L.color_present ? n : 0u;
  const uint32_t count = shape_planes + alpha_planes + color_planes;
  const uint32_t total = CheckedMul32(count, plane);
  // Offsets and channel steps are signed 32-bit.
  if (total > static_cast<uint32_t>(INT32_MAX)) ThrowOverflowError();

  if (r.capacity < total) {
    // The old block is dropped before the request, so a throw leaves a record that claims no
    // storage instead of one with a stale size.
    r.storage = nullptr;
    r.capacity = 0;
    r.storage = static_cast<uint8_t*>(r.storage_uncleared ? heap.AllocateUncleared(total, 32) : heap.Allocate(total, 32));
    r.capacity = total;
  }
  uint8_t* data = total ? r.storage : nullptr;

  // Reversed channel order walks the planes from the last one down.
  const int32_t step = L.reversed ? -static_cast<int32_t>(plane) : static_cast<int32_t>(plane);
  // For four planes of 48 bytes the reversed walk starts at 144 and goes on to 96, 48 and 0.
  int32_t at = L.reversed && count ? static_cast<int32_t>((count - 1) * plane) : 0;
  const int32_t ncount = static_cast<int32_t>(n);

  r.planes = {};
  r.stored = {};
  r.shape_geo = r.alpha_geo = r.color_geo = PlaneGeometry{};
  int groups = 0;
  if (L.shape_kind == 1) r.planes.shape = &r.constant_one;
  if (shape_planes) {
    // The choice goes by the number of planes, so a per-channel shape with one colour channel is
    // also described as a single shared plane.
    r.shape_geo = shape_planes == 1 ? PlaneGeometry{-1, at, 0, xstep, stride, 1}
                                    : PlaneGeometry{ncount, at, step, xstep, stride, 0};
    at += step * static_cast<int32_t>(shape_planes);
    r.shape_ref = MakeRef(r, &r.shape_geo, data);
    r.planes.shape = r.stored.shape = &r.shape_ref;
    ++groups;
  }
  if (L.alpha_kind == 1) r.planes.alpha = &r.constant_one;
  if (L.alpha_kind == 2) {
    r.planes.alpha = r.planes.shape;
    r.stored.alpha = r.stored.shape;
  }
  if (alpha_planes) {
    r.alpha_geo = alpha_planes == 1 ? PlaneGeometry{-1, at, 0, xstep, stride, 0}
                                    : PlaneGeometry{ncount, at, step, xstep, stride, 0};
    at += step * static_cast<int32_t>(alpha_planes);
    r.alpha_ref = MakeRef(r, &r.alpha_geo, data);
    r.planes.alpha = r.stored.alpha = &r.alpha_ref;
    ++groups;
  }
  if (color_planes) {
    r.color_geo = PlaneGeometry{ncount, at, step, xstep, stride, 0};
    r.color_ref = MakeRef(r, &r.color_geo, data);
    r.planes.color = r.stored.color = &r.color_ref;
    ++groups;
  }
  // A lone group has the whole block to itself, so it is marked exclusive whatever its geometry
  // said before.
  if (groups == 1) r.shape_geo.exclusive = r.alpha_geo.exclusive = r.color_geo.exclusive = 1;
}

namespace {

Raster* NewRaster(TransientHeap& record_heap, TransientHeap& storage_heap, const IntRect& rect,
                  const PixelLayout& layout, bool uncleared) {
  // The mark covers the record heap and is kept only after the layout succeeds; a layout that
  // throws leaves it unkept.
  RollbackMark mark(record_heap);
  {
    Raster* r = static_cast<Raster*>(record_heap.Allocate(sizeof(Raster), alignof(Raster)));
    new (r) Raster();
    // This must be set before the layout runs, because it decides which heap call supplies the
    // pixels.
    r->storage_uncleared = uncleared;
    r->rect = rect;
    r->storage_heap = &storage_heap;
    r->constant_one = ConstantOnePlane();
    switch (layout.kind) {
      case 0: Raster::AllocateInterleaved(*r, storage_heap, layout); break;
      case 1: Raster::AllocatePlanar(*r, storage_heap, layout); break;
      default: Raster::AllocateGeneric(*r, storage_heap, layout); break;
    }
    mark.Keep();
    return r;
  }
}

}  // namespace

Raster* Raster::Create(TransientHeap& record_heap, TransientHeap& storage_heap, const IntRect& rect,
                       const PixelLayout& layout) {
  return NewRaster(record_heap, storage_heap, rect, layout, false);
}

Raster* Raster::CreateUncleared(TransientHeap& record_heap, TransientHeap& storage_heap, const IntRect& rect,
                                const PixelLayout& layout) {
  return NewRaster(record_heap, storage_heap, rect, layout, true);
}

Raster* Raster::CreateCleared(TransientHeap& record_heap, TransientHeap& storage_heap,
                              const IntRect& rect, const PixelLayout& layout, bool clear) {
  Raster* r = Create(record_heap, storage_heap, rect, layout);
  // The whole capacity is cleared, row padding included; an empty raster has nothing to clear.
  if (clear && r->storage && r->capacity) std::memset(r->storage, 0, r->capacity);
  return r;
}

GraphicXWalker MakeRasterPlanes(const PixelLayout& layout, const DeviceRegion& region, TransientHeap& heap) {
  // The horizontal limits come from the region's columns and the vertical ones from its rectangle.
  IntRect rect{region.col0, region.rect.y0, region.col1, region.rect.y1};
  Raster* r = Raster::Create(heap, heap, rect, layout);
  auto walker = [&](const PlaneRef* p) -> GenericRasterXWalker* {
    if (!p) return nullptr;
    return heap.New<GenericRasterXWalker>(GenericRasterXWalker::FromPlane(*p));
  };
  // Walkers are made for stored planes only, so a constant or absent group gives null. Alpha that
  // shares the shape's bytes still gets a walker of its own.
  return GraphicXWalker{walker(r->stored.shape), walker(r->stored.alpha), walker(r->stored.color)};
}

namespace {
// One term of an affine map: exact for 0, 1 and -1 (so infinities survive a copy and vanish
// under a zero factor).
inline float Term(float k, float v) {
  // Zero times infinity would be NaN and would spoil the whole sum.
  if (k == 0.0f) return 0.0f;
  if (k == 1.0f) return v;
  if (k == -1.0f) return -v;
  return k * v;
}
}  // namespace

// Maps all four corners and takes their bounds, because a rotation can make any corner the extreme
// one. A quarter turn (0, 1, -1, 0) takes x 0 to 2, y 0 to 1 into x -1 to 0, y 0 to 2. The corners
// are copied first, so result may be the same object as r.
void TransformRect(FloatRect& result, const Matrix& m, const FloatRect& r) {
  const float xs[4] = {r.left, r.right, r.left, r.right};
  const float ys[4] = {r.top, r.top, r.bottom, r.bottom};
  float minx = 0, maxx = 0, miny = 0, maxy = 0;
  for (int i = 0; i < 4; ++i) {
    float x = Term(m.a, xs[i]) + Term(m.c, ys[i]) + m.e;
    float y = Term(m.b, xs[i]) + Term(m.d, ys[i]) + m.f;
    if (i == 0) {
      minx = maxx = x;
      miny = maxy = y;
    } else {
      minx = std::fmin(minx, x);
      maxx = std::fmax(maxx, x);
      miny = std::fmin(miny, y);
      maxy = std::fmax(maxy, y);
    }
  }
  // The larger y goes into the second place and the smaller into the fourth.
  result = FloatRect{minx, maxy, maxx, miny};
}

// Returns false for a matrix that cannot be inverted and leaves dst untouched. The result is built
// in a local, so dst may be the same object as m.
bool InvertMatrix(Matrix& dst, const Matrix& m) {
  // A linear part whose every entry is below 2^-23 collapses everything to a point.
  constexpr float kTiny = 1.0f / 8388608.0f;
  if (std::fabs(m.a) < kTiny && std::fabs(m.b) < kTiny && std::fabs(m.c) < kTiny && std::fabs(m.d) < kTiny)
    return false;
  // The products are formed in double, which holds the product of two floats exactly; only the
  // subtraction can round.
  const double det = static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c;
  if (det == 0.0 || !std::isfinite(det)) return false;
  const double ia = m.d / det, ib = -m.b / det, ic = -m.c / det, id = m.a / det;
  // The translation is undone through the inverted linear part: a scale of 2 with a shift of 6
  // inverts to a scale of 0.5 with a shift of -3.
  const double ie = -(ia * m.e + ic * m.f), iff = -(ib * m.e + id * m.f);
  Matrix out{static_cast<float>(ia), static_cast<float>(ib), static_cast<float>(ic),
             static_cast<float>(id), static_cast<float>(ie), static_cast<float>(iff)};
  // A value that is finite in double can still overflow when narrowed to float, so the narrowed
  // entries are the ones tested.
  if (!std::isfinite(out.a) || !std::isfinite(out.b) || !std::isfinite(out.c) || !std::isfinite(out.d) ||
      !std::isfinite(out.e) || !std::isfinite(out.f))
    return false;
  dst = out;
  return true;
}

}  // namespace velloria::imaging_model
