// Image pipes: an image delivered row by row, stages stacked so that each reads the rows of the
// one below: a subsection, colour-key masking, unpacking to 8 bits, the Decode array, and
// power-of-two reduction. Row buffers live in a transient heap.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "velloria/imaging_model/Arena.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/io/ImagePipe.h"

namespace velloria::pdf::render {

using velloria::imaging_model::IntRect;

// The stages implement the pipe interface of the stream and inline-image sources (io/ImagePipe.h).
inline IntRect ToIntRect(const ImageRect& r) { return IntRect{r.x0, r.y0, r.x1, r.y1}; }
inline ImageRect ToImageRect(const IntRect& r) { return ImageRect{r.x0, r.y0, r.x1, r.y1}; }

// Rows from memory (the source pipe over a decoded buffer).
class BufferImagePipe final : public ImagePipe {
 public:
  BufferImagePipe(const uint8_t* data, uint32_t row_bytes, uint32_t bits_per_pixel, const IntRect& rect)
      : data_(data), row_bytes_(row_bytes), bpp_(bits_per_pixel), rect_(rect) {}
  const uint8_t* NextRow() override;
  ImageRect GetRect() const override { return ToImageRect(rect_); }
  uint32_t RowBytes() const override { return row_bytes_; }
  uint32_t BitsPerPixel() const override { return bpp_; }
  void SetRect(const ImageRect&) override {}

 private:
  const uint8_t* data_;
  uint32_t row_bytes_, bpp_;
  IntRect rect_;
  int32_t row_ = 0;
};

// The stages hold the pipe below, a rectangle and a row buffer of their own.
class PipeStage : public ImagePipe {
 public:
  ImageRect GetRect() const override { return ToImageRect(rect_); }
  uint32_t RowBytes() const override { return row_bytes_; }
  uint32_t BitsPerPixel() const override { return bpp_; }
  void SetRect(const ImageRect&) override {}  // only stream sources act on it

 protected:
  PipeStage(TransientHeap& heap, ImagePipe& below, const IntRect& rect, uint64_t row_bytes, uint32_t bpp,
            uint32_t buffer_rows = 1);
  ImagePipe& below_;
  IntRect rect_;
  uint32_t row_bytes_;
  uint32_t bpp_;
  uint8_t* buffer_;
};

class SubsectionImagePipe final : public PipeStage {
 public:
  SubsectionImagePipe(TransientHeap& heap, ImagePipe& below, const IntRect& subsection);
  const uint8_t* NextRow() override;

 private:
  bool started_ = false;
  bool ended_ = false;  // the data ended above the subsection
};

// Each pixel becomes one sample of all ones (outside a range) or 0 (every component inside).
class ColorKeyMaskImagePipe final : public PipeStage {
 public:
  ColorKeyMaskImagePipe(TransientHeap& heap, ImagePipe& below, uint32_t bits_per_component, uint32_t components,
                        std::span<const int32_t> ranges);
  const uint8_t* NextRow() override;

 private:
  uint32_t bpc_, components_;
  std::vector<int32_t> ranges_;
};

// Unpacks 1, 2, 4 and 16-bit samples to bytes (normal, inverted, or raw colour-table indexes).
class DecoderImagePipe final : public PipeStage {
 public:
  DecoderImagePipe(TransientHeap& heap, ImagePipe& below, uint32_t bits_per_component, uint32_t components,
                   bool inverted, bool raw);
  const uint8_t* NextRow() override;

 private:
  uint32_t bpc_;
  bool inverted_, raw_;
  uint8_t table_[16];
  // For 1, 2 and 4 bits: the unpacked samples of each possible packed byte, 8 slots per byte.
  uint8_t expand_[256 * 8];
};

// Applies the Decode array to 8-bit samples; results are clamped to 0..255.
class DecodeArrayImagePipe final : public PipeStage {
 public:
  DecodeArrayImagePipe(TransientHeap& heap, ImagePipe& below, uint32_t components, std::span<const float> decode);
  const uint8_t* NextRow() override;

 private:
  uint32_t components_;
  bool uniform_ = true;
  uint8_t table_[256];
  std::vector<float> decode_;
};

// Whether a Decode array stage belongs in the chain: not over raw colour-table indexes (they are
// not samples on the 0..255 scale), not after colour-key masking, and not when the inversion was
// already applied while unpacking.
bool NeedsDecodeArrayStage(bool has_decode, uint32_t bits_per_component, bool inverted_decode, bool colour_key,
                           bool raw_index);

class HorizThumbnailImagePipe final : public PipeStage {
 public:
  HorizThumbnailImagePipe(TransientHeap& heap, ImagePipe& below, uint32_t shift, uint32_t components);
  const uint8_t* NextRow() override;

 private:
  uint32_t shift_, components_, in_width_;
};

class VertThumbnailImagePipe final : public PipeStage {
 public:
  VertThumbnailImagePipe(TransientHeap& heap, ImagePipe& below, uint32_t shift, uint32_t components);
  const uint8_t* NextRow() override;

 private:
  uint32_t shift_;
  int32_t consumed_ = 0;
  uint32_t* sums_;
};

// 1-bit samples reduced by 2^shift across and down straight from their packed bits: the same bytes
// as unpacking each bit to `zero` or `one` and reducing across, then down (the two stages above),
// without the unpacked rows. The count of ones in a cell's row gives its reduced sample.
class BitThumbnailImagePipe final : public PipeStage {
 public:
  BitThumbnailImagePipe(TransientHeap& heap, ImagePipe& below, uint32_t shift, uint8_t zero, uint8_t one);
  const uint8_t* NextRow() override;

 private:
  // One source row reduced across into across_.
  void ReduceAcross(const uint8_t* bits);

  uint32_t shift_, in_width_;
  int32_t consumed_ = 0;
  uint8_t* level_;   // the reduced sample of a row cell holding c ones, c = 0..2^shift
  uint8_t* packed_;  // up to a shift of 3: the reduced samples of every byte, 8 >> shift per byte
  uint8_t* across_;
  uint32_t* sums_;
};

// The part of an image to decode and how far to reduce it.
struct ImageSubsection {
  IntRect rect;                 // image pixels to decode
  int32_t decoder_shift = 0;    // reduction left to the decoder (none here)
  int32_t thumbnail_shift = 0;  // power-of-two reduction by the pipes
  velloria::imaging_model::Matrix matrix;  // for the reduced image
  int32_t width = 0, height = 0;           // the whole image
};

// Up to this reduction shift: an image drawn very small keeps about one pixel per device pixel
// however large its /Width and /Height.
inline constexpr int32_t kMaxThumbnailShift = 16;

void ComputeImageSubsection(ImageSubsection& result, int32_t width, int32_t height, int32_t bits_per_component,
                            int32_t components, const IntRect& clip, const velloria::imaging_model::Matrix& matrix);

// Copies every row of the pipe into planes: with `deinterleave`, component j of every pixel goes
// to plane j (plane_stride apart); otherwise rows are copied as they are.
void DrainImagePipe(ImagePipe& pipe, uint8_t* dest, uint32_t row_stride, uint32_t plane_stride, uint32_t planes,
                    bool deinterleave);

}  // namespace velloria::pdf::render
