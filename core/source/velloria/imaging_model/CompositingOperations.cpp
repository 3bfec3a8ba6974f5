#include "velloria/imaging_model/CompositingOperations.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

namespace {

enum { kShape = 0, kAlpha = 1, kColor = 2 };

// One plane of a run: channel k of the current pixel at p + k x step.
struct Lane {
  uint8_t* p = nullptr;
  int32_t step = 0;
  int32_t x_step = 0;
  int32_t count = 0;  // 0 when absent
  uint8_t at(int32_t k) const { return p[k * step]; }
};

Lane MakeLane(const GenericRasterXWalker* w, int32_t x0) {
  if (!w || !w->geometry) return {};
  const PlaneGeometry& g = *w->geometry;
  return Lane{w->Pixel(x0), g.channel_step, static_cast<int32_t>(g.x_step), g.channel_count < 0 ? 1 : g.channel_count};
}

const GenericRasterXWalker* PlaneOf(const GraphicXWalker& s, int plane) {
  return plane == kShape ? s.shape : plane == kAlpha ? s.alpha : s.color;
}

// The generic arithmetic of one output byte.
inline uint8_t Generic(CompositingOp op, int plane, int32_t k, const Lane* o, const Lane (*a)[3]) {
  switch (op) {
    case CompositingOp::kUnion:
      return UnionBytes(a[0][kShape].at(k), a[1][plane].at(k));
    case CompositingOp::kMultiply:
      return static_cast<uint8_t>(Div255(a[0][kShape].at(k) * uint32_t{a[1][plane].at(k)}));
    case CompositingOp::kClip:
      return LerpBytes(a[1][plane].at(k), a[2][plane].at(k), a[0][kShape].at(k));
    case CompositingOp::kMask:
      return LerpBytes(a[1][plane].at(k), a[2][plane].at(k), plane == kShape ? a[0][kShape].at(k) : a[0][kAlpha].at(k));
    case CompositingOp::kComposite:
      if (plane != kColor) return UnionBytes(a[0][plane].at(k), a[1][plane].at(k));
      return static_cast<uint8_t>(Div255(a[1][kColor].at(k) * 255u + a[0][kColor].at(k) * (255u - a[1][kAlpha].at(k))));
    case CompositingOp::kETGComposite:
      if (plane != kColor) return UnionBytes(a[0][plane].at(k), a[1][plane].at(k));
      return a[1][kColor].at(k);
    case CompositingOp::kKOComposite: {
      const Lane* g = a[0];
      const Lane* r = a[2];
      if (plane == kShape) return UnionBytes(g[kShape].at(k), r[kShape].at(k));
      if (plane == kAlpha)
        return static_cast<uint8_t>(Div255(r[kAlpha].at(k) * 255u + g[kAlpha].at(k) * (255u - r[kShape].at(k))));
      const int32_t v = r[kColor].at(k) * 255 + (255 - r[kShape].at(k)) * (g[kColor].at(k) - a[1][kColor].at(k)) + 128;
      const int32_t w = v + (v >> 8);
      const int32_t q = w >> 8;  // arithmetic shifts: floor division for negative values too
      return static_cast<uint8_t>(q < 0 ? 0 : q > 255 ? 255 : q);
    }
    case CompositingOp::kRemoveBackdrop: {
      if (plane == kShape) return a[1][kShape].at(k);
      if (plane == kAlpha) return UnionBytes(a[0][kAlpha].at(k), a[1][kAlpha].at(k));
      const uint32_t al = o[kAlpha].at(k);  // the result alpha this pixel has just received
      const uint32_t t = Div255((255 - al) * a[0][kColor].at(k));
      const uint32_t gc = a[1][kColor].at(k);
      if (gc < t) return 0;
      return static_cast<uint8_t>(gc - t < al ? gc - t : al);
    }
    case CompositingOp::kRestoreBackdrop:
      if (plane != kColor) return a[1][plane].at(k);
      return static_cast<uint8_t>(Div255(a[1][kColor].at(k) * 255u + a[0][kColor].at(k) * (255u - a[1][kAlpha].at(k))));
    case CompositingOp::kNonisolatedBackdrop:
      if (plane == kAlpha) return UnionBytes(a[0][kAlpha].at(k), a[1][kAlpha].at(k));
      return a[1][plane].at(k);
  }
  return 0;
}

// An operand plane the formula reads must exist and offer the output plane's channels (a
// one-channel plane serves any count).
void Need(const GenericRasterXWalker* w, int32_t count) {
  if (!w || !w->geometry) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "compositing: operand plane absent");
  if (w->geometry->channel_count > 1 && w->geometry->channel_count < count)
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "compositing: operand plane too narrow");
}

void Validate(CompositingOp op, const GraphicXWalker& out, const GraphicXWalker* const* a) {
  const int32_t n = CompositingOperandCount(op);
  for (int32_t i = 0; i < n; ++i)
    if (!a[i]) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "compositing: operand absent");
  for (int plane = 0; plane < 3; ++plane) {
    const GenericRasterXWalker* o = PlaneOf(out, plane);
    if (!o || !o->geometry) continue;
    const int32_t c = o->geometry->channel_count < 0 ? 1 : o->geometry->channel_count;
    auto need = [&](int32_t operand, int pl) { Need(PlaneOf(*a[operand], pl), c); };
    switch (op) {
      case CompositingOp::kUnion:
      case CompositingOp::kMultiply: need(0, kShape); need(1, plane); break;
      case CompositingOp::kClip: need(0, kShape); need(1, plane); need(2, plane); break;
      case CompositingOp::kMask: need(0, plane == kShape ? kShape : kAlpha); need(1, plane); need(2, plane); break;
      case CompositingOp::kComposite:
      case CompositingOp::kETGComposite:
        need(1, plane);
        if (plane != kColor || op == CompositingOp::kComposite) need(0, plane);
        if (plane == kColor && op == CompositingOp::kComposite) need(1, kAlpha);
        break;
      case CompositingOp::kKOComposite:
        need(2, plane); need(2, kShape);
        need(0, plane);
        if (plane == kColor) need(1, kColor);
        break;
      case CompositingOp::kRemoveBackdrop:
        need(1, plane);
        if (plane == kAlpha) need(0, kAlpha);
        if (plane == kColor) { need(0, kColor); Need(out.alpha, c); }
        break;
      case CompositingOp::kRestoreBackdrop:
        need(1, plane);
        if (plane == kColor) { need(0, kColor); need(1, kAlpha); }
        break;
      case CompositingOp::kNonisolatedBackdrop:
        need(1, plane);
        if (plane == kAlpha) need(0, kAlpha);
        break;
    }
  }
}

void RunGeneric(CompositingOp op, const GraphicXWalker& out, const GraphicXWalker* const* operands, int32_t x0,
                int32_t x1) {
  Validate(op, out, operands);
  const int32_t n = CompositingOperandCount(op);
  Lane o[3];
  Lane a[3][3];
  for (int plane = 0; plane < 3; ++plane) {
    o[plane] = MakeLane(PlaneOf(out, plane), x0);
    for (int32_t i = 0; i < n; ++i) a[i][plane] = MakeLane(PlaneOf(*operands[i], plane), x0);
  }
  for (int32_t x = x0; x < x1; ++x) {
    // Alpha before colour: the backdrop removal reads the result alpha of the same pixel.
    for (int plane = 0; plane < 3; ++plane)
      for (int32_t k = 0; k < o[plane].count; ++k) o[plane].p[k * o[plane].step] = Generic(op, plane, k, o, a);
    for (Lane& l : o) l.p += l.x_step;
    for (int32_t i = 0; i < n; ++i)
      for (Lane& l : a[i]) l.p += l.x_step;
  }
}

// Layout tests.
bool Geo(const GenericRasterXWalker* w, int32_t count, int32_t offset, int32_t step, uint32_t x_step) {
  if (!w || !w->geometry || w->no_storage) return false;
  const PlaneGeometry& g = *w->geometry;
  const bool count_ok = count == 1 ? (g.channel_count == 1 || g.channel_count == -1) : g.channel_count == count;
  return count_ok && g.first_offset == offset && (count == 1 || g.channel_step == step) && g.x_step == x_step;
}
bool OneOrAbsent(const GenericRasterXWalker* w) { return !w || (!w->no_storage && IsConstantOne(w->data)); }
bool ZeroOrAbsent(const GenericRasterXWalker* w) { return !w || (!w->no_storage && IsConstantZero(w->data)); }
bool CoverageByte(const GenericRasterXWalker* w) { return Geo(w, 1, 0, 0, 1); }
bool ConstantByte(const GenericRasterXWalker* w) {
  return w && w->geometry && !w->no_storage && (w->geometry->channel_count == 1 || w->geometry->channel_count == -1) &&
         w->geometry->x_step == 0;
}
// Alpha at byte 3 and BGR colour in the same 4-byte pixels.
bool Bgra(const GraphicXWalker& s) {
  return Geo(s.alpha, 1, 3, 0, 4) && Geo(s.color, 3, 2, -1, 4) && s.alpha->data == s.color->data &&
         s.alpha->row == s.color->row;
}
bool Argb(const GraphicXWalker& s) {
  return Geo(s.alpha, 1, 0, 0, 4) && Geo(s.color, 3, 1, 1, 4) && s.alpha->data == s.color->data &&
         s.alpha->row == s.color->row;
}
bool BgraOut(const GraphicXWalker& s) { return !s.shape && Bgra(s); }
bool Bgr4(const GenericRasterXWalker* c) { return Geo(c, 3, 2, -1, 4); }
// Shape at byte 4 after alpha and BGR colour, in the same 5-byte pixels.
bool Bgras(const GraphicXWalker& s) {
  return Geo(s.shape, 1, 4, 0, 5) && Geo(s.alpha, 1, 3, 0, 5) && Geo(s.color, 3, 2, -1, 5) &&
         s.shape->data == s.color->data && s.alpha->data == s.color->data && s.shape->row == s.color->row &&
         s.alpha->row == s.color->row;
}
// BGR colour in 4- or 5-byte pixels.
bool Bgr45(const GenericRasterXWalker* c) { return Geo(c, 3, 2, -1, 4) || Geo(c, 3, 2, -1, 5); }
bool ConstantShapeAlpha(const GraphicXWalker& s) { return ConstantByte(s.shape) && ConstantByte(s.alpha); }
// Three colour channels, each a row of bytes of its own (any distance apart).
bool Planar3(const GenericRasterXWalker* c) {
  return c && c->geometry && !c->no_storage && c->geometry->channel_count == 3 && c->geometry->x_step == 1;
}
bool ConstBgr(const GenericRasterXWalker* c) { return Geo(c, 3, 2, -1, 0); }

// Pixel base pointers of BGRA / ARGB / BGR sets (byte 0 of the pixel at x0).
uint8_t* Base(const GenericRasterXWalker* color, int32_t x0) { return color->Pixel(x0) - color->geometry->first_offset; }

template <class F>
void EachBgra(uint8_t* o, int32_t n, F f) {
  for (int32_t i = 0; i < n; ++i, o += 4) f(o, i);
}

// Runs at least this long are worth a table or a setup per call.
constexpr int32_t kLongRun = 256;

// Byte 3 of a little-endian word (the alpha of a BGRA pixel read as one word) set.
constexpr uint32_t kAlphaWord = std::endian::native == std::endian::little ? 0xFF000000u : 0x000000FFu;

// The byte ranges [a, a + an) and [b, b + bn) share no byte.
inline bool Apart(const uint8_t* a, size_t an, const uint8_t* b, size_t bn) {
  const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa + an <= pb || pb + bn <= pa;
}

// o = LerpBytes(b, s, m) over n 4-byte pixels. `m` is one weight per pixel, or a single weight
// (kConstWeight). `s` is four bytes per pixel, or with kConstSource one pixel of three colour
// bytes whose fourth byte is 255 (an opaque constant colour). Four pixels go per step on 16-bit
// lanes: every intermediate of the exact rounding fits 16 bits (at most 65025 + 128 + 254). Each
// step reads its pixels before writing them, so the output may be the backdrop itself.
template <bool kConstWeight, bool kConstSource, bool kOpaqueSource = false>
void LerpBgraRun(uint8_t* o, const uint8_t* b, const uint8_t* s, const uint8_t* m, int32_t n) {
  uint8_t pattern[16];
  if constexpr (kConstSource) {
    for (int j = 0; j < 16; j += 4) {
      pattern[j] = s[0];
      pattern[j + 1] = s[1];
      pattern[j + 2] = s[2];
      pattern[j + 3] = 255;
    }
  }
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(255);
  const __m128i half = _mm_set1_epi16(128);
  const __m128i const_source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern));
  const __m128i const_weight = _mm_set1_epi8(static_cast<char>(m[0]));
  // With kOpaqueSource the source's fourth byte is not its alpha: its alpha is 255.
  const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
  auto lerp8 = [&](__m128i bb, __m128i ss, __m128i ww) {
    const __m128i v = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(bb, _mm_sub_epi16(full, ww)), _mm_mullo_epi16(ss, ww)),
                                    half);
    return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
  };
  for (; i + 4 <= n; i += 4) {
    __m128i sv;
    if constexpr (kConstSource) {
      sv = const_source;
    } else {
      sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
      if constexpr (kOpaqueSource) sv = _mm_or_si128(sv, opaque);
    }
    __m128i wv;
    if constexpr (kConstWeight) {
      wv = const_weight;
    } else {
      int32_t four;
      std::memcpy(&four, m + i, 4);
      // Four weights of 0 give B and four of 255 give S, exactly as the lerp would (coverage rows
      // of text and of shape interiors are mostly one or the other).
      if (four == 0) {
        if (o != b) std::memmove(o + 4 * i, b + 4 * i, 16);
        continue;
      }
      if (four == -1) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * i), sv);
        continue;
      }
      const __m128i w = _mm_cvtsi32_si128(four);
      const __m128i w2 = _mm_unpacklo_epi8(w, w);  // each weight twice
      wv = _mm_unpacklo_epi16(w2, w2);              // each weight four times
    }
    const __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * i));
    const __m128i lo = lerp8(_mm_unpacklo_epi8(bv, zero), _mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(wv, zero));
    const __m128i hi = lerp8(_mm_unpackhi_epi8(bv, zero), _mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(wv, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < n; ++i) {
    const uint32_t w = kConstWeight ? m[0] : m[i];
    const uint8_t* sp = kConstSource ? pattern : s + 4 * i;
    for (int c = 0; c < 4; ++c) {
      const uint32_t sc = kOpaqueSource && c == 3 ? 255 : sp[c];
      o[4 * i + c] = LerpBytes(b[4 * i + c], sc, w);
    }
  }
}

}  // namespace

int32_t CompositingOperandCount(CompositingOp op) {
  return op == CompositingOp::kClip || op == CompositingOp::kMask || op == CompositingOp::kKOComposite ? 3 : 2;
}

CompositingProducer ChooseCompositingProducer(CompositingOp op, const GraphicXWalker& out,
                                              const GraphicXWalker* const* a) {
  using P = CompositingProducer;
  const bool coverage_out = CoverageByte(out.shape) && !out.alpha && !out.color;
  switch (op) {
    case CompositingOp::kUnion:
      if (coverage_out && CoverageByte(a[0]->shape) && CoverageByte(a[1]->shape)) return P::kUnionCoverage;
      break;
    case CompositingOp::kMultiply:
      if (coverage_out && CoverageByte(a[0]->shape) && ConstantByte(a[1]->shape)) return P::kMultiplyCoverage;
      break;
    case CompositingOp::kClip: {
      if (!BgraOut(out) || !Bgra(*a[1])) break;
      const bool s_const = OneOrAbsent(a[2]->shape) && OneOrAbsent(a[2]->alpha) && ConstBgr(a[2]->color);
      if (CoverageByte(a[0]->shape) && s_const) return P::kClipCoverageConstColour;
      if (ConstantByte(a[0]->shape) && s_const) return P::kClipConstCoverageConstColour;
      if (CoverageByte(a[0]->shape) && Bgra(*a[2])) return P::kClipBgra;
      if (a[0]->shape && OneOrAbsent(a[0]->shape) && Bgra(*a[2])) return P::kClipOneBgra;
      // An opaque image row: BGR in 4-byte pixels, or three planes of bytes as the sampler writes.
      const bool s_opaque = OneOrAbsent(a[2]->shape) && OneOrAbsent(a[2]->alpha);
      if (s_opaque && CoverageByte(a[0]->shape) && Bgr4(a[2]->color)) return P::kClipCoverageOpaqueBgr;
      if (s_opaque && a[0]->shape && OneOrAbsent(a[0]->shape) && Planar3(a[2]->color))
        return P::kClipOneOpaquePlanar;
      if (s_opaque && CoverageByte(a[0]->shape) && Planar3(a[2]->color)) return P::kClipCoverageOpaquePlanar;
      break;
    }
    case CompositingOp::kMask: {
      if (!BgraOut(out) || !Bgra(*a[1]) || !OneOrAbsent(a[0]->shape)) break;
      // A translucent element of one opaque colour (the common constant-opacity fill).
      const bool s_const = OneOrAbsent(a[2]->shape) && OneOrAbsent(a[2]->alpha) && ConstBgr(a[2]->color);
      if (s_const && CoverageByte(a[0]->alpha)) return P::kMaskAlphaByteConstColour;
      if (s_const && ConstantByte(a[0]->alpha)) return P::kMaskConstAlphaConstColour;
      if (!Bgra(*a[2])) break;
      if (CoverageByte(a[0]->alpha)) return P::kMaskAlphaByte;
      if (ConstantByte(a[0]->alpha)) return P::kMaskConstAlpha;
      break;
    }
    case CompositingOp::kComposite:
      if (!BgraOut(out) || !Bgra(*a[0])) break;
      // A source that is nothing (the empty runs of a masked element) leaves the backdrop.
      if (a[1]->alpha && a[1]->color && ZeroOrAbsent(a[1]->alpha) && ZeroOrAbsent(a[1]->color))
        return P::kCompositeClearSource;
      if (Bgra(*a[1])) return P::kCompositeBgra;
      if (Argb(*a[1])) return P::kCompositeArgb;
      if (OneOrAbsent(a[1]->alpha) && Bgr4(a[1]->color)) return P::kCompositeOpaqueBgr;
      break;
    case CompositingOp::kETGComposite:
      if (BgraOut(out) && Bgra(*a[0]) && Bgra(*a[1])) return P::kETGCompositeBgra;
      break;
    case CompositingOp::kRemoveBackdrop:
      if (!BgraOut(out) || !Bgra(*a[1])) break;
      if (Bgra(*a[0])) return P::kRemoveBackdropBgra;
      if (ZeroOrAbsent(a[0]->alpha) && Bgr4(a[0]->color)) return P::kRemoveBackdropBgr;
      break;
    case CompositingOp::kNonisolatedBackdrop:
      if (!BgraOut(out) || !Bgra(*a[1]) || !ZeroOrAbsent(a[0]->alpha)) break;
      if (Bgr4(a[0]->color)) return P::kNonisolatedBgr;
      if (ConstBgr(a[0]->color)) return P::kNonisolatedConstBgr;
      break;
    case CompositingOp::kKOComposite:
      if (Bgras(out) && Bgras(*a[0]) && Bgr45(a[1]->color) && Bgras(*a[2])) return P::kKOCompositeBgras;
      break;
    case CompositingOp::kRestoreBackdrop:
      break;
  }
  // Knockout groups.
  if (op == CompositingOp::kMask && Bgras(out) && ConstantShapeAlpha(*a[0]) && ConstantShapeAlpha(*a[1]) &&
      Bgr45(a[1]->color) && ConstantShapeAlpha(*a[2]) && ConstBgr(a[2]->color))
    return P::kMaskConstIntoBgras;
  if (op == CompositingOp::kClip && Bgras(out) && CoverageByte(a[0]->shape) && Bgras(*a[1]) && Bgras(*a[2]))
    return P::kClipBgras;
  if (op == CompositingOp::kETGComposite && BgraOut(out) && Bgra(*a[0]) && Bgras(*a[1]))
    return P::kETGCompositeFromBgras;
  return P::kGeneric;
}

void RunCompositing(CompositingOp op, CompositingProducer kind, const GraphicXWalker& out,
                    const GraphicXWalker* const* a, int32_t x0, int32_t x1) {
  using P = CompositingProducer;
  if (x0 >= x1) return;
  const int32_t n = x1 - x0;
  switch (kind) {
    case P::kGeneric:
      RunGeneric(op, out, a, x0, x1);
      return;
    case P::kUnionCoverage: {
      uint8_t* o = out.shape->Pixel(x0);
      const uint8_t* c = a[0]->shape->Pixel(x0);
      const uint8_t* p = a[1]->shape->Pixel(x0);
      for (int32_t i = 0; i < n; ++i) o[i] = UnionBytes(c[i], p[i]);
      return;
    }
    case P::kMultiplyCoverage: {
      uint8_t* o = out.shape->Pixel(x0);
      const uint8_t* c = a[0]->shape->Pixel(x0);
      const uint32_t p = *a[1]->shape->Pixel(x0);
      for (int32_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(Div255(c[i] * p));
      return;
    }
    case P::kClipCoverageConstColour:
    case P::kClipConstCoverageConstColour: {
      const uint8_t* k = a[0]->shape->Pixel(x0);
      const bool const_k = kind == P::kClipConstCoverageConstColour;
      const uint8_t* b = Base(a[1]->color, x0);
      const uint8_t* s = Base(a[2]->color, x0);
      if (const_k && k[0] == 255) {
        // Full coverage: every pixel becomes the opaque source colour (the lerp's exact result).
        const uint8_t px[4] = {s[0], s[1], s[2], 255};
        uint32_t word;
        std::memcpy(&word, px, 4);
        uint8_t* o = Base(out.color, x0);
        for (int32_t i = 0; i < n; ++i) std::memcpy(o + 4 * i, &word, 4);
        return;
      }
      if (const_k) {
        LerpBgraRun<true, true>(Base(out.color, x0), b, s, k, n);
      } else {
        LerpBgraRun<false, true>(Base(out.color, x0), b, s, k, n);
      }
      return;
    }
    case P::kClipBgra: {
      const uint8_t* k = a[0]->shape->Pixel(x0);
      const uint8_t* b = Base(a[1]->color, x0);
      const uint8_t* s = Base(a[2]->color, x0);
      LerpBgraRun<false, false>(Base(out.color, x0), b, s, k, n);
      return;
    }
    case P::kClipCoverageOpaqueBgr:
      LerpBgraRun<false, false, true>(Base(out.color, x0), Base(a[1]->color, x0), Base(a[2]->color, x0),
                                      a[0]->shape->Pixel(x0), n);
      return;
    case P::kClipOneOpaquePlanar: {
      // K = 1: the colour is S's and the alpha S's, one.
      const GenericRasterXWalker& sc = *a[2]->color;
      const uint8_t* s0 = sc.Pixel(x0);
      const ptrdiff_t step = sc.geometry->channel_step;
      const uint8_t* s1 = s0 + step;
      const uint8_t* s2 = s1 + step;
      EachBgra(Base(out.color, x0), n, [&](uint8_t* o, int32_t i) {
        o[2] = s0[i];  // channel 0 (red) at byte 2, as in every BGRA set
        o[1] = s1[i];
        o[0] = s2[i];
        o[3] = 255;
      });
      return;
    }
    case P::kClipCoverageOpaquePlanar: {
      // The planes are gathered into opaque BGRA pixels a chunk at a time, then lerped.
      const GenericRasterXWalker& sc = *a[2]->color;
      const uint8_t* s0 = sc.Pixel(x0);
      const ptrdiff_t step = sc.geometry->channel_step;
      const uint8_t* s1 = s0 + step;
      const uint8_t* s2 = s1 + step;
      const uint8_t* k = a[0]->shape->Pixel(x0);
      uint8_t* o = Base(out.color, x0);
      const uint8_t* b = Base(a[1]->color, x0);
      constexpr int32_t kChunk = 64;
      uint8_t pixels[4 * kChunk];
      for (int32_t i = 0; i < n; i += kChunk) {
        const int32_t m = std::min(kChunk, n - i);
        for (int32_t j = 0; j < m; ++j) {
          pixels[4 * j] = s2[i + j];
          pixels[4 * j + 1] = s1[i + j];
          pixels[4 * j + 2] = s0[i + j];
          pixels[4 * j + 3] = 255;
        }
        LerpBgraRun<false, false>(o + 4 * i, b + 4 * i, pixels, k + i, m);
      }
      return;
    }
    case P::kClipOneBgra:  // K x S + (1 - K) x B with K = 1 is S exactly
      std::memmove(Base(out.color, x0), Base(a[2]->color, x0), static_cast<size_t>(n) * 4);
      return;
    case P::kCompositeClearSource:  // B + S - B x S with S = 0 is B exactly
      std::memmove(Base(out.color, x0), Base(a[0]->color, x0), static_cast<size_t>(n) * 4);
      return;
    case P::kMaskAlphaByte:
    case P::kMaskConstAlpha: {
      const uint8_t* m = a[0]->alpha->Pixel(x0);
      const int32_t mstep = kind == P::kMaskAlphaByte ? 1 : 0;
      const uint8_t* b = Base(a[1]->color, x0);
      const uint8_t* s = Base(a[2]->color, x0);
      if (mstep) {
        LerpBgraRun<false, false>(Base(out.color, x0), b, s, m, n);
      } else {
        LerpBgraRun<true, false>(Base(out.color, x0), b, s, m, n);
      }
      return;
    }
    case P::kMaskAlphaByteConstColour:
    case P::kMaskConstAlphaConstColour: {
      const uint8_t* m = a[0]->alpha->Pixel(x0);
      const int32_t mstep = kind == P::kMaskAlphaByteConstColour ? 1 : 0;
      const uint8_t* b = Base(a[1]->color, x0);
      const uint8_t* s = Base(a[2]->color, x0);
      if (mstep) {
        LerpBgraRun<false, true>(Base(out.color, x0), b, s, m, n);
      } else {
        LerpBgraRun<true, true>(Base(out.color, x0), b, s, m, n);
      }
      return;
    }
    case P::kCompositeBgra:
    case P::kCompositeArgb:
    case P::kETGCompositeBgra: {
      const uint8_t* b = Base(a[0]->color, x0);
      const uint8_t* s = Base(a[1]->color, x0);
      EachBgra(Base(out.color, x0), n, [&](uint8_t* o, int32_t i) {
        const uint8_t* bp = b + 4 * i;
        const uint8_t* sp = s + 4 * i;
        // Source bytes in B, G, R, A order.
        const uint8_t sb[4] = {kind == P::kCompositeArgb ? sp[3] : sp[0], kind == P::kCompositeArgb ? sp[2] : sp[1],
                               kind == P::kCompositeArgb ? sp[1] : sp[2], kind == P::kCompositeArgb ? sp[0] : sp[3]};
        const uint32_t inv = 255u - sb[3];
        for (int c = 0; c < 3; ++c)
          o[c] = kind == P::kETGCompositeBgra ? sb[c] : static_cast<uint8_t>(Div255(sb[c] * 255u + bp[c] * inv));
        o[3] = UnionBytes(bp[3], sb[3]);
      });
      return;
    }
    case P::kCompositeOpaqueBgr: {
      const uint8_t* s = Base(a[1]->color, x0);
      EachBgra(Base(out.color, x0), n, [&](uint8_t* o, int32_t i) {
        for (int c = 0; c < 3; ++c) o[c] = s[4 * i + c];
        o[3] = 255;
      });
      return;
    }
    case P::kRemoveBackdropBgra:
    case P::kRemoveBackdropBgr: {
      const bool bgra = kind == P::kRemoveBackdropBgra;
      const uint8_t* b = Base(a[0]->color, x0);
      const uint8_t* g = Base(a[1]->color, x0);
      EachBgra(Base(out.color, x0), n, [&](uint8_t* o, int32_t i) {
        const uint8_t* bp = b + 4 * i;
        const uint8_t* gp = g + 4 * i;
        const uint32_t al = bgra ? UnionBytes(bp[3], gp[3]) : gp[3];
        if (al == 255) {
          // Nothing of the backdrop to take out (an opaque group's pixels): the group's colour
          // stays, as the general step below gives it, byte by byte in its order.
          for (int c = 0; c < 3; ++c) o[c] = gp[c];
          o[3] = 255;
          return;
        }
        for (int c = 0; c < 3; ++c) {
          const uint32_t t = Div255((255 - al) * bp[c]);
          o[c] = static_cast<uint8_t>(gp[c] < t ? 0 : (gp[c] - t < al ? gp[c] - t : al));
        }
        o[3] = static_cast<uint8_t>(al);
      });
      return;
    }
    // The knockout-group producers follow the generic order byte by byte (shape, alpha, then
    // colour channels 0 to 2), reading each operand byte when the generic one does, so an output
    // that is also an operand gives the same bytes.
    case P::kMaskConstIntoBgras: {
      // Shape and alpha are constants; the colour moves from B toward S by M's alpha.
      const uint32_t ms = *a[0]->shape->Pixel(x0), ma = *a[0]->alpha->Pixel(x0);
      const uint32_t bs = *a[1]->shape->Pixel(x0), ba = *a[1]->alpha->Pixel(x0);
      const uint32_t ss = *a[2]->shape->Pixel(x0), sa = *a[2]->alpha->Pixel(x0);
      const uint8_t shape = LerpBytes(bs, ss, ms), alpha = LerpBytes(ba, sa, ma);
      const uint8_t* s = Base(a[2]->color, x0);
      const uint32_t bstep = a[1]->color->geometry->x_step;
      const uint8_t* b = Base(a[1]->color, x0);
      uint8_t* o = Base(out.color, x0);
      if (n >= kLongRun) {
        // A long run looks each channel's result up in a table of the 256 backdrop values.
        uint8_t table[3][256];
        for (int c = 0; c < 3; ++c)
          for (uint32_t v = 0; v < 256; ++v) table[c][v] = LerpBytes(v, s[c], ma);
        for (int32_t i = 0; i < n; ++i, o += 5, b += bstep) {
          o[4] = shape;
          o[3] = alpha;
          o[2] = table[2][b[2]];
          o[1] = table[1][b[1]];
          o[0] = table[0][b[0]];
        }
        return;
      }
      for (int32_t i = 0; i < n; ++i, o += 5, b += bstep) {
        o[4] = shape;
        o[3] = alpha;
        o[2] = LerpBytes(b[2], s[2], ma);
        o[1] = LerpBytes(b[1], s[1], ma);
        o[0] = LerpBytes(b[0], s[0], ma);
      }
      return;
    }
    case P::kKOCompositeBgras: {
      const uint8_t* g = Base(a[0]->color, x0);
      const uint32_t bstep = a[1]->color->geometry->x_step;
      const uint8_t* b = Base(a[1]->color, x0);
      const uint8_t* r = Base(a[2]->color, x0);
      uint8_t* o = Base(out.color, x0);
      // Runs of full result shape are R's pixels as they stand: copied whole where R's bytes and the
      // output's are apart (or the same bytes, which then stay).
      const bool apart = Apart(o, 5 * static_cast<size_t>(n), r, 5 * static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i, o += 5, g += 5, r += 5, b += bstep) {
        if (r[4] == 255 && (apart || o == r)) {
          int32_t j = i + 1;
          while (j < n && r[5 * (j - i) + 4] == 255) ++j;
          const int32_t m = j - i;
          if (o != r) std::memcpy(o, r, 5 * static_cast<size_t>(m));
          o += 5 * (m - 1), g += 5 * (m - 1), r += 5 * (m - 1), b += bstep * (m - 1);
          i = j - 1;
          continue;
        }
        if (r[4] == 255) {
          // A full result shape replaces what the group held: R's alpha and colour exactly.
          const uint8_t ra = r[3], r2 = r[2], r1 = r[1], r0 = r[0];
          o[4] = 255;
          o[3] = ra;
          o[2] = r2;
          o[1] = r1;
          o[0] = r0;
          continue;
        }
        o[4] = UnionBytes(g[4], r[4]);
        o[3] = static_cast<uint8_t>(Div255(r[3] * 255u + g[3] * (255u - r[4])));
        for (int c = 2; c >= 0; --c) {
          const int32_t v = r[c] * 255 + (255 - r[4]) * (g[c] - b[c]) + 128;
          const int32_t q = (v + (v >> 8)) >> 8;
          o[c] = static_cast<uint8_t>(q < 0 ? 0 : q > 255 ? 255 : q);
        }
      }
      return;
    }
    case P::kClipBgras: {
      // No coverage leaves B and full coverage gives S: the lerp's exact results.
      const uint8_t* k = a[0]->shape->Pixel(x0);
      const uint8_t* b = Base(a[1]->color, x0);
      const uint8_t* s = Base(a[2]->color, x0);
      uint8_t* o = Base(out.color, x0);
      if (o == b && Apart(o, 5 * static_cast<size_t>(n), s, 5 * static_cast<size_t>(n))) {
        // In place: pixels without coverage stay as they are, runs of full coverage become S's
        // bytes in one copy.
        for (int32_t i = 0; i < n;) {
          const uint32_t w = k[i];
          if (w == 0) {
            i = SkipZeros(k, i + 1, n);
          } else if (w == 255) {
            int32_t j = i + 1;
            while (j < n && k[j] == 255) ++j;
            std::memcpy(o + 5 * i, s + 5 * i, 5 * static_cast<size_t>(j - i));
            i = j;
          } else {
            for (int c = 4; c >= 0; --c) o[5 * i + c] = LerpBytes(b[5 * i + c], s[5 * i + c], w);
            ++i;
          }
        }
        return;
      }
      for (int32_t i = 0; i < n; ++i, o += 5, b += 5, s += 5) {
        const uint32_t w = k[i];
        if (w == 0) {
          if (o != b) for (int c = 4; c >= 0; --c) o[c] = b[c];
        } else if (w == 255) {
          if (o != s) for (int c = 4; c >= 0; --c) o[c] = s[c];
        } else {
          for (int c = 4; c >= 0; --c) o[c] = LerpBytes(b[c], s[c], w);
        }
      }
      return;
    }
    case P::kETGCompositeFromBgras: {
      const uint8_t* b = Base(a[0]->color, x0);
      const uint8_t* s = Base(a[1]->color, x0);
      uint8_t* o = Base(out.color, x0);
      if (Apart(o, 4 * static_cast<size_t>(n), s, 5 * static_cast<size_t>(n))) {
        // Where either alpha is full the union is 255: S's first four bytes with alpha 255, as one
        // word; over a clear backdrop the union is S's alpha: S's first four bytes as they stand.
        for (int32_t i = 0; i < n; ++i, o += 4, b += 4, s += 5) {
          if (b[3] == 0) {
            std::memcpy(o, s, 4);
            continue;
          }
          if (b[3] == 255 || s[3] == 255) {
            uint32_t v;
            std::memcpy(&v, s, 4);
            v |= kAlphaWord;
            std::memcpy(o, &v, 4);
            continue;
          }
          o[3] = UnionBytes(b[3], s[3]);
          o[2] = s[2];
          o[1] = s[1];
          o[0] = s[0];
        }
        return;
      }
      for (int32_t i = 0; i < n; ++i, o += 4, b += 4, s += 5) {
        o[3] = UnionBytes(b[3], s[3]);
        o[2] = s[2];
        o[1] = s[1];
        o[0] = s[0];
      }
      return;
    }
    case P::kNonisolatedBgr:
    case P::kNonisolatedConstBgr: {
      const uint8_t* g = Base(a[1]->color, x0);
      EachBgra(Base(out.color, x0), n, [&](uint8_t* o, int32_t i) {
        for (int c = 0; c < 4; ++c) o[c] = g[4 * i + c];
      });
      return;
    }
  }
}

}  // namespace velloria::imaging_model
