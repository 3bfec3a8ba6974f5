/*
 * Turns PNG, JPEG and raw rows into bitmaps of 32-bit words, derives new bitmaps from them and
 * encodes them again. A word holds alpha in its top byte, then red, green and blue already
 * multiplied by that alpha. File loading passes its bytes to a dispatcher that picks a decoder by
 * the leading bytes; the decoder checks the dimensions, takes an unset bitmap and fills every
 * word. The deriving methods leave their source as it is and write into a copy or a new bitmap.
 * The decoded orientation stays beside the pixels until an upright copy is asked for.
 */
#include "platform/graphics/Image.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace mira::platform {

namespace {

// The product is taken in 64 bits, so two large dimensions cannot wrap round to a small count. The
// factories call this before they allocate, because the constructor multiplies the dimensions
// without a check.
bool SizeAllowed(int w, int h) {
  return w > 0 && h > 0 && w <= Image::kMaxDimension && h <= Image::kMaxDimension &&
         uint64_t(w) * uint64_t(h) <= Image::kMaxPixels;
}

// Nothing is masked here: a component above 255 would spill into its neighbour, so callers pass
// values of one byte.
inline uint32_t Pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// Scales c by a/255, rounded to nearest: c = 200 with a = 128 gives (25600 + 127) / 255 = 100. The
// result never exceeds a, and c = 255 gives exactly a.
inline uint8_t Mul(uint32_t c, uint32_t a) { return uint8_t((c * a + 127) / 255); }

inline uint32_t PackStraight(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return Pack(a, Mul(r, a), Mul(g, a), Mul(b, a));
}

}  // namespace

namespace detail {

// Cleared and mapped words read as zero, which is transparent black; unset words hold garbage
// until they are written. A count of zero allocates nothing, which lets an image be built empty
// and given its words afterwards.
PixelWords::PixelWords(size_t count, Source source) : count_(count) {
  if (count == 0) return;
  const size_t bytes = count * sizeof(uint32_t);
  if (source == Source::Mapped) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // The deleter carries the byte length because munmap needs it.
    words_ = std::unique_ptr<uint32_t[], Free>(static_cast<uint32_t*>(p), Free{bytes});
    return;
  }
  words_.reset(static_cast<uint32_t*>(source == Source::Cleared ? std::calloc(count, sizeof(uint32_t)) : std::malloc(bytes)));
  if (!words_) throw std::bad_alloc();
}

// A nonzero mappedBytes marks pages that came from mmap; memory from calloc or malloc has to go to
// free instead.
void PixelWords::Free::operator()(uint32_t* p) const noexcept {
  if (mappedBytes) ::munmap(p, mappedBytes);
  else std::free(p);
}

// The new words come from malloc whatever the source of the other's were, and are left unset
// because the memcpy fills them all.
PixelWords::PixelWords(const PixelWords& other) : PixelWords(other.count_, Source::Unset) {
  if (count_ > 0) std::memcpy(words_.get(), other.data(), count_ * sizeof(uint32_t));
}

// The copy is complete before the old words are given up, so a failed allocation leaves this
// object unchanged. The inner assignment must resolve to a move assignment; if that were removed,
// this operator would call itself without end.
PixelWords& PixelWords::operator=(const PixelWords& other) {
  if (this != &other) *this = PixelWords(other);
  return *this;
}

}  // namespace detail

// A scale that is zero, negative or NaN fails the comparison and becomes 1. The dimensions must
// not be negative, since the casts to size_t would make them huge.
Image::Image(int width, int height, double scale, detail::PixelWords::Source source)
    : width_(width), height_(height), scale_(scale > 0 ? scale : 1), pixels_(size_t(width) * size_t(height), source) {}

Ref<Image> Image::blank(int width, int height, double scale) {
  if (!SizeAllowed(width, height)) return nullptr;
  return Ref<Image>::adopt(new Image(width, height, scale, detail::PixelWords::Source::Cleared));
}

Ref<Image> Image::blankUntouched(int width, int height, double scale) {
  if (!SizeAllowed(width, height)) return nullptr;
  return Ref<Image>::adopt(new Image(width, height, scale, detail::PixelWords::Source::Mapped));
}

// The caller must write every pixel before the image is read.
Ref<Image> Image::unset(int width, int height, double scale) {
  if (!SizeAllowed(width, height)) return nullptr;
  return Ref<Image>::adopt(new Image(width, height, scale, detail::PixelWords::Source::Unset));
}

// The rows must follow each other without padding, as no stride is passed. The keeper is required
// because it is what holds the lender's memory for as long as the words are in use.
Ref<Image> Image::lending(uint32_t* words, int width, int height, std::shared_ptr<const void> keeper, double scale) {
  if (!SizeAllowed(width, height) || !words || !keeper) return nullptr;
  // Built as 0 by 0 so that no pixel memory is allocated only to be replaced two lines later.
  Ref<Image> img = Ref<Image>::adopt(new Image(0, 0, scale, detail::PixelWords::Source::Unset));
  img->width_ = width, img->height_ = height;
  img->pixels_ = detail::PixelWords(words, size_t(width) * size_t(height), std::move(keeper));
  return img;
}

Ref<Image> Image::fromRows(std::span<const uint8_t> data, int width, int height, size_t bytesPerRow,
                           PixelFormat format, double scale) {
  if (!SizeAllowed(width, height)) return nullptr;
  const size_t rowBytes = size_t(width) * 4;
  if (bytesPerRow < rowBytes) return nullptr;
  // (height - 1) rows of stride and one row of pixels, overflow-checked.
  size_t need = 0;
  if (__builtin_mul_overflow(size_t(height - 1), bytesPerRow, &need) || __builtin_add_overflow(need, rowBytes, &need))
    return nullptr;
  // The last row needs no padding: 3 rows of 10 pixels at a stride of 64 need 2 * 64 + 40 = 168
  // bytes, not 192.
  if (data.size() < need) return nullptr;
  Ref<Image> img = unset(width, height, scale);
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = data.data() + size_t(y) * bytesPerRow;
    uint32_t* d = img->pixels_.data() + size_t(y) * width;
    for (int x = 0; x < width; ++x, s += 4) {
      switch (format) {
        case PixelFormat::BGRX: d[x] = Pack(255, s[2], s[1], s[0]); break;
        case PixelFormat::RGBX: d[x] = Pack(255, s[0], s[1], s[2]); break;
        case PixelFormat::BGRA:
          // The input counts as already multiplied by its alpha. Capping each colour at the alpha
          // keeps the rule that no component exceeds it: alpha 100 with red 180 is stored as red
          // 100.
          d[x] = Pack(s[3], std::min(s[2], s[3]), std::min(s[1], s[3]), std::min(s[0], s[3]));
          break;
        case PixelFormat::RGBA:
          d[x] = Pack(s[3], std::min(s[0], s[3]), std::min(s[1], s[3]), std::min(s[2], s[3]));
          break;
      }
    }
  }
  return img;
}

Ref<Image> Image::fromPNGData(std::span<const uint8_t> bytes, double scale) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return nullptr;
  // The header's size is checked before the pixel buffer is allocated. Capping at one above the
  // limit keeps an oversized value refused while making its conversion to int well defined.
  if (!SizeAllowed(int(std::min<png_uint_32>(png.width, kMaxDimension + 1)),
                   int(std::min<png_uint_32>(png.height, kMaxDimension + 1)))) {
    png_image_free(&png);
    return nullptr;
  }
  // Asks libpng to convert whatever the file holds to four bytes per pixel with straight alpha,
  // which PackStraight then multiplies in.
  png.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return nullptr;
  }
  Ref<Image> img = unset(int(png.width), int(png.height), scale);
  const uint8_t* s = rgba.data();
  for (uint32_t& p : img->pixels_) p = PackStraight(s[0], s[1], s[2], s[3]), s += 4;
  return img;
}

namespace {

// The manager must stay the first member: libjpeg hands back a pointer to it, and JpegFail casts
// that pointer to the whole struct to reach the jump buffer.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires that its error_exit handler does not return, so control leaves by the jump to
// the setjmp of the running encode or decode.
void JpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
// Drops warnings and traces; libjpeg carries on after a warning, so slightly damaged data can
// still give a picture.
void JpegQuiet(j_common_ptr, int) {}

// Decodes into `out` (RGB triplets); answers false on error. No C++ objects with destructors live
// between setjmp and the longjmp that libjpeg's errors take.
bool DecodeJpeg(const uint8_t* data, size_t size, std::vector<uint8_t>& out, int& width, int& height) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegQuiet;
  // Volatile: it changes after setjmp and is read after the jump.
  uint8_t* volatile row = nullptr;
  if (setjmp(err.jump)) {
    // The line buffer is either still null or came from malloc, and free accepts both.
    std::free(row);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // libjpeg does not convert the four-component spaces to RGB, so they are requested as CMYK and
  // mixed down in the loop below.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // With an Adobe marker the samples are taken as inverted, 255 meaning no ink.
  const bool inverted = cmyk && cinfo.saw_Adobe_marker;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  if (!SizeAllowed(int(std::min<JDIMENSION>(cinfo.image_width, Image::kMaxDimension + 1)),
                   int(std::min<JDIMENSION>(cinfo.image_height, Image::kMaxDimension + 1)))) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  width = int(cinfo.output_width), height = int(cinfo.output_height);
  const int comps = cinfo.output_components;
  out.resize(size_t(width) * size_t(height) * 3);
  row = static_cast<uint8_t*>(std::malloc(size_t(width) * size_t(comps)));
  // Joins the cleanup path that libjpeg's own errors take.
  if (!row) std::longjmp(err.jump, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Read before the call, because jpeg_read_scanlines advances output_scanline.
    const size_t y = cinfo.output_scanline;
    JSAMPROW rows[1] = {static_cast<JSAMPROW>(row)};
    jpeg_read_scanlines(&cinfo, rows, 1);
    uint8_t* d = out.data() + y * size_t(width) * 3;
    const uint8_t* line = row;
    for (int x = 0; x < width; ++x) {
      const uint8_t* s = line + size_t(x) * comps;
      if (comps == 4) {
        // After this step each value is the light left over, not the ink. Plain samples of cyan 55
        // and black 127 become 200 and 128, and red is 200 * 128 / 255 = 100; an inverted file
        // holds 200 and 128 already.
        const int c = inverted ? s[0] : 255 - s[0], m = inverted ? s[1] : 255 - s[1];
        const int yy = inverted ? s[2] : 255 - s[2], k = inverted ? s[3] : 255 - s[3];
        d[0] = uint8_t(c * k / 255), d[1] = uint8_t(m * k / 255), d[2] = uint8_t(yy * k / 255);
      } else if (comps == 3) {
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
      } else {
        d[0] = d[1] = d[2] = s[0];
      }
      d += 3;
    }
  }
  std::free(row);
  row = nullptr;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

Ref<Image> Image::fromJPEGData(std::span<const uint8_t> bytes, double scale) {
  if (bytes.size() < 4) return nullptr;
  std::vector<uint8_t> rgb;
  int w = 0, h = 0;
  if (!DecodeJpeg(bytes.data(), bytes.size(), rgb, w, h)) return nullptr;
  Ref<Image> img = unset(w, h, scale);
  if (!img) return nullptr;
  const uint8_t* s = rgb.data();
  for (uint32_t& p : img->pixels_) p = Pack(255, s[0], s[1], s[2]), s += 3;
  // The pixels stay in stored order; the orientation is only recorded here, and uprightCopy
  // applies it.
  img->orientation_ = JpegOrientation(bytes);
  return img;
}

namespace {

// The TIFF value of EXIF's orientation tag for each orientation, and back.
constexpr uint16_t kExifOrientation[] = {1, 3, 8, 6, 2, 4, 5, 7};

// The position in the table is the enum's numeric value, so the two must keep the same order;
// jpegData indexes the table the other way. A value not in the table counts as Up.
ImageOrientation FromExif(uint16_t value) {
  for (size_t i = 0; i < std::size(kExifOrientation); ++i)
    if (kExifOrientation[i] == value) return ImageOrientation(i);
  return ImageOrientation::Up;
}

// The orientation entry of an Exif payload (after "Exif\0\0"): a TIFF header and its first IFD.
ImageOrientation ExifOrientation(std::span<const uint8_t> tiff) {
  if (tiff.size() < 8) return ImageOrientation::Up;
  bool little;
  if (tiff[0] == 'I' && tiff[1] == 'I') little = true;
  else if (tiff[0] == 'M' && tiff[1] == 'M') little = false;
  else return ImageOrientation::Up;
  // Neither reader checks bounds, so each use must follow a test that the bytes are there. Offsets
  // count from the start of the TIFF header.
  auto u16 = [&](size_t at) -> uint16_t {
    return little ? uint16_t(tiff[at] | tiff[at + 1] << 8) : uint16_t(tiff[at] << 8 | tiff[at + 1]);
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return little ? uint32_t(tiff[at]) | uint32_t(tiff[at + 1]) << 8 | uint32_t(tiff[at + 2]) << 16 | uint32_t(tiff[at + 3]) << 24
                  : uint32_t(tiff[at]) << 24 | uint32_t(tiff[at + 1]) << 16 | uint32_t(tiff[at + 2]) << 8 | uint32_t(tiff[at + 3]);
  };
  if (u16(2) != 42) return ImageOrientation::Up;
  const uint32_t ifd = u32(4);
  // The first comparison keeps the subtraction from wrapping; two bytes are needed for the entry
  // count.
  if (ifd > tiff.size() || tiff.size() - ifd < 2) return ImageOrientation::Up;
  const size_t count = u16(ifd);
  for (size_t i = 0; i < count; ++i) {
    // Entries of 12 bytes follow the two-byte count: with the directory at 8, entry 1 starts at 8
    // + 2 + 12 = 22 and needs 34 bytes in all. A directory cut short ends the search at the first
    // entry that does not fit.
    const size_t at = ifd + 2 + i * 12;
    if (at + 12 > tiff.size()) break;
    // SHORT (type 3), one value, held in the entry itself.
    if (u16(at) == 0x0112) return u16(at + 2) == 3 && u32(at + 4) == 1 ? FromExif(u16(at + 8)) : ImageOrientation::Up;
  }
  return ImageOrientation::Up;
}

}  // namespace

// Walks the segment headers without decoding any pixels. Data that is malformed, or has no Exif
// segment before the scan, answers Up.
ImageOrientation JpegOrientation(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return ImageOrientation::Up;
  size_t at = 2;
  // The markers before the scan; the tag sits in the first APP1 segment that is Exif.
  while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
    const uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // Compressed data follows the start of scan, so segment lengths can no longer be followed past
    // it; the other marker ends the image.
    if (marker == 0xDA || marker == 0xD9) break;
    const size_t length = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
    // The length counts its own two bytes but not the marker's. With at = 2 and a length of 16,
    // the payload is the 14 bytes from 6, and the next marker is at 2 + 2 + 16 = 20.
    if (length < 2 || length > bytes.size() - at - 2) break;
    const std::span<const uint8_t> payload = bytes.subspan(at + 4, length - 2);
    static const uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    if (marker == 0xE1 && payload.size() >= 6 && std::memcmp(payload.data(), kExif, 6) == 0)
      return ExifOrientation(payload.subspan(6));
    at += 2 + length;
  }
  return ImageOrientation::Up;
}

// The content alone decides the decoder; a file name's extension plays no part. Unknown or too
// short data gives nullptr.
Ref<Image> Image::imageWithData(std::span<const uint8_t> bytes, double scale) {
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), kPng, 4) == 0) return fromPNGData(bytes, scale);
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return fromJPEGData(bytes, scale);
  return nullptr;
}

Ref<Image> Image::imageWithContentsOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t slash = path.find_last_of('/');
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const std::string stem = name.substr(0, name.find_last_of('.'));
  double scale = 1;
  if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) scale = 2;
  if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) scale = 3;
  return imageWithData(bytes, scale);
}

// Divides the alpha back out of the colours. A point outside the bitmap and a fully transparent
// pixel both give the default value, which also avoids dividing by zero.
Image::RGBA8 Image::pixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  const uint32_t p = pixels_[size_t(y) * width_ + x];
  const uint32_t a = p >> 24;
  if (a == 0) return {};
  // Rounding makes the round trip inexact: 200 at alpha 128 is stored as 100 and comes back as
  // (25500 + 64) / 128 = 199. The cap covers a colour larger than its alpha.
  auto un = [a](uint32_t c) { return uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
  return {un((p >> 16) & 255), un((p >> 8) & 255), un(p & 255), uint8_t(a)};
}

// The basis of the with-style methods below, which change one property of the result. A property
// added to the class has to be carried over here too, or those methods would lose it.
Ref<Image> Image::copy() const {
  Ref<Image> img = Ref<Image>::adopt(new Image(0, 0, scale_, detail::PixelWords::Source::Unset));
  img->width_ = width_, img->height_ = height_, img->capInsets_ = capInsets_, img->mode_ = mode_;
  img->orientation_ = orientation_;
  img->pixels_ = pixels_;
  return img;
}

Ref<Image> Image::uprightCopy() const {
  if (orientation_ == ImageOrientation::Up) return copy();
  const ImageOrientation o = orientation_;
  const int w = width_, h = height_;
  const bool turned = o == ImageOrientation::Left || o == ImageOrientation::Right ||
                      o == ImageOrientation::LeftMirrored || o == ImageOrientation::RightMirrored;
  // A quarter turn swaps the sides.
  const int uw = turned ? h : w, uh = turned ? w : h;
  Ref<Image> up = unset(uw, uh, scale_);
  if (!up) return nullptr;
  const uint32_t* src = pixels_.data();
  uint32_t* dst = up->mutablePixels();
  for (int y = 0; y < uh; ++y) {
    for (int x = 0; x < uw; ++x) {
      // The stored pixel that shows at (x, y) once the picture stands upright.
      int sx = x, sy = y;
      switch (o) {
        case ImageOrientation::Up: break;
        case ImageOrientation::UpMirrored: sx = w - 1 - x; break;
        case ImageOrientation::Down: sx = w - 1 - x, sy = h - 1 - y; break;
        case ImageOrientation::DownMirrored: sy = h - 1 - y; break;
        // A stored 4 by 3 bitmap becomes 3 by 4 here: (0, 0) reads the stored (0, 2) and (2, 0)
        // reads (0, 0), a clockwise turn. Left turns the other way.
        case ImageOrientation::Right: sx = y, sy = h - 1 - x; break;
        case ImageOrientation::Left: sx = w - 1 - y, sy = x; break;
        case ImageOrientation::LeftMirrored: sx = y, sy = x; break;
        case ImageOrientation::RightMirrored: sx = w - 1 - y, sy = h - 1 - x; break;
      }
      dst[size_t(y) * size_t(uw) + size_t(x)] = src[size_t(sy) * size_t(w) + size_t(sx)];
    }
  }
  return up;
}

// The rectangle is in stored pixels, not points, and the orientation is not considered. Parts
// outside the bitmap are cut off, and nothing left gives nullptr.
Ref<Image> Image::croppedToRect(const Rect& pixelRect) const {
  const Rect r = pixelRect.integral().intersection(Rect::make(0, 0, width_, height_));
  if (r.isEmpty()) return nullptr;
  const int x0 = int(r.origin.x), y0 = int(r.origin.y), w = int(r.size.width), h = int(r.size.height);
  Ref<Image> img = unset(w, h, scale_);
  // Copied row by row, as the source advances by its full width and the crop by its own.
  for (int y = 0; y < h; ++y)
    std::memcpy(img->pixels_.data() + size_t(y) * w, pixels_.data() + size_t(y0 + y) * width_ + x0, size_t(w) * 4);
  return img;
}

Ref<Image> Image::withScale(double scale) const {
  Ref<Image> img = copy();
  img->scale_ = scale > 0 ? scale : 1;
  return img;
}

Ref<Image> Image::resizableImageWithCapInsets(const EdgeInsets& insets) const {
  Ref<Image> img = copy();
  img->capInsets_ = insets;
  return img;
}

Ref<Image> Image::imageWithRenderingMode(ImageRenderingMode mode) const {
  Ref<Image> img = copy();
  img->mode_ = mode;
  return img;
}

// Uses the source only as a mask: its colours are dropped and its alpha, times the tint's, shapes
// a flat colour. Pixel alpha 128 with tint alpha 0.5 stores alpha 64, and a tint red of 1 is
// stored as 64 too, multiplied like every other word.
Ref<Image> Image::tintedWithColor(const Color& tint) const {
  Ref<Image> img = copy();
  img->mode_ = ImageRenderingMode::AlwaysOriginal;
  const double ta = std::clamp(tint.alpha, 0.0, 1.0);
  for (uint32_t& p : img->pixels_) {
    const double a = double(p >> 24) / 255 * ta;
    auto c = [a](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * a * 255)); };
    p = Pack(uint32_t(std::lround(a * 255)), c(tint.red), c(tint.green), c(tint.blue));
  }
  return img;
}

std::vector<uint8_t> Image::pngData() const {
  if (width_ <= 0 || height_ <= 0) return {};
  std::vector<uint8_t> rgba(size_t(width_) * size_t(height_) * 4);
  uint8_t* d = rgba.data();
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x, d += 4) {
      // PNG stores straight alpha, so the words cannot be copied as they are.
      const RGBA8 p = pixelAt(x, y);
      d[0] = p.r, d[1] = p.g, d[2] = p.b, d[3] = p.a;
    }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(width_), png.height = png_uint_32(height_);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no memory given, libpng only reports the size needed; the second call writes the data and
  // sets the size actually used.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

namespace {

// Encodes `rgb` (width × height triplets); false on error. As for decoding, nothing with a
// destructor lives between setjmp and libjpeg's longjmp.
bool EncodeJpeg(const uint8_t* rgb, int width, int height, int quality, uint16_t exifOrientation, unsigned char** out,
                unsigned long* size) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegQuiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // libjpeg allocates the output and may replace it as it grows, so the caller passes a null
  // pointer and frees the result, also after a failure.
  jpeg_mem_dest(&cinfo, out, size);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // Orientation 1 is upright and needs no tag. The marker has to come after jpeg_start_compress
  // and before the first scanline.
  if (exifOrientation != 1) {
    // "Exif\0\0", a little-endian TIFF header, one IFD with the orientation entry, no next IFD.
    const JOCTET exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                           JOCTET(exifOrientation), 0, 0, 0, 0, 0, 0, 0};
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, unsigned(sizeof exif));
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row[1] = {const_cast<JSAMPROW>(rgb + size_t(cinfo.next_scanline) * size_t(width) * 3)};
    jpeg_write_scanlines(&cinfo, row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

std::vector<uint8_t> Image::jpegData(double quality) const {
  if (width_ <= 0 || height_ <= 0) return {};
  std::vector<uint8_t> rgb(size_t(width_) * size_t(height_) * 3);
  uint8_t* d = rgb.data();
  const uint32_t* words = pixels_.data();
  // JPEG has no alpha, so it is dropped; as the colours are already multiplied by it, transparent
  // parts come out as if over black.
  for (size_t i = 0, n = pixels_.size(); i < n; ++i, d += 3) d[0] = uint8_t(words[i] >> 16), d[1] = uint8_t(words[i] >> 8), d[2] = uint8_t(words[i]);
  // A quality that is not finite counts as 1. The scale runs from 0 to 100, so 0.8 gives 80, and 0
  // is raised to 1 in the call below.
  const int q = int(std::lround(std::clamp(std::isfinite(quality) ? quality : 1.0, 0.0, 1.0) * 100));
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = EncodeJpeg(rgb.data(), width_, height_, std::max(q, 1),
                             kExifOrientation[size_t(orientation_)], &buffer, &size);
  std::vector<uint8_t> out;
  if (ok && buffer) out.assign(buffer, buffer + size);
  // The buffer is libjpeg's malloc memory, released whether or not the encoding worked; null is
  // accepted.
  std::free(buffer);
  return out;
}

// Writes a neighbouring temporary file and renames it over the target, so a failed write leaves an
// existing file untouched. The process id keeps two processes from sharing a temporary.
bool Image::writePNG(const std::string& path) const {
  const std::vector<uint8_t> bytes = pngData();
  if (bytes.empty()) return false;
  const std::string tmp = path + ".writing-" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushing first brings out write errors still held in the buffer, such as a full disk, before
    // the stream is tested. The enclosing block closes the file ahead of the rename.
    out.flush();
    if (!out) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace mira::platform
