#include "velloria/pdf/render/ImageSource.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "velloria/io/EngineLock.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/pdf/render/ImageCache.h"
#include "velloria/pdf/render/JPXImageStream.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {

color::DeviceColorSpaceCache& ThreadDeviceSpaces() {
  thread_local color::DeviceColorSpaceCache cache;
  return cache;
}

void OpenImageData(ImageSource& src, const store::Dictionary& stream, bool alpha,
                   color::DeviceColorSpaceCache& device_spaces) {
  src.stream = store::OpenStream(stream);
  src.decoder = FindImageDecoder(*src.stream, src.decoder_holder, device_spaces);
  if (src.decoder) src.decoder->SelectChannels(alpha ? 0 : 1);
  src.reader = data_io::CreateBufferedDataBlockStream(src.stream);
}

namespace {

// The name of the stream's last filter, the one that delivers the samples; empty when none.
std::string LastFilterName(const store::Dictionary& stream) {
  store::Object filter = stream.Get("Filter");
  if (filter.IsArray()) {
    store::Array a = filter.AsArray();
    if (a.Count() == 0) return {};
    filter = a.Get(a.Count() - 1);
  }
  return filter.IsName() ? std::string(filter.NameValue()) : std::string();
}

// Decoded sizes up to which an image is shared through the cache (larger ones are streamed), and
// from which filtered data other than JPX and JBIG2 is worth sharing: a page drawn side by side at
// 600 dpi takes fifty bands or so, and each would otherwise inflate the image again.
constexpr uint64_t kMostSharedBytes = uint64_t(1) << 28;
constexpr uint64_t kLeastSharedBytes = uint64_t(1) << 18;

// Rows served out of a decode of the whole image shared through the image cache, made at the first
// row, as the stream pipe serves them from the stream: whole rows while the bytes last, then the
// decode's error, or one zero-padded short row and then a data error.
class SharedRowsPipe final : public ImagePipe {
 public:
  SharedRowsPipe(ImageSource& src, ImageCacheSet& caches, StreamIdentity stream, uint32_t bits_per_pixel,
                 const ImageRect& rect)
      : src_(src), caches_(caches), stream_(stream), bits_per_pixel_(bits_per_pixel) {
    SetRect(rect);
  }

  const uint8_t* NextRow() override {
    if (!rows_) Decode();
    const std::vector<uint8_t>& bytes = rows_->bytes;
    if (next_ <= bytes.size() && bytes.size() - next_ >= row_bytes_) {
      const uint8_t* row = bytes.data() + next_;
      next_ += row_bytes_;
      ConsumeTimeSlice(100000);
      return row;
    }
    if (rows_->failure) throw *rows_->failure;
    if (!spare_.empty()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    spare_.assign(row_bytes_, 0);
    if (next_ < bytes.size()) std::memcpy(spare_.data(), bytes.data() + next_, bytes.size() - next_);
    next_ = bytes.size();
    return spare_.data();
  }
  ImageRect GetRect() const override { return rect_; }
  uint32_t RowBytes() const override { return row_bytes_; }
  uint32_t BitsPerPixel() const override { return bits_per_pixel_; }
  const uint8_t* RowBeforeDataError() const override {
    if (!spare_.empty()) return spare_.data();
    return rows_ && next_ >= row_bytes_ && row_bytes_ > 0 ? rows_->bytes.data() + next_ - row_bytes_ : nullptr;
  }
  void SetRect(const ImageRect& rect) override {
    const int64_t bits = static_cast<int64_t>(rect.x1) * bits_per_pixel_;
    if (rect.x1 < 0 || (bits + 7) / 8 > UINT32_MAX) ThrowOverflowError();
    rect_ = rect;
    row_bytes_ = static_cast<uint32_t>((bits + 7) / 8);
  }

 private:
  void Decode() {
    const uint64_t total = uint64_t(row_bytes_) * uint64_t(std::max(rect_.y1, 0));
    if (total > kMostSharedBytes) ThrowOverflowError();
    uint32_t way = 0;
    if (ImageStream* decoder = src_.decoder) {
      way = (decoder->GetChannelSelection() & 1) | (static_cast<uint32_t>(src_.reduction_levels) & 7) << 1;
      if (auto* jpx = dynamic_cast<JPXImageStream*>(decoder); jpx && jpx->stream().unpremultiply()) way |= 16;
    }
    const DecodedRowsKey key{stream_.first, stream_.second, way, total};
    // Made under the engine lock, so that drawings that reach the image together (the bands of a
    // page) wait for the first one's decode instead of each decoding it again.
    data_io::ContextLockScope lock;
    rows_ = caches_.rows.GetOrCreate(key, [&] {
      DecodedImageRows r;
      try {
        data_io::BufferedDataBlockStream& in = *src_.reader;
        while (r.bytes.size() < total && in.FillBuffer(false)) {
          // The rows take their whole size at once: grown as they are read, the bytes would move to
          // a block twice as large at every doubling, the old one held meanwhile (a 10 MB image took
          // 24). They are taken once the first bytes are decoded: a decoder that works on the whole
          // image at its first read (JPEG 2000) then has its working memory back first.
          if (r.bytes.capacity() == 0) r.bytes.reserve(static_cast<size_t>(total));
          const size_t n = std::min<size_t>(in.Available(), static_cast<size_t>(total) - r.bytes.size());
          r.bytes.insert(r.bytes.end(), in.cursor, in.cursor + n);
          in.Consume(n);
        }
      } catch (const velloria::error& e) {
        if (e.code != kVellorRuntimeCorruptDataErr) throw;
        r.failure = e;
      }
      // A stream that ends early keeps only what it held.
      if (r.bytes.size() < total) r.bytes.shrink_to_fit();
      return r;
    });
  }

  ImageSource& src_;
  ImageCacheSet& caches_;
  StreamIdentity stream_;
  std::shared_ptr<const DecodedImageRows> rows_;
  uint32_t row_bytes_ = 0, bits_per_pixel_;
  ImageRect rect_;
  size_t next_ = 0;
  std::vector<uint8_t> spare_;
};

// Replaces the source's pipe by one over a shared decode of the whole image.
void OpenSharedPipe(ImageSource& src, const store::Dictionary& stream, ImageCacheSet& caches) {
  const ImageDescription& d = src.description;
  src.pipe = std::make_unique<SharedRowsPipe>(src, caches, GetStreamIdentity(stream),
                                              static_cast<uint32_t>(d.BitsPerPixel()),
                                              ImageRect{0, 0, d.width, d.height});
  src.stream_pipe = nullptr;
  src.shared = true;
}

// The bytes of the image's rows at full size; 0 when they cannot be shared.
uint64_t SharedBytes(const ImageDescription& d) {
  const uint64_t bpp = d.BitsPerPixel();
  if (d.width <= 0 || d.height <= 0 || bpp == 0 || bpp > 64) return 0;
  const uint64_t total = (uint64_t(d.width) * bpp + 7) / 8 * uint64_t(d.height);
  return total <= kMostSharedBytes ? total : 0;
}

}  // namespace

void OpenStreamPipe(ImageSource& src, uint32_t bits_per_pixel) {
  auto pipe = std::make_unique<StreamImagePipe>(
      *src.reader, ImageRect{0, 0, src.description.width, src.description.height}, bits_per_pixel);
  src.stream_pipe = pipe.get();
  src.pipe = std::move(pipe);
}

void OpenImageXObject(ImageSource& src, const store::Dictionary& stream,
                      const std::optional<store::Dictionary>& resources, const RenderingEventListener& listener,
                      color::DeviceColorSpaceCache& device_spaces, ImageCacheSet* caches) {
  OpenImageData(src, stream, false, device_spaces);
  const ImageKey key = MakeImageKey(stream);
  if (caches) {
    src.description = *caches->descriptions.GetOrCreate(key, [&] {
      ImageDescription d;
      ReadImageDictionary(d, stream, resources, false, src.decoder, key, 0, &device_spaces);
      return d;
    });
  } else {
    ReadImageDictionary(src.description, stream, resources, false, src.decoder, key, 0, &device_spaces);
  }
  uint32_t a = 0, b = 0, c = 0;
  if (src.decoder && src.decoder->GetRenderingEvent(&a, &b, &c) && listener)
    listener(int32_t(a), int32_t(b), int32_t(c));
  const uint64_t bpp = src.description.BitsPerPixel();
  if (bpp == 0 || bpp > 64) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  const ImageDescription& d = src.description;
  if (caches && d.image_mask && !src.decoder) {
    // Image masks are often drawn many times (glyph-like stamps): their bytes are kept decoded.
    const uint64_t row_bytes = (uint64_t(d.width) + 7) / 8;
    const uint64_t total = row_bytes * uint64_t(d.height);
    if (total > (uint64_t(1) << 28)) ThrowOverflowError();
    src.mask_bytes = caches->data.GetOrCreate(GetStreamIdentity(stream), [&] {
      std::vector<uint8_t> bytes = store::ReadAll(*src.stream, static_cast<size_t>(total));
      // Missing rows paint nothing: the padding is the sample value that leaves the page alone.
      const uint8_t clear = d.decode_inverts ? 0xFF : 0x00;
      bytes.resize(static_cast<size_t>(total), clear);
      return bytes;
    });
    src.pipe = std::make_unique<BufferImagePipe>(src.mask_bytes->data(), static_cast<uint32_t>(row_bytes), 1,
                                                 IntRect{0, 0, d.width, d.height});
    return;
  }
  OpenStreamPipe(src, static_cast<uint32_t>(bpp));
  // JBIG2 data is decoded whole before its first row: every drawing of the image shares one decode.
  if (caches && !src.decoder && SharedBytes(d) > 0 && LastFilterName(stream) == "JBIG2Decode")
    OpenSharedPipe(src, stream, *caches);
}

bool ShareImageDecode(ImageSource& src, const store::Dictionary& stream, ImageCacheSet& caches) {
  if (src.shared) return true;
  if (src.mask_bytes || !src.pipe) return false;
  const uint64_t total = SharedBytes(src.description);
  if (total == 0) return false;
  const std::string filter = LastFilterName(stream);
  if (filter.empty()) return false;  // raw samples cost nothing to read again
  if (filter != "JPXDecode" && filter != "JBIG2Decode" && total < kLeastSharedBytes) return false;
  OpenSharedPipe(src, stream, caches);
  return true;
}

int32_t ReduceImageSource(ImageSource& src, int32_t shift) {
  if (!src.decoder || shift <= 0) return 0;
  const uint32_t factor = 1u << std::min(shift, 3);
  uint32_t w = 0, h = 0;
  const uint32_t granted = src.decoder->ReduceResolution(factor, &w, &h);
  if (granted <= 1 || w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return 0;
  int32_t levels = 0;
  while ((1u << levels) < granted) ++levels;
  src.reduction_levels = levels;
  src.description.width = static_cast<int32_t>(w);
  src.description.height = static_cast<int32_t>(h);
  src.pipe->SetRect(ImageRect{0, 0, src.description.width, src.description.height});
  return levels;
}

std::vector<uint8_t> DecodeWholeImage(ImageSource& src, const color::ColorSpace* destination, uint32_t* channels,
                                      const RenderingEventListener& listener) {
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  ImagePipeChain chain;
  ImageSubsection sub;
  sub.width = src.description.width;
  sub.height = src.description.height;
  sub.rect = IntRect{0, 0, sub.width, sub.height};
  ImageDescription d = src.description;
  d.mask_kind = kImageMaskNone;  // the image's own samples, whatever masks it has
  MakeImagePipeChain(chain, heap, *src.pipe, d, sub, destination, listener);
  const ImageRect r = chain.last->GetRect();
  const uint32_t row_bytes = chain.last->RowBytes();
  const uint64_t rows = uint64_t(std::max(0, r.y1 - r.y0));
  if (rows * row_bytes > (uint64_t(1) << 31)) ThrowOverflowError();
  std::vector<uint8_t> out(static_cast<size_t>(rows * row_bytes));
  for (uint64_t y = 0; y < rows; ++y) {
    const uint8_t* row;
    try {
      row = chain.last->NextRow();
    } catch (const velloria::error& e) {
      if (e.code != kVellorRuntimeCorruptDataErr) throw;
      break;  // a stream missing more than a row: what is missing stays zero
    }
    std::memcpy(out.data() + y * row_bytes, row, row_bytes);
  }
  if (src.stream_pipe && src.stream_pipe->padded() && listener) listener(kTruncatedImageEvent[0], kTruncatedImageEvent[1], kTruncatedImageEvent[2]);
  if (channels) *channels = chain.last->BitsPerPixel() / 8;
  return out;
}

}  // namespace velloria::pdf::render
