/*
 * Renders a PDF soft mask dictionary into a raster of one byte per pixel and makes painters that
 * read it. MakeSoftMask allocates the raster, builds a transparency group and lets the caller's
 * player draw the form G into it. An alpha mask is drawn straight into the raster, while a
 * luminosity mask is drawn in colour and then reduced to bytes. The transfer function follows, and
 * last the area outside a luminosity form's box is filled. The raster lives on the tracked heap
 * and the group on the transient heap, so the mask outlives its drawing. MakeRasterPainter works
 * from the finished mask.
 */
#include "velloria/pdf/render/SoftMask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "velloria/color/CSArray.h"
#include "velloria/functions/CreateFunction.h"
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"
#include "velloria/imaging_model/LuminosityMask.h"
#include "velloria/objectstore/Array.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TrackedHeap.h"

namespace velloria::pdf::render {

using imaging_model::DeviceRegion;
using imaging_model::IntRect;
using imaging_model::Matrix;
using imaging_model::PixelLayout;
using imaging_model::PlaneRef;
using imaging_model::RasterPainter;

// The storage comes from tracked_malloc_nothrow in AllocateMask and so has to go back to the
// tracked heap.
SoftMask::~SoftMask() { kz4::tracked_free(storage); }

namespace {

[[noreturn]] void Corrupt(const char* what) { ThrowRuntimeError(kVellorRuntimeCorruptDataErr, what); }

// The mask raster: one byte per pixel, rows padded to 4 bytes, on the tracked heap (it outlives
// the drawing of the mask).
SoftMaskRef AllocateMask(const IntRect& bounds) {
  auto mask = std::make_shared<SoftMask>();
  mask->bounds = bounds;
  // The subtraction is done in 64 bits because the difference of two int32 edges may not fit in
  // 32; inverted bounds count as width 0.
  const int64_t w = bounds.x1 > bounds.x0 ? int64_t{bounds.x1} - bounds.x0 : 0;
  const int64_t h = bounds.y1 > bounds.y0 ? int64_t{bounds.y1} - bounds.y0 : 0;
  // Rounds up to a multiple of 4: a width of 5 gives rows of 8 bytes, and a width of 8 stays 8.
  const int64_t row = (w + 3) & ~int64_t{3};
  // The row is tested first, so the product is formed only from a row within the int32 range and
  // cannot overflow 64 bits.
  if (row > INT32_MAX || row * h > INT32_MAX) ThrowOverflowError();
  mask->geometry = imaging_model::PlaneGeometry{-1, 0, 0, 1, static_cast<uint32_t>(row), 1};
  // An empty box gets no storage. The later steps test mask->storage to skip their work on the
  // pixels.
  if (row * h > 0) {
    mask->storage = static_cast<uint8_t*>(kz4::tracked_malloc_nothrow(static_cast<size_t>(row * h)));
    if (!mask->storage) ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr, "soft mask: out of memory");
    // An alpha mask's group draws directly into this memory, so pixels that nothing touches must
    // already read as 0.
    std::memset(mask->storage, 0, static_cast<size_t>(row * h));
  }
  // The plane points at the bounds and geometry inside this same object, so a SoftMask must stay
  // at its address; it is shared by reference and not copied.
  mask->alpha = PlaneRef{&mask->bounds, &mask->geometry, mask->storage, 0};
  return mask;
}

Matrix FormMatrix(const store::Dictionary& g) {
  const store::Object m = g.Get("Matrix");
  if (m.IsNull()) return Matrix{};
  if (!m.IsArray()) Corrupt("soft mask: Matrix is not an array");
  const store::Array a = m.AsArray();
  float v[6] = {1, 0, 0, 1, 0, 0};
  // Entries missing from a short array keep the identity's values, so [2 0 0 2] scales by 2 with
  // no translation; entries past the sixth are ignored.
  for (size_t i = 0; i < 6 && i < a.Count(); ++i) {
    const store::Object e = a.Get(i);
    if (!e.IsNumber()) Corrupt("soft mask: Matrix entry is not a number");
    v[i] = e.NumberValue();
  }
  return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// m x ctm in the row-vector convention: the form's space maps through m, then through the CTM.
Matrix Concat(const Matrix& m, const Matrix& ctm) {
  // The order matters: a form matrix that moves by 10 in x under a CTM that scales by 2 gives e =
  // 10 * 2 = 20, so the CTM scales the form's offset.
  return Matrix{m.a * ctm.a + m.b * ctm.c,         m.a * ctm.b + m.b * ctm.d,
                m.c * ctm.a + m.d * ctm.c,         m.c * ctm.b + m.d * ctm.d,
                m.e * ctm.a + m.f * ctm.c + ctm.e, m.e * ctm.b + m.f * ctm.d + ctm.f};
}

pdfcolor::ColorSpaceInfo GroupColorSpace(const pdfcolor::ColorSpaceEnvironment& env, const store::Object& cs) {
  try {
    if (cs.IsName()) return pdfcolor::CreateColorSpace(env, cs.NameValue(), false, true, nullptr, 0, false);
    if (cs.IsArray()) {
      pdfcolor::CSArray array(cs.AsArray());
      return pdfcolor::CreateColorSpace(env, array.GetName(0), false, true, &array, 0, false);
    }
  } catch (const velloria::error& e) {
    // Stack and memory exhaustion say nothing about the colour space, so they pass through. Other
    // runtime errors, like an entry of the wrong type, end in the one unsupported error below.
    if (e.code == kVellorRuntimeStackLimitErr || e.code == kVellorRuntimeOutOfMemoryErr) throw;
  }
  ThrowRuntimeError(kVellorRuntimeUnsupportedErr, "soft mask: group colour space cannot be made");
}

// The group of a luminosity mask: opaque in the backdrop colour BC (converted from the group's CS
// into the blending space), drawn in the blending space.
imaging_model::TransparencyGroup* MakeLuminositySoftMaskGroup(TransientHeap& heap, const store::Dictionary& smask,
                                                              const store::Dictionary& g, const IntRect& bounds,
                                                              const pdfcolor::ColorSpaceEnvironment& env,
                                                              const color::ColorSpaceRef& blending,
                                                              uint8_t& backdropLuminosity) {
  const store::Dictionary group = g.GetRequiredDictionary("Group");
  const pdfcolor::ColorSpaceInfo info = GroupColorSpace(env, group.Get("CS"));
  // Other kinds of space are refused, because the code below needs a component count and a
  // converter.
  if (!info.space || info.kind != pdfcolor::kKindColorSpace)
    ThrowRuntimeError(kVellorRuntimeUnsupportedErr, "soft mask: group colour space cannot be made");
  const int32_t n = info.space->components();
  const bool knockout = group.GetBoolean("K", false);
  const bool isolated = group.GetBoolean("I", false);

  std::vector<float> bc;
  const store::Object bcObject = smask.Get("BC");
  if (!bcObject.IsNull()) {
    if (!bcObject.IsArray()) Corrupt("soft mask: BC is not an array");
    const store::Array a = bcObject.AsArray();
    // BC may be longer than the group's colour space needs, and only its first n values are read;
    // a shorter one would leave components undefined.
    if (a.Count() < static_cast<size_t>(n)) Corrupt("soft mask: BC too short");
    for (int32_t i = 0; i < n; ++i) {
      const store::Object e = a.Get(static_cast<size_t>(i));
      if (!e.IsNumber()) Corrupt("soft mask: BC entry is not a number");
      bc.push_back(e.NumberValue());
    }
  } else {
    // Without BC the backdrop is the initial colour of the group's space, which must supply one
    // value per component.
    if (info.initial.size() != static_cast<size_t>(n)) Corrupt("soft mask: initial colour does not fit");
    bc = info.initial;
  }
  const int32_t t = blending->components();
  std::vector<float> converted(static_cast<size_t>(t > 0 ? t : 1), 0.0f);
  // Compares the objects themselves. Two equal spaces held as separate objects still go through
  // the converter.
  if (info.space.get() == blending.get()) {
    for (int32_t i = 0; i < t && i < n; ++i) converted[static_cast<size_t>(i)] = bc[static_cast<size_t>(i)];
  } else {
    auto converter = info.space->MakeFloatConverter(*blending, 1, 1, false);
    if (!converter) ThrowRuntimeError(kVellorRuntimeUnsupportedErr, "soft mask: no colour converter");
    converter->Convert(converted.data(), sizeof(float), bc.data(), sizeof(float));
  }
  std::vector<uint8_t> bytes(converted.size());
  // The clamp comes before the rounding, so out-of-range results cannot wrap in the byte: 1.2
  // gives 255, and 0.5 gives 127.5, rounded to 128.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(std::lround(std::clamp(converted[i], 0.0f, 1.0f) * 255.0f));
  // Passed back to MakeSoftMask, which fills the mask with it beyond the form's box, where the
  // backdrop alone shows.
  backdropLuminosity = imaging_model::LuminosityOf(bytes.data(), 1, t, blending->IsSubtractive());
  auto* backdrop = heap.New<imaging_model::ConstantOpaqueBackdrop>(
      blending, std::span<const float>(converted.data(), static_cast<size_t>(t)));
  const PixelLayout layout = imaging_model::MakeGroupLayout(t, knockout ? 2 : 0, 3);
  // The colour raster is only an intermediate, so it goes on the transient heap, unlike the mask
  // bytes made from it later.
  imaging_model::Raster* raster = imaging_model::Raster::Create(heap, heap, bounds, layout);
  return heap.New<imaging_model::SimpleTransparencyGroup>(blending, DeviceRegion::FromRect(bounds), raster->stored,
                                                          layout, backdrop, isolated, knockout);
}

}  // namespace

// Maps the form's BBox to the range of device pixels it covers, with the upper edges exclusive. A
// missing, short, non-numeric or non-finite box gives nullopt instead of an error, and the caller
// then leaves the mask without an outside fill.
std::optional<IntRect> FormBoxOnDevice(const store::Dictionary& form, const Matrix& ctm) {
  const store::Object box = form.Get("BBox");
  if (!box.IsArray() || box.AsArray().Count() < 4) return std::nullopt;
  const store::Array a = box.AsArray();
  double v[4];
  for (size_t i = 0; i < 4; ++i) {
    const store::Object e = a.Get(i);
    if (!e.IsNumber()) return std::nullopt;
    v[i] = e.NumberValue();
  }
  // The extents start inverted, so the first corner replaces all four of them.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  // All four corners are mapped, since under a rotation or skew any of them may be the outermost.
  // This also makes the order of the BBox values irrelevant.
  for (double x : {v[0], v[2]})
    for (double y : {v[1], v[3]}) {
      const double u = ctm.a * x + ctm.c * y + ctm.e, w = ctm.b * x + ctm.d * y + ctm.f;
      x0 = std::min(x0, u);
      y0 = std::min(y0, w);
      x1 = std::max(x1, u);
      y1 = std::max(y1, w);
    }
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return std::nullopt;
  // A pixel belongs to the box when its centre does; far coordinates are held to the int range.
  auto pixel = [](double edge) {
    // Edges 10.2 and 20.7 give 10 and 21, so pixels 10 to 20 are covered, with centres 10.5 to
    // 20.5. The clamp precedes the cast because converting a double outside the int32 range is
    // undefined.
    return static_cast<int32_t>(std::clamp(std::ceil(edge - 0.5), -1073741824.0, 1073741824.0));
  };
  return IntRect{pixel(x0), pixel(y0), pixel(x1), pixel(y1)};
}

SoftMaskRef MakeSoftMask(const store::Object& smaskObject, const IntRect& bounds, const color::ColorSpaceRef& blending,
                         const pdfcolor::ColorSpaceEnvironment& env, const Matrix& ctm, const SoftMaskPlayer& play) {
  // A null result stands for "no soft mask", which differs from a mask whose pixels are all 0.
  if (smaskObject.IsName() && smaskObject.NameValue() == "None") return nullptr;
  if (!smaskObject.IsDictionary()) Corrupt("soft mask: neither /None nor a dictionary");
  // Both kinds of mask draw their group in the blending space, so it is checked before anything is
  // allocated.
  if (!blending || blending->components() <= 0) Corrupt("soft mask: no blending space");
  const store::Dictionary smask = smaskObject.AsDictionary();
  const store::Dictionary g = smask.GetRequiredDictionary("G");
  const Matrix matrix = FormMatrix(g);
  const store::Optional<store::Dictionary> group = g.GetOptionalDictionary("Group");
  const std::string_view s = smask.GetRequiredName("S").bytes();
  const bool luminosity = s == "Luminosity";
  if (!luminosity && s != "Alpha") ThrowRuntimeError(kVellorRuntimeUnsupportedErr, "soft mask: unknown subtype");
  // Only a Group that is present is examined here; for a luminosity form without one, the lookup
  // in MakeLuminositySoftMaskGroup decides.
  if (luminosity && group.has_value()) {
    const store::Dictionary& gd = *group;
    const store::Object gs = gd.Get("S");
    if (!gs.IsName() || gs.NameValue() != "Transparency" || gd.Get("CS").IsNull())
      Corrupt("soft mask: luminosity group without a transparency colour space");
  }

  // Made ahead of the transient heap mark, as the mask is what remains after the group is gone.
  SoftMaskRef mask = AllocateMask(bounds);
  TransientHeap& heap = CurrentTransientHeap();
  // Only a luminosity group changes this, to the luminosity of its backdrop colour.
  uint8_t outside = 0;  // the mask beyond the group's box
  {
    // The group, its backdrop and its colour raster are made under this mark, so the luminosity
    // has to be written to the mask before the scope closes.
    TransientHeapMark mark(heap);
    imaging_model::TransparencyGroup* maskGroup = nullptr;
    if (luminosity) {
      maskGroup = MakeLuminositySoftMaskGroup(heap, smask, g, bounds, env, blending, outside);
    } else {
      // An alpha mask does not need a Group entry; without one, knockout is off.
      const bool knockout = group.has_value() && (*group).GetBoolean("K", false);
      auto* backdrop = imaging_model::MakeIsolatedBackdrop(heap, blending);
      // No colour plane is kept. The alpha plane is the mask's own, so whatever the player draws
      // is in the mask at once and needs no copying afterwards.
      const imaging_model::PlaneTriple planes{nullptr, mask->storage ? &mask->alpha : nullptr, nullptr};
      maskGroup = heap.New<imaging_model::SimpleTransparencyGroup>(
          blending, DeviceRegion::FromRect(bounds), planes, imaging_model::MakeGroupLayout(-1, 1, 3), backdrop, true,
          knockout);
    }
    // The form's Matrix applies first and the CTM second; the box computed further down uses the
    // same product, so the two agree on where the form lies.
    if (!bounds.Empty()) play(*maskGroup, g, Concat(matrix, ctm));
    if (luminosity && mask->storage) {
      const PlaneRef* colour = maskGroup->planes().color;
      if (!colour) Corrupt("soft mask: luminosity group without colour");
      imaging_model::WriteLuminosityMask(*colour, blending->components(), blending->IsSubtractive(), mask->alpha,
                                         bounds);
    }
  }
  if (mask->storage) {
    // Runs before the outside fill. In the other order the backdrop's luminosity beyond the box
    // would be sent through the transfer function as well.
    ApplyTransferFunction(mask->alpha, bounds, smask.Get("TR"));
    // The group's box limits what it draws (the player clips to it). Beyond it a luminosity mask
    // is the backdrop's luminosity as it stands, without the transfer function, while an alpha
    // mask keeps the transferred 0 it holds there: other readers draw both so.
    const std::optional<IntRect> box = luminosity ? FormBoxOnDevice(g, Concat(matrix, ctm)) : std::nullopt;
    if (box) {
      // Limited to the raster, so that the offsets used in the fills below stay within a row.
      const IntRect in = imaging_model::OverlapClamped(bounds, *box);
      for (int32_t y = bounds.y0; y < bounds.y1; ++y) {
        // When the box misses the bounds altogether, no row counts as inside and the whole mask
        // takes the outside value.
        const bool rowInside = y >= in.y0 && y < in.y1 && !in.Empty();
        uint8_t* row = mask->alpha.Address(bounds.x0, y);
        const int32_t w = bounds.x1 - bounds.x0;
        if (!rowInside) {
          std::memset(row, outside, static_cast<size_t>(w));
          continue;
        }
        // With bounds from 0 to 100 and the box from 20 to 60, this fills bytes 0 to 19 and the
        // next call bytes 60 to 99; what was drawn between them stays.
        std::memset(row, outside, static_cast<size_t>(in.x0 - bounds.x0));
        std::memset(row + (in.x1 - bounds.x0), outside, static_cast<size_t>(bounds.x1 - in.x1));
      }
    }
  }
  return mask;
}

// Maps the mask bytes in `rect` in place. An absent function or the name Identity leaves them as
// they are, and other names are an error.
void ApplyTransferFunction(const PlaneRef& alpha, const IntRect& rect, const store::Object& tr) {
  if (tr.IsNull()) return;
  if (tr.IsName()) {
    if (tr.NameValue() == "Identity") return;
    Corrupt("soft mask: unknown transfer function name");
  }
  if (!tr.IsDictionary()) Corrupt("soft mask: transfer function of the wrong type");
  const content::FunctionRef f = content::CreateFunction(tr.AsDictionary());
  // The limit of 32 outputs matches the `out` buffer below, which the evaluator fills in full
  // although only the first output is used.
  if (!f || f->inputs() != 1 || f->outputs() < 1 || f->outputs() > 32)
    Corrupt("soft mask: transfer function must map one value");
  const content::FunctionEvaluator ev = content::MakeFunctionEvaluator(f, content::FunctionSignal::kByte);
  // The function is evaluated once per byte value; the mask is then mapped through the table.
  uint8_t table[256];
  uint8_t out[32];
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int v = 0; v < 256; ++v) {
    const auto in = static_cast<uint8_t>(v);
    ev(out, &in);
    // For a function that computes 1 - x, table[0] is 255 and table[255] is 0, so pixels the form
    // never touched become fully opaque.
    table[v] = out[0];
  }
  // Comes after the table is built, so a malformed function is reported for an empty rectangle
  // too.
  if (rect.Empty()) return;
  for (int32_t y = rect.y0; y < rect.y1; ++y) {
    uint8_t* p = alpha.Address(rect.x0, y);
    // The distance between neighbouring pixels is taken from the plane's geometry, so planes that
    // are not tightly packed work as well.
    const int32_t step = static_cast<int32_t>(alpha.geometry->x_step);
    for (int32_t x = rect.x0; x < rect.x1; ++x, p += step) *p = table[*p];
  }
}

// Makes a painter for `region` from a finished mask. With as_coverage both planes passed on are
// the mask; otherwise the first is constant one and only the second carries the mask. The painter
// gets pointers to the mask's plane and no copy of its pixels.
RasterPainter* MakeRasterPainter(const SoftMask& mask, const DeviceRegion& region, bool as_coverage,
                                 TransientHeap& heap) {
  // If a later allocation throws, the objects already made are rolled back from the heap; only
  // Keep at the end lets them stay.
  imaging_model::RollbackMark rollback(heap);
  // A mask without storage had empty bounds, so it reads as 0 everywhere.
  const PlaneRef* alpha = mask.storage ? &mask.alpha : &imaging_model::ConstantZeroPlane();
  RasterPainter* p = heap.New<imaging_model::FastPixelBufferRasterPainter>(
      as_coverage ? alpha : &imaging_model::ConstantOnePlane(), alpha, nullptr, heap);
  const IntRect& r = region.rect;
  const IntRect& b = mask.bounds;
  // A region wholly within the mask needs just the one painter. For mask columns 0 to 100, a
  // region from 50 to 150 fails the test and gets the combined painter below.
  const bool inside = r.x0 >= b.x0 && r.y0 >= b.y0 && r.x1 <= b.x1 && r.y1 <= b.y1;
  if (!r.Empty() && !inside) {
    // Beyond the mask's raster nothing shows through.
    const PlaneRef* zero = &imaging_model::ConstantZeroPlane();
    RasterPainter* outside = heap.New<imaging_model::FastPixelBufferRasterPainter>(
        as_coverage ? zero : &imaging_model::ConstantOnePlane(), zero, nullptr, heap);
    // Joins the two painters along the mask's bounds, so pixels are not looked up beyond the
    // raster.
    p = heap.New<imaging_model::TransparencyResultRasterPainter>(heap, p, outside, b);
  }
  // Placed after the last allocation, so that a failure in the combined painter also undoes the
  // first one.
  rollback.Keep();
  return p;
}

}  // namespace velloria::pdf::render
