/*
 * Turns a host pixel-format code into plane layouts by parsing a string with one letter per byte,
 * then points those layouts at a pixel buffer or a GPU context. The base constructor runs first
 * and settles where the alpha lives: in the pixel's alpha byte, in its filler byte, in a plane of
 * its own, or nowhere. The derived constructors follow that choice when they allocate memory and
 * fill in their plane records. Those records point at the bounds and layouts inside the
 * destination itself.
 */
#include "velloria/pdf/render/RasterDestination.h"

#include <cstring>

#include "velloria/imaging_model/Arena.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {

namespace {

[[noreturn]] void FormatError(const char* message) {
  velloria::ThrowRuntimeError(velloria::kVellorRuntimeUnsupportedErr, message);
}

// Widened to 64 bits before subtracting, so extreme bounds cannot overflow; reversed or equal
// bounds give 0.
uint32_t Extent(int32_t a, int32_t b) {
  return b > a ? static_cast<uint32_t>(static_cast<int64_t>(b) - a) : 0u;
}

}  // namespace

// An unknown code yields a letter the constructor's parser does not accept, so it ends in a format
// error there.
const char* ChannelStringForFormat(uint32_t format) {
  switch (format) {
    case kPixelFormatL: return "L";
    case kPixelFormatRGB: return "RGB";
    case kPixelFormatBGR: return "BGR";
    case kPixelFormatAL: return "AL";
    case kPixelFormatARGB: return "ARGB";
    case kPixelFormatABGR: return "ABGR";
    case kPixelFormatLA: return "LA";
    case kPixelFormatRGBA: return "RGBA";
    case kPixelFormatBGRA: return "BGRA";
    case kPixelFormatXRGB: return "XRGB";
    case kPixelFormatXBGR: return "XBGR";
    case kPixelFormatRGBX: return "RGBX";
    case kPixelFormatBGRX: return "BGRX";
    default: return "N";
  }
}

// A letter's index in the string is its byte offset in the pixel. "BGRA" gives 4 bytes per pixel,
// first colour offset 2 with step -1, and alpha offset 3.
RasterDestination::RasterDestination(uint32_t code, uint32_t row_bytes, const DeviceRegion& region, bool no_alpha)
    : bounds{region.col0, region.rect.y0, region.col1, region.rect.y1}, format(code) {
  const char* s = ChannelStringForFormat(code);
  const int32_t n = static_cast<int32_t>(std::strlen(s));
  bytes_per_pixel = n;
  int32_t filler_offset = -1;
  for (int32_t i = 0; i < n;) {
    switch (s[i]) {
      case 'A':
        if (has_alpha) FormatError("Multiple alpha channels in channel format.");
        has_alpha = true;
        alpha_offset = i;
        ++i;
        break;
      case 'L':
        if (color_count) FormatError("Multiple color channels in channel format.");
        // Gray is accepted only as the single-byte format "L"; "AL" and "LA" end here with an
        // error.
        if (i != 0 || n != 1) FormatError("Unsupported monocrhome channel format.");
        color_count = 1;
        color_model = 0;
        first_color_offset = 0;
        color_step = 1;
        ++i;
        break;
      case 'R':
      case 'B': {
        if (color_count) FormatError("Multiple color channel sets in channel format.");
        color_count = 3;
        color_model = 1;
        const bool red_first = s[i] == 'R';
        first_color_offset = red_first ? i : i + 2;
        color_step = red_first ? 1 : -1;
        // Both orders must read R, G, B from the first colour offset along the step.
        const int32_t p0 = first_color_offset, p1 = p0 + color_step, p2 = p0 + 2 * color_step;
        // The range tests come first, so the string is not indexed outside its letters.
        if (p0 >= n || p1 < 0 || p2 < 0 || p1 >= n || p2 >= n || s[p0] != 'R' || s[p1] != 'G' || s[p2] != 'B')
          FormatError("Unexpected color channel order in channel format.");
        i += 3;
        break;
      }
      case 'X':
        has_filler = true;
        filler_offset = i;
        ++i;
        break;
      default:
        FormatError("Unrecognized channel in channel format.");
    }
  }
  if (!color_count) FormatError("No color channel(s) specified in channel format.");

  const uint32_t pixel = static_cast<uint32_t>(n);
  // With a filler byte the last field starts as 1: colour may write whole pixels, filler included,
  // until the filler is given to alpha below.
  color_layout = {color_count, first_color_offset, color_step, pixel, row_bytes, has_filler ? uint8_t{1} : uint8_t{0}};
  if (has_alpha) {
    alpha_layout = {-1, alpha_offset, 0, pixel, row_bytes, 0};
    has_alpha_plane = true;
  } else if (no_alpha) {
    // No alpha is kept, so a filler byte stays free for colour writes to overwrite.
    has_alpha_plane = false;
  } else if (has_filler) {
    // The filler byte carries the page's alpha; colour may no longer write whole pixels.
    alpha_layout = {-1, filler_offset, 0, pixel, row_bytes, 0};
    color_layout.exclusive = 0;
    has_alpha_plane = true;
  } else {
    // Alpha gets a plane of its own with one byte per pixel and rows as long as the bounds are
    // wide: x from 10 to 110 gives a row stride of 100.
    alpha_layout = {-1, 0, 0, 1, Extent(bounds.x0, bounds.x1), 0};
    has_alpha_plane = true;
  }
}

PixelLayout RasterDestination::BaseLayout(bool interleaved) const {
  PixelLayout l;
  l.first_color_offset = 0;
  l.color_count = color_count;
  l.pixel_size = bytes_per_pixel;
  // Follows the parsed order: BGR-type formats have step -1 and count as reversed.
  l.reversed = color_step == -1 ? 1 : 0;
  l.kind = interleaved ? 0 : 1;
  l.constant_x = l.constant_y = 0;
  l.shape_kind = 0;
  l.alpha_kind = 3;
  l.color_present = 1;
  return l;
}

RasterDestinationCPU::RasterDestinationCPU(uint32_t code, uint8_t* base, uint32_t row_bytes,
                                           const DeviceRegion& region, bool no_alpha)
    : RasterDestination(code, row_bytes, region, no_alpha),
      heap_(&velloria::CurrentTransientHeap()),
      base_(base),
      alpha_base_(base) {
  layout_ = BaseLayout(has_alpha || has_filler);
  // The same case in which the base class laid out a separate alpha plane; here its memory is
  // allocated.
  if (!has_alpha && !no_alpha && !has_filler) {
    const size_t w = Extent(bounds.x0, bounds.x1), h = Extent(bounds.y0, bounds.y1);
    // Testing by division finds an overflow before w * h is computed, and w is checked first so
    // that it is not a zero divisor.
    if (w && h > SIZE_MAX / w) velloria::ThrowOverflowError();
    alpha_buffer_size_ = w * h;
    if (alpha_buffer_size_) {
      imaging_model::RollbackMark mark(*heap_);
      alpha_buffer_ = static_cast<uint8_t*>(heap_->AllocateUncleared(alpha_buffer_size_, 32));
      mark.Keep();
      // The memory arrives uncleared; alpha has to start at 0, fully transparent.
      std::memset(alpha_buffer_, 0, alpha_buffer_size_);
    }
    // Otherwise alpha_base_ stays at base_, where the filler byte carries the alpha. An empty
    // region leaves it null.
    alpha_base_ = alpha_buffer_;
  }
  imaging_model::RollbackMark mark(*heap_);
  if (!no_alpha)
    planes_.alpha = imaging_model::NewRecord<PlaneRef>(*heap_, PlaneRef{&bounds, &alpha_layout,
                                                                          has_alpha ? base_ : alpha_base_, 0});
  planes_.color = imaging_model::NewRecord<PlaneRef>(*heap_, PlaneRef{&bounds, &color_layout, base_, 0});
  mark.Keep();
}

RasterDestinationAccelerated::RasterDestinationAccelerated(uint32_t code, gpu::gpuRenderContext** context,
                                                           uint32_t row_bytes, const DeviceRegion& region,
                                                           bool no_alpha)
    : RasterDestination(code, row_bytes, region, no_alpha), context_(context) {
  layout_ = BaseLayout(has_alpha);
  velloria::TransientHeap& heap = velloria::CurrentTransientHeap();
  // The planes carry the address of the caller's context pointer instead of pixels, marked by the
  // 1 that ends their records (0 on the CPU). That pointer variable has to outlive the planes.
  auto* cell = reinterpret_cast<uint8_t*>(context_);
  imaging_model::RollbackMark mark(heap);
  // Made with the no-alpha option the destination has no alpha plane, as on the CPU.
  if (has_alpha_plane)
    planes_.alpha = imaging_model::NewRecord<PlaneRef>(heap, PlaneRef{&bounds, &alpha_layout, cell, 1});
  planes_.color = imaging_model::NewRecord<PlaneRef>(heap, PlaneRef{&bounds, &color_layout, cell, 1});
  mark.Keep();
}

}  // namespace velloria::pdf::render
