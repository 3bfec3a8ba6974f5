// Immutable bitmap images: premultiplied ARGB pixels (one native-endian 32-bit word per pixel, the
// layout cairo draws from), a scale factor (pixels per point), cap insets for resizable images and a
// template flag for images drawn in a tint colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"

namespace mira::platform {

// The byte orders of caller memory.
enum class PixelFormat : uint8_t {
  BGRX,   // 32-bit little-endian, first byte skipped: memory B, G, R, X
  RGBX,   // 32-bit big-endian, last byte skipped: memory R, G, B, X
  BGRA,   // 32-bit little-endian, premultiplied alpha first: memory B, G, R, A
  RGBA,   // 32-bit big-endian, premultiplied alpha last: memory R, G, B, A
};

enum class ImageRenderingMode : uint8_t { Automatic, AlwaysOriginal, AlwaysTemplate };

// How the stored pixels are to be turned to stand upright, as a camera tags a picture: Right means
// the stored picture is turned a quarter clockwise to be seen upright, Left a quarter
// anticlockwise; the mirrored ones are also flipped left to right.
enum class ImageOrientation : uint8_t { Up, Down, Left, Right, UpMirrored, DownMirrored, LeftMirrored, RightMirrored };

// The orientation tag (EXIF 0x0112) of a JPEG's Exif segment; Up when there is none or it is
// malformed.
ImageOrientation JpegOrientation(std::span<const uint8_t> bytes);

namespace detail {
// An image's pixel words. A blank image's come cleared from the allocator (fresh memory is not
// cleared twice); the others are left unset for their maker to write whole, so that a screen-sized
// image is not cleared first and written again. Words lent by their holder stay where they are,
// kept alive by the holder's keeper; a copy of them has words of its own. Mapped words are a fresh
// anonymous mapping: zero pages that cost nothing until written and go back whole when freed.
class PixelWords {
 public:
  enum class Source : uint8_t { Unset, Cleared, Mapped };
  PixelWords() = default;
  PixelWords(size_t count, Source source);
  PixelWords(uint32_t* lent, size_t count, std::shared_ptr<const void> keeper) noexcept
      : lent_(lent), keeper_(std::move(keeper)), count_(count) {}
  PixelWords(const PixelWords& other);
  PixelWords& operator=(const PixelWords& other);
  PixelWords(PixelWords&& other) noexcept
      : words_(std::move(other.words_)), lent_(std::exchange(other.lent_, nullptr)), keeper_(std::move(other.keeper_)),
        count_(std::exchange(other.count_, 0)) {}
  PixelWords& operator=(PixelWords&& other) noexcept {
    words_ = std::move(other.words_);
    lent_ = std::exchange(other.lent_, nullptr);
    keeper_ = std::move(other.keeper_);
    count_ = std::exchange(other.count_, 0);
    return *this;
  }
  uint32_t* data() { return lent_ ? lent_ : words_.get(); }
  const uint32_t* data() const { return lent_ ? lent_ : words_.get(); }
  size_t size() const { return count_; }
  uint32_t* begin() { return data(); }
  uint32_t* end() { return data() + count_; }
  const uint32_t& operator[](size_t i) const { return data()[i]; }

 private:
  struct Free {
    Free() noexcept {}
    explicit Free(size_t mapped) noexcept : mappedBytes(mapped) {}
    void operator()(uint32_t* p) const noexcept;
    size_t mappedBytes = 0;  // 0: from the allocator
  };
  std::unique_ptr<uint32_t[], Free> words_;
  uint32_t* lent_ = nullptr;
  std::shared_ptr<const void> keeper_;
  size_t count_ = 0;
};
}  // namespace detail

class Image : public Object {
 public:
  // Images larger than this are refused (width or height, and total pixels).
  static constexpr int kMaxDimension = 32768;
  static constexpr uint64_t kMaxPixels = uint64_t(1) << 27;

  // Copies `height` rows of `width` pixels, `bytesPerRow` apart. nullptr when the sizes overflow, are
  // out of bounds, or `data` is shorter than the rows need.
  static Ref<Image> fromRows(std::span<const uint8_t> data, int width, int height, size_t bytesPerRow,
                             PixelFormat format, double scale = 1);
  // A blank (transparent) image.
  static Ref<Image> blank(int width, int height, double scale = 1);
  // A blank image whose pixels are pages of their own, untouched until drawn on: for a drawing that
  // may leave most or all of it blank, where a cleared heap block would be written whole first.
  static Ref<Image> blankUntouched(int width, int height, double scale = 1);
  // An image whose pixels are not set: the caller writes every one of them (mutablePixels) before
  // the image is drawn or read. nullptr when the size is refused.
  static Ref<Image> unset(int width, int height, double scale = 1);
  // An image over pixel words its holder lends rather than copies: `width` × `height` premultiplied
  // ARGB words at `words`, row after row, that `keeper` keeps alive as long as the image lives and
  // that nobody writes meanwhile. nullptr when the size is refused or there are no words.
  static Ref<Image> lending(uint32_t* words, int width, int height, std::shared_ptr<const void> keeper,
                            double scale = 1);
  // PNG and JPEG files and bytes; nullptr when they cannot be decoded or are too large. A JPEG
  // keeps its orientation tag as the image's orientation; its pixels stay as stored.
  static Ref<Image> fromPNGData(std::span<const uint8_t> bytes, double scale = 1);
  static Ref<Image> fromJPEGData(std::span<const uint8_t> bytes, double scale = 1);
  // By content (PNG or JPEG). A name ending in "@2x" before its extension gives scale 2.
  static Ref<Image> imageWithContentsOfFile(const std::string& path);
  static Ref<Image> imageWithData(std::span<const uint8_t> bytes, double scale = 1);

  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  double scale() const { return scale_; }
  // The size in points.
  Size size() const { return {width_ / scale_, height_ / scale_}; }
  EdgeInsets capInsets() const { return capInsets_; }
  ImageRenderingMode renderingMode() const { return mode_; }
  // The camera's orientation tag: the pixels (and the size) are as stored, and drawing shows them
  // so; `uprightCopy` turns them.
  ImageOrientation orientation() const { return orientation_; }
  void setOrientation(ImageOrientation orientation) { orientation_ = orientation; }

  // Premultiplied ARGB words, row after row (no padding).
  const uint32_t* pixels() const { return pixels_.data(); }
  uint32_t* mutablePixels() { return pixels_.data(); }
  // One pixel, not premultiplied, as 0…255 components; transparent black out of bounds.
  struct RGBA8 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const RGBA8&, const RGBA8&) = default;
  };
  RGBA8 pixelAt(int x, int y) const;

  // A sub-image in pixels (clipped to the image); nullptr when nothing remains.
  Ref<Image> croppedToRect(const Rect& pixelRect) const;
  Ref<Image> withScale(double scale) const;
  // The pixels turned by the orientation tag to stand upright, tagged Up, at the same scale.
  Ref<Image> uprightCopy() const;
  Ref<Image> resizableImageWithCapInsets(const EdgeInsets& insets) const;
  Ref<Image> imageWithRenderingMode(ImageRenderingMode mode) const;
  // The image's alpha filled with `tint`.
  Ref<Image> tintedWithColor(const Color& tint) const;

  // PNG bytes (8-bit RGBA, not premultiplied) and a file written through a temporary; false on error.
  std::vector<uint8_t> pngData() const;
  // Baseline JPEG bytes of the colour (alpha dropped, as drawn over black), quality 0…1; no
  // metadata segments beyond the JFIF header but, for an image not upright, an Exif segment with
  // its orientation tag. Empty on error.
  std::vector<uint8_t> jpegData(double quality) const;
  bool writePNG(const std::string& path) const;

 private:
  Image(int width, int height, double scale, detail::PixelWords::Source source);
  Ref<Image> copy() const;

  int width_ = 0, height_ = 0;
  double scale_ = 1;
  EdgeInsets capInsets_;
  ImageRenderingMode mode_ = ImageRenderingMode::Automatic;
  ImageOrientation orientation_ = ImageOrientation::Up;
  detail::PixelWords pixels_;
};

}  // namespace mira::platform
