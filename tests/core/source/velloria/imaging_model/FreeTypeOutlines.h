// Test-only oracle: glyph outlines from installed fonts through FreeType, as our path points, and
// FreeType's own gray rendering of the same outlines.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "velloria/imaging_model/Path.h"
#include "testkit/FreeTypeGray.h"

namespace velloria::imaging_model::testing {

struct GlyphImage {
  int32_t width = 0, height = 0;
  std::vector<PathPoint> path;  // device pixels, y down, inside [0, width] x [0, height]
  std::vector<uint8_t> gray;    // FreeType's rendering, row-major, top row first
};

class FreeTypeFont {
 public:
  explicit FreeTypeFont(const std::string& file) {
    if (FT_Init_FreeType(&lib_)) return;
    if (FT_New_Face(lib_, file.c_str(), 0, &face_)) face_ = nullptr;
  }
  ~FreeTypeFont() {
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  bool ok() const { return face_ != nullptr; }

  // Loads glyph `gid` unhinted at `px` pixels per em; false when it has no outline.
  bool Load(uint32_t gid, int px, GlyphImage& out, bool render = true) {
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(px))) return false;
    if (FT_Load_Glyph(face_, gid, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return false;
    if (face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    FT_Outline* o = &face_->glyph->outline;
    if (o->n_points == 0) return false;
    FT_BBox box;
    FT_Outline_Get_CBox(o, &box);
    // Move the outline so that its box starts one pixel inside an integer grid.
    const FT_Pos dx = 64 - (box.xMin & ~63), dy = 64 - (box.yMin & ~63);
    FT_Outline_Translate(o, dx, dy);
    out.width = static_cast<int32_t>(((box.xMax + dx + 63) >> 6) + 1);
    out.height = static_cast<int32_t>(((box.yMax + dy + 63) >> 6) + 1);
    ConvertPath(o, out);
    if (render) {
      out.gray.assign(static_cast<size_t>(out.width * out.height), 0);
      mira::testkit::RenderGray(lib_, o, out.gray.data(), out.width, out.height);
    }
    return true;
  }

  FT_Library lib() const { return lib_; }
  FT_Face face() const { return face_; }
  uint32_t glyph_count() const { return face_ ? static_cast<uint32_t>(face_->num_glyphs) : 0; }

 private:
  void ConvertPath(const FT_Outline* o, GlyphImage& out) {
    out.path.clear();
    const float h = static_cast<float>(out.height);
    auto pt = [&](int i) {
      return std::pair<float, float>{o->points[i].x / 64.0f, h - o->points[i].y / 64.0f};
    };
    auto tag = [&](int i) { return FT_CURVE_TAG(o->tags[i]); };
    int start = 0;
    for (int c = 0; c < o->n_contours; ++c) {
      const int end = o->contours[c];
      const int n = end - start + 1;
      if (n < 2) {
        start = end + 1;
        continue;
      }
      // Start from an on-curve point (or the midpoint of two conic controls).
      int first = -1;
      for (int i = 0; i < n; ++i)
        if (tag(start + i) == FT_CURVE_TAG_ON) {
          first = i;
          break;
        }
      std::pair<float, float> cur;
      if (first < 0) {
        auto a = pt(start), b = pt(start + 1);
        cur = {(a.first + b.first) / 2, (a.second + b.second) / 2};
        first = 0;
      } else {
        cur = pt(start + first);
        first += 1;
      }
      const std::pair<float, float> begin = cur;
      out.path.push_back({cur.first, cur.second, kPathMove});
      std::vector<std::pair<std::pair<float, float>, char>> seq;
      for (int k = 0; k < n; ++k) {
        const int i = start + (first + k) % n;
        seq.push_back({pt(i), static_cast<char>(tag(i))});
      }
      // seq ends at the start point (or wraps to it).
      size_t i = 0;
      while (i < seq.size()) {
        auto [p, t] = seq[i];
        if (t == FT_CURVE_TAG_ON) {
          out.path.push_back({p.first, p.second, kPathLine});
          cur = p;
          ++i;
        } else if (t == FT_CURVE_TAG_CONIC) {
          std::pair<float, float> to;
          if (i + 1 < seq.size() && seq[i + 1].second == FT_CURVE_TAG_ON) {
            to = seq[i + 1].first;
            i += 2;
          } else if (i + 1 < seq.size()) {
            to = {(p.first + seq[i + 1].first.first) / 2, (p.second + seq[i + 1].first.second) / 2};
            i += 1;
          } else {
            to = begin;
            i += 1;
          }
          // Degree elevation of the quadratic.
          const float c1x = cur.first + 2.0f / 3 * (p.first - cur.first);
          const float c1y = cur.second + 2.0f / 3 * (p.second - cur.second);
          const float c2x = to.first + 2.0f / 3 * (p.first - to.first);
          const float c2y = to.second + 2.0f / 3 * (p.second - to.second);
          out.path.push_back({c1x, c1y, kPathCubic});
          out.path.push_back({c2x, c2y, kPathCubic});
          out.path.push_back({to.first, to.second, kPathCubic});
          cur = to;
        } else {  // cubic: two controls then an on point
          auto c2 = i + 1 < seq.size() ? seq[i + 1].first : begin;
          auto to = i + 2 < seq.size() ? seq[i + 2].first : begin;
          out.path.push_back({p.first, p.second, kPathCubic});
          out.path.push_back({c2.first, c2.second, kPathCubic});
          out.path.push_back({to.first, to.second, kPathCubic});
          cur = to;
          i += 3;
        }
      }
      out.path.push_back({0, 0, kPathClose});
      start = end + 1;
    }
  }

  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

}  // namespace velloria::imaging_model::testing
