// mira text --reflow: a page laid out again in one column, printed line by line.
#pragma once

#include <string>

namespace velloria::pdf::render {
class DocumentCaches;
}

namespace mira {

struct ReflowOptions {
  float width = 0;
  float screenHeight = 0;
  bool records = false;
};

// Parses a column width (finite, leaving a line: at least 20) or a screen height (finite); false
// for anything else.
bool ParseReflowWidth(const std::string& s, float& out);
bool ParseScreenHeight(const std::string& s, float& out);

// Appends the reflowed page `pageIndex` (from 0) to `out`: the `total-height:`, `screens:` and
// `fallback:` lines, then one line per line record (TOP HEIGHT OFFSET TEXT), a form feed before the
// first line of each further screen; with `records` each render record and each link's reflowed
// rectangles. Engine errors propagate.
void AppendReflowedPage(velloria::pdf::render::DocumentCaches& caches, int pageIndex, const ReflowOptions& options,
                        std::string& out);

}  // namespace mira
