// The smooth shading painter factory: reads a shading dictionary (ShadingType 1 to 7) with its
// colour space, Background, BBox, AntiAlias and Function, and makes the raster painter that
// supplies the shading's colours over a device region.
#pragma once

#include <cstdint>
#include <vector>

#include "velloria/color/ColorSpace.h"
#include "velloria/color/CreateColorSpace.h"
#include "velloria/functions/Function.h"
#include "velloria/imaging_model/SmoothShadeSampler.h"
#include "velloria/objectstore/Dictionary.h"

namespace velloria::pdf::render {

using imaging_model::DeviceRegion;
using imaging_model::Matrix;
using imaging_model::RasterPainter;

// What the caller supplies for one shading element.
struct SmoothShadeRequest {
  DeviceRegion region;
  color::ColorSpaceRef destination;  // the current group's blending space
  int32_t dest_components = 3;
  Matrix matrix;  // shading space to device (for a pattern: the pattern matrix, then the base matrix)
  int32_t rendering_intent = 1;
  bool shading_operator = true;  // sh; false for a shading pattern (which reads Background)
  store::Optional<store::Dictionary> resources;
  color::DeviceColorSpaceCache* device_spaces = nullptr;
  bool accelerated = false;  // drawn through a GPU render context, which has no shading painters
};

namespace pdfssdetail {

// The shading's Function entry: one function, or one single-output function per colour component.
class PDFSmoothShadeFunction final : public imaging_model::SmoothShadeFunction<float> {
 public:
  // Error 2 for a malformed entry, an array element with more than one output, or a function that
  // does not take `inputs` inputs.
  PDFSmoothShadeFunction(const store::Object& entry, uint32_t inputs);
  void Evaluate(float* out, const float* in) const override;
  int32_t OutputCount() const override;

 private:
  std::vector<content::FunctionEvaluator> functions_;
};

}  // namespace pdfssdetail

// The entries common to all shadings.
struct SmoothShadeParameters {
  pdfcolor::ColorSpaceInfo space;
  std::vector<float> background;
  bool has_bbox = false;
  float bbox[4] = {0, 0, 0, 0};  // normalised
  bool antialias = false;
  pdfssdetail::PDFSmoothShadeFunction* function = nullptr;  // in the transient heap
};

// The colour space of a shading's ColorSpace entry (a name or an array starting with a name).
pdfcolor::ColorSpaceInfo ResolveShadingColorSpace(const store::Object& entry, const SmoothShadeRequest& request);

// `function_inputs`: 2 for ShadingType 1, else 1.
SmoothShadeParameters ReadSmoothShadeParameters(TransientHeap& heap, const SmoothShadeRequest& request,
                                                const store::Dictionary& shading, uint32_t function_inputs);

// Reads ShadingType and builds the painter; null when nothing is painted.
RasterPainter* SelectSmoothShadeCreator(TransientHeap& heap, const SmoothShadeRequest& request,
                                        const store::Dictionary& shading);

// The entry point of the sh operator and of shading patterns. Malformed shadings raise error 2.
RasterPainter* CreateSmoothShadeRasterPainter(TransientHeap& heap, const SmoothShadeRequest& request,
                                              const store::Dictionary& shading);

}  // namespace velloria::pdf::render
