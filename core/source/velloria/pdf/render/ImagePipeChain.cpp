/*
 * Builds and runs the row pipeline between an image's stored samples and its drawn ones.
 * MakeImagePipeChain stacks stages on the source, each reading from the one below, and leaves the
 * top one in `last`; a NextRow call there pulls a row up through them all. The order is crop,
 * colour key, unpacking, Decode, reduction and colour conversion, with conversion moved before
 * reduction for indexed and DeviceN spaces. Stages live in the transient heap, so the chain runs
 * only their destructors.
 */
#include "velloria/pdf/render/ImagePipeChain.h"

#include <algorithm>
#include <cmath>

#include "velloria/runtime/Error.h"

namespace velloria::pdf::render {

namespace {

// Widened before subtracting, so extreme edges cannot overflow; an empty or reversed rectangle has
// width 0.
uint64_t RectWidth(const ImageRect& r) { return r.x1 > r.x0 ? uint64_t(int64_t(r.x1) - r.x0) : 0; }

}  // namespace

template <class T, class... A>
T* ImagePipeChain::Add(TransientHeap& heap, A&&... args) {
  // Placement new: the heap owns the memory. The stage is recorded only once constructed, so a
  // constructor that throws leaves nothing for the chain to destroy.
  void* p = heap.Allocate(sizeof(T), alignof(T));
  T* stage = new (p) T(heap, std::forward<A>(args)...);
  stages.push_back(stage);
  return stage;
}

IndexDecodeImagePipe::IndexDecodeImagePipe(TransientHeap& heap, ImagePipe& below, uint32_t max_index, float d0,
                                           float d1)
    : PipeStage(heap, below, ToIntRect(below.GetRect()), below.RowBytes(), below.BitsPerPixel()) {
  // All 256 entries are filled, so any input byte has one, and values above the largest index act
  // as that index. With max_index 15, d0 1 and d1 0, index 3 gives floor(15 - 3 + 0.5) = 12. NaN
  // becomes 0 because its conversion to an integer is undefined.
  const double m = std::min<uint32_t>(max_index, 255);
  for (int v = 0; v < 256; ++v) {
    const double x = std::floor(m * d0 + (double(d1) - d0) * std::min<double>(v, m) + 0.5);
    table_[v] = static_cast<uint8_t>(std::isnan(x) ? 0 : std::clamp(x, 0.0, m));
  }
}

const uint8_t* IndexDecodeImagePipe::NextRow() {
  const uint8_t* in = below_.NextRow();
  for (uint32_t i = 0; i < row_bytes_; ++i) buffer_[i] = table_[in[i]];
  return buffer_;
}

ColorConverterImagePipe::ColorConverterImagePipe(TransientHeap& heap, ImagePipe& below, const color::ColorSpace& source,
                                                 const color::ColorSpace& destination,
                                                 const RenderingEventListener& listener)
    : PipeStage(heap, below, ToIntRect(below.GetRect()),
                uint64_t(std::max(destination.components(), 1)) * RectWidth(below.GetRect()),
                8 * uint32_t(std::max(destination.components(), 1))),
      converter_(source.MakeByteConverter(destination, 0, 0, false)),
      source_components_(uint32_t(std::max(source.components(), 1))),
      destination_components_(uint32_t(std::max(destination.components(), 1))) {
  if (!converter_) ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
  // ConvertRegion steps through the input by the source's component count, so the rows below must
  // hold exactly that many 8-bit samples per pixel.
  if (below.BitsPerPixel() != 8 * source_components_) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  if (source.icc_origin() && listener) listener(0, 3, 0);
}

ColorConverterImagePipe::~ColorConverterImagePipe() = default;

const uint8_t* ColorConverterImagePipe::NextRow() {
  // The pixel count comes from the output row: 300 bytes at three components are 100 pixels.
  const uint8_t* in = below_.NextRow();
  // One row as a one-row region: the source row's pixels one after the other, likewise the buffer's.
  const int32_t width = static_cast<int32_t>(row_bytes_ / destination_components_);
  color::ColorPlaneView dst, src;
  dst.data = buffer_;
  dst.x_step = static_cast<ptrdiff_t>(destination_components_);
  src.data = const_cast<uint8_t*>(in);  // read only: the view type serves both directions
  src.x_step = static_cast<ptrdiff_t>(source_components_);
  converter_->ConvertRegion(dst, src, 0, 0, width, 1);
  return buffer_;
}

bool ColorConverterImagePipe::EqualChannels(uint8_t (&table)[256]) const {
  // At most four destination channels fit `converted`, and with one channel there is nothing to
  // compare. On a false return `table` may be partly filled and must not be used.
  if (source_components_ != 1 || destination_components_ < 2 || destination_components_ > 4) return false;
  uint8_t values[256];
  for (int v = 0; v < 256; ++v) values[v] = static_cast<uint8_t>(v);
  uint8_t converted[256 * 4];
  converter_->ConvertPixels(converted, values, 256, 1);
  for (int v = 0; v < 256; ++v) {
    const uint8_t* px = converted + size_t(v) * destination_components_;
    for (uint32_t c = 1; c < destination_components_; ++c)
      if (px[c] != px[0]) return false;
    table[v] = px[0];
  }
  return true;
}

ToneTableImagePipe::ToneTableImagePipe(TransientHeap& heap, ImagePipe& below, const uint8_t (&table)[256])
    : PipeStage(heap, below, ToIntRect(below.GetRect()), below.RowBytes(), below.BitsPerPixel()) {
  if (below.BitsPerPixel() != 8) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  // Copied because the caller's table may be a local, as in MakeImagePipeChain.
  std::copy(std::begin(table), std::end(table), table_);
}

const uint8_t* ToneTableImagePipe::NextRow() {
  const uint8_t* in = below_.NextRow();
  uint8_t* const out = buffer_;
  const uint8_t* const table = table_;
  const uint32_t n = row_bytes_;
  for (uint32_t i = 0; i < n; ++i) out[i] = table[in[i]];
  return out;
}

ImagePipeChain::~ImagePipeChain() {
  // Last built goes first, since a stage refers to the one below it. The source pipe is not in
  // `stages` and stays with its owner.
  for (auto it = stages.rbegin(); it != stages.rend(); ++it) (*it)->~ImagePipe();
}

namespace {

// The two samples a 1-bit image's bits become through the unpacking and Decode stages.
void BitLevels(TransientHeap& heap, bool inverted, bool decode_stage, std::span<const float> decode, uint8_t& zero,
               uint8_t& one) {
  const uint8_t bits = 0x40;  // pixel 0 clear, pixel 1 set
  BufferImagePipe probe(&bits, 1, 1, IntRect{0, 0, 2, 1});
  // The probe takes the same stages as an unpacked image, so reduced and full-size drawings agree
  // on the two levels.
  DecoderImagePipe unpacked(heap, probe, 1, 1, inverted, false);
  const uint8_t* row = nullptr;
  if (decode_stage) {
    DecodeArrayImagePipe decoded(heap, unpacked, 1, decode);
    row = decoded.NextRow();
  } else {
    row = unpacked.NextRow();
  }
  zero = row[0];
  one = row[1];
}

}  // namespace

void MakeImagePipeChain(ImagePipeChain& chain, TransientHeap& heap, ImagePipe& source, const ImageDescription& d,
                        const ImageSubsection& sub, const color::ColorSpace* destination,
                        const RenderingEventListener& listener, bool one_channel_gray) {
  ImagePipe* pipe = &source;
  const uint32_t bpc = static_cast<uint32_t>(d.bits_per_component);
  uint32_t n = static_cast<uint32_t>(d.components);
  const bool color_key = !d.color_key.empty();
  const IntRect whole{0, 0, sub.width, sub.height};
  // A crop covering the whole image, in the size the source now delivers, would only add a copy.
  if (sub.rect.x0 != whole.x0 || sub.rect.y0 != whole.y0 || sub.rect.x1 != whole.x1 || sub.rect.y1 != whole.y1)
    pipe = chain.Add<SubsectionImagePipe>(heap, *pipe, sub.rect);
  if (color_key) {
    pipe = chain.Add<ColorKeyMaskImagePipe>(heap, *pipe, bpc, n, std::span<const int32_t>(d.color_key));
    // The key test leaves one sample per pixel, and the stages above must be sized for that.
    n = 1;
  }
  // Colour-table indexes stay indexes; a colour-key mask is ones and zeros at the source depth.
  const bool raw_index = d.indexed && !color_key;
  const bool inverted = d.decode_inverts && !raw_index && !color_key;
  const bool decode_stage = !color_key && !d.decode.empty() && !raw_index &&
                            NeedsDecodeArrayStage(true, bpc, d.decode_inverts, false, false);
  const color::ColorSpace* space = d.color_space.space.get();
  // Images with a soft mask keep their own space here; DecodeWholeImage clears mask_kind in its
  // copy to get them converted.
  const bool convert = destination && space && !color_key && !d.image_mask && d.mask_kind != kImageMaskSoft;
  // Indexes cannot be averaged: the mean of entries 2 and 4 would be entry 3, an unrelated colour.
  // They are converted before reduction, while other spaces wait until fewer pixels are left.
  const bool early = convert && (space->IsIndexed() || space->IsDeviceN());
  const bool early_converter = early && !space->IsEqual(*destination);
  auto add_converter = [&] {
    auto* c = chain.Add<ColorConverterImagePipe>(heap, *pipe, *space, *destination, listener);
    uint8_t table[256];
    if (one_channel_gray && n == 1 && c->EqualChannels(table)) {
      // The table stage sits on the converter's input, not on its output: the converter has done
      // its work in filling the table and stays in `stages` only to be destroyed. `n` remains 1.
      pipe = chain.Add<ToneTableImagePipe>(heap, *pipe, table);
      return;
    }
    pipe = c;
    n = static_cast<uint32_t>(std::max(destination->components(), 1));
  };
  if (bpc == 1 && n == 1 && !color_key && !raw_index && !early_converter && sub.thumbnail_shift > 0) {
    // A reduced 1-bit image (scans, stencil masks) is reduced from its bits, never unpacked whole.
    uint8_t zero = 0, one = 255;
    BitLevels(heap, inverted, decode_stage, std::span<const float>(d.decode), zero, one);
    pipe = chain.Add<BitThumbnailImagePipe>(heap, *pipe, static_cast<uint32_t>(sub.thumbnail_shift), zero, one);
    if (convert && !space->IsEqual(*destination)) add_converter();
    chain.last = pipe;
    return;
  }
  // Eight-bit samples need no unpacking, so the `inverted` flag reaches only the other depths.
  if (bpc != 8) pipe = chain.Add<DecoderImagePipe>(heap, *pipe, bpc, n, inverted, raw_index);
  if (!color_key && !d.decode.empty()) {
    if (raw_index) {
      // Four bits give 15; from 8 bits on the limit is 255, the most a byte can index.
      const uint32_t max_index = bpc >= 8 ? 255u : (1u << bpc) - 1;
      pipe = chain.Add<IndexDecodeImagePipe>(heap, *pipe, max_index, d.decode[0], d.decode[1]);
    } else if (decode_stage) {
      pipe = chain.Add<DecodeArrayImagePipe>(heap, *pipe, n, std::span<const float>(d.decode));
    }
  }
  if (early_converter) add_converter();
  if (sub.thumbnail_shift > 0) {
    const uint32_t s = static_cast<uint32_t>(sub.thumbnail_shift);
    // `n` is the channel count after any early conversion. Reducing across first gives the
    // vertical stage shorter rows.
    pipe = chain.Add<HorizThumbnailImagePipe>(heap, *pipe, s, n);
    pipe = chain.Add<VertThumbnailImagePipe>(heap, *pipe, s, n);
  }
  if (convert && !early && !space->IsEqual(*destination)) add_converter();
  // If no stage was needed this is the source itself, which must outlive the chain's use.
  chain.last = pipe;
}

}  // namespace velloria::pdf::render
