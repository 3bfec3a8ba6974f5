// The text stack behind renderTextBitmap, built as a module of its own: pango, cairo and the
// libraries they bring are mapped only by a process that draws such text.
#include "platform/text/TextBitmapModule.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace platform::text {

namespace {

// At the limit, 16384 × 16384 gives 268,435,456 pixels and three times as many RGB bytes, so the
// sizes below are computed in size_t.
constexpr int32_t kMaxSide = 16384;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct LayoutDeleter {
  void operator()(PangoLayout* l) const { g_object_unref(l); }
};
struct FontDeleter {
  void operator()(PangoFontDescription* f) const { pango_font_description_free(f); }
};

// Infinities and NaN become 0 before the clamp, which would let NaN through.
double unit(float v) { return std::isfinite(v) ? std::clamp(static_cast<double>(v), 0.0, 1.0) : 0.0; }

}  // namespace

// Lays the text out in points under a scaled context, then splits cairo's pixels into separate
// colour and alpha planes. The early returns come before the planes are sized, so a false result
// leaves out empty.
bool renderWithPango(const TextBitmapRequest& request, TextBitmap& out) {
  out = {};
  if (request.width < 1 || request.height < 1 || request.width > kMaxSide || request.height > kMaxSide) return false;
  if (!std::isfinite(request.dpi) || request.dpi <= 0 || !std::isfinite(request.size) || request.size <= 0) return false;
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, request.width, request.height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
  std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
  // At 144 dpi the scale is 2, so a bitmap 400 pixels wide is laid out as 200 points.
  const double scale = request.dpi / 72.0;
  cairo_scale(cr.get(), scale, scale);
  std::unique_ptr<PangoLayout, LayoutDeleter> layout(pango_cairo_create_layout(cr.get()));
  std::unique_ptr<PangoFontDescription, FontDeleter> font(pango_font_description_new());
  pango_font_description_set_family(font.get(), request.font.empty() ? "Helvetica" : request.font.c_str());
  // An absolute size is in the context's own units, here points, so the dpi is applied only once,
  // by cairo_scale. A size set in points would be multiplied by pango's font resolution as well.
  pango_font_description_set_absolute_size(font.get(), std::min(request.size, 4096.0f) * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font.get());
  const double widthPt = request.width / scale - request.insets[0] - request.insets[2];
  // Insets wider than the bitmap would give a negative width, and pango reads -1 as no wrapping;
  // the floor of one point keeps wrapping on.
  pango_layout_set_width(layout.get(), static_cast<int>(std::max(1.0, widthPt) * PANGO_SCALE));
  // Breaks between words where it can, and inside a word that is too long for a line.
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout.get(), request.alignment == 1   ? PANGO_ALIGN_CENTER
                                           : request.alignment == 2 ? PANGO_ALIGN_RIGHT
                                                                    : PANGO_ALIGN_LEFT);
  pango_layout_set_text(layout.get(), request.text.data(), static_cast<int>(request.text.size()));
  cairo_set_source_rgb(cr.get(), unit(request.r), unit(request.g), unit(request.b));
  cairo_move_to(cr.get(), request.insets[0], request.insets[1]);
  pango_cairo_show_layout(cr.get(), layout.get());
  // Pending drawing has to reach the memory before the pixels are read directly.
  cairo_surface_flush(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;

  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  const size_t pixels = static_cast<size_t>(request.width) * static_cast<size_t>(request.height);
  out.rgb.resize(pixels * 3);
  out.alpha.resize(pixels);
  for (int32_t y = 0; y < request.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int32_t x = 0; x < request.width; ++x) {
      const uint32_t p = row[x];  // premultiplied ARGB in native order
      const uint32_t a = p >> 24;
      const size_t at = static_cast<size_t>(y) * request.width + x;
      out.alpha[at] = static_cast<uint8_t>(a);
      for (int c = 0; c < 3; ++c) {
        const uint32_t premultiplied = (p >> (16 - 8 * c)) & 0xFF;
        // The colour is already multiplied by alpha, so adding 255 - a puts white behind it.
        // Half-covered red with a = 128 has components 128, 0, 0 and becomes 255, 127, 127. The
        // minimum stops a sum above 255 from wrapping round.
        out.rgb[at * 3 + c] = static_cast<uint8_t>(std::min<uint32_t>(255, premultiplied + 255 - a));
      }
    }
  }
  return true;
}

}  // namespace platform::text

// C linkage keeps the name unmangled, as dlsym looks it up by kTextModuleEntry, and default
// visibility exports it. Both pointers must be non-null.
extern "C" __attribute__((visibility("default"))) bool mira_text_render_bitmap(
    const platform::text::TextBitmapRequest* request, platform::text::TextBitmap* out) {
  return platform::text::renderWithPango(*request, *out);
}
