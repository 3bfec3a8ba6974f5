// Operation raster painters: a painter whose pixels are computed from two other painters (first
// input, second input) by a per-pixel operation. The producer for a pair of input plane sets is
// chosen once per run by two table look-ups; the run walk reads every plane layout once per run.
// Blend painters (first input the backdrop, second the source) write the blended source.
#pragma once

#include <cstdint>

#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/imaging_model/RasterPainter.h"

namespace velloria::imaging_model {

// One walker of a run: channel i of the current pixel is at p + i x channel_step.
struct RunWalker {
  int32_t channel_step = 0;
  int32_t x_step = 0;
  int32_t count = 0;  // 0 for an absent plane
  uint8_t* p = nullptr;
};

// The nine walkers of a run: output, first input, second input; each shape, alpha, colour.
struct RunFrame {
  enum { kOut = 0, kFirst = 3, kSecond = 6, kShape = 0, kAlpha = 1, kColor = 2 };
  RunWalker w[9];
};

// The base of every producer of an operation painter.
class OperationPixelProducer {
 public:
  virtual ~OperationPixelProducer() = default;
  // Produces [x0, end) and returns end (x0 <= end <= x1).
  virtual int32_t Produce(int32_t x0, int32_t x1) = 0;
  uint32_t output_index = 0;  // entry of the painter's output plane-set list holding the run
};

// Op: static void Pixel(const RunFrame&) and static void Validate(out, first, second), which
// raises code 2 when a plane the operation reads is absent or too narrow.
template <class Op>
class OperationRasterPainter final : public RasterPainter {
 public:
  OperationRasterPainter(TransientHeap& heap, gpu::gpuRenderContext* gpu, uint8_t param, const DeviceRegion& region,
                         const GraphicXWalker& output, RasterPainter* first, RasterPainter* second);

  void SetYImpl(int32_t) override {}
  void IncrementYImpl() override {}
  int32_t SetXImpl(int32_t x0, int32_t x1) override;
  void CompositeClip(gpu::gpuDrawState* s, gpu::gpuPaint* r) override;
  void CompositeMask(gpu::gpuDrawState* s, gpu::gpuPaint* r) override;
  void CompositeColor(gpu::gpuDrawState* s, gpu::gpuPaint* r) override;
  int32_t GetAcceleratedObjectType() const override;
  bool NeedsAlphaSave() const override;
  // A product covers nothing where either input covers nothing.
  bool CoveredRuns(const IntRect& r, int32_t* runs) const override;
  void Attach(BlitContext& context) override;
  void Detach() override;

  RasterPainter* first_input;
  RasterPainter* second_input;
  GraphicXWalker output;

 private:
  OperationPixelProducer* MakeTerminal(const GraphicXWalker* s1, const GraphicXWalker* s2);
  OperationPixelProducer* MakeCopy(const GraphicXWalker& registered);
  OperationPixelProducer* MakeMultiplyProducer(const GraphicXWalker* s1);
  uint32_t Register(const GraphicXWalker& set);

  TransientHeap& heap_;
  uint8_t param_;
  ArenaVector<GraphicXWalker> outputs_;
  ArenaVector<OperationPixelProducer*> producers_;
};

// The multiply painter: every plane of `graphic` (second input) times the shape of `multiplier`
// (first input); a constant-one multiplier passes the graphic through by reference and a
// constant-zero one yields the zero plane. Bounds are the intersection of the inputs' bounds.
RasterPainter* MakeMultiplyPainter(TransientHeap& heap, gpu::gpuRenderContext* gpu, const DeviceRegion& region,
                                   const GraphicXWalker& output, RasterPainter* multiplier, RasterPainter* graphic);

// Which producer the multiply painter uses for a pair of plane sets (for tests).
// kFast: coverage bytes times a constant byte; kFastCoverage: coverage bytes times coverage bytes.
enum class MultiplyProducerKind { kCopyGraphic, kZero, kFast, kFastCoverage, kGeneral };
MultiplyProducerKind ChooseMultiplyProducer(const GraphicXWalker& output, const GraphicXWalker& multiplier,
                                            const GraphicXWalker& graphic);

// The blend painter of a PDF blend mode (1..15, Multiply .. Luminosity) for a blending colour
// space that is subtractive or not with `components` components. Raises code 2 for a
// non-separable mode in a space it cannot blend, and for planes the operation cannot read.
RasterPainter* MakeBlendPainter(TransientHeap& heap, int32_t mode, bool subtractive, int32_t components,
                                const DeviceRegion& region, const GraphicXWalker& output, RasterPainter* backdrop,
                                RasterPainter* source);

}  // namespace velloria::imaging_model
