// The text-based layout's image appearances: the image XObject "VXIm0" drawn over the widget's
// inner rectangle, with pixels handed over by the host or drawn by the host's bitmap generator for
// a value the field's font cannot show.
#include "vellodoc/BitmapAppearanceGenerator.h"
#include "vellodoc/ErrorMessage.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFTextBasedFieldLayout.h"
#include "velloria/runtime/Error.h"

#include <cmath>
#include <limits>

namespace vellodoc {

namespace {

// Tested against fieldFlags_: 0x1000 is bit 13 and 0x1000000 bit 25 in the numbering PDF uses for
// field flags, which starts at 1.
constexpr int32_t kFlagMultiline = 0x1000;
constexpr int32_t kFlagComb = 0x1000000;
constexpr int32_t kBitmapDpi = 300;
// writeContentStreamForImage spells this name out in its drawing operator, so the two must change
// together.
constexpr const char* kImageName = "VXIm0";

zq::String key(const std::string& path) { return zq::String(path.data(), path.size()); }

// width × height × 3, or 0 when it does not fit.
size_t rgbLength(int32_t width, int32_t height) {
  // Both sides are positive past this check, so their product fits in 64 bits. The limit is tested
  // by division before multiplying by 3: 100 x 50 gives 15000.
  if (width <= 0 || height <= 0) return 0;
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (pixels > std::numeric_limits<size_t>::max() / 3) return 0;
  return static_cast<size_t>(pixels * 3);
}

}  // namespace

// Raises the error and catches it at once, so that reportCurrent runs inside a handler with an
// exception in flight. The raised error does not leave this method.
void PDFTextBasedFieldLayout::warnImage(const char* method, const char* what) {
  try {
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeLimitErr, what);
  } catch (...) {
    reportCurrent(method, kWarning);
  }
}

// Works in two passes: the first stores the kept content, the second reads that back and adds the
// image. Returns 1 when done and 0 for input it refuses, in which case the stored appearance has
// not been touched.
int PDFTextBasedFieldLayout::generateImageAppearance(const uint8_t* bytes, size_t length, int32_t width,
                                                     int32_t height) {
  if (!bytes || length == 0 || width <= 0 || height <= 0) return 0;
  // Pixels are taken only in the amount the size promises.
  if (length != rgbLength(width, height)) {
    warnImage("PDFTextBasedFieldLayout::generateImageAppearance", "image data length differs from width x height x 3");
    return 0;
  }
  // The stored appearance loses its text and image; then the image is drawn over what is left.
  readExistingAppearance();
  commitAppearance();
  imageMode_ = true;
  // Only address and length are noted here, so the caller's pixels must stay valid until the
  // commit below has finished.
  imageData_ = bytes;
  imageLength_ = length;
  imageWidth_ = width;
  imageHeight_ = height;
  // The writer still holds what the first pass wrote; without a fresh one the second read would
  // add the kept content twice.
  writer_ = AppearanceWriter();
  readExistingAppearance();
  writeContentStreamForImage();
  commitAppearance();
  return 1;
}

void PDFTextBasedFieldLayout::removeImageAppearance() {
  readExistingAppearance();
  commitAppearance();
}

// An image XObject fills the unit square, so the matrix scales it to the rectangle and shifts it
// by the border width. A rectangle of 100 by 20 with border 1 gives 100 0 0 20 1 1. Saving and
// restoring the state keeps the matrix from affecting later content.
void PDFTextBasedFieldLayout::writeContentStreamForImage() {
  AppearanceWriter& w = writer_;
  writeSaveState(w);
  if (imageMode_) {
    const float e = getBorderWidth(false);
    const float m[6] = {imageRect_.x1 - imageRect_.x0, 0, 0, imageRect_.y1 - imageRect_.y0, e, e};
    writeMatrix(w, m);
  } else {
    const float b = borderWidth_;
    const float m[6] = {contentRect_.x1 - contentRect_.x0, 0, 0, contentRect_.y1 - contentRect_.y0, b, b};
    writeMatrix(w, m);
  }
  w.put("/VXIm0 Do\n");
  writeRestoreState(w);
}

// Gives 300 dpi unless that would exceed kMaxBitmapPixels. A field of 144 by 36 points needs 600 x
// 150 = 90000 pixels at 300 dpi.
float PDFTextBasedFieldLayout::bitmapResolution() const {
  const double w = std::fabs(contentRect_.x1 - contentRect_.x0) / 72.0 * kBitmapDpi;
  const double h = std::fabs(contentRect_.y1 - contentRect_.y0) / 72.0 * kBitmapDpi;
  // The negated comparison also sends a NaN area down this path, away from the square root and the
  // loop.
  if (!(w * h > kMaxBitmapPixels)) return kBitmapDpi;
  // Scaled so that both sides, rounded up, keep the product under the bound.
  double dpi = std::floor(kBitmapDpi * std::sqrt(kMaxBitmapPixels / (w * h)));
  // Area grows with the square of the resolution, hence the square root above. Rounding both sides
  // up can still push the product over the bound, so the resolution drops step by step until it
  // fits or reaches 1.
  while (dpi > 1) {
    const double cw = std::ceil(w / kBitmapDpi * dpi), ch = std::ceil(h / kBitmapDpi * dpi);
    if (cw * ch <= kMaxBitmapPixels) break;
    dpi -= 1;
  }
  return static_cast<float>(std::max(dpi, 1.0));
}

// Computes the pixel size from the resolution chosen above. The differences are taken with their
// sign, so a rectangle with swapped sides is refused along with one that is too small; width and
// height are then left unset.
bool PDFTextBasedFieldLayout::checkImageSizeForOverflow(int32_t& width, int32_t& height) {
  const double dpi = bitmapResolution();
  const double w = std::ceil((contentRect_.x1 - contentRect_.x0) / 72.0 * dpi);
  const double h = std::ceil((contentRect_.y1 - contentRect_.y0) / 72.0 * dpi);
  if (!(w >= 1) || !(h >= 1)) return false;
  // The limit allows four bytes per pixel within a signed 32-bit size, which is at most 536870911
  // pixels.
  if (w * h * 4 > std::numeric_limits<int32_t>::max()) {
    try {
      velloria::ThrowRuntimeError(velloria::kVellorRuntimeLimitErr);
    } catch (...) {
      reportCurrent("PDFTextBasedFieldLayout::checkImageSizeForOverflow", kError);
    }
    return false;
  }
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  return true;
}

// Sets up the host's generator from the field's font, colour and flags, then adopts its pixels. On
// failure it returns false after a warning and leaves the image members as they were.
bool PDFTextBasedFieldLayout::generateBitmap() {
  const char* method = "PDFTextBasedFieldLayout::generateAppearance";
  if (!generator_) {
    warnImage(method, "no bitmap generator for text the field's font cannot show");
    return false;
  }
  int32_t width = 0, height = 0;
  if (!checkImageSizeForOverflow(width, height)) {
    warnImage(method, "the field is too small for a bitmap");
    return false;
  }
  zqdoc::BitmapAppearanceGenerator& g = *generator_;
  const float size = fontSize() > 0 ? fontSize() : 12;
  g.setFont(zq::String(fontName_.data(), fontName_.size()), size);
  g.setText(zq::String(value_.data(), value_.size()));
  g.setAlignment(quadding_);
  if (fieldFlags_ & kFlagComb) {
    // A missing MaxLen reads as 1, and anything below 2 gives a single cell.
    const int maxLen = field_->getIntegerProperty(zq::String("MaxLen"), 1, true);
    g.setCombCount(maxLen < 2 ? 1 : maxLen);
    g.setInsets(0, 0, 0, 0);
  } else {
    const float b = borderWidth_;
    float top = b;
    if (!(fieldFlags_ & kFlagMultiline)) {
      const float line = lineHeight_ != 0 ? lineHeight_ : size;
      // Centres a single line vertically: a field 20 high with a line height of 12 gets a top
      // inset of 4.
      top = ((contentRect_.y1 - contentRect_.y0) - line) / 2;
    }
    g.setInsets(b, top, b, 0);
  }
  const AppearanceColor& c = textColor_;
  if (c.kind == AppearanceColor::kRGB) {
    g.setColor(c.components[0], c.components[1], c.components[2]);
  } else if (c.kind == AppearanceColor::kCMYK) {
    const float k = 1 - c.components[3];
    // Converts CMYK to RGB by scaling each inverted ink with the inverted black: cyan 0.2 and
    // black 0.5 give red 0.8 x 0.5 = 0.4.
    g.setColor((1 - c.components[0]) * k, (1 - c.components[1]) * k, (1 - c.components[2]) * k);
  } else {
    g.setColor(c.components[0], c.components[0], c.components[0]);
  }
  g.generateBitmap(width, height, static_cast<int32_t>(bitmapResolution()), false, !(fieldFlags_ & kFlagMultiline));
  const uint8_t* bytes = g.getBitmapData();
  const size_t length = g.getBitmapDataLength();
  // The buffer must hold exactly three bytes per pixel; rows padded to a wider stride would fail
  // this test.
  if (!bytes || length != rgbLength(width, height)) {
    warnImage(method, "the bitmap generator gave no bitmap of the field's size");
    return false;
  }
  // The pixels are not copied here, so the generator's buffer has to last until
  // writeImageResources hands it to setStreamProperty.
  imageData_ = bytes;
  imageLength_ = length;
  imageWidth_ = width;
  imageHeight_ = height;
  drawsImage_ = true;
  return true;
}

void PDFTextBasedFieldLayout::writeImageResources(const std::string& resourcesKey) {
  PDFField& f = *field_;
  if (!newStream_) {
    removeFontResources(resourcesKey);
  } else if (f.getPropertyType(key(resourcesKey + " /Font"), false) != 0 &&
             f.getPropertyCount(key(resourcesKey + " /Font"), false) <= 0) {
    // The kept content uses no font of its own: no empty font resources are left behind.
    f.deleteProperty(key(resourcesKey + " /Font"));
  }
  if (!imageData_ || imageLength_ == 0) return;
  const std::string xobjects = resourcesKey + " /XObject";
  const std::string image = xobjects + " /" + kImageName;
  if (!f.ensureDictionaryProperty(key(resourcesKey), false, false)) return;
  if (!f.ensureDictionaryProperty(key(xobjects), false, false)) return;
  // A new image object each time: the dictionary of an earlier image may have another size.
  f.deleteProperty(key(image));
  if (!f.ensureStreamDictionaryProperty(key(image), false, true)) return;
  writeImageDictionary(image, imageWidth_, imageHeight_);
  f.setStreamProperty(key(image), imageData_, imageLength_);
}

// Returns whether the image entry existed. The /XObject dictionary goes too once it is empty, but
// stays while it has other entries.
bool PDFTextBasedFieldLayout::removeImageResources(const std::string& resourcesKey) {
  const std::string xobjects = resourcesKey + " /XObject";
  const std::string image = xobjects + " /" + kImageName;
  if (field_->getPropertyType(key(image), false) == 0) return false;
  // Other forms and images of the kept content stay.
  field_->deleteProperty(key(image));
  if (field_->getPropertyCount(key(xobjects), false) <= 0) field_->deleteProperty(key(xobjects));
  return true;
}

void PDFTextBasedFieldLayout::writeImageDictionary(const std::string& imageKey, int32_t width, int32_t height) {
  PDFField& f = *field_;
  // An existing /Subtype means the dictionary is complete and is kept, size included. This is why
  // writeImageResources deletes the old image before it calls here.
  if (f.getPropertyType(key(imageKey + " /Subtype"), false) != 0) return;
  f.setNameProperty(key(imageKey + " /Type"), zq::String("XObject"));
  f.setNameProperty(key(imageKey + " /Subtype"), zq::String("Image"));
  if (width <= 0 || height <= 0) velloria::ThrowRuntimeError(velloria::kVellorRuntimeLimitErr);
  f.setIntegerProperty(key(imageKey + " /Width"), width);
  f.setIntegerProperty(key(imageKey + " /Height"), height);
  f.setIntegerProperty(key(imageKey + " /BitsPerComponent"), 8);
  f.setNameProperty(key(imageKey + " /ColorSpace"), zq::String("DeviceRGB"));
  f.setNameProperty(key(imageKey + " /Filter"), zq::String("FlateDecode"));
  const std::string mask = imageKey + " /Mask";
  // Six numbers form a colour key mask, a minimum and maximum for each of red, green and blue.
  // With 255 throughout, pure white pixels are not painted and the background shows through them.
  if (f.ensureArrayProperty(key(mask), false, false))
    for (int i = 0; i < 6; ++i) f.setIntegerProperty(key(mask + " /" + std::to_string(i)), 255);
}

}  // namespace vellodoc
