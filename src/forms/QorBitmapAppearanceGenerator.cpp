/*
 * Collects text, font, colour and margins in an implementation object, then draws them with Pango
 * onto a cairo image surface and splits the pixels into a colour plane and an optional mask plane.
 * The setters sanitise their values and must run before `generate`, which reads them once.
 * `generate` scales points to pixels, calls `drawText` for the whole text or once per comb cell,
 * and converts cairo's premultiplied pixels. The getters give out the finished planes, or null and
 * zero while they are empty.
 */
#include "forms/QorBitmapAppearanceGenerator.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "forms/QorFieldPango.h"
#include "forms/QorTextBasedFieldFonts.h"

namespace talvoreader {

namespace {

// Past this many pixels a side cairo draws nothing; past this many pixels in all (a full page at
// 600 dots per inch is about 34 million) a request is taken for a malformed one.
constexpr int32_t kMaxSide = 32767;
// 67,108,864 pixels, so 8192 by 8192 just passes. The longest side allowed, 32767, goes with at
// most 2048 on the other.
constexpr int64_t kMaxPixels = int64_t(1) << 26;

// The finite test comes first because `std::clamp` would hand a NaN through unchanged.
float unit(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }
// Bounded so that scaled margins stay in a range the layout arithmetic can handle; a value that is
// not finite becomes no margin.
float points(float v) { return std::isfinite(v) ? std::clamp(v, -1e6f, 1e6f) : 0.0f; }

// Judges by the lead byte alone. A stray continuation byte counts as one, so a walk over malformed
// text still moves forward; the caller caps the length at the end of the text.
size_t utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

class QorBitmapAppearanceGeneratorImpl {
 public:
  std::string text;
  std::string fontName;  // platform name; empty: the system face
  float fontSize = 12;
  int alignment = 0;
  float red = 0, green = 0, blue = 0;
  float top = 0, left = 0, bottom = 0, right = 0;
  int combCells = 0;
  std::vector<uint8_t> colorPlane;
  std::vector<uint8_t> maskPlane;

  void generate(int32_t width, int32_t height, int32_t dpi, bool transparent, bool singleLine);

 private:
  // Lays `text` out in the rectangle and draws it; single-line text is clipped at its right edge.
  void drawText(cairo_t* cr, const std::string& desc, std::string_view shown, double x, double y, double w,
                double h, int align, bool wrap) const;
};

void QorBitmapAppearanceGeneratorImpl::drawText(cairo_t* cr, const std::string& desc, std::string_view shown,
                                                double x, double y, double w, double h, int align,
                                                bool wrap) const {
  // Margins larger than the bitmap make the width or height negative, and that ends here without
  // drawing.
  if (w <= 0 || h <= 0 || shown.empty()) return;
  PangoContext* context = fieldtext::threadContext();
  pango_cairo_update_context(cr, context);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* fd = pango_font_description_from_string(desc.c_str());
  pango_layout_set_font_description(layout, fd);
  pango_font_description_free(fd);
  // The length is passed because a comb character is a slice of the text with no terminator of its
  // own.
  pango_layout_set_text(layout, shown.data(), static_cast<int>(shown.size()));
  // Pango counts in 1/1024 units in an int: the cap of 1e6 gives 1,024,000,000, which still fits.
  pango_layout_set_width(layout, static_cast<int>(std::min(w, 1e6) * PANGO_SCALE));
  if (wrap) {
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  } else {
    // One line: a line break in the text shows as nothing rather than starting a second line.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_wrap(layout, PANGO_WRAP_CHAR);
    pango_layout_set_height(layout, -1);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    // Takes back the width set above, so that a long line is neither wrapped nor shortened. Pango
    // then has no box to align in, which is why the offset is worked out below.
    pango_layout_set_width(layout, -1);
  }
  PangoAlignment pa = align == 1 ? PANGO_ALIGN_CENTER : align == 2 ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
  pango_layout_set_alignment(layout, pa);
  double dx = 0;
  if (!wrap && align != 0) {
    // An unbounded line aligns itself within the rectangle.
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    const double lw = double(logical.width) / PANGO_SCALE;
    // For a box of 100 and a line of 60, centring gives 20 and right alignment 40. A line of 120
    // gives -10 or -20, and the clip cuts what sticks out on the left.
    dx = align == 1 ? (w - lw) / 2 : w - lw;
  }
  // The save and restore keep this clip from narrowing the next comb cell's drawing.
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, red, green, blue);
  cairo_move_to(cr, x + dx, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

void QorBitmapAppearanceGeneratorImpl::generate(int32_t width, int32_t height, int32_t dpi, bool transparent,
                                                bool singleLine) {
  // Filled planes are never drawn again. A failed attempt leaves them empty, so a later call may
  // try once more.
  if (!colorPlane.empty() || !maskPlane.empty()) return;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return;
  // Widened before multiplying, since the product of two allowed sides is close to the limit of a
  // 32-bit int.
  if (int64_t(width) * int64_t(height) > kMaxPixels) return;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return;
  }
  cairo_t* cr = cairo_create(surface);
  if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
    // A new image surface is all zeros: the clear background. Opaque generations draw over white.
    if (!transparent) {
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
    }
    // At 144 dots per inch the scale is 2 and a 12-point font becomes 24 pixels. Without a
    // positive resolution one point is one pixel.
    const double scale = dpi > 0 ? double(dpi) / 72.0 : 1.0;
    double ascender = 0, descender = 0;
    const double pixelSize = std::clamp(double(fontSize) * scale, 0.1, 1e5);
    const std::string desc = fieldtext::fontDescription(fontName, pixelSize, &ascender, &descender);
    const double t = top * scale, l = left * scale, b = bottom * scale, r = right * scale;
    double w = width - (l + r), h = height - (t + b);
    if (combCells > 0) {
      const double cell = w / combCells;
      const double y = t + (h - (ascender - descender)) * 0.5;
      size_t i = 0;
      for (size_t pos = 0; pos < text.size(); ++i) {
        // `i` counts characters and `pos` bytes, so a two-byte letter still fills one cell. The
        // minimum keeps a sequence cut off at the end of the text within the string.
        const size_t n = std::min(utf8Length(static_cast<unsigned char>(text[pos])), text.size() - pos);
        const double x = l + double(i) * cell;
        if (x >= width) break;  // nothing further would land on the bitmap
        drawText(cr, desc, std::string_view(text).substr(pos, n), x, y, cell, h, 1, true);
        pos += n;
      }
    } else {
      if (singleLine) {
        // The clip is held to one line's height, or to the rectangle if that is lower.
        h = std::min(h, ascender - descender);
        w += pixelSize;
      }
      drawText(cr, desc, text, l, t, w, h, alignment, !singleLine);
    }
  }
  cairo_destroy(cr);
  // Cairo requires pending drawing to be flushed before the pixels are read directly.
  cairo_surface_flush(surface);

  const size_t pixels = size_t(width) * size_t(height);
  try {
    colorPlane.resize(pixels * 3);
    if (transparent) maskPlane.resize(pixels);
  } catch (const std::bad_alloc&) {
    // Swapping with an empty vector gives the memory back, which `clear` would not do. Both planes
    // go, so a colour plane never remains without the mask it needs.
    std::vector<uint8_t>().swap(colorPlane);
    std::vector<uint8_t>().swap(maskPlane);
    cairo_surface_destroy(surface);
    return;
  }
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  uint8_t* rgb = colorPlane.data();
  uint8_t* mask = transparent ? maskPlane.data() : nullptr;
  for (int32_t y = 0; y < height; ++y) {
    // Rows are found by the stride cairo reports. Each pixel is a native-endian 32-bit word, so
    // the shifts below work on either byte order.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t px = row[x];
      const uint32_t a = px >> 24;
      uint32_t cr8 = (px >> 16) & 0xFF, cg8 = (px >> 8) & 0xFF, cb8 = px & 0xFF;
      if (a == 0) {
        cr8 = cg8 = cb8 = 255;
      } else if (a < 255) {
        // Undoes the premultiplication with rounding: a stored 64 at alpha 128 gives (16320 + 64)
        // / 128 = 128. The minimum catches a channel that exceeds its alpha.
        cr8 = std::min<uint32_t>(255, (cr8 * 255 + a / 2) / a);
        cg8 = std::min<uint32_t>(255, (cg8 * 255 + a / 2) / a);
        cb8 = std::min<uint32_t>(255, (cb8 * 255 + a / 2) / a);
      }
      *rgb++ = uint8_t(cr8);
      *rgb++ = uint8_t(cg8);
      *rgb++ = uint8_t(cb8);
      if (mask) *mask++ = uint8_t(a);
    }
  }
  cairo_surface_destroy(surface);
}

QorBitmapAppearanceGenerator::QorBitmapAppearanceGenerator()
    : mImpl(std::make_unique<QorBitmapAppearanceGeneratorImpl>()) {}

// Defined here because `unique_ptr` needs the complete implementation class to destroy it, and the
// header just declares it.
QorBitmapAppearanceGenerator::~QorBitmapAppearanceGenerator() = default;

void QorBitmapAppearanceGenerator::setText(const zq::String& text) { mImpl->text = std::string(text.view()); }

void QorBitmapAppearanceGenerator::setFont(const zq::String& pdfFontName, float size) {
  const zq::String name = getPlatformFontName(pdfFontName);
  // Returns before the size is stored, so an unknown font keeps the earlier size along with the
  // earlier name.
  if (name.isNull() || !platformFontExists(name.view())) return;
  mImpl->fontName = std::string(name.view());
  // A size that is zero, negative or not finite becomes 12 points.
  mImpl->fontSize = std::isfinite(size) && size > 0 ? std::min(size, 10000.0f) : 12.0f;
}

void QorBitmapAppearanceGenerator::setAlignment(int quadding) {
  if (quadding >= 0 && quadding <= 2) mImpl->alignment = quadding;
}

void QorBitmapAppearanceGenerator::setColor(float red, float green, float blue) {
  mImpl->red = unit(red), mImpl->green = unit(green), mImpl->blue = unit(blue);
}

void QorBitmapAppearanceGenerator::setInsets(float left, float top, float right, float bottom) {
  mImpl->left = points(left), mImpl->top = points(top), mImpl->right = points(right), mImpl->bottom = points(bottom);
}

void QorBitmapAppearanceGenerator::setCombCount(int cells) { mImpl->combCells = std::max(cells, 0); }

void QorBitmapAppearanceGenerator::generateBitmap(int32_t width, int32_t height, int32_t dpi,
                                                  bool transparentBackground, bool singleLine) {
  mImpl->generate(width, height, dpi, transparentBackground, singleLine);
}

// The pointer stays valid for the generator's lifetime, because filled planes are not touched
// again. Samples are packed three bytes to a pixel without row padding: 10 by 4 pixels give 120
// bytes.
const uint8_t* QorBitmapAppearanceGenerator::getBitmapData() {
  return mImpl->colorPlane.empty() ? nullptr : mImpl->colorPlane.data();
}
size_t QorBitmapAppearanceGenerator::getBitmapDataLength() { return mImpl->colorPlane.size(); }
const uint8_t* QorBitmapAppearanceGenerator::getAlphaData() {
  return mImpl->maskPlane.empty() ? nullptr : mImpl->maskPlane.data();
}
size_t QorBitmapAppearanceGenerator::getAlphaDataLength() { return mImpl->maskPlane.size(); }

}  // namespace talvoreader
