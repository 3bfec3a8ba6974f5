/*
 * Gives each thread one Pango context for laying out text, and turns a platform font name and
 * pixel size into a Pango description string, with the face's metrics on request. The context is a
 * borrowed pointer owned by thread-local storage, so callers must not unref it or use it from
 * another thread.
 */
#include "forms/QorFieldPango.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include "platform/graphics/Font.h"

namespace talvoreader::fieldtext {
namespace {

struct ThreadPango {
  PangoFontMap* map = nullptr;
  PangoContext* context = nullptr;
  ThreadPango() {
    map = pango_cairo_font_map_new();
    context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    // Rounded positions would snap glyphs to whole units, so a line's width would not scale evenly
    // with its size even with metrics hinting off.
    pango_context_set_round_glyph_positions(context, FALSE);
  }
  ~ThreadPango() {
    g_object_unref(context);
    g_object_unref(map);
  }
  ThreadPango(const ThreadPango&) = delete;
  ThreadPango& operator=(const ThreadPango&) = delete;
};

}  // namespace

PangoContext* threadContext() {
  thread_local ThreadPango pango;
  return pango.context;
}

std::string fontDescription(const std::string& platformName, double pixelSize, double* ascender,
                            double* descender) {
  using mira::platform::Font;
  // Text measured at many sizes needs only the description: the face is not measured at each.
  if (!ascender && !descender) return Font::pangoDescriptionWithName(platformName, pixelSize);
  // An empty name skips the lookup and ends at the system face below, as a failed lookup does.
  mira::platform::Ref<Font> font = platformName.empty() ? nullptr : Font::fontWithName(platformName, pixelSize);
  if (!font) font = Font::systemFontOfSize(pixelSize);
  if (ascender) *ascender = font->ascender();
  if (descender) *descender = font->descender();
  return font->pangoDescription();
}

}  // namespace talvoreader::fieldtext
