// The per-pixel arithmetic of the compositing operations (union, multiply, clip, mask, composite,
// knockout and backdrop operations) over an output plane set and up to three operand plane sets,
// with the generic producer (any layouts) and the specialised producers for 4-byte BGRA
// destinations and coverage bytes. Every specialised producer computes exactly the generic bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "velloria/imaging_model/Raster.h"

namespace velloria::imaging_model {

// v / 255 exactly rounded for 0 <= v <= 65025.
inline uint32_t Div255(uint32_t v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }
// 1 - (1 - a)(1 - b).
inline uint8_t UnionBytes(uint32_t a, uint32_t b) { return static_cast<uint8_t>(255 - Div255((255 - a) * (255 - b))); }
// From b toward s by weight m.
inline uint8_t LerpBytes(uint32_t b, uint32_t s, uint32_t m) {
  return static_cast<uint8_t>(Div255(b * (255 - m) + s * m));
}

// The first index from i on (below n) whose byte is not zero, else n; eight bytes per step.
inline int32_t SkipZeros(const uint8_t* k, int32_t i, int32_t n) {
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    std::memcpy(&v, k + i, 8);
    if (v != 0) break;
  }
  while (i < n && k[i] == 0) ++i;
  return i;
}

// Operands in painter source order:
//   kUnion, kMultiply: coverage C, painter P      kClip: clip K, backdrop B, source S
//   kMask: mask M, backdrop B, source S           kComposite, kETGComposite: backdrop B, source S
//   kKOComposite: contents G, initial backdrop B0, result R
//   kRemoveBackdrop, kNonisolatedBackdrop: backdrop B, contents G     kRestoreBackdrop: backdrop B, result R
enum class CompositingOp {
  kUnion,
  kMultiply,
  kClip,
  kMask,
  kComposite,
  kETGComposite,
  kKOComposite,
  kRemoveBackdrop,
  kRestoreBackdrop,
  kNonisolatedBackdrop,
};

enum class CompositingProducer {
  kGeneric,
  kUnionCoverage,                // coverage bytes
  kMultiplyCoverage,             // coverage bytes times a constant coverage
  kClipCoverageConstColour,      // BGRA; K coverage byte; S opaque constant BGR
  kClipConstCoverageConstColour, // BGRA; K constant; S opaque constant BGR
  kClipBgra,                     // BGRA; K coverage byte; S BGRA
  kMaskAlphaByte,                // BGRA; M alpha byte; S BGRA
  kMaskConstAlpha,               // BGRA; M constant alpha; S BGRA
  kCompositeBgra,                // BGRA over BGRA
  kCompositeArgb,                // ARGB over BGRA
  kCompositeOpaqueBgr,           // opaque BGR of a 4-byte pixel over BGRA
  kETGCompositeBgra,
  kRemoveBackdropBgra,
  kRemoveBackdropBgr,            // B transparent BGR of a 4-byte pixel
  kNonisolatedBgr,               // B transparent BGR of a 4-byte pixel
  kNonisolatedConstBgr,          // B transparent constant BGR
  kMaskAlphaByteConstColour,     // BGRA; M alpha byte; S opaque constant BGR
  kMaskConstAlphaConstColour,    // BGRA; M constant alpha; S opaque constant BGR
  kClipOneBgra,                  // BGRA; K constant one; S BGRA: the source passes through
  kCompositeClearSource,         // BGRA; S alpha and colour constant zero: the backdrop stays
  kClipOneOpaquePlanar,          // BGRA; K constant one; S opaque, three colour planes of bytes
  kClipCoverageOpaqueBgr,        // BGRA; K coverage byte; S opaque BGR of a 4-byte pixel
  kClipCoverageOpaquePlanar,     // BGRA; K coverage byte; S opaque, three colour planes of bytes
  // Knockout groups keep a shape byte after BGRA (5-byte pixels, "BGRAS" below).
  kMaskConstIntoBgras,           // BGRAS; M, S constant shape and alpha; B constant shape and alpha, BGR
                                 // of a 4- or 5-byte pixel; S constant BGR
  kKOCompositeBgras,             // BGRAS; G BGRAS; B0 BGR of a 4- or 5-byte pixel; R BGRAS
  kClipBgras,                    // BGRAS; K coverage byte; B, S BGRAS
  kETGCompositeFromBgras,        // BGRA; B BGRA; S BGRAS
};

// The number of operands of an operation (2 or 3).
int32_t CompositingOperandCount(CompositingOp op);

// The specialised producer for these plane sets (on their current rows), else kGeneric.
CompositingProducer ChooseCompositingProducer(CompositingOp op, const GraphicXWalker& out,
                                              const GraphicXWalker* const* operands);

// Computes pixels [x0, x1) of the current rows of `out` with `kind` (kGeneric takes any layouts;
// it raises engine error 2 when an operand lacks a plane that the operation reads).
void RunCompositing(CompositingOp op, CompositingProducer kind, const GraphicXWalker& out,
                    const GraphicXWalker* const* operands, int32_t x0, int32_t x1);

}  // namespace velloria::imaging_model
