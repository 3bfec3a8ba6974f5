#include "velloria/pdf/render/ImageSource.h"

#include <algorithm>
#include <cstring>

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

// Whether the stream's last filter decodes the whole image before it delivers a row (JBIG2 does).
bool DecodesWholeImageFirst(const store::Dictionary& stream) {
  store::Object filter = stream.Get("Filter");
  if (filter.IsArray()) {
    store::Array a = filter.AsArray();
    if (a.Count() == 0) return false;
    filter = a.Get(a.Count() - 1);
  }
  return filter.IsName() && filter.NameValue() == "JBIG2Decode";
}

// Rows served out of a cached decode as the stream pipe serves them from the stream: whole rows
// while the bytes last, then the decode's error, or one zero-padded short row and then a data error.
class DecodedRowsPipe final : public ImagePipe {
 public:
  DecodedRowsPipe(std::shared_ptr<const DecodedImageRows> rows, uint32_t row_bytes, uint32_t bits_per_pixel,
                  const ImageRect& rect)
      : rows_(std::move(rows)), row_bytes_(row_bytes), bits_per_pixel_(bits_per_pixel), rect_(rect) {}

  const uint8_t* NextRow() override {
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
  void SetRect(const ImageRect& rect) override { rect_ = rect; }

 private:
  std::shared_ptr<const DecodedImageRows> rows_;
  uint32_t row_bytes_, bits_per_pixel_;
  ImageRect rect_;
  size_t next_ = 0;
  std::vector<uint8_t> spare_;
};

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
  const uint64_t row_bytes = (uint64_t(d.width) * bpp + 7) / 8;
  const uint64_t total = row_bytes * uint64_t(d.height);
  if (caches && !src.decoder && d.width > 0 && d.height > 0 && total <= (uint64_t(1) << 28) &&
      DecodesWholeImageFirst(stream)) {
    // The decode is shared: the bands of a page (and later drawings) take the rows from the cache.
    // It is made under the engine lock, so that bands that reach the image together wait for the
    // first one's decode instead of each decoding it again.
    data_io::ContextLockScope lock;
    std::shared_ptr<const DecodedImageRows> rows = caches->rows.GetOrCreate(GetStreamIdentity(stream), [&] {
      DecodedImageRows r;
      try {
        data_io::BufferedDataBlockStream& in = *src.reader;
        while (r.bytes.size() < total && in.FillBuffer(false)) {
          const size_t n = std::min<size_t>(in.Available(), static_cast<size_t>(total) - r.bytes.size());
          r.bytes.insert(r.bytes.end(), in.cursor, in.cursor + n);
          in.Consume(n);
        }
      } catch (const velloria::error& e) {
        if (e.code != kVellorRuntimeCorruptDataErr) throw;
        r.failure = e;
      }
      return r;
    });
    src.pipe = std::make_unique<DecodedRowsPipe>(std::move(rows), static_cast<uint32_t>(row_bytes),
                                                 static_cast<uint32_t>(bpp), ImageRect{0, 0, d.width, d.height});
    return;
  }
  OpenStreamPipe(src, static_cast<uint32_t>(bpp));
}

int32_t ReduceImageSource(ImageSource& src, int32_t shift) {
  if (!src.decoder || shift <= 0) return 0;
  const uint32_t factor = 1u << std::min(shift, 3);
  uint32_t w = 0, h = 0;
  const uint32_t granted = src.decoder->ReduceResolution(factor, &w, &h);
  if (granted <= 1 || w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return 0;
  int32_t levels = 0;
  while ((1u << levels) < granted) ++levels;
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
