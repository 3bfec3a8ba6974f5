// TrueType programs built in the test: composites that nest or refer to themselves, point-matched
// components with bad point numbers, offsets, glyph headers, head magic, post versions and the
// scaler's resolution and answer matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SfntFile.h"
#include "velloria/fonts/TTScaler.h"
#include "velloria/fonts/TrueType.h"
#include "velloria/io/DataBlockStream.h"
#include "velloria/io/DataStoreFromStream.h"
#include "velloria/runtime/Error.h"

namespace velloria::fonts::parsers {
namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(i >= 4 ? 0 : uint8_t(v >> (8 * i)));
}

void Append(Bytes& b, const Bytes& more) {
  for (uint8_t v : more) b.push_back(v);
}

Bytes Simple(std::vector<std::pair<int16_t, int16_t>> pts) {
  Bytes g;
  Put(g, 1, 2);
  Put(g, 0, 2), Put(g, 0, 2), Put(g, 1000, 2), Put(g, 1000, 2);  // box
  Put(g, uint32_t(pts.size() - 1), 2);                           // one contour
  Put(g, 0, 2);                                                  // no instructions
  for (size_t i = 0; i < pts.size(); ++i) g.push_back(1);        // on-curve, 16-bit deltas
  int16_t px = 0, py = 0;
  for (auto& p : pts) Put(g, uint16_t(p.first - px), 2), px = p.first;
  for (auto& p : pts) Put(g, uint16_t(p.second - py), 2), py = p.second;
  return g;
}

struct Component {
  uint16_t flags, glyph;
  int16_t a1, a2;
  int16_t scale = 0;  // F2Dot14 when flags has 0x0008
};

Bytes Composite(std::vector<Component> comps) {
  Bytes g;
  Put(g, uint16_t(-1), 2);
  Put(g, 0, 2), Put(g, 0, 2), Put(g, 1000, 2), Put(g, 1000, 2);
  for (size_t i = 0; i < comps.size(); ++i) {
    const Component& c = comps[i];
    uint16_t f = uint16_t(c.flags | 0x0001 | (i + 1 < comps.size() ? 0x0020 : 0));
    Put(g, f, 2);
    Put(g, c.glyph, 2);
    Put(g, uint16_t(c.a1), 2);
    Put(g, uint16_t(c.a2), 2);
    if (f & 0x0008) Put(g, uint16_t(c.scale), 2);
  }
  return g;
}

struct FontSpec {
  std::vector<Bytes> glyphs;
  uint32_t magic = 0x5F0F3CF5;
  uint16_t units_per_em = 1000;
  uint16_t max_depth = 4;
  Bytes post;
  Bytes cmap;
};

std::shared_ptr<const std::vector<uint8_t>> BuildFont(const FontSpec& s) {
  std::map<std::string, Bytes> t;
  uint16_t n = uint16_t(s.glyphs.size());
  Bytes& head = t["head"];
  Put(head, 0x00010000, 4), Put(head, 0, 4), Put(head, 0, 4), Put(head, s.magic, 4);
  Put(head, 0, 2), Put(head, s.units_per_em, 2);
  head.resize(36, 0);
  Put(head, 0, 2), Put(head, uint16_t(-200), 2), Put(head, 1000, 2), Put(head, 800, 2);
  head.resize(50, 0);
  Put(head, 1, 2), Put(head, 0, 2);  // long offsets
  Bytes& maxp = t["maxp"];
  Put(maxp, 0x00010000, 4);
  for (uint16_t v : {n, uint16_t(20), uint16_t(4), uint16_t(40), uint16_t(8), uint16_t(2), uint16_t(4), uint16_t(4),
                     uint16_t(4), uint16_t(0), uint16_t(64), uint16_t(0), uint16_t(4), s.max_depth})
    Put(maxp, v, 2);
  Bytes& hhea = t["hhea"];
  Put(hhea, 0x00010000, 4), Put(hhea, 800, 2), Put(hhea, uint16_t(-200), 2);
  hhea.resize(34, 0);
  Put(hhea, n, 2);
  Bytes& hmtx = t["hmtx"];
  for (uint16_t i = 0; i < n; ++i) Put(hmtx, 600, 2), Put(hmtx, 0, 2);
  Bytes& glyf = t["glyf"];
  Bytes& loca = t["loca"];
  for (const Bytes& g : s.glyphs) {
    Put(loca, uint32_t(glyf.size()), 4);
    Append(glyf, g);  // unpadded: a header-only glyph keeps its exact 10 bytes
  }
  Put(loca, uint32_t(glyf.size()), 4);
  if (!s.post.empty()) t["post"] = s.post;
  if (!s.cmap.empty()) t["cmap"] = s.cmap;
  return std::make_shared<const std::vector<uint8_t>>(testing::SfntFile(t));
}

Bytes Triangle() { return Simple({{0, 0}, {500, 0}, {250, 400}}); }

enum : uint16_t { kXY = 0x0002, kScale = 0x0008, kScaledOffset = 0x0800, kUnscaledOffset = 0x1000 };

TEST(TrueTypeGlyphs, CompositesLoadOrAreRejectedAsGlyphStatuses) {
  FontSpec s;
  s.glyphs = {
      {},                                                     // 0 empty
      Triangle(),                                             // 1
      Composite({{kXY, 2, 0, 0}}),                            // 2 contains itself
      Composite({{0, 1, 5, 0}}),                              // 3 parent point 5 does not exist yet
      Composite({{kXY, 1, 0, 0}, {0, 1, 2, 7}}),              // 4 component point 7 past the triangle
      Composite({{kXY, 6, 0, 0}}),                            // 5 -> 6 -> 5
      Composite({{kXY, 5, 0, 0}}),                            // 6
      Composite({{kXY | kScale | kScaledOffset | kUnscaledOffset, 1, 10, 20, 0x2000}}),  // 7 half size
      Composite({{kXY, 1, 0, 0}, {0, 1, 1, 0}}),              // 8 point match: second at first's point 1
      Composite({{kXY, 9 + 1, 0, 0}}),                        // 9 -> 10 -> 11 -> 12 -> 13 (deeper than 4)
      Composite({{kXY, 11, 0, 0}}),
      Composite({{kXY, 12, 0, 0}}),
      Composite({{kXY, 13, 0, 0}}),
      Composite({{kXY, 1, 0, 0}}),
  };
  auto font = std::make_shared<TrueType>(BuildFont(s));
  ASSERT_TRUE(font->IsUsable());
  struct Case {
    uint32_t glyph;
    bool loads;
    uint32_t points;
  } cases[] = {{0, true, 0}, {1, true, 3}, {2, false, 0}, {3, false, 0}, {4, false, 0}, {5, false, 0},
               {7, true, 3}, {8, true, 6}, {9, false, 0}, {10, true, 3}};
  for (const Case& c : cases) {
    TTGlyphPoints p;
    EXPECT_EQ(font->LoadGlyphUnits(c.glyph, &p), c.loads) << "glyph " << c.glyph;
    if (c.loads) {
      EXPECT_EQ(p.n_outline, c.points) << "glyph " << c.glyph;
    }
    // A rejected glyph draws nothing and answers the identity; never an engine error.
    GlyphPath path;
    Matrix answer{9, 9, 9, 9, 9, 9};
    font->GetGlyphOutline(path, answer, c.glyph, Matrix{0.012f, 0, 0, 0.012f, 0, 0});
    if (!c.loads) {
      EXPECT_TRUE(path.empty()) << "glyph " << c.glyph;
      EXPECT_EQ(answer.a, 1.0f);
      EXPECT_EQ(answer.d, 1.0f);
    }
  }
  TTGlyphPoints p;
  ASSERT_TRUE(font->LoadGlyphUnits(7, &p));
  // Half-size triangle moved by the unscaled offset (10, 20).
  EXPECT_EQ(p.x[1], 260);
  EXPECT_EQ(p.y[2], 220);
  ASSERT_TRUE(font->LoadGlyphUnits(8, &p));
  // The second triangle's point 0 sits on the first triangle's point 1.
  EXPECT_EQ(p.x[3], 500);
  EXPECT_EQ(p.y[3], 0);
}

// A component scaled by a half is grid-fitted at its own size (half the glyph's ppem) and converted
// back before its transform applies. Its program rounds the apex (y 470) to a row: at 10 ppem
// the component sees 5 ppem, 2.35 px rounds to 2 and the apex lands at 1 x 2 = 2 px; fitting at
// the glyph's size first would give 4.7 -> 5 px, halved to 2.5. Point-matched and unhinted
// placements keep the component where its font units put it.
TEST(TrueTypeGlyphs, ScaledComponentsAreFittedAtTheirOwnSize) {
  Bytes apex = Simple({{0, 0}, {500, 0}, {250, 470}});
  // Replace the empty program by SVTCA[y], PUSHB 2, MDAP[round].
  const size_t program_at = 10 + 2;  // after the header and the one contour end
  apex[program_at + 1] = 4;
  const uint8_t program[] = {0x00, 0xB0, 2, 0x2F};
  apex.insert(apex.begin() + program_at + 2, program, program + 4);
  FontSpec s;
  s.glyphs = {{}, apex, Composite({{kXY | kScale, 1, 0, 0, 0x2000}}),
              Composite({{kXY, 1, 0, 0}, {kScale, 1, 1, 0, 0x2000}})};
  auto font = std::make_shared<TrueType>(BuildFont(s));
  ASSERT_TRUE(font->IsUsable());
  TTGlyphPoints p;
  ASSERT_TRUE(font->LoadGlyphPoints(1, 10, true, &p));
  EXPECT_EQ(p.y[2], 320);  // the glyph itself: 4.7 px rounds to 5
  ASSERT_TRUE(font->LoadGlyphPoints(2, 10, true, &p));
  ASSERT_TRUE(p.hinted);
  EXPECT_EQ(p.y[2], 128);
  EXPECT_NEAR(p.x[2], 80, 1);  // 250 units at half of 10 ppem: 1.25 px
  ASSERT_TRUE(font->LoadGlyphPoints(2, 10, false, &p));
  EXPECT_NEAR(p.y[2], 150, 1);  // unhinted: 235 units at 10 ppem
  // Matched by points: the half-size apex's point 0 on the full one's point 1 (5 px, 0).
  ASSERT_TRUE(font->LoadGlyphPoints(3, 10, true, &p));
  EXPECT_EQ(p.x[3], 320);
  EXPECT_EQ(p.y[3], 0);
  EXPECT_EQ(p.y[5], 128);
}

TEST(TrueTypeGlyphs, GlyphHeadersWithoutContours) {
  Bytes header_only;
  Put(header_only, 0, 2), Put(header_only, 0, 8);
  Bytes header_and_more;
  Append(header_and_more, header_only);
  Put(header_and_more, 0, 4);
  Bytes minus_two;
  Put(minus_two, uint16_t(-2), 2), Put(minus_two, 0, 8);
  FontSpec s;
  s.glyphs = {{}, header_only, header_and_more, minus_two};
  auto font = std::make_shared<TrueType>(BuildFont(s));
  TTGlyphPoints p;
  EXPECT_TRUE(font->LoadGlyphUnits(1, &p));
  EXPECT_EQ(p.n_outline, 0u);
  EXPECT_EQ(p.x.size(), 8u);  // the phantom points remain
  EXPECT_FALSE(font->LoadGlyphUnits(2, &p));
  EXPECT_FALSE(font->LoadGlyphUnits(3, &p));
}

// A program read from a decoded stream (an embedded font file) keeps the only copy of its bytes:
// the stream's store lets go of the blocks it cached, and the program reads as one made from them.
TEST(TrueTypeProgram, ReadFromADecodedStreamKeepsTheOnlyCopy) {
  FontSpec s;
  s.glyphs = {{}, Triangle()};
  const auto bytes = BuildFont(s);
  auto decoded = std::make_shared<data_io::DataStoreFromStream>(std::make_shared<data_io::DataStoreStream>(
      data_io::MakeMemoryStore(std::span<const uint8_t>(*bytes))));
  TrueType font(decoded);
  EXPECT_EQ(decoded->CachedRanges(), 0u);
  ASSERT_TRUE(font.IsUsable());
  EXPECT_TRUE(std::equal(font.bytes().begin(), font.bytes().end(), bytes->begin(), bytes->end()));
}

TEST(TrueTypeProgram, WrongHeadMagicOpensButDrawsNothing) {
  FontSpec s;
  s.glyphs = {{}, Triangle()};
  s.magic = 0x12345678;
  TrueType font(BuildFont(s));
  EXPECT_FALSE(font.IsUsable());
  GlyphPath path;
  Matrix answer;
  font.GetGlyphOutline(path, answer, 1, Matrix{0.012f, 0, 0, 0.012f, 0, 0});
  EXPECT_TRUE(path.empty());
}

TEST(TrueTypeProgram, SmallUnitsPerEmMakesTheProgramUnusableOnFirstGlyph) {
  FontSpec s;
  s.glyphs = {{}, Triangle()};
  s.units_per_em = 8;
  TrueType font(BuildFont(s));
  GlyphPath path;
  Matrix answer;
  font.GetGlyphOutline(path, answer, 1, Matrix{1.5f, 0, 0, 1.5f, 0, 0});
  EXPECT_TRUE(path.empty());
  EXPECT_FALSE(font.IsUsable());
}

// A cmap of one subtable with one encoding record.
Bytes CMapTable(uint16_t pid, uint16_t eid, const Bytes& subtable) {
  Bytes c;
  Put(c, 0, 2), Put(c, 1, 2), Put(c, pid, 2), Put(c, eid, 2), Put(c, 12, 4);
  Append(c, subtable);
  return c;
}

// Codes whose subtable entry names a glyph past numGlyphs stay unmapped; the other codes keep their
// glyphs, whichever format and path the entry comes from.
TEST(TrueTypeProgram, CMapEntriesPastTheGlyphCountLeaveTheirCodesUnmapped) {
  Bytes format0;
  Put(format0, 0, 2), Put(format0, 262, 2), Put(format0, 0, 2);
  for (int c = 0; c < 256; ++c) format0.push_back(c == 'A' ? 1 : c == 'B' ? 200 : 0);
  Bytes format6;
  Put(format6, 6, 2), Put(format6, 14, 2), Put(format6, 0, 2), Put(format6, 'A', 2), Put(format6, 2, 2);
  Put(format6, 1, 2), Put(format6, 300, 2);
  // Two segments: 'A'-'B' by delta (-64: 'B' gives glyph 2 of 2), then 0xFFFF.
  Bytes format4;
  Put(format4, 4, 2), Put(format4, 32, 2), Put(format4, 0, 2), Put(format4, 4, 2), Put(format4, 4, 2);
  Put(format4, 1, 2), Put(format4, 0, 2);
  Put(format4, 'B', 2), Put(format4, 0xFFFF, 2), Put(format4, 0, 2);  // end codes, pad
  Put(format4, 'A', 2), Put(format4, 0xFFFF, 2);                      // start codes
  Put(format4, uint16_t(-64), 2), Put(format4, 1, 2);                 // deltas
  Put(format4, 0, 2), Put(format4, 0, 2);                             // range offsets
  // Like format 4 but through the glyph array (values 1 and 7).
  Bytes format4_array;
  Put(format4_array, 4, 2), Put(format4_array, 36, 2), Put(format4_array, 0, 2), Put(format4_array, 4, 2);
  Put(format4_array, 4, 2), Put(format4_array, 1, 2), Put(format4_array, 0, 2);
  Put(format4_array, 'B', 2), Put(format4_array, 0xFFFF, 2), Put(format4_array, 0, 2);
  Put(format4_array, 'A', 2), Put(format4_array, 0xFFFF, 2);
  Put(format4_array, 0, 2), Put(format4_array, 1, 2);
  Put(format4_array, 4, 2), Put(format4_array, 0, 2);  // the first segment's array follows the offsets
  Put(format4_array, 1, 2), Put(format4_array, 7, 2);
  const struct {
    const char* name;
    Bytes cmap;
    int kind;
  } cases[] = {{"format 0", CMapTable(1, 0, format0), 0},
               {"format 6", CMapTable(1, 0, format6), 0},
               {"format 4 by delta", CMapTable(3, 1, format4), 3},
               {"format 4 by glyph array", CMapTable(3, 1, format4_array), 3}};
  for (const auto& c : cases) {
    FontSpec s;
    s.glyphs = {{}, Triangle()};
    s.cmap = c.cmap;
    const auto table = TrueType(BuildFont(s)).CMapLookup(c.kind, false);
    EXPECT_EQ(table['A'], 1) << c.name;
    EXPECT_EQ(table['B'], 0) << c.name;
  }
}

// A symbolic font whose only table is the Macintosh (1,0) one is read by the raw code: no glyph
// names are offered for the encoding to remap; a non-symbolic font gets the Mac Roman names.
TEST(TrueTypeProgram, SymbolicFontWithOnlyTheMacTableIsReadByRawCode) {
  Bytes format0;
  Put(format0, 0, 2), Put(format0, 262, 2), Put(format0, 0, 2);
  for (int c = 0; c < 256; ++c) format0.push_back(c == 0xA5 ? 1 : 0);
  FontSpec s;
  s.glyphs = {{}, Triangle()};
  s.cmap = CMapTable(1, 0, format0);
  const TrueType font(BuildFont(s));
  for (const int kind : {2, 3}) {
    std::vector<std::string> names;
    const std::vector<uint16_t> symbolic = font.GetCMapEncoding(kind, true, &names);
    EXPECT_TRUE(names.empty()) << kind;
    EXPECT_EQ(symbolic[0xA5], 1) << kind;
    font.GetCMapEncoding(kind, false, &names);
    ASSERT_EQ(names.size(), 2u) << kind;
    EXPECT_EQ(names[1], "bullet") << kind;  // Mac Roman 0xA5
  }
}

TEST(TrueTypeProgram, PostTableVersions) {
  auto post = [](uint32_t version, uint16_t count) {
    Bytes p;
    Put(p, version, 4);
    for (int i = 0; i < 7; ++i) Put(p, 0, 4);
    if (version == 0x00020000) {
      Put(p, count, 2);
      Put(p, 0, 2), Put(p, 36, 2), Put(p, 258, 2);  // .notdef, "A", custom
      p.push_back(3), p.push_back('f'), p.push_back('o'), p.push_back('o');
    }
    return p;
  };
  FontSpec s;
  s.glyphs = {{}, Triangle(), Triangle()};
  s.post = post(0x00030000, 0);
  EXPECT_FALSE(TrueType(BuildFont(s)).GlyphNameTable().has_value());
  s.post = post(0x00020000, 3);
  TrueType named(BuildFont(s));  // the names are views into the program's bytes
  auto names = named.GlyphNameTable();
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ((*names)[0], ".notdef");
  EXPECT_EQ((*names)[1], "A");
  EXPECT_EQ((*names)[2], "foo");
  s.post = post(0x00020000, 5);
  try {
    (void)TrueType(BuildFont(s)).GlyphNameTable();
    ADD_FAILURE() << "a post glyph count that differs from maxp is corrupt";
  } catch (const velloria::error& e) {
    EXPECT_EQ(e.code, kVellorRuntimeCorruptDataErr);
  }
}

TEST(TrueTypeScaler, ResolutionAndAnswerMatrix) {
  FontSpec s;
  s.glyphs = {{}, Triangle()};
  TrueType font(BuildFont(s));
  struct Case {
    float scale;  // font units to device
    float d_sign;
    float back;
  } cases[] = {{0.012f, 1, 0.25f}, {0.012f, -1, 0.25f}, {0.2f, 1, 0.5f}};
  for (const Case& c : cases) {
    GlyphPath path;
    Matrix answer;
    font.GetGlyphOutline(path, answer, 1, Matrix{c.scale, 0, 0, c.scale * c.d_sign, 0, 0});
    EXPECT_FLOAT_EQ(answer.a, c.back);
    // A y-down request (d < 0) is answered without an extra flip; a y-up one with it.
    EXPECT_FLOAT_EQ(answer.d, c.d_sign < 0 ? c.back : -c.back);
    ASSERT_FALSE(path.empty());
  }
  // The same matrix twice runs the control-value program once.
  uint32_t runs = font.scaler().prep_runs();
  GlyphPath path;
  Matrix answer;
  font.GetGlyphOutline(path, answer, 1, Matrix{0.2f, 0, 0, 0.2f, 0, 0});
  EXPECT_EQ(font.scaler().prep_runs(), runs);
}

TEST(TrueTypeScaler, FourOffCurvePointsMakeFourCubics) {
  Bytes g;
  Put(g, 1, 2), Put(g, 0, 8), Put(g, 3, 2), Put(g, 0, 2);
  for (int i = 0; i < 4; ++i) g.push_back(0);  // off-curve, 16-bit deltas
  const int16_t xs[4] = {0, 100, 100, 0}, ys[4] = {0, 0, 100, 100};
  int16_t px = 0, py = 0;
  for (int16_t x : xs) Put(g, uint16_t(x - px), 2), px = x;
  for (int16_t y : ys) Put(g, uint16_t(y - py), 2), py = y;
  FontSpec s;
  s.glyphs = {{}, g};
  TrueType font(BuildFont(s));
  GlyphPath path;
  Matrix answer;
  font.ScaleGlyph(path, answer, 1, Matrix{1000, 0, 0, 1000, 0, 0});
  int curves = 0, moves = 0, closes = 0;
  for (const auto& p : path.points()) {
    curves += p.kind == 2;
    moves += p.kind == 0;
    closes += p.kind == 3;
  }
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(curves, 12);
  EXPECT_EQ(closes, 1);
  // The start is the midpoint of the first two points.
  EXPECT_FLOAT_EQ(path.points()[0].x, 50);
  EXPECT_FLOAT_EQ(path.points()[0].y, 0);
}

}  // namespace
}  // namespace velloria::fonts::parsers
