/*
 * Loads bundle images by name, derives new images from existing ones, and converts between images
 * and packed RGB bytes. Named loading runs from the cache in imageNamed to imageNamedBundle, which
 * picks the file variant for the screen. The derived images are either drawn in a graphics context
 * or computed pixel by pixel and wrapped with Image::fromRows. Most failures show as a null image,
 * while extractAsRGB leaves its buffer untouched.
 */
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"

#include <cmath>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/SafeFiles.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/ImagePickerController.h"
#include "platform/uikit/Screen.h"

using mira::platform::Bundle;
using mira::platform::Color;
using mira::platform::GraphicsContext;
using mira::platform::Image;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Size;

namespace {

double ScreenScale() { return mira::ui::Screen::mainScreen().scale(); }

void SplitName(const std::string& name, std::string& base, std::string& ext) {
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // A dot counts as the start of an extension only in the last path part and not as the first
  // character of the name. "icons/star.jpg" splits into "icons/star" and "jpg", while "v1.2/star"
  // stays whole and gets "png".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0) {
    base = name, ext = "png";
    return;
  }
  base = name.substr(0, dot), ext = name.substr(dot + 1);
  if (ext.empty()) ext = "png";
}

// Rounds to nearest instead of cutting off: 0.5 gives 127.5 and so 128.
uint8_t Byte(double component) { return static_cast<uint8_t>(std::lround(std::clamp(component, 0.0, 1.0) * 255)); }

}  // namespace

Ref<Image> UIImage_BuildingBlocks::imageNamedBundle(const std::string& name, const Bundle& bundle) {
  std::string base, ext;
  SplitName(name, base, ext);
  if (ScreenScale() >= 2) {
    if (auto path = bundle.pathForResource(base + "@2x", ext)) {
      // A double-size file that exists but cannot be loaded falls through to the plain one.
      if (auto image = Image::imageWithContentsOfFile(*path)) return image;
    }
  }
  auto path = bundle.pathForResource(base, ext);
  if (!path) return nullptr;
  return Image::imageWithContentsOfFile(*path);
}

Ref<Image> UIImage_BuildingBlocks::imageNamed(const std::string& name) {
  static std::mutex lock;
  // Allocated once and never deleted, so the cache stays usable while other static objects are
  // destroyed at exit.
  static auto* cache = new std::map<std::string, Ref<Image>>();
  std::lock_guard<std::mutex> guard(lock);
  if (auto it = cache->find(name); it != cache->end()) return it->second;
  // Loading happens under the lock: other callers wait, and two threads cannot load the same name
  // twice.
  Ref<Image> image = imageNamedBundle(name, Bundle::main());
  // Only successes are remembered; a name that failed is looked up again on the next call.
  if (image) cache->emplace(name, image);
  return image;
}

Ref<Image> UIImage_BuildingBlocks::stretchableImageNamed(const std::string& name) {
  Ref<Image> image = imageNamed(name);
  return image ? stretchableImage(*image) : nullptr;
}

Ref<Image> UIImage_BuildingBlocks::stretchableImage(const Image& image) {
  const Size s = image.size();
  // The caps leave a single point in the middle to stretch: a width of 21 gives 10 on either side.
  const double v = (s.height - 1) / 2, h = (s.width - 1) / 2;
  return image.resizableImageWithCapInsets({v, h, v, h});
}

Ref<Image> UIImage_BuildingBlocks::imageByResizingWithAspect(const Image& image, float aspect, const Color& fill) {
  // Written as a negation so that NaN is refused along with zero and negative values.
  if (!(aspect > 0) || !std::isfinite(aspect)) return nullptr;
  const Size s = image.size();
  Size canvas;
  Rect at;
  // The canvas grows in one direction and the image keeps its size. For a 100 by 50 image, aspect
  // 3 gives a 150 by 50 canvas with the image at the left edge; aspect 1 gives 100 by 100 with the
  // image centred at y = 25. The height test also guards the division.
  if (s.height > 0 && aspect > s.width / s.height) {
    canvas = {std::ceil(double(aspect) * s.height), s.height};
    at = Rect::make(0, 0, s.width, s.height);
  } else {
    canvas = {s.width, std::ceil(static_cast<float>(s.width) * (1.0f / aspect))};
    at = Rect::make(0, (canvas.height - s.height) / 2, s.width, s.height);
  }
  auto context = GraphicsContext::imageContext(canvas, true, ScreenScale());
  if (!context) return nullptr;
  context->setFillColor(fill);
  // The fill must come before the image, which would otherwise be painted over; it shows in the
  // strip the image does not cover.
  context->fillRect(Rect::make(0, 0, canvas.width, canvas.height));
  context->drawImageInRect(at, image);
  return context->makeImage();
}

Ref<Image> UIImage_BuildingBlocks::imageByReplacingColor(const Image& image, const Color& from, const Color& to) {
  const int w = image.pixelWidth(), h = image.pixelHeight();
  // Matching is exact on the 8-bit red, green and blue values and ignores alpha, so near shades
  // such as smoothed edges are kept.
  const uint8_t target[3] = {Byte(from.red), Byte(from.green), Byte(from.blue)};
  // The new colour premultiplied, as the bitmap it fills holds it.
  const double newAlpha = std::clamp(to.alpha, 0.0, 1.0);
  const double fill[4] = {std::clamp(to.red, 0.0, 1.0) * newAlpha * 255, std::clamp(to.green, 0.0, 1.0) * newAlpha * 255,
                          std::clamp(to.blue, 0.0, 1.0) * newAlpha * 255, newAlpha * 255};
  std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Image::RGBA8 p = image.pixelAt(x, y);
      uint8_t* out = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
      // The masked-out colour shows the fill; every other pixel is drawn over it.
      const bool masked = p.r == target[0] && p.g == target[1] && p.b == target[2];
      const double a = masked ? 0.0 : p.a / 255.0;
      // Blends the pixel over the fill. A red of 100 with alpha 51 has a = 0.2 and contributes 20;
      // an opaque fill with red 255 adds 204, giving 224. A masked pixel has a = 0 and becomes the
      // fill itself.
      const double src[4] = {p.r * a, p.g * a, p.b * a, a * 255};
      for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>(std::lround(std::min(255.0, src[c] + fill[c] * (1 - a))));
    }
  }
  return Image::fromRows(rgba, w, h, size_t(w) * 4, mira::platform::PixelFormat::RGBA, ScreenScale());
}

void UIImage_BuildingBlocks::extractAsRGB(const Image& image, std::vector<uint8_t>& buffer, Size size) {
  // The negated tests also turn away NaN, which must not reach the integer casts below.
  if (!(size.width >= 1) || !(size.height >= 1)) return;
  const int w = static_cast<int>(std::min<double>(size.width, Image::kMaxDimension));
  const int h = static_cast<int>(std::min<double>(size.height, Image::kMaxDimension));
  // Each side is already capped, but their product can still be too large; it is formed in 64 bits
  // so that it cannot overflow.
  if (uint64_t(w) * uint64_t(h) > Image::kMaxPixels) return;
  // Scale 1 makes a point equal a pixel, so the loops below can read the drawn image at w by h
  // whatever the screen's scale.
  auto context = GraphicsContext::imageContext(Size{double(w), double(h)}, true, 1);
  if (!context) return;
  context->setFillColor(Color::blackColor());
  // Transparent parts of the image come out blended with this black, as the output has no alpha.
  context->fillRect(Rect::make(0, 0, w, h));
  context->drawImageInRect(Rect::make(0, 0, w, h), image);
  Ref<Image> drawn = context->makeImage();
  if (!drawn) return;
  buffer.assign(size_t(w) * size_t(h) * 3, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Image::RGBA8 p = drawn->pixelAt(x, y);
      uint8_t* out = &buffer[(size_t(y) * size_t(w) + size_t(x)) * 3];
      out[0] = p.r, out[1] = p.g, out[2] = p.b;
    }
  }
}

Ref<Image> UIImage_BuildingBlocks::imageFromRGB(const std::vector<uint8_t>& buffer, Size size) {
  if (!(size.width >= 1) || !(size.height >= 1)) return nullptr;
  // Checked before the conversion to integers, since converting an out-of-range double is
  // undefined. Oversized requests are refused here, whereas extractAsRGB shrinks each side to the
  // limit.
  if (size.width > Image::kMaxDimension || size.height > Image::kMaxDimension) return nullptr;
  // Fractions are dropped, so a width of 10.9 reads rows of 10 pixels; the buffer must be packed
  // that way, three bytes a pixel with no row padding.
  const uint64_t w = static_cast<uint64_t>(size.width), h = static_cast<uint64_t>(size.height);
  // Both below 2^15, so the products cannot overflow.
  if (w * h > Image::kMaxPixels || buffer.size() < w * h * 3) return nullptr;
  std::vector<uint8_t> rgbx(w * h * 4);
  for (uint64_t i = 0; i < w * h; ++i) {
    rgbx[i * 4] = buffer[i * 3];
    rgbx[i * 4 + 1] = buffer[i * 3 + 1];
    rgbx[i * 4 + 2] = buffer[i * 3 + 2];
    rgbx[i * 4 + 3] = 0;
  }
  return Image::fromRows(rgbx, int(w), int(h), size_t(w) * 4, mira::platform::PixelFormat::RGBX, ScreenScale());
}

Ref<Image> UIImage_BuildingBlocks::orientationUpImage(const Ref<Image>& image) {
  // A null or already upright image comes back as the same reference, without a copy.
  if (!image || image->orientation() == mira::platform::ImageOrientation::Up) return image;
  return image->uprightCopy();
}

std::optional<std::string> UIImage_BuildingBlocks::addToPhotoAlbum(const Image& image) {
  const std::vector<uint8_t> bytes = image.jpegData(1.0);
  // Encoding comes first, so an image that yields no data leaves no folder behind.
  if (bytes.empty()) return std::nullopt;
  const std::string folder = mira::ui::ImagePickerController::picturesFolder();
  if (!mira::platform::FileManager::createDirectory(folder, true)) return std::nullopt;
  // Named by the local time it was taken, as cameras name their pictures.
  const std::time_t t = std::time_t(mira::platform::Date::now().timeIntervalSince1970());
  std::tm local{};
  // This name stands if the local time cannot be worked out; the formatted one takes 23 characters
  // and fits the array.
  char name[40] = "IMG.jpg";
  if (localtime_r(&t, &local)) std::strftime(name, sizeof name, "IMG_%Y%m%d_%H%M%S.jpg", &local);
  return mira::platform::CreateFileExclusive(folder, name, bytes);
}
