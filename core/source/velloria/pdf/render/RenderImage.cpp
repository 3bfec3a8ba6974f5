// Images on the page: image XObjects and inline images are read through the pipe chain into a
// planar pixel buffer covering the part of the image that reaches the group, sampled through the
// image matrix, and composited with the image outline as shape. Masks (stencil, colour key, soft
// mask) are sampled the same way and multiply the shape; image masks paint the fill colour.
#include "velloria/pdf/render/RenderImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "velloria/content/InlineImage.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"
#include "velloria/imaging_model/ImageSamplerRasterPainter.h"
#include "velloria/imaging_model/OperationRasterPainter.h"
#include "velloria/imaging_model/Path.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/GLES2ImagePainters.h"
#include "velloria/pdf/render/ImageCache.h"
#include "velloria/pdf/render/ImageSource.h"
#include "velloria/pdf/render/ImagePipeChain.h"
#include "velloria/pdf/render/ImageTileSet.h"
#include "velloria/pdf/render/JPXImageStream.h"
#include "velloria/pdf/render/RenderConsumer.h"
#include "velloria/pdf/render/RenderTransparency.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {

using imaging_model::GraphicXWalker;
using imaging_model::ImageSamplerMaskRasterPainter;
using imaging_model::ImageSamplerRasterPainter;
using imaging_model::ImageSamplingRequest;
using imaging_model::PixelLayout;

namespace {

// Least margin of replicated edge pixels around the buffer (the filter may ask for more).
constexpr int32_t kFilterMargin = 4;
// Resampling filter kind of software rendering (a cubic for magnification and mild reduction).
constexpr int32_t kSoftwareFilterKind = 3;
// Magnification from which images without /Interpolate are sampled without filtering.
constexpr float kSharpMagnification = 2.0f;

// Whether an image drawn under `matrix` (its samples to device pixels) is sampled without filtering.
// Reductions are filtered, and so are images magnified less than twice, whose samples would
// otherwise come out as rows and columns of uneven widths. Larger magnifications and magnified
// stencil masks stay sharp unless the image asks for interpolation. Both paths ask this.
bool SampledSharp(const ImageDescription& d, const Matrix& matrix) {
  return !d.interpolate && imaging_model::ImageScaleFactor(matrix) >= (d.image_mask ? 1.0f : kSharpMagnification);
}

Matrix Concat(const Matrix& a, const Matrix& d) {
  return Matrix{a.a * d.a + a.b * d.c, a.a * d.b + a.b * d.d, a.c * d.a + a.d * d.c,
                a.c * d.b + a.d * d.d, a.e * d.a + a.f * d.c + d.e, a.e * d.b + a.f * d.d + d.f};
}

// Image pixels (rows top to bottom) to device: the unit square of user space is the image.
Matrix ImageMatrix(int32_t width, int32_t height, const Matrix& device) {
  const Matrix unit{1.0f / float(width), 0, 0, -1.0f / float(height), 0, 1};
  Matrix m = Concat(unit, device);
  // An image whose edges run along the pixel grid is fitted to whole pixels (edges moved outwards
  // to pixel boundaries, at least one pixel wide), so that its rows and columns line up with the
  // device's as the common renderers draw them.
  auto fit = [](float& scale, float& offset, int32_t n) {
    const double a = offset, b = double(offset) + double(scale) * n;
    double lo = std::floor(std::min(a, b) + 0.01), hi = std::ceil(std::max(a, b) - 0.01);
    if (hi - lo < 1) hi = lo + 1;
    if (std::fabs(hi - lo) > 1e8) return;
    const double s = (hi - lo) / n;
    scale = static_cast<float>(scale < 0 ? -s : s);
    offset = static_cast<float>(scale < 0 ? hi : lo);
  };
  if (m.b == 0 && m.c == 0 && m.a != 0 && m.d != 0) {
    fit(m.a, m.e, width);
    fit(m.d, m.f, height);
  }
  return m;
}

GraphicXWalker CoverageRow(TransientHeap& heap, const DeviceRegion& region) {
  PixelLayout l;
  l.color_count = 1;
  l.pixel_size = 1;
  l.shape_kind = 2;
  l.constant_y = 1;
  return imaging_model::MakeRasterPlanes(l, region, heap);
}

// The device pixels the image rectangle `r` covers under `m` (whole pixels, outwards).
IntRect DeviceBounds(const Matrix& m, const IntRect& r) {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (double x : {double(r.x0), double(r.x1)})
    for (double y : {double(r.y0), double(r.y1)}) {
      const double dx = m.a * x + m.c * y + m.e, dy = m.b * x + m.d * y + m.f;
      x0 = std::min(x0, dx), x1 = std::max(x1, dx), y0 = std::min(y0, dy), y1 = std::max(y1, dy);
    }
  auto sat = [](double v) { return static_cast<int32_t>(std::clamp(v, -1e9, 1e9)); };
  return IntRect{sat(std::floor(x0)), sat(std::floor(y0)), sat(std::ceil(x1)), sat(std::ceil(y1))};
}

void Report(RenderConsumer& consumer, const int32_t (&e)[3]) { consumer.ReportEvent(e[0], e[1], e[2]); }

// One image or mask prepared for sampling: its chain, buffer and sampler, and its outline.
struct PreparedImage {
  ImagePipeChain chain;
  ImageSamplerSource sampler;
  RasterPainter* shape = nullptr;
  IntRect device;  // what the image covers within the group region
};

// Reads the rows of `chain` into planes of `channels` bytes per pixel over `buffer` (the chain's
// rectangle widened by the margin), replicating the edges into the margin. Data that ends early
// leaves the missing rows repeating the last row read, and is reported. Every byte of the buffer is
// written, except that while the rows give every plane the same samples (a gray image drawn into a
// colour group) only the first plane is: true is returned when that held to the end, and the other
// planes are then left unwritten.
bool FillBuffer(RenderConsumer& consumer, ImagePipe& pipe, uint8_t* planes, const IntRect& r, const IntRect& buffer,
                int32_t channels) {
  const size_t bw = size_t(buffer.x1 - buffer.x0), bh = size_t(buffer.y1 - buffer.y0);
  const size_t plane = bw * bh;
  const size_t w = size_t(r.x1 - r.x0);
  const uint32_t in_channels = std::max(1u, pipe.BitsPerPixel() / 8);
  const int32_t n = std::min<int32_t>(channels, int32_t(in_channels));
  bool truncated = false;
  bool identical = channels > 1;
  // Whether each input pixel's channels feeding planes 1.. equal the first's.
  auto same_channels = [&](const uint8_t* in) {
    for (int32_t k = 1; k < n; ++k) {
      uint8_t differ = 0;
      for (size_t x = 0; x < w; ++x) differ |= in[x * in_channels + size_t(k)] ^ in[x * in_channels];
      if (differ) return false;
    }
    return true;
  };
  for (int32_t y = r.y0; y < r.y1; ++y) {
    imaging_model::ChargeTimeSlice(static_cast<int32_t>(std::min<size_t>(w * 4, INT32_MAX)));
    const size_t row = size_t(y - buffer.y0) * bw + size_t(r.x0 - buffer.x0);
    const uint8_t* in = nullptr;
    if (!truncated) {
      try {
        in = pipe.NextRow();
      } catch (const velloria::error& e) {
        if (e.code != kVellorRuntimeCorruptDataErr) throw;
        truncated = true;
      }
    }
    const int32_t written = identical ? 1 : channels;
    if (!in) {
      for (int32_t c = 0; c < written; ++c) {
        uint8_t* dst = planes + size_t(c) * plane + row;
        if (y > r.y0) std::memcpy(dst, dst - bw, w);
        else std::memset(dst, 0, w);
      }
      continue;
    }
    if (identical && !same_channels(in)) {
      // The rows so far into the other planes as well, then every plane from here on.
      identical = false;
      const size_t first = size_t(r.y0 - buffer.y0) * bw, rows = size_t(y - r.y0) * bw;
      for (int32_t c = 1; c < channels; ++c) std::memcpy(planes + size_t(c) * plane + first, planes + first, rows);
    }
    for (int32_t c = 0; c < (identical ? 1 : channels); ++c) {
      uint8_t* dst = planes + size_t(c) * plane + row;
      const int32_t k = std::min(c, n - 1);
      for (size_t x = 0; x < w; ++x) dst[x] = in[x * in_channels + size_t(k)];
    }
  }
  if (truncated) Report(consumer, kTruncatedImageEvent);
  // Edge replication into the margin.
  for (int32_t c = 0; c < (identical ? 1 : channels); ++c) {
    uint8_t* p = planes + size_t(c) * plane;
    for (int32_t y = r.y0; y < r.y1; ++y) {
      uint8_t* line = p + size_t(y - buffer.y0) * bw;
      const size_t left = size_t(r.x0 - buffer.x0), right = size_t(r.x1 - buffer.x0);
      std::memset(line, line[left], left);
      std::memset(line + right, line[right - 1], bw - right);
    }
    for (int32_t y = buffer.y0; y < r.y0; ++y) std::memcpy(p + size_t(y - buffer.y0) * bw, p + size_t(r.y0 - buffer.y0) * bw, bw);
    for (int32_t y = r.y1; y < buffer.y1; ++y)
      std::memcpy(p + size_t(y - buffer.y0) * bw, p + size_t(r.y1 - 1 - buffer.y0) * bw, bw);
  }
  return identical;
}

// Runs `allocate`, turning a failure to allocate memory into the limit error that refuses one image.
template <class F>
void RefusingImagesBeyondMemory(F&& allocate) {
  try {
    allocate();
  } catch (const velloria::error& e) {
    if (e.code != kVellorRuntimeOutOfMemoryErr) throw;
    ThrowOverflowError();
  } catch (const std::bad_alloc&) {
    ThrowOverflowError();
  }
}

// The device region whose image rows and columns are decoded: the group's region; in a playback that
// draws one band of a page, the edges of that region that are the band's own edges (not the page's,
// a clip's or a group's, which bound the image alike when the page is drawn whole) are moved out by
// what the filters reach (a few device pixels, and a few source pixels of a magnified image) within
// the page, so that the samples next to the band's edges come from the image and not from
// replicated edges.
IntRect DecodedRegion(const RasterContext& rc, const IntRect& region, const Matrix& m) {
  const IntRect* page = rc.bandPage;
  if (!page) return region;
  const IntRect& band = rc.band;
  const double scale = std::max({std::fabs(double(m.a)), std::fabs(double(m.b)), std::fabs(double(m.c)),
                                 std::fabs(double(m.d)), 1.0});
  const int64_t reach = 8 + static_cast<int64_t>(std::ceil(std::min(scale, 1e6) * 4));
  IntRect r = region;
  if (r.y0 == band.y0 && band.y0 > page->y0) r.y0 = int32_t(std::max<int64_t>(int64_t{r.y0} - reach, page->y0));
  if (r.y1 == band.y1 && band.y1 < page->y1) r.y1 = int32_t(std::min<int64_t>(int64_t{r.y1} + reach, page->y1));
  return r;
}

// The image's source subsection for the device area `area`. When the subsection allows a reduced
// image and the decoder can give one, the decoder is switched to it and `d` takes its size.
ImageSubsection ReducedImageSubsection(RenderConsumer& consumer, ImageDescription& d, ImageSource* decoder_source,
                                       const IntRect& area) {
  ImageSubsection sub;
  ComputeImageSubsection(sub, d.width, d.height, d.bits_per_component, d.components, area,
                         ImageMatrix(d.width, d.height, consumer.DeviceMatrix()));
  if (decoder_source && decoder_source->decoder && sub.thumbnail_shift > 0 &&
      (!d.decoder_attributes || (!d.indexed && decoder_source->decoder->ComponentBitDepth(0) > 4))) {
    if (ReduceImageSource(*decoder_source, sub.thumbnail_shift) > 0) {
      d.width = decoder_source->description.width;
      d.height = decoder_source->description.height;
      ComputeImageSubsection(sub, d.width, d.height, d.bits_per_component, d.components, area,
                             ImageMatrix(d.width, d.height, consumer.DeviceMatrix()));
    }
  }
  return sub;
}

// `PrepareImageSampler`: false when nothing is to be drawn.
bool PrepareImageSampler(RenderConsumer& consumer, PreparedImage& out, ImageDescription& d, ImagePipe& pipe,
                         ImageSource* decoder_source, int32_t channels, const color::ColorSpace* destination,
                         bool want_shape) {
  TransientHeap& heap = CurrentTransientHeap();
  const DeviceRegion region = consumer.GroupRegion();
  if (region.rect.Empty()) return false;
  const IntRect decoded =
      DecodedRegion(consumer.rasterContext(), region.rect, ImageMatrix(d.width, d.height, consumer.DeviceMatrix()));
  const ImageSubsection sub = ReducedImageSubsection(consumer, d, decoder_source, decoded);
  if (d.color_key.empty() && !d.image_mask && d.mask_kind != kImageMaskSoft &&
      (!d.color_space.space || d.color_space.paints_nothing))
    return false;
  if (sub.rect.Empty()) return false;
  pipe.SetRect(ImageRect{0, 0, d.width, d.height});
  // Row buffers follow the image's width from the file: when the engine's memory cannot hold them,
  // the image alone is refused.
  RefusingImagesBeyondMemory([&] {
    // FillBuffer spreads a one-channel gray over the planes.
    MakeImagePipeChain(
        out.chain, heap, pipe, d, sub, destination,
        [&](int32_t a, int32_t b, int32_t c) { consumer.ReportEvent(a, b, c); }, true);
  });
  const IntRect r = ToIntRect(out.chain.last->GetRect());
  if (r.Empty()) return false;
  // The buffer holds replicated edge pixels as far as the filter reads: a sampler whose source
  // does not cover its margins cannot filter and falls back to nearest-neighbour sampling. Image
  // sizes come from the file, so the bounds, sizes and products are taken in 64 bits: an image
  // whose buffer leaves the coordinate range or the size limit is refused alone.
  float sx = 1, sy = 1;
  imaging_model::ImageAxisScales(sub.matrix, sx, sy);
  IntRect across, down;
  imaging_model::ExpandRectForFilter(across, r, true, kSoftwareFilterKind, sx);
  imaging_model::ExpandRectForFilter(down, r, true, kSoftwareFilterKind, sy);
  const int64_t bx0 = std::min<int64_t>(int64_t{r.x0} - kFilterMargin, across.x0);
  const int64_t by0 = std::min<int64_t>(int64_t{r.y0} - kFilterMargin, down.y0);
  const int64_t bx1 = std::max<int64_t>(int64_t{r.x1} + kFilterMargin, across.x1);
  const int64_t by1 = std::max<int64_t>(int64_t{r.y1} + kFilterMargin, down.y1);
  constexpr int64_t kMaxBufferBytes = int64_t{1} << 31;
  for (const int64_t v : {bx0, by0, bx1, by1})
    if (v < INT32_MIN || v > INT32_MAX) ThrowOverflowError();
  const int64_t bw = bx1 - bx0, bh = by1 - by0;
  if (bw <= 0 || bh <= 0 || channels <= 0 || bw > kMaxBufferBytes / bh || bw * bh > (kMaxBufferBytes - 1) / channels)
    ThrowOverflowError();
  const IntRect buffer{int32_t(bx0), int32_t(by0), int32_t(bx1), int32_t(by1)};
  const uint64_t bytes = uint64_t(bw * bh) * uint64_t(channels);
  // The size comes from the file: a buffer the engine's memory cannot hold costs the image alone.
  uint8_t* planes = nullptr;
  // FillBuffer writes every byte that is read: no clearing.
  RefusingImagesBeyondMemory([&] { planes = static_cast<uint8_t*>(heap.AllocateUncleared(size_t(bytes), 4)); });
  const bool identical = FillBuffer(consumer, *out.chain.last, planes, r, buffer, channels);

  ImageSamplingRequest req;
  req.source.data = planes;
  req.source.plane_count = channels;
  req.source.sample_step = 1;
  req.source.row_stride = buffer.x1 - buffer.x0;
  req.source.plane_stride = (buffer.x1 - buffer.x0) * (buffer.y1 - buffer.y0);
  req.source.data_rect = buffer;
  req.source.planes_identical = identical;
  req.source_rect = r;
  req.matrix = sub.matrix;
  req.clip = region.rect;
  req.stay_inside = true;
  out.device = Overlap(region.rect, DeviceBounds(sub.matrix, r));
  if (out.device.Empty()) return false;
  req.has_device_bounds = true;
  req.device_bounds = out.device;
  if (want_shape) {
    const DeviceRegion covered = DeviceRegion::FromRect(out.device);
    out.shape = MakeImageEdgePainter(heap, covered, sub.matrix, float(r.x0), float(r.y0), float(r.x1), float(r.y1));
  }
  if (SampledSharp(d, sub.matrix)) {
    out.sampler.raster = req.source;
    out.sampler.heap = &heap;
    out.sampler.filtering = false;
    out.sampler.sampler = heap.New<imaging_model::nn_image_sampler>(heap, req);
  } else {
    CreateImageSampler(out.sampler, heap, req, kSoftwareFilterKind, 2, 0);
  }
  return true;
}

// The samples of an image on the GPU: its pipe chain over the part that reaches the group (in
// the group's space, or as coverage without `space`), cut into texture tiles.
struct GpuImageTiles {
  ImagePipeChain chain;
  std::optional<ImageTileSet> tiles;
  ImageSubsection sub;
  IntRect rect;  // the pixels the chain delivers (reduced grid)
  int32_t width = 0, height = 0;  // the reduced image
};

// False when nothing of the image reaches the group.
bool PrepareGpuImageTiles(RenderConsumer& consumer, GpuImageTiles& out, ImageDescription& d, ImagePipe& pipe,
                          ImageSource* decoder_source, const color::ColorSpace* space) {
  const DeviceRegion region = consumer.GroupRegion();
  if (region.rect.Empty()) return false;
  out.sub = ReducedImageSubsection(consumer, d, decoder_source, region.rect);
  if (out.sub.rect.Empty()) return false;
  pipe.SetRect(ImageRect{0, 0, d.width, d.height});
  MakeImagePipeChain(out.chain, CurrentTransientHeap(), pipe, d, out.sub, space, [&](int32_t a, int32_t b, int32_t c) {
    consumer.ReportEvent(a, b, c);
  });
  out.rect = ToIntRect(out.chain.last->GetRect());
  if (out.rect.Empty()) return false;
  const int32_t shift = std::clamp(out.sub.thumbnail_shift, 0, 30);
  out.width = std::max(out.rect.x1, static_cast<int32_t>((int64_t{d.width} + (int64_t{1} << shift) - 1) >> shift));
  out.height = std::max(out.rect.y1, static_cast<int32_t>((int64_t{d.height} + (int64_t{1} << shift) - 1) >> shift));
  out.tiles.emplace(*out.chain.last, out.width, out.height);
  return true;
}

// `DrawImageAccelerated`: on the GPU, the image's samples in the group's space cut into texture
// tiles and drawn as quads; a mask image (stencil, soft mask or colour key) as coverage tiles the
// quads sample, and a stencil image mask as coverage quads in the fill colour.
void DrawImageAccelerated(RenderConsumer& consumer, ImageDescription& d, ImagePipe& pipe,
                          ImageSource* decoder_source, ImageDescription* mask_d, ImagePipe* mask_pipe) {
  if (!d.color_key.empty() || d.mask_kind != 0 || (mask_d != nullptr) != (mask_pipe != nullptr))
    throw gpu::GLES2UnimplementedException("DrawImageAccelerated - image with a mask");
  const DeviceRegion region = consumer.GroupRegion();
  if (region.rect.Empty()) return;
  if (d.image_mask) {
    GpuImageTiles stencil;
    if (!PrepareGpuImageTiles(consumer, stencil, d, pipe, nullptr, nullptr)) return;
    GLES2MaskRasterPainter shape(*stencil.tiles, stencil.width, stencil.height, stencil.sub.matrix);
    shape.SetSharpSamples(SampledSharp(d, stencil.sub.matrix));
    const DeviceRegion drawn =
        DeviceRegion::FromRect(Overlap(region.rect, DeviceBounds(stencil.sub.matrix, stencil.rect)));
    if (drawn.rect.Empty()) return;
    RasterPainter* colour = consumer.MakeColorPainter(false, false, drawn, &shape);
    if (!colour) return;
    consumer.Composite(drawn, &shape, consumer.MakeOpacityPainter(false), colour,
                       MakeBlender(consumer, consumer.state().blendMode));
    consumer.AddElementRect(drawn.rect);
    return;
  }
  if (!d.color_space.space || d.color_space.paints_nothing) return;
  const color::ColorSpace* group_space = consumer.rasterContext().currentGroup->color_space();
  GpuImageTiles image;
  if (!PrepareGpuImageTiles(consumer, image, d, pipe, decoder_source, group_space)) return;
  GLES2ImageRasterPainter colour(*image.tiles, image.width, image.height, image.sub.matrix);
  colour.SetSharpSamples(SampledSharp(d, image.sub.matrix));
  const DeviceRegion drawn = DeviceRegion::FromRect(Overlap(region.rect, DeviceBounds(image.sub.matrix, image.rect)));
  if (drawn.rect.Empty()) return;
  RasterPainter* full = imaging_model::FastPixelBufferRasterPainter::CreateConstantOpacity(drawn, 1.0f);
  GpuImageTiles mask;
  std::optional<GLES2ImageMaskRasterPainter> masked;
  RasterPainter* opacity = consumer.MakeOpacityPainter(false);
  if (mask_d) {
    if (!PrepareGpuImageTiles(consumer, mask, *mask_d, *mask_pipe, nullptr, nullptr)) return;
    // An image's own soft mask replaces the graphics state's; other masks keep it.
    RasterPainter* inner = mask_d->mask_kind == kImageMaskSoft
                               ? imaging_model::FastPixelBufferRasterPainter::CreateConstantOpacity(
                                     consumer.GroupRegion(), consumer.state().fillAlpha)
                               : opacity;
    masked.emplace(*mask.tiles, mask.width, mask.height, mask.sub.matrix, inner);
    masked->SetSharpSamples(SampledSharp(*mask_d, mask.sub.matrix));
    opacity = &*masked;
  }
  consumer.Composite(drawn, full, opacity, &colour, MakeBlender(consumer, consumer.state().blendMode));
  consumer.AddElementRect(drawn.rect);
}

// `DrawImage`: the image (and its mask, when given) composited into the current group.
void DrawImage(RenderConsumer& consumer, ImageDescription& d, ImagePipe& pipe, ImageSource* decoder_source,
               ImageDescription* mask_d, ImagePipe* mask_pipe) {
  TransientHeap& heap = CurrentTransientHeap();
  const color::ColorSpace* group_space = consumer.rasterContext().currentGroup->color_space();
  const int32_t group_channels = group_space ? std::max(group_space->components(), 1) : 3;
  if (consumer.rasterContext().currentGroup->IsAccelerated()) {
    // An image the GPU path cannot read as the CPU path does (truncated or damaged data, sizes past
    // the limits) is left to the CPU, which draws what it can of it.
    try {
      DrawImageAccelerated(consumer, d, pipe, decoder_source, mask_d, mask_pipe);
    } catch (const velloria::error&) {
      throw gpu::GLES2UnimplementedException("DrawImageAccelerated - image data the GPU path cannot read");
    }
    return;
  }
  if (d.image_mask) {
    PreparedImage stencil;
    if (!PrepareImageSampler(consumer, stencil, d, pipe, nullptr, 1, nullptr, true)) return;
    const DeviceRegion region = DeviceRegion::FromRect(stencil.device);
    if (region.rect.Empty()) return;
    auto* mask = heap.New<ImageSamplerMaskRasterPainter>(stencil.sampler);
    RasterPainter* shape =
        imaging_model::MakeMultiplyPainter(heap, nullptr, region, CoverageRow(heap, region), mask, stencil.shape);
    RasterPainter* colour = consumer.MakeColorPainter(false, false, region, shape);
    if (!colour) return;
    consumer.Composite(region, shape, consumer.MakeOpacityPainter(false), colour,
                       MakeBlender(consumer, consumer.state().blendMode));
    consumer.AddElementRect(region.rect);
    return;
  }
  PreparedImage image;
  if (!PrepareImageSampler(consumer, image, d, pipe, decoder_source, group_channels, group_space, true))
    return;
  const DeviceRegion region = DeviceRegion::FromRect(image.device);
  if (region.rect.Empty()) return;
  RasterPainter* shape = image.shape;
  std::optional<PreparedImage> mask;
  if (mask_d && mask_pipe) {
    mask.emplace();
    if (!PrepareImageSampler(consumer, *mask, *mask_d, *mask_pipe, nullptr, 1, nullptr, false)) return;
    auto* coverage = heap.New<ImageSamplerMaskRasterPainter>(mask->sampler);
    shape = imaging_model::MakeMultiplyPainter(heap, nullptr, region, CoverageRow(heap, region), coverage, shape);
  }
  auto* colour = heap.New<ImageSamplerRasterPainter>(image.sampler, false);
  // An image's own soft mask replaces the graphics state's; other masks keep it.
  RasterPainter* opacity =
      mask_d && mask_d->mask_kind == kImageMaskSoft
          ? imaging_model::FastPixelBufferRasterPainter::CreateConstantOpacity(consumer.GroupRegion(),
                                                                             consumer.state().fillAlpha)
          : consumer.MakeOpacityPainter(false);
  consumer.Composite(region, shape, opacity, colour, MakeBlender(consumer, consumer.state().blendMode));
  consumer.AddElementRect(region.rect);
}

}  // namespace

namespace {

// A malformed image (corrupt data, sizes past the limits) is skipped and reported as an image
// that could not be drawn; the rest of the page is still drawn. Other errors pass.
template <class F>
void SkippingBadImages(RenderConsumer& consumer, F&& draw) {
  try {
    draw();
  } catch (const velloria::error& e) {
    const bool bad_image =
        e.Is(kVellorRuntimeDomain, kVellorRuntimeCorruptDataErr) || e.Is(kVellorRuntimeDomain, kVellorRuntimeLimitErr);
    if (!bad_image) throw;
    Report(consumer, kEventUnsupportedImage);
  }
}

void DrawImageXObjectUnchecked(RenderConsumer& consumer, const char* name);
void DrawInlineImageUnchecked(RenderConsumer& consumer, const content::InlineImageDescription& in,
                              content::InlineImagePipe& pipe);

}  // namespace

void DrawImageXObject(RenderConsumer& consumer, const char* name) {
  SkippingBadImages(consumer, [&] { DrawImageXObjectUnchecked(consumer, name); });
}

void DrawInlineImage(RenderConsumer& consumer, const content::InlineImageDescription& in,
                     content::InlineImagePipe& pipe) {
  SkippingBadImages(consumer, [&] { DrawInlineImageUnchecked(consumer, in, pipe); });
}

namespace {

// Whether the group takes only a part of the image (a band or a tile of the page): other drawings
// then take the rest, and a decode of the whole image is worth sharing with them.
bool DrawsPartOfImage(RenderConsumer& consumer, const ImageDescription& d) {
  if (d.width <= 0 || d.height <= 0) return false;
  const IntRect region = consumer.GroupRegion().rect;
  const IntRect image = DeviceBounds(ImageMatrix(d.width, d.height, consumer.DeviceMatrix()),
                                     IntRect{0, 0, d.width, d.height});
  return image.x0 < region.x0 || image.y0 < region.y0 || image.x1 > region.x1 || image.y1 > region.y1;
}

void DrawImageXObjectUnchecked(RenderConsumer& consumer, const char* name) {
  const auto& resources = consumer.state().resources;
  store::Object object;
  try {
    store::Object xobjects = resources ? resources->Get("XObject") : store::Object();
    if (xobjects.IsDictionary()) object = xobjects.AsDictionary().Get(name);
  } catch (const velloria::error& e) {
    // An XObject that cannot be read (damaged, or in an object stream of an unknown filter) is
    // left out and reported; the rest of the page draws.
    if (e.code == kVellorRuntimeOutOfMemoryErr || e.code == kVellorRuntimeStackLimitErr) throw;
    Report(consumer, kEventUnusableXObject);
    return;
  }
  if (!object.IsStream()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  const store::Dictionary stream = object.AsDictionary();
  std::optional<store::Dictionary> res;
  if (resources) res = *resources;
  color::DeviceColorSpaceCache& spaces = ThreadDeviceSpaces();
  auto listener = [&](int32_t a, int32_t b, int32_t c) { consumer.ReportEvent(a, b, c); };
  TransientHeapMark mark(CurrentTransientHeap());
  DocumentCaches* doc = consumer.rasterContext().caches;
  ImageCacheSet* caches = doc ? &GetImageCaches(*doc) : nullptr;
  ImageSource image;
  OpenImageXObject(image, stream, res, listener, spaces, caches);
  ImageDescription& d = image.description;
  const bool part = caches && DrawsPartOfImage(consumer, d);
  if (part) ShareImageDecode(image, stream, *caches);
  ImageSource mask;
  ImageDescription* mask_d = nullptr;
  if (!d.image_mask && d.mask_kind != kImageMaskNone) {
    if (d.mask_kind == kImageMaskColorKey) {
      OpenImageData(mask, stream, false, spaces);
      ReadImageDictionary(mask.description, stream, res, false, nullptr, d.image_key, d.components, &spaces);
      mask.description.indexed = false;
      mask.description.width = d.width;
      mask.description.height = d.height;
      OpenStreamPipe(mask, static_cast<uint32_t>(mask.description.BitsPerPixel()));
      if (part) ShareImageDecode(mask, stream, *caches);
    } else {
      store::Object m = stream.Get(d.mask_kind == kImageMaskSoft ? "SMask" : "Mask").Resolved();
      if (m.IsStream()) {
        OpenImageXObject(mask, m.AsDictionary(), res, listener, spaces, caches);
        if (part) ShareImageDecode(mask, m.AsDictionary(), *caches);
      } else {
        // Soft mask in the data (SMaskInData): the image's own alpha channel.
        if (!image.decoder || !d.decoder_attributes) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
        // SMaskInData 2: the colours were pre-blended with black; they are divided by the alpha.
        if (auto* jpx = dynamic_cast<JPXImageStream*>(image.decoder); jpx && stream.GetInteger("SMaskInData", 0) == 2)
          jpx->stream().SetUnpremultiply(true);
        OpenImageData(mask, stream, true, spaces);
        ReadImageDictionary(mask.description, stream, res, false, mask.decoder, d.image_key, 0, &spaces);
        mask.description.width = d.width;
        mask.description.height = d.height;
        OpenStreamPipe(mask, 8);
        if (part) ShareImageDecode(mask, stream, *caches);
      }
      if (mask.description.components != 1) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
      mask.description.mask_kind = d.mask_kind;
    }
    d.mask_kind = kImageMaskNone;
    mask_d = &mask.description;
  }
  DrawImage(consumer, d, *image.pipe, &image, mask_d, mask_d ? mask.pipe.get() : nullptr);
}

void DrawInlineImageUnchecked(RenderConsumer& consumer, const content::InlineImageDescription& in,
                              content::InlineImagePipe& pipe) {
  TransientHeapMark mark(CurrentTransientHeap());
  ImageDescription d;
  d.width = in.width;
  d.height = in.height;
  d.bits_per_component = in.bitsPerComponent;
  d.components = in.components;
  d.image_mask = in.imageMask;
  d.indexed = in.indexed;
  d.decode_inverts = in.invertedDecode;
  d.decode = in.decode;
  d.color_space = in.colorSpace;
  d.interpolate = in.interpolate;
  if (in.imageMask || in.colorKey.empty()) return DrawImage(consumer, d, pipe, nullptr, nullptr, nullptr);
  // Colour-key mask: the same samples read again against the ranges.
  ImageDescription mask_d = d;
  mask_d.indexed = false;
  mask_d.decode.clear();
  mask_d.decode_inverts = false;
  mask_d.mask_kind = kImageMaskColorKey;
  mask_d.color_key = in.colorKey;
  content::InlineImagePipe mask_pipe = pipe.Restarted();
  DrawImage(consumer, d, pipe, nullptr, &mask_d, &mask_pipe);
}

}  // namespace

}  // namespace velloria::pdf::render
