// The records the GPU path front end describes every filled or stroked shape with: the outline
// (`TessPath`, ops and points with bounds and fill rule), how it is stroked (`TessStrokeStyle`) and
// the 2x3 matrix it is drawn through (`TessMatrix`). Paths and styles are recycled through free-list
// pools that belong to the painting thread: a record is created and destroyed on one thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gpu {

struct TessMatrix {
  enum : int32_t { kIdentityType = 0, kTranslation = 1, kScale = 2, kAxisSwap = 3, kGeneral = 4 };
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  int32_t type = 0;

  static const TessMatrix kIdentity;

  static void UpdateType(TessMatrix& m);
  // Transforms (x, y) in place by the variant of the matrix's type (1 to 4; type 0 is skipped by
  // callers); the translation is added when addTranslation is 1 (points, not vectors).
  static void TransformPoint(const TessMatrix& m, float& x, float& y, int32_t addTranslation);
  // out = first, then second; `which` is 1 when the lower-typed operand is the second one.
  static void Concatenate(const TessMatrix& first, const TessMatrix& second, TessMatrix& out, int32_t which);
  // The singular values of the linear part.
  static void GetScales(const TessMatrix& m, float& larger, float& smaller);
  static float GetMaxScale(const TessMatrix& m);
};

class TessStrokeStyle {
 public:
  enum : uint32_t { kButt = 0, kRound = 1, kSquare = 2 };
  enum : uint32_t { kMiter = 0, kRoundJoin = 1, kBevel = 2 };
  static constexpr uint32_t kInlineDashes = 10;

  float lineWidth = 1.0f;
  uint32_t startCap = 0;
  uint32_t endCap = 0;
  uint32_t lineJoin = 0;
  float miterLimit = 10.0f;
  uint8_t strokeAdjust = 1;
  float flatness = 0.75f;
  uint32_t dashCount = 0;
  float* dashes = inlineDashes;
  float dashPhase = 0;
  float inlineDashes[kInlineDashes] = {};
  uint32_t dashCapacity = kInlineDashes;

  TessStrokeStyle() = default;
  TessStrokeStyle(const TessStrokeStyle&) = delete;
  TessStrokeStyle& operator=(const TessStrokeStyle&) = delete;
  ~TessStrokeStyle() { ReleaseDashes(); }

  static void* operator new(size_t size);
  static void operator delete(void* p);

  static void Get(const TessStrokeStyle& style, float* width, float* dashPhase, uint32_t* dashCount,
                  const float** dashes, uint32_t* startCap, uint32_t* endCap, uint32_t* join, float* miterLimit,
                  uint8_t* strokeAdjust, float* flatness);
  // The thread's shared hairline style (width 0, butt caps, miter joins, no dashes); never released
  // by callers.
  static TessStrokeStyle* DefaultHairline();
  // Frees a separate dash block and returns to the inline storage.
  void ReleaseDashes();
};

class TessPath {
 public:
  enum : uint32_t { kOpMove = 0, kOpLine = 1, kOpCubic = 2, kOpClose = 3 };
  enum : uint32_t {
    kFlagNoRectangle = 1u << 3,
    kFlagBoundsValid = 1u << 4,
    kFlagRectangleKnown = 1u << 8,
    kFlagIsRectangle = 1u << 9,
    kFlagEvenOdd = 1u << 10,
  };

  float bounds[4] = {0, 0, 0, 0};
  TessStrokeStyle* style = nullptr;
  uint32_t* ops = nullptr;
  float* points = nullptr;
  uint32_t count = 0;
  float width = -1;
  uint32_t flags = 0;

  TessPath() = default;
  TessPath(const TessPath&) = delete;
  TessPath& operator=(const TessPath&) = delete;
  ~TessPath();

  static void* operator new(size_t size);
  static void operator delete(void* p);

  // Takes a style record from the pool into *styleSlot (releasing the slot's previous style).
  // Dash lengths are copied only when `dashes` is given and dashCount is nonzero.
  static void SetStrokeStyle(TessStrokeStyle** styleSlot, float width, float dashPhase, uint32_t dashCount,
                             const float* dashes, uint32_t startCap, uint32_t endCap, uint32_t join,
                             float miterLimit, uint8_t strokeAdjust, float flatness);
  // Builds the normalised record of n entries into *pathSlot; the style leaves *styleSlot and
  // belongs to the path. On failure (engine error 0 when memory runs out) both slots keep what
  // they held.
  static void SetPath(TessPath** pathSlot, uint32_t n, const float* points, const uint32_t* ops, bool evenOdd,
                      TessStrokeStyle** styleSlot, float width, bool noRectangle);
  static uint32_t GetData(const TessPath& path, const float** points, const uint32_t** ops, bool* evenOdd,
                          bool* noRectangle);
  static int32_t IsRectangle(TessPath& path);
  bool EvenOdd() const { return (flags & kFlagEvenOdd) != 0; }
  bool BoundsValid() const { return (flags & kFlagBoundsValid) != 0; }

  static void ApproxStrokeBounds(const TessStrokeStyle& style, float (&bounds)[4], const TessMatrix& matrix);
  static void ExactStrokeBounds(const TessStrokeStyle& style, float (&bounds)[4], uint32_t count,
                                const uint32_t* ops, const float* points);

  // Destroys and pools the record in *slot (null is ignored) and clears the slot.
  static void DestroySlot(TessPath** slot);
  static void DestroyStyleSlot(TessStrokeStyle** slot);

 private:
  static void Create(TessPath** pathSlot, uint32_t k, const float* points, const uint32_t* ops, bool evenOdd,
                     TessStrokeStyle** styleSlot, float width, bool noRectangle, const float (&bounds)[4],
                     bool boundsValid);
};

}  // namespace gpu
