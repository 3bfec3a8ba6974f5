/*
 * Checks the compositing loops chosen for particular pixel layouts against the generic loop, byte
 * for byte, on seeded pseudo-random pixels. Each row of a table names an operation, the loop that
 * must be chosen for it, and functions that build the output and the operands inside a fresh
 * Planes, which owns their memory. The output has to be built first, because the comparison saves
 * and restores the first buffer as the output's bytes. Further tests pin the byte arithmetic, the
 * refusal of operands that lack a plane, and single pixels worked out by hand.
 */
#include "velloria/imaging_model/CompositingOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {
namespace {

TEST(CompositingOperationsTest, ByteArithmeticIsExact) {
  EXPECT_EQ(Div255(255 * 255), 255u);
  EXPECT_EQ(Div255(128 * 255), 128u);
  // The halfway point decides the rounding: 127/255 is just under one half and gives 0, 128/255 is
  // just over and gives 1.
  EXPECT_EQ(Div255(1 * 127), 0u);
  EXPECT_EQ(Div255(1 * 128), 1u);
  // 65025 is 255 * 255, the largest product of two bytes, so the loop covers every product a
  // caller can form. The expected value is v / 255 rounded to nearest, written in integers; 255 is
  // odd, so no v falls exactly on a half.
  for (uint32_t v = 0; v <= 65025; ++v) ASSERT_EQ(Div255(v), (v * 2 + 255) / 510) << v;
  for (uint32_t x = 0; x < 256; ++x) {
    EXPECT_EQ(UnionBytes(0, x), x);
    EXPECT_EQ(UnionBytes(255, x), 255);
    // The third argument is the weight of the second: 0 must return the first byte and 255 the
    // second exactly, with no rounding loss at either end.
    EXPECT_EQ(LerpBytes(x, 255 - x, 0), x);
    EXPECT_EQ(LerpBytes(x, 255 - x, 255), 255 - x);
  }
}

// Walkers keep the address of this rectangle, so it has to outlive them. It is one row high and
// far wider than kWidth.
const IntRect kOrigin{0, 0, 1 << 20, 1};
constexpr int32_t kWidth = 300;  // past the producers' long-run threshold

// Going by the layouts below, the fields are: 3 for colour or -1 for a single-value plane, the
// byte offset of the first component, the step to the next component, and the step to the next
// pixel. A pixel step of 0 makes a constant plane, as each x reads the same byte.
const PlaneGeometry kCoverage{-1, 0, 0, 1, 0, 0}, kConstCoverage{-1, 0, 0, 0, 0, 0};
// Colour starts at byte 2 and steps by -1, so components are read from bytes 2, 1, 0, while alpha
// sits in byte 3 of the same pixel.
const PlaneGeometry kBgraAlpha{-1, 3, 0, 4, 0, 0}, kBgraColour{3, 2, -1, 4, 0, 0};
const PlaneGeometry kArgbAlpha{-1, 0, 0, 4, 0, 0}, kArgbColour{3, 1, 1, 4, 0, 0};
const PlaneGeometry kConstBgr{3, 2, -1, 0, 0, 0};
// A knockout group's pixels: BGR, alpha, then shape.
const PlaneGeometry kBgrasShape{-1, 4, 0, 5, 0, 0}, kBgrasAlpha{-1, 3, 0, 5, 0, 0}, kBgrasColour{3, 2, -1, 5, 0, 0};
const PlaneGeometry kPlanarColour{3, 0, kWidth, 1, 0, 0};  // three rows of bytes, as an image sampler writes

// Owns the byte buffers and walkers of one test case.
struct Planes {
  std::mt19937 rng{7};
  // These are deques because adding at the end leaves existing elements where they are. Sets hold
  // pointers to walkers, and the tests hold pointers to sets, while more are still being added; a
  // growing vector would leave those pointers dangling.
  std::deque<std::vector<uint8_t>> buffers;
  std::deque<GenericRasterXWalker> walkers;
  std::deque<GraphicXWalker> sets;

  // With `runs`, bytes come in runs of 0, of 255 and of other values, as coverage rows of text and
  // shapes do (whole groups of empty or full pixels); else mostly other values.
  bool runs = false;
  // Returns n new bytes that live as long as this object. The order of calls matters twice: the
  // first call in a test makes buffers.front(), and each call advances the shared generator, so
  // reordering calls changes the data of a seed.
  uint8_t* Bytes(size_t n) {
    buffers.emplace_back(n);
    if (runs) {
      std::vector<uint8_t>& v = buffers.back();
      for (size_t i = 0; i < n;) {
        const uint32_t kind = rng() % 3;
        // A run is 1 to 13 bytes long, cut off at n. The end is drawn once per run, whereas in a
        // run of other values each byte is drawn afresh and may itself turn out 0 or 255.
        for (size_t end = std::min(n, i + 1 + rng() % 13); i < end; ++i)
          v[i] = static_cast<uint8_t>(kind == 0 ? 0 : kind == 1 ? 255 : rng());
      }
      return v.data();
    }
    // About a third of the bytes become 0 or 255, in equal parts, so the extreme values turn up
    // often without forming long runs.
    for (uint8_t& b : buffers.back()) b = static_cast<uint8_t>(rng() % 3 == 0 ? (rng() % 2) * 255 : rng());
    return buffers.back().data();
  }
  // Stores the address of g, so pass one of the constants above and not a temporary.
  GenericRasterXWalker* W(uint8_t* p, const PlaneGeometry& g) {
    walkers.push_back(GenericRasterXWalker{p, &kOrigin, &g, p, 0});
    return &walkers.back();
  }
  GenericRasterXWalker* One() { return &walkers.emplace_back(GenericRasterXWalker::FromPlane(ConstantOnePlane())); }
  GenericRasterXWalker* Zero() { return &walkers.emplace_back(GenericRasterXWalker::FromPlane(ConstantZeroPlane())); }
  // Takes shape, alpha and colour in that order. A null pointer means the set lacks that plane,
  // which is different from a plane that is constantly one or zero.
  GraphicXWalker* Set(GenericRasterXWalker* s, GenericRasterXWalker* a, GenericRasterXWalker* c) {
    sets.push_back({s, a, c});
    return &sets.back();
  }
  // Both walkers read the same buffer, so alpha and colour are interleaved in one pixel. There is
  // no shape plane.
  GraphicXWalker* Bgra() {
    uint8_t* p = Bytes(4 * kWidth);
    return Set(nullptr, W(p, kBgraAlpha), W(p, kBgraColour));
  }
  GraphicXWalker* Argb() {
    uint8_t* p = Bytes(4 * kWidth);
    return Set(nullptr, W(p, kArgbAlpha), W(p, kArgbColour));
  }
  GraphicXWalker* Bgras() {
    uint8_t* p = Bytes(5 * kWidth);
    return Set(W(p, kBgrasShape), W(p, kBgrasAlpha), W(p, kBgrasColour));
  }
  GraphicXWalker* Coverage() { return Set(W(Bytes(kWidth), kCoverage), nullptr, nullptr); }
  // One byte is enough for the whole row, as the pixel step of this geometry is 0.
  GraphicXWalker* ConstCoverage() { return Set(W(Bytes(1), kConstCoverage), nullptr, nullptr); }
};

// The operands are stored as functions, not as walkers, so that every seed can build its own
// bytes. a2 is null for operations that take two operands.
struct Case {
  const char* name;
  CompositingOp op;
  CompositingProducer kind;
  GraphicXWalker* (*out)(Planes&);
  GraphicXWalker* (*a0)(Planes&);
  GraphicXWalker* (*a1)(Planes&);
  GraphicXWalker* (*a2)(Planes&);
};

GraphicXWalker* Bgra(Planes& p) { return p.Bgra(); }
GraphicXWalker* Argb(Planes& p) { return p.Argb(); }
// The shape gets its own random bytes, independent of the alpha in the pixels, so mixing up the
// two planes shows in the result.
GraphicXWalker* BgraShaped(Planes& p) {
  GraphicXWalker* s = p.Bgra();
  s->shape = p.W(p.Bytes(kWidth), kCoverage);
  return s;
}
GraphicXWalker* Bgras(Planes& p) { return p.Bgras(); }
GraphicXWalker* Cov(Planes& p) { return p.Coverage(); }
GraphicXWalker* ConstCov(Planes& p) { return p.ConstCoverage(); }
GraphicXWalker* OpaqueConstBgr(Planes& p) { return p.Set(p.One(), p.One(), p.W(p.Bytes(4), kConstBgr)); }
// The components lie kWidth bytes apart: pixel 5 takes its three values from bytes 5, 305 and 605.
GraphicXWalker* OpaquePlanar(Planes& p) { return p.Set(p.One(), p.One(), p.W(p.Bytes(3 * kWidth), kPlanarColour)); }
// Alpha is the constant one plane, although byte 3 of every pixel still holds random data. A loop
// that took alpha from that byte would differ from the generic one.
GraphicXWalker* OpaqueBgr4(Planes& p) { return p.Set(nullptr, p.One(), p.W(p.Bytes(4 * kWidth), kBgraColour)); }
GraphicXWalker* ClearBgr4(Planes& p) { return p.Set(nullptr, p.Zero(), p.W(p.Bytes(4 * kWidth), kBgraColour)); }
GraphicXWalker* ClearConstBgr(Planes& p) { return p.Set(nullptr, p.Zero(), p.W(p.Bytes(4), kConstBgr)); }
// A mask carries its value in the alpha plane with shape constantly one, whereas coverage, as
// built by Cov, carries it in the shape plane.
GraphicXWalker* MaskByte(Planes& p) { return p.Set(p.One(), p.W(p.Bytes(kWidth), kCoverage), nullptr); }
GraphicXWalker* MaskConst(Planes& p) { return p.Set(p.One(), p.W(p.Bytes(1), kConstCoverage), nullptr); }
GraphicXWalker* OneCov(Planes& p) { return p.Set(p.One(), nullptr, nullptr); }
// A parent's colour seen through its transparent view (constant shape and alpha), in 4- or 5-byte pixels.
GraphicXWalker* ViewBgr4(Planes& p) { return p.Set(p.Zero(), p.Zero(), p.W(p.Bytes(4 * kWidth), kBgraColour)); }
// Shape and alpha are two separate constant bytes, each drawn at random, so they need not be equal
// to each other or to 0 or 255.
GraphicXWalker* ViewBgr5(Planes& p) {
  return p.Set(p.W(p.Bytes(1), kConstCoverage), p.W(p.Bytes(1), kConstCoverage),
               p.W(p.Bytes(5 * kWidth), kBgrasColour));
}
GraphicXWalker* ConstShapeAlphaBgr(Planes& p) {
  return p.Set(p.W(p.Bytes(1), kConstCoverage), p.W(p.Bytes(1), kConstCoverage), p.W(p.Bytes(4), kConstBgr));
}
GraphicXWalker* Nothing(Planes& p) { return p.Set(p.Zero(), p.Zero(), p.Zero()); }

using K = CompositingProducer;
using O = CompositingOp;
// Rows that expect kGeneric pin the layouts for which no special loop may be picked. For them both
// runs use the same loop, so what they test is the choice and that the output changes.
const Case kCases[] = {
    {"union coverage", O::kUnion, K::kUnionCoverage, Cov, Cov, Cov, nullptr},
    {"multiply coverage", O::kMultiply, K::kMultiplyCoverage, Cov, Cov, ConstCov, nullptr},
    {"clip constant colour", O::kClip, K::kClipCoverageConstColour, Bgra, Cov, Bgra, OpaqueConstBgr},
    {"clip constant coverage", O::kClip, K::kClipConstCoverageConstColour, Bgra, ConstCov, Bgra, OpaqueConstBgr},
    {"clip bgra", O::kClip, K::kClipBgra, Bgra, Cov, Bgra, Bgra},
    {"mask alpha byte", O::kMask, K::kMaskAlphaByte, Bgra, MaskByte, Bgra, Bgra},
    {"mask constant alpha", O::kMask, K::kMaskConstAlpha, Bgra, MaskConst, Bgra, Bgra},
    {"mask alpha byte, constant colour", O::kMask, K::kMaskAlphaByteConstColour, Bgra, MaskByte, Bgra, OpaqueConstBgr},
    {"mask constant alpha, constant colour", O::kMask, K::kMaskConstAlphaConstColour, Bgra, MaskConst, Bgra,
     OpaqueConstBgr},
    {"composite bgra", O::kComposite, K::kCompositeBgra, Bgra, Bgra, Bgra, nullptr},
    {"composite argb", O::kComposite, K::kCompositeArgb, Bgra, Bgra, Argb, nullptr},
    {"composite opaque bgr", O::kComposite, K::kCompositeOpaqueBgr, Bgra, Bgra, OpaqueBgr4, nullptr},
    {"etg composite", O::kETGComposite, K::kETGCompositeBgra, Bgra, Bgra, Bgra, nullptr},
    {"remove backdrop bgra", O::kRemoveBackdrop, K::kRemoveBackdropBgra, Bgra, Bgra, Bgra, nullptr},
    {"remove backdrop bgr", O::kRemoveBackdrop, K::kRemoveBackdropBgr, Bgra, ClearBgr4, Bgra, nullptr},
    {"nonisolated bgr", O::kNonisolatedBackdrop, K::kNonisolatedBgr, Bgra, ClearBgr4, Bgra, nullptr},
    {"nonisolated constant bgr", O::kNonisolatedBackdrop, K::kNonisolatedConstBgr, Bgra, ClearConstBgr, Bgra, nullptr},
    {"clip of one", O::kClip, K::kClipOneBgra, Bgra, OneCov, Bgra, Bgra},
    {"clip of one, opaque planar image", O::kClip, K::kClipOneOpaquePlanar, Bgra, OneCov, Bgra, OpaquePlanar},
    {"clip coverage, opaque bgr image", O::kClip, K::kClipCoverageOpaqueBgr, Bgra, Cov, Bgra, OpaqueBgr4},
    {"clip coverage, opaque planar image", O::kClip, K::kClipCoverageOpaquePlanar, Bgra, Cov, Bgra, OpaquePlanar},
    {"composite of nothing", O::kComposite, K::kCompositeClearSource, Bgra, Bgra, Nothing, nullptr},
    {"knockout", O::kKOComposite, K::kGeneric, Bgra, Bgra, Bgra, BgraShaped},
    {"knockout group: mask over the parent's view", O::kMask, K::kMaskConstIntoBgras, Bgras, MaskConst, ViewBgr4,
     OpaqueConstBgr},
    {"knockout group: mask of constants, 5-byte view", O::kMask, K::kMaskConstIntoBgras, Bgras, ViewBgr5, ViewBgr5,
     ConstShapeAlphaBgr},
    {"knockout group: knockout composite", O::kKOComposite, K::kKOCompositeBgras, Bgras, Bgras, ViewBgr4, Bgras},
    {"knockout group: knockout composite, 5-byte backdrop", O::kKOComposite, K::kKOCompositeBgras, Bgras, Bgras,
     Bgras, Bgras},
    {"knockout group: clip", O::kClip, K::kClipBgras, Bgras, Cov, Bgras, Bgras},
    {"knockout group: composited back", O::kETGComposite, K::kETGCompositeFromBgras, Bgra, Bgra, Bgras, nullptr},
    {"restore backdrop", O::kRestoreBackdrop, K::kGeneric, Bgra, Bgra, Bgra, nullptr},
    {"composite into argb", O::kComposite, K::kGeneric, Argb, Bgra, Bgra, nullptr},
};

// The operands of seed `seed`: bytes in runs from seed 4 on.
void SeedOperands(Planes& p, uint32_t seed) {
  // Call this before any builder, since the builders draw their bytes from this generator at once.
  // Seeds 0 to 3 give scattered bytes, 4 to 7 give runs.
  p.rng.seed(seed);
  p.runs = seed >= 4;
}

// The output bytes before, after the case's own producer and after the generic one, both run from
// the same initial output from `x0` on.
struct BothProducers {
  std::vector<uint8_t> initial, special, generic;
};

BothProducers RunBothProducers(const Case& c, Planes& p, const GraphicXWalker& out, const GraphicXWalker* ops[3],
                               int32_t x0) {
  // Relies on the output having been built before the operands; otherwise this would be an
  // operand's buffer.
  std::vector<uint8_t>& out_bytes = p.buffers.front();
  BothProducers r;
  r.initial = out_bytes;
  RunCompositing(c.op, c.kind, out, ops, x0, kWidth);
  r.special = out_bytes;
  // The size is unchanged, so the assignment copies into the existing storage and the walkers' raw
  // pointers into it stay valid. The reset is also what makes the second run fair when the output
  // doubles as an operand.
  out_bytes = r.initial;
  RunCompositing(c.op, CompositingProducer::kGeneric, out, ops, x0, kWidth);
  r.generic = out_bytes;
  return r;
}

TEST(CompositingOperationsTest, SpecialisedProducersEqualTheGenericOne) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (uint32_t seed = 0; seed < 8; ++seed) {
      Planes p;
      SeedOperands(p, seed);
      GraphicXWalker* out = c.out(p);
      // Entries in braces are evaluated from left to right, so the operands draw their bytes in a
      // fixed order and a failing seed can be repeated.
      const GraphicXWalker* ops[3] = {c.a0(p), c.a1(p), c.a2 ? c.a2(p) : nullptr};
      // Without this check a layout that fell back to the generic loop would still pass, as the
      // comparison below would then be of the generic loop with itself.
      ASSERT_EQ(ChooseCompositingProducer(c.op, *out, ops), c.kind);
      // x from 3 so offsets are exercised.
      const BothProducers r = RunBothProducers(c, p, *out, ops, 3);
      ASSERT_EQ(r.special, r.generic) << "seed " << seed;
      // Guards against a pass in which neither loop wrote anything.
      ASSERT_NE(r.special, r.initial);
    }
  }
}

// Compositing in place: the output is also the backdrop operand, as when an element is drawn
// into the group it composites onto.
TEST(CompositingOperationsTest, InPlaceProducersEqualTheGenericOne) {
  for (const Case& c : kCases) {
    // Clip and mask rows all have a third operand, so a2 is called below without the null test
    // used above.
    if (c.op != O::kClip && c.op != O::kMask) continue;
    if (c.kind == K::kGeneric || c.kind == K::kMaskConstIntoBgras) continue;  // that one's B is no group
    SCOPED_TRACE(c.name);
    for (uint32_t seed = 0; seed < 8; ++seed) {
      Planes p;
      SeedOperands(p, seed);
      GraphicXWalker* out = c.out(p);
      // The output takes the place of a1, so each loop reads its backdrop from the very bytes it
      // is overwriting.
      const GraphicXWalker* ops[3] = {c.a0(p), out, c.a2(p)};
      ASSERT_EQ(ChooseCompositingProducer(c.op, *out, ops), c.kind);
      const BothProducers r = RunBothProducers(c, p, *out, ops, 1);
      ASSERT_EQ(r.special, r.generic) << "seed " << seed;
    }
  }
}

TEST(CompositingOperationsTest, MissingOperandPlanesAreRefused) {
  Planes p;
  GraphicXWalker* out = p.Bgra();
  GraphicXWalker* b = p.Bgra();
  GraphicXWalker* s = p.Bgra();
  // Borrows the colour of s but has neither shape nor alpha.
  GraphicXWalker* no_alpha = p.Set(nullptr, nullptr, s->color);
  const GraphicXWalker* composite[2] = {b, no_alpha};
  const GraphicXWalker* knockout[3] = {b, b, s};  // the result has no shape
  // Putting the arrays into a pair turns them into plain pointers. That gives both pairs the same
  // type, which the braced list needs, although the arrays differ in length.
  for (auto [op, ops] : {std::pair{O::kComposite, composite}, std::pair{O::kKOComposite, knockout}}) {
    try {
      RunCompositing(op, K::kGeneric, *out, ops, 0, 4);
      // Reached only if the call returned normally. It records the failure and lets the loop go on
      // to the next operation.
      ADD_FAILURE() << "accepted";
    } catch (const velloria::error& e) {
      EXPECT_EQ(e.code, velloria::kVellorRuntimeCorruptDataErr);
    }
  }
}

// One BGRA pixel of each operand, computed by the generic producer.
std::vector<uint8_t> Pixel(CompositingOp op, std::vector<std::vector<uint8_t>> operands) {
  std::vector<uint8_t> out(4, 0);
  std::deque<GenericRasterXWalker> w;
  std::deque<GraphicXWalker> sets;
  auto set = [&](uint8_t* p) -> GraphicXWalker* {
    GenericRasterXWalker* a = &w.emplace_back(GenericRasterXWalker{p, &kOrigin, &kBgraAlpha, p, 0});
    GenericRasterXWalker* c = &w.emplace_back(GenericRasterXWalker{p, &kOrigin, &kBgraColour, p, 0});
    GenericRasterXWalker* s = &w.emplace_back(GenericRasterXWalker{p, &kOrigin, &kBgraAlpha, p, 0});
    return &sets.emplace_back(GraphicXWalker{s, a, c});
  };
  GraphicXWalker* o = set(out.data());
  // The helper points shape at the alpha byte. That suits operands that are only read, but a shape
  // written to the output would land on its alpha.
  o->shape = nullptr;
  const GraphicXWalker* ops[3] = {};
  for (size_t i = 0; i < operands.size(); ++i) ops[i] = set(operands[i].data());
  RunCompositing(op, CompositingProducer::kGeneric, *o, ops, 0, 1);
  return out;
}

TEST(CompositingOperationsTest, GenericArithmeticEdgeCases) {
  // A transparent group over white: removing the backdrop leaves nothing.
  EXPECT_EQ(Pixel(O::kRemoveBackdrop, {{255, 255, 255, 0}, {255, 255, 255, 0}}), (std::vector<uint8_t>{0, 0, 0, 0}));
  // An opaque pixel shows nothing of the backdrop, so removing the backdrop must return it
  // unchanged.
  EXPECT_EQ(Pixel(O::kRemoveBackdrop, {{255, 255, 255, 0}, {10, 20, 30, 255}}),
            (std::vector<uint8_t>{10, 20, 30, 255}));
  // An opaque source wins whatever the backdrop.
  EXPECT_EQ(Pixel(O::kComposite, {{1, 2, 3, 4}, {50, 60, 70, 255}}), (std::vector<uint8_t>{50, 60, 70, 255}));
  // Knockout (shape is read from the alpha byte here): an empty result keeps the contents; a full one
  // replaces them; the colour clamps at both ends.
  EXPECT_EQ(Pixel(O::kKOComposite, {{9, 8, 7, 6}, {40, 40, 40, 0}, {40, 40, 40, 0}}), (std::vector<uint8_t>{9, 8, 7, 6}));
  EXPECT_EQ(Pixel(O::kKOComposite, {{9, 8, 7, 6}, {40, 40, 40, 0}, {50, 60, 70, 255}}),
            (std::vector<uint8_t>{50, 60, 70, 255}));
  // Byte 0 has 0 in the contents and 255 in the second operand; byte 1 has them the other way
  // round. One pixel thus tests both ends, which must come out as 0 and 255 and not wrapped
  // around.
  EXPECT_EQ(Pixel(O::kKOComposite, {{0, 255, 0, 0}, {255, 0, 0, 0}, {0, 0, 0, 0}})[0], 0);
  EXPECT_EQ(Pixel(O::kKOComposite, {{0, 255, 0, 0}, {255, 0, 0, 0}, {0, 0, 0, 0}})[1], 255);
  // Nonisolated backdrop of a view with itself: union(a, a).
  EXPECT_EQ(Pixel(O::kNonisolatedBackdrop, {{1, 2, 3, 128}, {1, 2, 3, 128}})[3], UnionBytes(128, 128));
}

}  // namespace
}  // namespace velloria::imaging_model
