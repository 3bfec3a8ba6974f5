// Probe fonts for comparing the TrueType interpreter with FreeType (test-only oracle): one-contour
// glyphs of on-curve points carrying a program each, by default at 2048 units per em, so that at
// 32 ppem one font unit is one 26.6 unit. Programs report values by moving spare points (SVTCA x, SCFS).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SfntFile.h"

namespace velloria::fonts::testing {

struct ProbeGlyph {
  std::vector<std::pair<int16_t, int16_t>> points;
  std::vector<uint8_t> program;
  int16_t lsb_delta = 0;  // left side bearing minus xMin
  std::vector<uint16_t> components = {};  // when given: a composite of these glyphs at offset 0, with the program
  uint16_t component_flags = 0;           // further flags of every component record (e.g. 0x0200 USE_MY_METRICS)
};

// PUSHW of the values (NPUSHW).
inline std::vector<uint8_t> PushWords(std::initializer_list<int> values) {
  std::vector<uint8_t> out = {0x41, uint8_t(values.size())};
  for (int v : values) out.push_back(uint8_t(v >> 8)), out.push_back(uint8_t(v));
  return out;
}

inline std::vector<uint8_t> BuildProbeFont(const std::vector<ProbeGlyph>& glyphs, const std::vector<int16_t>& cvt = {},
                                           uint16_t units_per_em = 2048) {
  using Bytes = std::vector<uint8_t>;
  auto put = [](Bytes& b, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(i >= 4 ? 0 : uint8_t(v >> (8 * i)));
  };
  std::map<std::string, Bytes> t;
  const uint16_t n = uint16_t(glyphs.size());
  uint16_t max_points = 1;
  Bytes& glyf = t["glyf"];
  Bytes& loca = t["loca"];
  Bytes& hmtx = t["hmtx"];
  for (const ProbeGlyph& g : glyphs) {
    put(loca, uint32_t(glyf.size()), 4);
    int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (auto [x, y] : g.points) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    put(hmtx, 1000, 2), put(hmtx, uint16_t(x0 + g.lsb_delta), 2);
    if (!g.components.empty()) {
      put(glyf, 0xFFFF, 2), put(glyf, 0, 2), put(glyf, 0, 2), put(glyf, 1000, 2), put(glyf, 1000, 2);
      for (size_t i = 0; i < g.components.size(); ++i) {
        const bool last = i + 1 == g.components.size();
        put(glyf, 0x0003 | g.component_flags | (last ? 0x0100 : 0x0020), 2);  // word x/y offsets; more or instructions
        put(glyf, g.components[i], 2), put(glyf, 0, 2), put(glyf, 0, 2);
      }
      put(glyf, uint16_t(g.program.size()), 2);
      glyf.insert(glyf.end(), g.program.begin(), g.program.end());
      if (glyf.size() % 2) glyf.push_back(0);
      continue;
    }
    if (g.points.empty()) continue;
    max_points = std::max<uint16_t>(max_points, uint16_t(g.points.size()));
    put(glyf, 1, 2), put(glyf, uint16_t(x0), 2), put(glyf, uint16_t(y0), 2), put(glyf, uint16_t(x1), 2), put(glyf, uint16_t(y1), 2);
    put(glyf, uint16_t(g.points.size() - 1), 2);
    put(glyf, uint16_t(g.program.size()), 2);
    glyf.insert(glyf.end(), g.program.begin(), g.program.end());
    glyf.insert(glyf.end(), g.points.size(), 1);  // on-curve, 16-bit deltas
    int16_t p = 0;
    for (auto [x, y] : g.points) put(glyf, uint16_t(x - p), 2), p = x;
    p = 0;
    for (auto [x, y] : g.points) put(glyf, uint16_t(y - p), 2), p = y;
    if (glyf.size() % 2) glyf.push_back(0);
  }
  put(loca, uint32_t(glyf.size()), 4);
  Bytes& head = t["head"];
  put(head, 0x10000, 4), put(head, 0, 4), put(head, 0, 4), put(head, 0x5F0F3CF5, 4), put(head, 0, 2), put(head, units_per_em, 2);
  head.resize(36, 0);
  put(head, uint16_t(-100), 2), put(head, uint16_t(-100), 2), put(head, 3000, 2), put(head, 3000, 2);
  put(head, 0, 2), put(head, 8, 2), put(head, 2, 2), put(head, 1, 2), put(head, 0, 2);
  Bytes& hhea = t["hhea"];
  put(hhea, 0x10000, 4), put(hhea, 1800, 2), put(hhea, uint16_t(-400), 2);
  hhea.resize(34, 0);
  put(hhea, n, 2);
  Bytes& maxp = t["maxp"];
  put(maxp, 0x10000, 4);
  for (uint16_t v : {n, max_points, uint16_t(8), uint16_t(64), uint16_t(8), uint16_t(2), uint16_t(16), uint16_t(64),
                     uint16_t(64), uint16_t(16), uint16_t(512), uint16_t(4000), uint16_t(4), uint16_t(2)})
    put(maxp, v, 2);
  Bytes& post = t["post"];
  put(post, 0x30000, 4);
  post.resize(32, 0);
  if (!cvt.empty())
    for (int16_t v : cvt) put(t["cvt "], uint16_t(v), 2);
  return SfntFile(t);
}

// A FreeType library with the v35 interpreter.
struct FreeTypeV35 {
  FT_Library lib = nullptr;
  FreeTypeV35() {
    FT_Init_FreeType(&lib);
    FT_UInt v = 35;
    FT_Property_Set(lib, "truetype", "interpreter-version", &v);
  }
  ~FreeTypeV35() { FT_Done_FreeType(lib); }
  FreeTypeV35(const FreeTypeV35&) = delete;
  FreeTypeV35& operator=(const FreeTypeV35&) = delete;
};

// FreeType's normalisation of a vector: a probe glyph reads (dx, dy) from CVT entries 0 and 1
// (unscaled at 32 ppem), sets the projection vector from them (SPVFS), and writes GPV's answer
// into the x of points 1 and 2. Results are cached; components must fit 16 bits.
class FreeTypeNormalizer {
 public:
  static void Normalize(int64_t dx, int64_t dy, int32_t* x, int32_t* y) {
    while (dx < -32768 || dx > 32767 || dy < -32768 || dy > 32767) dx /= 2, dy /= 2;
    auto& cache = Cache();
    auto it = cache.find({dx, dy});
    if (it == cache.end()) it = cache.emplace(std::make_pair(dx, dy), Ask(int16_t(dx), int16_t(dy))).first;
    *x = it->second.first;
    *y = it->second.second;
  }

 private:
  static std::map<std::pair<int64_t, int64_t>, std::pair<int32_t, int32_t>>& Cache() {
    static std::map<std::pair<int64_t, int64_t>, std::pair<int32_t, int32_t>> cache;
    return cache;
  }
  static std::pair<int32_t, int32_t> Ask(int16_t dx, int16_t dy) {
    static FreeTypeV35 ft;
    // RCVT 0, RCVT 1, SPVFS, GPV, SVTCA x, point 2 x = y, point 1 x = x.
    const std::vector<uint8_t> program = {0xB0, 0, 0x45, 0xB0, 1, 0x45, 0x0A, 0x0C, 0x01,
                                          0xB0, 2, 0x23, 0x48, 0xB0, 1, 0x23, 0x48};
    const std::vector<uint8_t> font = BuildProbeFont({{{{0, 0}, {0, 0}, {0, 0}}, program}}, {dx, dy});
    FT_Face face = nullptr;
    std::pair<int32_t, int32_t> r{0x4000, 0};
    if (FT_New_Memory_Face(ft.lib, font.data(), FT_Long(font.size()), 0, &face)) return r;
    if (!FT_Set_Pixel_Sizes(face, 0, 32) &&
        !FT_Load_Glyph(face, 0, FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT | FT_LOAD_TARGET_MONO))
      r = {int32_t(face->glyph->outline.points[1].x), int32_t(face->glyph->outline.points[2].x)};
    FT_Done_Face(face);
    return r;
  }
};

}  // namespace velloria::fonts::testing
