#include "velloria/imaging_model/ImagePipe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "velloria/imaging_model/Path.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::render {

namespace {

int64_t Width(const IntRect& r) { return int64_t(r.x1) - r.x0; }
int64_t Height(const IntRect& r) { return int64_t(r.y1) - r.y0; }

uint32_t ReadSample(const uint8_t* row, uint64_t index, uint32_t bpc) {
  switch (bpc) {
    case 8: return row[index];
    case 16: return (uint32_t(row[index * 2]) << 8) | row[index * 2 + 1];
    default: {
      const uint64_t bit = index * bpc;
      const uint32_t byte = row[bit >> 3];
      return (byte >> (8 - bpc - (bit & 7))) & ((1u << bpc) - 1);
    }
  }
}

void WriteSample(uint8_t* row, uint64_t index, uint32_t bpc, uint32_t v) {
  switch (bpc) {
    case 8: row[index] = static_cast<uint8_t>(v); break;
    case 16: row[index * 2] = static_cast<uint8_t>(v >> 8), row[index * 2 + 1] = static_cast<uint8_t>(v); break;
    default: {
      const uint64_t bit = index * bpc;
      row[bit >> 3] = static_cast<uint8_t>(row[bit >> 3] | (v << (8 - bpc - (bit & 7))));
    }
  }
}

}  // namespace

const uint8_t* BufferImagePipe::NextRow() {
  const int32_t rows = static_cast<int32_t>(Height(rect_));
  const uint8_t* r = data_ + static_cast<size_t>(std::min(row_, rows - 1)) * row_bytes_;
  if (row_ < rows) ++row_;
  return r;
}

PipeStage::PipeStage(TransientHeap& heap, ImagePipe& below, const IntRect& rect, uint64_t row_bytes, uint32_t bpp,
                     uint32_t buffer_rows)
    : below_(below), rect_(rect), bpp_(bpp) {
  if (row_bytes > UINT32_MAX / 2 || row_bytes * buffer_rows > UINT32_MAX / 2) ThrowOverflowError();
  row_bytes_ = static_cast<uint32_t>(row_bytes);
  const size_t bytes = static_cast<size_t>(row_bytes) * buffer_rows;
  buffer_ = static_cast<uint8_t*>(heap.AllocateUncleared(bytes ? bytes : 1, 32));
  std::memset(buffer_, 0, bytes);
}

SubsectionImagePipe::SubsectionImagePipe(TransientHeap& heap, ImagePipe& below, const IntRect& subsection)
    : PipeStage(heap, below, subsection, (uint64_t(below.BitsPerPixel()) * uint64_t(std::max<int64_t>(Width(subsection), 0)) + 7) / 8,
                below.BitsPerPixel(), 0) {
  const IntRect& whole = ToIntRect(below.GetRect());
  if (subsection.x0 < whole.x0 || subsection.y0 < whole.y0 || subsection.x1 > whole.x1 || subsection.y1 > whole.y1)
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "image: subsection outside the image");
}

const uint8_t* SubsectionImagePipe::NextRow() {
  const IntRect& whole = ToIntRect(below_.GetRect());
  const uint64_t offset = uint64_t(bpp_) * uint64_t(rect_.x0 - whole.x0) / 8;
  if (ended_) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  if (!started_) {
    started_ = true;
    for (int32_t y = whole.y0; y < rect_.y0; ++y) {
      try {
        below_.NextRow();
      } catch (const velloria::error& e) {
        // The data ends above the subsection: its first row is the row the rows past the end
        // repeat, as when the image is read from its top, and the data error comes after it.
        const uint8_t* last = e.code == kVellorRuntimeCorruptDataErr ? below_.RowBeforeDataError() : nullptr;
        if (!last) throw;
        ended_ = true;
        return last + offset;
      }
    }
  }
  return below_.NextRow() + offset;
}

ColorKeyMaskImagePipe::ColorKeyMaskImagePipe(TransientHeap& heap, ImagePipe& below, uint32_t bpc,
                                             uint32_t components, std::span<const int32_t> ranges)
    : PipeStage(heap, below, ToIntRect(below.GetRect()), (uint64_t(bpc) * uint64_t(std::max<int64_t>(Width(ToIntRect(below.GetRect())), 0)) + 7) / 8,
                bpc),
      bpc_(bpc), components_(components), ranges_(ranges.begin(), ranges.end()) {
  if (!(bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8 || bpc == 16))
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "image: bits per component");
  ranges_.resize(size_t(components) * 2, 0);
}

const uint8_t* ColorKeyMaskImagePipe::NextRow() {
  const uint8_t* in = below_.NextRow();
  std::memset(buffer_, 0, row_bytes_);
  const uint64_t w = static_cast<uint64_t>(std::max<int64_t>(Width(rect_), 0));
  const uint32_t ones = bpc_ == 16 ? 65535u : (1u << bpc_) - 1;
  for (uint64_t x = 0; x < w; ++x) {
    bool outside = false;
    for (uint32_t k = 0; k < components_; ++k) {
      const int32_t v = static_cast<int32_t>(ReadSample(in, x * components_ + k, bpc_));
      if (v < ranges_[k * 2] || v > ranges_[k * 2 + 1]) outside = true;
    }
    if (outside) WriteSample(buffer_, x, bpc_, ones);
  }
  return buffer_;
}

DecoderImagePipe::DecoderImagePipe(TransientHeap& heap, ImagePipe& below, uint32_t bpc, uint32_t components,
                                   bool inverted, bool raw)
    : PipeStage(heap, below, ToIntRect(below.GetRect()), uint64_t(components) * uint64_t(std::max<int64_t>(Width(ToIntRect(below.GetRect())), 0)),
                8 * components),
      bpc_(bpc), inverted_(inverted), raw_(raw) {
  if (!(bpc == 1 || bpc == 2 || bpc == 4 || bpc == 16))
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "image: bits per component");
  if (bpc < 8) {
    const uint32_t max = (1u << bpc) - 1;
    for (uint32_t v = 0; v <= max; ++v) {
      const uint32_t normal = v * 255 / max;
      table_[v] = static_cast<uint8_t>(raw ? v : (inverted ? 255 - normal : normal));
    }
    const uint32_t per_byte = 8 / bpc;
    for (uint32_t b = 0; b < 256; ++b)
      for (uint32_t j = 0; j < per_byte; ++j) expand_[b * 8 + j] = table_[(b >> (8 - bpc * (j + 1))) & max];
  }
}

namespace {

// Unpacks `samples` samples of `PerByte` per packed byte through a byte expansion table.
template <uint32_t PerByte>
void Expand(const uint8_t* in, uint8_t* out, uint32_t samples, const uint8_t* expand) {
  const uint32_t whole = samples / PerByte;
  for (uint32_t b = 0; b < whole; ++b, out += PerByte) std::memcpy(out, expand + size_t(in[b]) * 8, PerByte);
  const uint32_t rest = samples - whole * PerByte;
  if (rest) std::memcpy(out, expand + size_t(in[whole]) * 8, rest);
}

}  // namespace

const uint8_t* DecoderImagePipe::NextRow() {
  const uint8_t* in = below_.NextRow();
  switch (bpc_) {
    case 1: Expand<8>(in, buffer_, row_bytes_, expand_); break;
    case 2: Expand<4>(in, buffer_, row_bytes_, expand_); break;
    case 4: Expand<2>(in, buffer_, row_bytes_, expand_); break;
    default:  // 16: the high byte of each sample
      for (uint32_t i = 0; i < row_bytes_; ++i) {
        const uint32_t high = in[size_t(i) * 2];
        buffer_[i] = static_cast<uint8_t>(raw_ ? high : (inverted_ ? 255 - high : high));
      }
  }
  return buffer_;
}

bool NeedsDecodeArrayStage(bool has_decode, uint32_t bpc, bool inverted_decode, bool colour_key, bool raw_index) {
  return has_decode && (bpc == 8 || !inverted_decode) && !colour_key && !raw_index;
}

DecodeArrayImagePipe::DecodeArrayImagePipe(TransientHeap& heap, ImagePipe& below, uint32_t components,
                                           std::span<const float> decode)
    : PipeStage(heap, below, ToIntRect(below.GetRect()), below.RowBytes(), below.BitsPerPixel()),
      components_(std::max(1u, components)), decode_(decode.begin(), decode.end()) {
  decode_.resize(size_t(components_) * 2, 0);
  for (uint32_t k = 1; k < components_; ++k)
    if (decode_[k * 2] != decode_[0] || decode_[k * 2 + 1] != decode_[1]) uniform_ = false;
  if (uniform_) {
    const double dmin = decode_[0], dmax = decode_[1];
    for (int j = 0; j < 256; ++j) {
      const double v = std::floor(255 * dmin + (dmax - dmin) * j + 0.5);
      table_[j] = static_cast<uint8_t>(std::isnan(v) ? 0 : std::clamp(v, 0.0, 255.0));
    }
  }
}

const uint8_t* DecodeArrayImagePipe::NextRow() {
  const uint8_t* in = below_.NextRow();
  if (uniform_) {
    for (uint32_t i = 0; i < row_bytes_; ++i) buffer_[i] = table_[in[i]];
    return buffer_;
  }
  for (uint32_t i = 0; i < row_bytes_; ++i) {
    const uint32_t k = i % components_;
    const float dmin = decode_[k * 2], dmax = decode_[k * 2 + 1];
    float value = dmin + (dmax - dmin) * in[i] / 255.0f;
    if ((dmax >= dmin && value > dmax) || (dmax < dmin && value < dmax)) value = dmax;
    // Clamped into the byte range rather than wrapped.
    const float b = std::floor(255 * value);
    buffer_[i] = static_cast<uint8_t>(std::isnan(b) ? 0 : std::clamp(b, 0.0f, 255.0f));
  }
  return buffer_;
}

HorizThumbnailImagePipe::HorizThumbnailImagePipe(TransientHeap& heap, ImagePipe& below, uint32_t shift,
                                                 uint32_t components)
    : PipeStage(heap, below,
                IntRect{ToIntRect(below.GetRect()).x0 >> shift, ToIntRect(below.GetRect()).y0,
                        static_cast<int32_t>((ToIntRect(below.GetRect()).x0 >> shift) +
                                             ((std::max<int64_t>(Width(ToIntRect(below.GetRect())), 0) + (int64_t(1) << shift) - 1) >> shift)),
                        ToIntRect(below.GetRect()).y1},
                uint64_t(components) * uint64_t((std::max<int64_t>(Width(ToIntRect(below.GetRect())), 0) + (int64_t(1) << shift) - 1) >> shift),
                8 * components),
      shift_(shift), components_(components),
      in_width_(static_cast<uint32_t>(std::max<int64_t>(Width(ToIntRect(below.GetRect())), 0))) {
  if (shift > uint32_t(kMaxThumbnailShift)) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "image: reduction");
}

const uint8_t* HorizThumbnailImagePipe::NextRow() {
  const uint8_t* in = below_.NextRow();
  const uint32_t f = 1u << shift_, n = components_, out_width = row_bytes_ / std::max(1u, n);
  // Output pixels whose f source pixels all exist; the ones after repeat the last source pixel.
  const uint32_t full = std::min(out_width, in_width_ >> shift_);
  if (n == 1) {
    for (uint32_t x = 0; x < full; ++x) {
      const uint8_t* p = in + size_t(x) * f;
      uint32_t sum = 0;
      for (uint32_t i = 0; i < f; ++i) sum += p[i];
      buffer_[x] = static_cast<uint8_t>(sum >> shift_);
    }
  } else {
    for (uint32_t x = 0; x < full; ++x) {
      const uint8_t* p = in + size_t(x) * f * n;
      for (uint32_t c = 0; c < n; ++c) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < f; ++i) sum += p[size_t(i) * n + c];
        buffer_[size_t(x) * n + c] = static_cast<uint8_t>(sum >> shift_);
      }
    }
  }
  for (uint32_t x = full; x < out_width; ++x)
    for (uint32_t c = 0; c < n; ++c) {
      uint32_t sum = 0;
      for (uint32_t i = 0; i < f; ++i) {
        const uint32_t src = std::min(x * f + i, in_width_ - 1);
        sum += in[size_t(src) * n + c];
      }
      buffer_[size_t(x) * n + c] = static_cast<uint8_t>(sum >> shift_);
    }
  return buffer_;
}

VertThumbnailImagePipe::VertThumbnailImagePipe(TransientHeap& heap, ImagePipe& below, uint32_t shift, uint32_t)
    : PipeStage(heap, below,
                IntRect{ToIntRect(below.GetRect()).x0, ToIntRect(below.GetRect()).y0 >> shift, ToIntRect(below.GetRect()).x1,
                        static_cast<int32_t>((ToIntRect(below.GetRect()).y0 >> shift) +
                                             ((std::max<int64_t>(Height(ToIntRect(below.GetRect())), 0) + (int64_t(1) << shift) - 1) >> shift))},
                below.RowBytes(), below.BitsPerPixel(), 1),
      shift_(shift) {
  if (shift > uint32_t(kMaxThumbnailShift)) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "image: reduction");
  sums_ = velloria::imaging_model::NewArray<uint32_t>(heap, std::max<size_t>(row_bytes_, 1));
}

const uint8_t* VertThumbnailImagePipe::NextRow() {
  const uint32_t f = 1u << shift_;
  const int32_t rows = static_cast<int32_t>(std::max<int64_t>(Height(ToIntRect(below_.GetRect())), 0));
  std::fill(sums_, sums_ + row_bytes_, 0u);
  const uint8_t* last = nullptr;
  for (uint32_t i = 0; i < f; ++i) {
    if (consumed_ < rows) {
      last = below_.NextRow();
      ++consumed_;
    }
    if (!last) break;
    for (uint32_t b = 0; b < row_bytes_; ++b) sums_[b] += last[b];  // the last row repeated at the bottom
  }
  for (uint32_t b = 0; b < row_bytes_; ++b) buffer_[b] = static_cast<uint8_t>(sums_[b] >> shift_);
  return buffer_;
}

namespace {

// Ones in `bytes` bytes of packed bits.
uint32_t CountOnes(const uint8_t* p, uint32_t bytes) {
  uint32_t ones = 0;
  uint32_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t v;
    std::memcpy(&v, p + i, 8);
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    ones += static_cast<uint32_t>((v * 0x0101010101010101ull) >> 56);
  }
  for (; i < bytes; ++i) {
    uint32_t b = p[i];
    b = b - ((b >> 1) & 0x55u);
    b = (b & 0x33u) + ((b >> 2) & 0x33u);
    ones += (b + (b >> 4)) & 0x0Fu;
  }
  return ones;
}

// Each packed byte to its PerByte reduced samples through the table of every byte's.
template <uint32_t PerByte>
void ExpandBytes(const uint8_t* bits, uint8_t* out, uint32_t bytes, const uint8_t* table) {
  for (uint32_t b = 0; b < bytes; ++b, out += PerByte) std::memcpy(out, table + size_t(bits[b]) * PerByte, PerByte);
}

uint32_t Bit(const uint8_t* bits, uint64_t x) { return (bits[x >> 3] >> (7 - (x & 7))) & 1u; }

}  // namespace

BitThumbnailImagePipe::BitThumbnailImagePipe(TransientHeap& heap, ImagePipe& below, uint32_t shift, uint8_t zero,
                                             uint8_t one)
    : PipeStage(heap, below,
                IntRect{ToIntRect(below.GetRect()).x0 >> shift,
                        ToIntRect(below.GetRect()).y0 >> shift,
                        static_cast<int32_t>((ToIntRect(below.GetRect()).x0 >> shift) +
                                             ((std::max<int64_t>(Width(ToIntRect(below.GetRect())), 0) + (int64_t(1) << shift) - 1) >> shift)),
                        static_cast<int32_t>((ToIntRect(below.GetRect()).y0 >> shift) +
                                             ((std::max<int64_t>(Height(ToIntRect(below.GetRect())), 0) + (int64_t(1) << shift) - 1) >> shift))},
                uint64_t((std::max<int64_t>(Width(ToIntRect(below.GetRect())), 0) + (int64_t(1) << shift) - 1) >> shift), 8),
      shift_(shift), in_width_(static_cast<uint32_t>(std::max<int64_t>(Width(ToIntRect(below.GetRect())), 0))) {
  if (shift == 0 || shift > uint32_t(kMaxThumbnailShift) || below.BitsPerPixel() != 1)
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "image: reduction");
  const uint32_t f = 1u << shift;
  level_ = velloria::imaging_model::NewArray<uint8_t>(heap, size_t(f) + 1);
  for (uint32_t c = 0; c <= f; ++c)
    level_[c] = static_cast<uint8_t>((uint64_t(c) * one + uint64_t(f - c) * zero) >> shift);
  packed_ = nullptr;
  if (shift <= 3) {
    const uint32_t per_byte = 8 >> shift, mask = (1u << f) - 1;
    packed_ = velloria::imaging_model::NewArray<uint8_t>(heap, size_t(256) * per_byte);
    for (uint32_t b = 0; b < 256; ++b)
      for (uint32_t j = 0; j < per_byte; ++j) {
        const uint8_t cell = static_cast<uint8_t>((b >> (8 - f * (j + 1))) & mask);
        packed_[b * per_byte + j] = level_[CountOnes(&cell, 1)];
      }
  }
  across_ = velloria::imaging_model::NewArray<uint8_t>(heap, std::max<size_t>(row_bytes_, 1));
  sums_ = velloria::imaging_model::NewArray<uint32_t>(heap, std::max<size_t>(row_bytes_, 1));
}

void BitThumbnailImagePipe::ReduceAcross(const uint8_t* bits) {
  const uint32_t f = 1u << shift_;
  // Cells whose f source pixels all exist; the one after repeats the last source pixel.
  const uint32_t full = std::min(row_bytes_, in_width_ >> shift_);
  if (shift_ <= 3) {
    const uint32_t per_byte = 8 >> shift_;
    const uint32_t whole = full / per_byte;
    switch (per_byte) {
      case 4: ExpandBytes<4>(bits, across_, whole, packed_); break;
      case 2: ExpandBytes<2>(bits, across_, whole, packed_); break;
      default: ExpandBytes<1>(bits, across_, whole, packed_); break;
    }
    for (uint32_t x = whole * per_byte; x < full; ++x) across_[x] = packed_[size_t(bits[x / per_byte]) * per_byte + x % per_byte];
  } else {
    const uint32_t bytes = f >> 3;
    for (uint32_t x = 0; x < full; ++x) across_[x] = level_[CountOnes(bits + size_t(x) * bytes, bytes)];
  }
  for (uint32_t x = full; x < row_bytes_; ++x) {
    uint32_t ones = 0;
    const uint64_t first = uint64_t(x) << shift_;
    for (uint64_t i = first; i < first + f && i < in_width_; ++i) ones += Bit(bits, i);
    if (in_width_ > 0 && first + f > in_width_) ones += Bit(bits, in_width_ - 1) * uint32_t(first + f - std::max<uint64_t>(first, in_width_));
    across_[x] = level_[ones];
  }
}

const uint8_t* BitThumbnailImagePipe::NextRow() {
  const uint32_t f = 1u << shift_;
  const int32_t rows = static_cast<int32_t>(std::max<int64_t>(Height(ToIntRect(below_.GetRect())), 0));
  // Locals, so that the loops below neither reload the members nor fear that they alias.
  const uint32_t n = row_bytes_, shift = shift_;
  uint32_t* const sums = sums_;
  const uint8_t* const across = across_;
  uint8_t* const out = buffer_;
  std::fill(sums, sums + n, 0u);
  bool any = false;
  for (uint32_t i = 0; i < f; ++i) {
    if (consumed_ < rows) {
      ReduceAcross(below_.NextRow());
      ++consumed_;
      any = true;
    }
    if (!any) break;
    for (uint32_t b = 0; b < n; ++b) sums[b] += across[b];  // the last row repeated at the bottom
  }
  for (uint32_t b = 0; b < n; ++b) out[b] = static_cast<uint8_t>(sums[b] >> shift);
  return out;
}

namespace {

float LargerSingularValue(const velloria::imaging_model::Matrix& m) {
  if (m.b == 0 && m.c == 0) return std::max(std::fabs(m.a), std::fabs(m.d));
  const double e = double(m.a) * m.a + double(m.b) * m.b, g = double(m.c) * m.c + double(m.d) * m.d;
  const double f = double(m.a) * m.c + double(m.b) * m.d;
  return static_cast<float>(std::sqrt((e + g + std::sqrt(4 * f * f + (e - g) * (e - g))) / 2));
}

int32_t Sat(double v) { return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)); }

}  // namespace

void ComputeImageSubsection(ImageSubsection& out, int32_t width, int32_t height, int32_t bpc, int32_t components,
                            const IntRect& clip, const velloria::imaging_model::Matrix& matrix) {
  out = ImageSubsection{};
  out.width = width;
  out.height = height;
  const float smax = LargerSingularValue(matrix);
  int32_t shift = 0;
  if (!(smax > 0.5f)) {
    // Reductions by up to 32 as a rule; an image drawn smaller than that still is reduced to
    // about its size on the device, so that what is kept never scales with /Width x /Height.
    const double y = smax > 0 ? std::floor(1.0 / smax) : 65536.0;
    shift = static_cast<int32_t>(std::floor(std::log2(std::max(1.0, std::min(y, 65536.0)))));
    shift = std::min(shift, kMaxThumbnailShift);
  }
  out.thumbnail_shift = shift;
  out.matrix = velloria::imaging_model::Matrix{};
  velloria::imaging_model::Matrix inv;
  if (!velloria::imaging_model::InvertMatrix(inv, matrix)) return;  // rectangle stays empty
  const IntRect whole{0, 0, width, height};
  out.rect = whole;
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (double x : {0.0, double(width)})
    for (double y : {0.0, double(height)}) {
      const double dx = matrix.a * x + matrix.c * y + matrix.e, dy = matrix.b * x + matrix.d * y + matrix.f;
      x0 = std::min(x0, dx), x1 = std::max(x1, dx), y0 = std::min(y0, dy), y1 = std::max(y1, dy);
    }
  const IntRect dev{Sat(std::floor(x0)), Sat(std::floor(y0)), Sat(std::ceil(x1)), Sat(std::ceil(y1))};
  if (!dev.Empty() && !(dev.x0 >= clip.x0 && dev.y0 >= clip.y0 && dev.x1 <= clip.x1 && dev.y1 <= clip.y1)) {
    IntRect r{std::max(dev.x0, clip.x0), std::max(dev.y0, clip.y0), std::min(dev.x1, clip.x1), std::min(dev.y1, clip.y1)};
    if (r.Empty()) {
      out.rect = IntRect{};
    } else {
      const int32_t p = smax < 1 ? 1 : static_cast<int32_t>(std::min(std::floor(smax), 1e6f));
      const double rx0 = double(r.x0) - p, ry0 = double(r.y0) - p, rx1 = double(r.x1) + p, ry1 = double(r.y1) + p;
      double u0 = 1e300, v0 = 1e300, u1 = -1e300, v1 = -1e300;
      for (double x : {rx0, rx1})
        for (double y : {ry0, ry1}) {
          const double tx = std::clamp(x - matrix.e, -3.4028235e38, 3.4028235e38);
          const double ty = std::clamp(y - matrix.f, -3.4028235e38, 3.4028235e38);
          const double u = inv.a * tx + inv.c * ty, v = inv.b * tx + inv.d * ty;
          u0 = std::min(u0, u), u1 = std::max(u1, u), v0 = std::min(v0, v), v1 = std::max(v1, v);
        }
      out.rect = IntRect{std::clamp(Sat(std::floor(u0)), 0, width), std::clamp(Sat(std::floor(v0)), 0, height),
                         std::clamp(Sat(std::ceil(u1)), 0, width), std::clamp(Sat(std::ceil(v1)), 0, height)};
    }
  }
  // Alignment to whole bytes and whole reduction cells.
  const int64_t bpp = int64_t(bpc) * components;
  const int64_t w = bpp << shift;
  if (w <= 0) ThrowOverflowError();
  const int64_t unit = std::lcm(w, int64_t(8)) / bpp;
  const int64_t cell = int64_t(1) << shift;
  if (!out.rect.Empty()) {
    out.rect.x0 = static_cast<int32_t>(out.rect.x0 / unit * unit);
    if (out.rect.x1 != width) {
      const int64_t up = (int64_t(out.rect.x1) + unit - 1) / unit * unit;
      if (up < width) out.rect.x1 = static_cast<int32_t>(up);
    }
    out.rect.y0 = static_cast<int32_t>(out.rect.y0 / cell * cell);
    if (out.rect.y1 != height) {
      const int64_t up = (int64_t(out.rect.y1) + cell - 1) / cell * cell;
      if (up < height) out.rect.y1 = static_cast<int32_t>(up);
    }
  }
  out.matrix = matrix;
  if (shift > 0) {
    const float f = static_cast<float>(cell);
    out.matrix.a *= f, out.matrix.b *= f, out.matrix.c *= f, out.matrix.d *= f;
  }
}

void DrainImagePipe(ImagePipe& pipe, uint8_t* dest, uint32_t row_stride, uint32_t plane_stride, uint32_t planes,
                    bool deinterleave) {
  const IntRect r = ToIntRect(pipe.GetRect());
  const uint32_t row_bytes = pipe.RowBytes();
  const uint32_t components = std::max(1u, pipe.BitsPerPixel() / 8);
  const int64_t width = std::max<int64_t>(Width(r), 0);
  for (int64_t y = 0; y < Height(r); ++y) {
    velloria::imaging_model::ChargeTimeSlice(static_cast<int32_t>(std::min<uint64_t>(20ull * row_stride, INT32_MAX)));
    const uint8_t* row = pipe.NextRow();
    uint8_t* out = dest + static_cast<size_t>(y) * row_stride;
    if (!deinterleave) {
      std::memcpy(out, row, row_bytes);
      continue;
    }
    for (uint32_t j = 0; j < std::min(planes, components); ++j)
      for (int64_t x = 0; x < width; ++x) out[size_t(j) * plane_stride + size_t(x)] = row[size_t(x) * components + j];
  }
}

}  // namespace velloria::pdf::render
