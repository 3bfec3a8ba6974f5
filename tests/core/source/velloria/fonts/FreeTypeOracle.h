// Test-only oracle: FreeType's unhinted outlines (font units), glyph names and CIDs, and its gray
// rendering, for comparison with our font programs.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_CID_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testkit/FreeTypeGray.h"
#include "velloria/fonts/Font.h"
#include "velloria/io/DataStore.h"

namespace velloria::fonts::testing {

struct OutlinePoint {
  float x, y;
  bool on;
};
using Contour = std::vector<OutlinePoint>;

class FreeTypeFace {
 public:
  explicit FreeTypeFace(const std::vector<uint8_t>& bytes) : bytes_(bytes) {
    if (FT_Init_FreeType(&lib_)) return;
    if (FT_New_Memory_Face(lib_, bytes_.data(), static_cast<FT_Long>(bytes_.size()), 0, &face_)) face_ = nullptr;
  }
  ~FreeTypeFace() {
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  bool ok() const { return face_ != nullptr; }
  FT_Face face() const { return face_; }
  FT_Library lib() const { return lib_; }
  uint32_t glyph_count() const { return static_cast<uint32_t>(face_->num_glyphs); }

  std::string GlyphName(uint32_t gid) const {
    char buf[128] = {};
    if (FT_Get_Glyph_Name(face_, gid, buf, sizeof buf)) return {};
    return buf;
  }
  // FreeType's index of a glyph name (Type 1 fonts may be reordered so that .notdef comes first).
  uint32_t IndexOfName(const std::string& name) const {
    return FT_Get_Name_Index(face_, const_cast<char*>(name.c_str()));
  }

  // Unhinted outline in font units; false when FreeType cannot load the glyph.
  bool Outline(uint32_t gid, std::vector<Contour>& out) const {
    out.clear();
    if (FT_Load_Glyph(face_, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return false;
    const FT_Outline& o = face_->glyph->outline;
    int start = 0;
    for (int c = 0; c < o.n_contours; ++c) {
      Contour k;
      for (int i = start; i <= o.contours[c]; ++i)
        k.push_back({static_cast<float>(o.points[i].x), static_cast<float>(o.points[i].y),
                     FT_CURVE_TAG(o.tags[i]) == FT_CURVE_TAG_ON});
      start = o.contours[c] + 1;
      out.push_back(std::move(k));
    }
    return true;
  }

  // Gray rendering of the unhinted glyph at `px` per em over `rect` (pixels, y down, relative to
  // the origin), row-major.
  bool Render(uint32_t gid, int px, const IntRect& rect, std::vector<uint8_t>& gray) const {
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(px))) return false;
    if (FT_Load_Glyph(face_, gid, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return false;
    RenderOutline(lib_, &face_->glyph->outline, rect, gray);
    return true;
  }

  // FreeType's hinted outline (its own CFF hinter for CFF and Type 1 programs) at `px` per em,
  // as contours in pixels, y up.
  bool HintedOutline(uint32_t gid, int px, std::vector<Contour>& out) const {
    out.clear();
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(px))) return false;
    if (FT_Load_Glyph(face_, gid, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP)) return false;
    const FT_Outline& o = face_->glyph->outline;
    int start = 0;
    for (int c = 0; c < o.n_contours; ++c) {
      Contour k;
      for (int i = start; i <= o.contours[c]; ++i)
        k.push_back({o.points[i].x / 64.0f, o.points[i].y / 64.0f, (FT_CURVE_TAG(o.tags[i]) == FT_CURVE_TAG_ON)});
      start = o.contours[c] + 1;
      out.push_back(std::move(k));
    }
    return true;
  }

  // Gray rendering of an outline in pixels (y up) over `rect` (y down), row-major.
  static void RenderOutline(FT_Library lib, FT_Outline* o, const IntRect& rect, std::vector<uint8_t>& gray) {
    const int w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    gray.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    if (w <= 0 || h <= 0) return;
    FT_Outline_Translate(o, -rect.x0 * 64, rect.y1 * 64);
    mira::testkit::RenderGray(lib, o, gray.data(), w, h);
  }

  // FreeType's gray rendering of one of our outlines (pixels, y up), for checks of our scan
  // conversion that do not depend on hinting.
  void RenderPath(const GlyphPath& path, const IntRect& rect, std::vector<uint8_t>& gray) const {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    for (const PathPoint& p : path.points()) {
      if (p.kind == imaging_model::kPathClose) {
        if (!points.empty() && (ends.empty() || ends.back() != static_cast<short>(points.size() - 1)))
          ends.push_back(static_cast<short>(points.size() - 1));
        continue;
      }
      if (p.kind == imaging_model::kPathMove && !points.empty() &&
          (ends.empty() || ends.back() != static_cast<short>(points.size() - 1)))
        ends.push_back(static_cast<short>(points.size() - 1));
      points.push_back(FT_Vector{std::lround(p.x * 64), std::lround(p.y * 64)});
      tags.push_back(p.kind == imaging_model::kPathCubic ? FT_CURVE_TAG_CUBIC : FT_CURVE_TAG_ON);
    }
    if (!points.empty() && (ends.empty() || ends.back() != static_cast<short>(points.size() - 1)))
      ends.push_back(static_cast<short>(points.size() - 1));
    // The end point of each cubic is on the curve.
    for (size_t i = 0, run = 0; i < points.size(); ++i) {
      run = tags[i] == FT_CURVE_TAG_CUBIC ? run + 1 : 0;
      if (run == 3) {
        tags[i] = FT_CURVE_TAG_ON;
        run = 0;
      }
    }
    FT_Outline o{};
    o.n_points = static_cast<short>(points.size());
    o.n_contours = static_cast<short>(ends.size());
    o.points = points.data();
    o.tags = tags.data();
    o.contours = ends.data();
    o.flags = FT_OUTLINE_NONE;
    RenderOutline(lib_, &o, rect, gray);
  }

 private:
  std::vector<uint8_t> bytes_;
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

// Our outline in glyph units as contours (curve controls off, end points on).
inline std::vector<Contour> ToContours(const GlyphPath& path) {
  std::vector<Contour> out;
  Contour cur;
  auto flush = [&] {
    if (!cur.empty()) out.push_back(std::move(cur));
    cur.clear();
  };
  const auto& pts = path.points();
  for (size_t i = 0; i < pts.size(); ++i) {
    const PathPoint& p = pts[i];
    if (p.kind == imaging_model::kPathMove) {
      flush();
      cur.push_back({p.x, p.y, true});
    } else if (p.kind == imaging_model::kPathLine) {
      cur.push_back({p.x, p.y, true});
    } else if (p.kind == imaging_model::kPathCubic) {
      cur.push_back({p.x, p.y, false});
      if (i + 2 < pts.size()) {
        cur.push_back({pts[i + 1].x, pts[i + 1].y, false});
        cur.push_back({pts[i + 2].x, pts[i + 2].y, true});
      }
      i += 2;
    } else {
      flush();
    }
  }
  flush();
  return out;
}

// A glyph's outline in glyph units without the effect of hinting: drawn at 1000 pixels per unit,
// where rounding edges to rows moves them by at most a thousandth of a unit, and scaled back.
inline GlyphPath UnhintedOutline(const Font& font, uint32_t glyph) {
  GlyphPath big, out;
  Matrix answer;
  font.GetGlyphOutline(big, answer, glyph, Matrix{1000, 0, 0, 1000, 0, 0});
  for (const PathPoint& p : big.points()) out.Add(p.x / 1000, p.y / 1000, p.kind);
  return out;
}

// Drops closing points equal to the start, and contours of one point, so that both sides compare.
inline void Normalize(std::vector<Contour>& contours) {
  std::vector<Contour> out;
  for (Contour& c : contours) {
    // Zero-length lines: FreeType leaves some of them out.
    Contour kept;
    for (const OutlinePoint& p : c) {
      if (!kept.empty() && p.on && kept.back().on && std::fabs(p.x - kept.back().x) < 0.01f &&
          std::fabs(p.y - kept.back().y) < 0.01f)
        continue;
      kept.push_back(p);
    }
    c = std::move(kept);
    while (c.size() > 1 && c.back().on && std::fabs(c.back().x - c.front().x) < 0.01f &&
           std::fabs(c.back().y - c.front().y) < 0.01f)
      c.pop_back();
    if (c.size() > 1) out.push_back(std::move(c));
  }
  contours = std::move(out);
}

// Empty when the outlines agree within `tolerance` units per point; a description otherwise.
// With `any_order` the contours are compared sorted by their first point (accented characters draw
// their two components in either order).
inline std::string CompareOutlines(std::vector<Contour> ours, std::vector<Contour> theirs, float tolerance,
                                   bool any_order = false) {
  Normalize(ours);
  Normalize(theirs);
  if (any_order) {
    auto by_start = [](const Contour& a, const Contour& b) {
      const long ax = std::lround(a.front().x), bx = std::lround(b.front().x);
      return ax != bx ? ax < bx : std::lround(a.front().y) < std::lround(b.front().y);
    };
    std::sort(ours.begin(), ours.end(), by_start);
    std::sort(theirs.begin(), theirs.end(), by_start);
  }
  if (ours.size() != theirs.size())
    return "contour count " + std::to_string(ours.size()) + " vs " + std::to_string(theirs.size());
  for (size_t c = 0; c < ours.size(); ++c) {
    if (ours[c].size() != theirs[c].size())
      return "contour " + std::to_string(c) + " points " + std::to_string(ours[c].size()) + " vs " +
             std::to_string(theirs[c].size());
    for (size_t i = 0; i < ours[c].size(); ++i) {
      const OutlinePoint& a = ours[c][i];
      const OutlinePoint& b = theirs[c][i];
      if (a.on != b.on || std::fabs(a.x - b.x) > tolerance || std::fabs(a.y - b.y) > tolerance)
        return "contour " + std::to_string(c) + " point " + std::to_string(i) + " (" + std::to_string(a.x) + "," +
               std::to_string(a.y) + ") vs (" + std::to_string(b.x) + "," + std::to_string(b.y) + ")";
    }
  }
  return {};
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

inline std::shared_ptr<data_io::DataStore> StoreOf(const std::vector<uint8_t>& bytes) {
  return std::make_shared<data_io::MemoryBufferDataStore>(std::span<const uint8_t>(bytes.data(), bytes.size()));
}

}  // namespace velloria::fonts::testing
