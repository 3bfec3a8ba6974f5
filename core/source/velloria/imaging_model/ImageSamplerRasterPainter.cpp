/*
 * Wraps an image sampler as a raster painter and makes the samplers and the edge painter that go
 * with it. CreateImageSampler picks the sampler, and the painter's constructor then describes that
 * sampler's single output line as a plane set. For each span SetYImpl stores the row, and SetXImpl
 * has the sampler write the pixels into the line. A span's pixels therefore last only until the
 * next one is sampled.
 */
#include "velloria/imaging_model/ImageSamplerRasterPainter.h"

#include "velloria/imaging_model/Path.h"
#include "velloria/imaging_model/SuperSamplingBezierRasterPainter.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::render {

using namespace velloria::imaging_model;

void CreateImageSampler(ImageSamplerSource& source, TransientHeap& heap, const ImageSamplingRequest& request,
                        int32_t filter_kind, int32_t cubic_subkind, float second_scale) {
  source.raster = request.source;
  source.heap = &heap;
  source.filtering = false;
  if (request.source.plane_count < 0 && request.source.sample_step != 1) {
    source.sampler = heap.New<nn_image_sampler>(heap, request);
    return;
  }
  auto* filtering = heap.New<filtering_image_sampler>(heap, request, filter_kind, cubic_subkind, second_scale);
  if (filtering->usable) {
    source.sampler = filtering;
    source.filtering = true;
    return;
  }
  // The source does not cover the filter's margins: nearest neighbour, whatever the plane count,
  // so that the output line is always written.
  source.sampler = heap.New<nn_image_sampler>(heap, request);
}

RasterPainter* MakeImageEdgePainter(TransientHeap& heap, const DeviceRegion& clip, const Matrix& matrix, float x0,
                                    float y0, float x1, float y1) {
  PathPoint* path = NewArray<PathPoint>(heap, 5);
  path[0] = {x0, y0, kPathMove};
  path[1] = {x0, y1, kPathLine};
  path[2] = {x1, y1, kPathLine};
  path[3] = {x1, y0, kPathLine};
  path[4] = {0, 0, kPathClose};
  return heap.New<FillPathRasterPainter>(heap, nullptr, clip, PathRange(path, 5), matrix, nullptr, false);
}

}  // namespace velloria::pdf::render

namespace velloria::imaging_model {

// The painter keeps a reference to the source, whose sampler must already be set and must outlive
// the painter.
ImageSamplerRasterPainter::ImageSamplerRasterPainter(velloria::pdf::render::ImageSamplerSource& source, bool as_mask)
    : source_(source) {
  base_image_sampler& s = *source.sampler;
  origin_ = IntRect{s.span_bounds.x0, s.span_bounds.y0, s.span_bounds.x1, s.span_bounds.y1};
  const bool planar = s.planes > 1;
  geometry_.channel_count = planar ? s.planes : s.bytes_per_pixel;
  geometry_.first_offset = 0;
  // Planar output lies plane after plane in the line, each widest_span pixels long, so a pixel's
  // next channel is that far on. Interleaved channels are adjacent bytes.
  geometry_.channel_step = planar ? s.widest_span : 1;
  geometry_.x_step = static_cast<uint32_t>(s.bytes_per_pixel);
  // With a stride of 0 every row reads the same line.
  geometry_.row_stride = 0;
  uint8_t* line = s.Output(s.span_bounds.x0);
  walker_ = GenericRasterXWalker{line, &origin_, &geometry_, line, 0};
  one_ = GenericRasterXWalker::FromPlane(ConstantOnePlane());
  // A mask serves the sampled line as shape and alpha without colour. A colour image takes both
  // from the constant-one plane.
  set_ = as_mask ? GraphicXWalker{&walker_, &walker_, nullptr} : GraphicXWalker{&one_, &one_, &walker_};
  plane_sets = &set_;
  plane_set_count = 1;
  // One plane set, but each span is sampled by SetXImpl: never static.
  flags = 0;
  bounds = origin_;
}

void ImageSamplerRasterPainter::SetYImpl(int32_t y) { y_ = y; }

int32_t ImageSamplerRasterPainter::SetXImpl(int32_t x0, int32_t x1) {
  ChargeTimeSlice(10000);
  source_.sampler->SampleSpan(y_, x0, x1);
  current_set = 0;
  return x1 > x0 ? x1 : x0;
}

}  // namespace velloria::imaging_model
