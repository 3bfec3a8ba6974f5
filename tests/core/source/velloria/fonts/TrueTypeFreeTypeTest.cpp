// TrueType programs against FreeType (test-only oracle): cmap lookups, unhinted outlines in font
// units and hinted outlines (FreeType's v35 interpreter) for the Debian DejaVu and Liberation fonts.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "velloria/fonts/TTStandardNames.h"
#include "velloria/fonts/TrueType.h"

namespace velloria::fonts::parsers {
namespace {

const char* const kFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf",
};

std::shared_ptr<const std::vector<uint8_t>> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return nullptr;
  return std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(f),
                                                      std::istreambuf_iterator<char>());
}

struct FreeTypeLib {
  FT_Library lib = nullptr;
  FreeTypeLib() {
    FT_Init_FreeType(&lib);
    FT_UInt v = 35;
    FT_Property_Set(lib, "truetype", "interpreter-version", &v);
  }
  ~FreeTypeLib() { FT_Done_FreeType(lib); }
};

class TrueTypeVsFreeType : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    bytes_ = ReadFile(GetParam());
    if (!bytes_) GTEST_SKIP() << "font not installed: " << GetParam();
    ASSERT_EQ(FT_New_Memory_Face(ft_.lib, bytes_->data(), FT_Long(bytes_->size()), 0, &face_), 0);
    font_ = std::make_unique<TrueType>(bytes_);
  }
  void TearDown() override {
    if (face_) FT_Done_Face(face_);
  }
  bool SelectCharmap(int pid, int eid) {
    for (int i = 0; i < face_->num_charmaps; ++i) {
      if (face_->charmaps[i]->platform_id == pid && face_->charmaps[i]->encoding_id == eid) {
        FT_Set_Charmap(face_, face_->charmaps[i]);
        return true;
      }
    }
    return false;
  }
  // Points of the glyph FreeType loaded, compared with ours relative to the horizontal origin
  // (FreeType places the origin phantom point at x = 0); true when equal.
  bool SameOutline(const TTGlyphPoints& p) {
    const FT_Outline& o = face_->glyph->outline;
    if (uint32_t(o.n_points) != p.n_outline || size_t(o.n_contours) != p.ends.size()) return false;
    const int32_t origin = p.x[p.n_outline];
    for (int i = 0; i < o.n_points; ++i) {
      if (o.points[i].x != p.x[i] - origin || o.points[i].y != p.y[i]) return false;
      if ((o.tags[i] & 1) != (p.on[i] & 1)) return false;
    }
    for (int c = 0; c < o.n_contours; ++c)
      if (o.contours[c] != p.ends[c]) return false;
    return true;
  }

  FreeTypeLib ft_;
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  FT_Face face_ = nullptr;
  std::unique_ptr<TrueType> font_;
};

TEST_P(TrueTypeVsFreeType, CMapLookupsMatchFreeType) {
  ASSERT_TRUE(font_->HasCMap());
  // encoding kind, symbolic flag, subtable the rule picks for these fonts, character mode.
  struct Case {
    int kind;
    bool symbolic;
    int pid, eid;
    bool by_code;  // (1,0) subtables are read by code, (3,1) by WinAnsi character
  } cases[] = {{3, false, 3, 1, false}, {0, false, 1, 0, true}, {1, false, 1, 0, true}, {2, true, 1, 0, true}};
  for (const Case& c : cases) {
    if (!SelectCharmap(c.pid, c.eid)) continue;
    auto table = font_->CMapLookup(c.kind, c.symbolic);
    bool format4 = FT_Get_CMap_Format(face_->charmap) == 4;
    for (int code = 0; code < 256; ++code) {
      FT_ULong ch = (c.by_code && !format4) ? FT_ULong(code) : kTTWinAnsiUnicode[code];
      EXPECT_EQ(table[code], FT_Get_Char_Index(face_, ch)) << "kind " << c.kind << " code " << code;
    }
  }
}

TEST_P(TrueTypeVsFreeType, UnhintedOutlinesMatchFreeTypeInFontUnits) {
  uint32_t n = font_->GetGlyphCount();
  uint32_t mismatches = 0;
  for (uint32_t g = 0; g < n; ++g) {
    ASSERT_EQ(FT_Load_Glyph(face_, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    TTGlyphPoints p;
    ASSERT_TRUE(font_->LoadGlyphUnits(g, &p)) << "glyph " << g;
    if (!SameOutline(p)) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST_P(TrueTypeVsFreeType, HintedOutlinesAgainstFreeTypeV35) {
  const int sizes[] = {8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 24, 32, 40};
  uint32_t n = std::min<uint32_t>(font_->GetGlyphCount(), 300);
  uint32_t total = 0, mismatches = 0, unhinted_fallbacks = 0;
  // FreeType is asked for monochrome hinting: the engine's GETINFO never reports grayscale, and
  // fonts such as Liberation take other branches when it does.
  for (int ppem : sizes) {
    ASSERT_EQ(FT_Set_Pixel_Sizes(face_, 0, ppem), 0);
    for (uint32_t g = 0; g < n; ++g) {
      ASSERT_EQ(FT_Load_Glyph(face_, g, FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT | FT_LOAD_TARGET_MONO), 0);
      TTGlyphPoints p;
      ++total;
      if (!font_->LoadGlyphPoints(g, ppem, true, &p)) {
        ++unhinted_fallbacks;
        ++mismatches;
        continue;
      }
      if (!SameOutline(p)) ++mismatches;
    }
  }
  std::printf("[hinted] %s: %u of %u glyph sizes differ from FreeType v35\n", GetParam(), mismatches, total);
  RecordProperty("hinted_mismatches", int(mismatches));
  RecordProperty("hinted_total", int(total));
  // Not yet zero (see the report line); a regression past a tenth of the glyph sizes fails.
  EXPECT_LT(mismatches * 10, total);
}

INSTANTIATE_TEST_SUITE_P(SystemFonts, TrueTypeVsFreeType, ::testing::ValuesIn(kFonts));

}  // namespace
}  // namespace velloria::fonts::parsers
