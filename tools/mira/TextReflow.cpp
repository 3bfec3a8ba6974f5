/*
 * Lays one page out again at a given width and prints the result as text. The two parsers check
 * the numbers for the options; `AppendReflowedPage` then gets a layout and writes its summary, its
 * lines and, if asked, its records and links. Output is only ever appended, so the caller can
 * gather several pages in one string.
 */
#include "TextReflow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "velloria/pdf/reflow/ReflowLayout.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/PageStructureCache.h"

namespace mira {
namespace {

namespace reflow = velloria::pdf::reflow;

// The whole string must be a number: "12pt" stops at 'p' and fails, and an overflow becomes
// infinite and fails too. `out` is written only on success.
bool ParseFloat(const std::string& s, float& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const float v = std::strtof(s.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// The format may use up to four floating-point conversions; callers with fewer values pass zeros,
// which printf ignores. Output beyond 159 characters is cut.
void AppendFormat(std::string& out, const char* format, double a, double b, double c, double d) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format, a, b, c, d);
  out += buffer;
}

void AppendPoint(std::string& out, const velloria::pdf::content::ContentPoint& p) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%u/%u/%u", p.entryIndex, p.stringIndex, p.glyphIndex);
  out += buffer;
}

// The screen a y value (negative downwards, offset applied) falls on.
long ScreenOf(float y, float screen) { return static_cast<long>(std::floor(-y / screen)); }

}  // namespace

// A finite width under 20 returns false but has already been stored in `out`.
bool ParseReflowWidth(const std::string& s, float& out) { return ParseFloat(s, out) && out >= 20; }
// Zero and negative heights pass: the layout code below takes the absolute value, and zero means
// no division into screens.
bool ParseScreenHeight(const std::string& s, float& out) { return ParseFloat(s, out); }

void AppendReflowedPage(velloria::pdf::render::DocumentCaches& caches, int pageIndex, const ReflowOptions& options,
                        std::string& out) {
  // The caches made here start empty and end with the call; the settings and the context only
  // point to them, so they must be declared first and outlive the layout request.
  velloria::pdf::textextract::PageStructureCache structures;
  velloria::pdf::textextract::TextExtractionSettings settings;
  settings.caches = &caches;
  settings.structures = &structures;
  reflow::ReflowGeometryCache geometry;
  reflow::ReflowLayoutCache layouts;
  reflow::ReflowContext context{&settings, &geometry};
  reflow::ReflowLayoutKey key;
  key.page = pageIndex;
  key.width = options.width;
  key.screenHeight = options.screenHeight;
  key.screenOverlap = options.screenHeight;
  const std::shared_ptr<const reflow::ReflowLayout> layout = reflow::GetReflowLayout(layouts, key, context);

  const float E = std::fabs(options.screenHeight);
  // A part screen counts as a whole one: height 1500 on screens of 600 gives 3. An empty page
  // still counts as 1.
  const long screens = E > 0 ? std::max(1L, static_cast<long>(std::ceil(layout->totalHeight() / E))) : 1;
  AppendFormat(out, "total-height: %.2f\n", layout->totalHeight(), 0, 0, 0);
  out += "screens: " + std::to_string(screens) + "\n";
  out += std::string("fallback: ") + (layout->usedFallback() ? "yes" : "no") + "\n";
  long screen = 0;
  for (const reflow::LineRecord& line : layout->lines()) {
    if (E > 0) {
      // A line at -1250 on screens of 600 falls on screen 2, one at exactly -600 on screen 1. Each
      // screen passed gets its own form feed, even one without lines; a line on an earlier screen
      // adds none.
      const long s = ScreenOf(line.top + line.offset, E);
      for (; screen < s; ++screen) out += '\f';
    }
    AppendFormat(out, "%.2f %.2f %.2f ", line.top, line.height, line.offset, 0);
    // Appended directly, so long text is not cut by the buffer of `AppendFormat`.
    out += line.text;
    out += '\n';
  }
  if (!options.records) return;
  for (const auto& record : layout->records()) {
    out += "record ";
    AppendPoint(out, record->start);
    out += ' ';
    AppendPoint(out, record->end);
    const float* m = record->matrix;
    AppendFormat(out, " [%.3f %.3f %.3f %.3f", m[0], m[1], m[2], m[3]);
    AppendFormat(out, " %.2f %.2f]", m[4], m[5], 0, 0);
    for (const reflow::Placement& p : record->placements) AppendFormat(out, " (%.2f %.2f %.0f)", p.dx, p.dy, p.count, 0);
    out += '\n';
  }
  const auto& links = layout->links();
  for (size_t i = 0; i < links.size(); ++i) {
    // Empty entries are skipped but still counted, so the printed link numbers can have gaps.
    if (!links[i]) continue;
    out += "link " + std::to_string(i) + ":";
    for (const auto& r : links[i]->rects) AppendFormat(out, " [%.2f %.2f %.2f %.2f]", r[0], r[1], r[2], r[3]);
    out += '\n';
  }
}

}  // namespace mira
