// The fonts of fonts-urw-base35 (Type 1 and CFF/OpenType forms) against FreeType: glyph names,
// charsets and unhinted outlines within one font unit per point.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>

#include <string>
#include <vector>

#include "FontBuilders.h"
#include "FreeTypeOracle.h"
#include "velloria/fonts/CFF.h"
#include "velloria/fonts/Font.h"

namespace velloria::fonts {
namespace {

std::vector<std::string> FontFiles(const std::string& dir, const std::string& suffix) {
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        files.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  return files;
}

// Compares every glyph of one font file with FreeType; returns the number of glyphs compared.
int CompareWithFreeType(const std::string& file, int32_t expected_kind) {
  const std::vector<uint8_t> bytes = testing::ReadFile(file);
  testing::FreeTypeFace ft(bytes);
  if (!ft.ok()) {
    ADD_FAILURE() << file << ": FreeType rejects it";
    return 0;
  }
  auto store = testing::StoreOf(bytes);
  EXPECT_EQ(DetectFontProgramKind(store), expected_kind) << file;
  std::shared_ptr<Font> font;
  CreateFontProgram(font, expected_kind, store, false);
  if (!font) {
    ADD_FAILURE() << file << ": not created";
    return 0;
  }
  EXPECT_TRUE(font->IsUsable()) << file;
  EXPECT_EQ(font->GetGlyphCount(), ft.glyph_count()) << file;
  const std::vector<std::string> names = font->GetGlyphNames();
  int compared = 0, failures = 0;
  for (uint32_t g = 0; g < font->GetGlyphCount() && failures < 5; ++g) {
    // Type 1 programs keep the CharStrings order; FreeType may move .notdef first: match by name.
    const uint32_t ft_gid = expected_kind == kFontProgramType1 ? ft.IndexOfName(names[g]) : g;
    if (expected_kind != kFontProgramType1) {
      EXPECT_EQ(names[g], ft.GlyphName(g)) << file << " glyph " << g;
    }
    std::vector<testing::Contour> theirs;
    if (!ft.Outline(ft_gid, theirs)) continue;
    GlyphPath path;
    Matrix answer;
    font->GetGlyphOutline(path, answer, g, Matrix{1, 0, 0, 1, 0, 0});
    const std::string diff = testing::CompareOutlines(testing::ToContours(path), theirs, 1.0f);
    if (!diff.empty()) {
      ++failures;
      ADD_FAILURE() << file << " glyph " << g << " (" << names[g] << "): " << diff;
    }
    ++compared;
  }
  return compared;
}

TEST(FontOracleTest, UrwType1FontsMatchFreeType) {
  const auto files = FontFiles("/usr/share/fonts/type1/urw-base35", ".t1");
  if (files.empty()) GTEST_SKIP() << "fonts-urw-base35 not installed";
  int total = 0;
  for (const auto& f : files) total += CompareWithFreeType(f, kFontProgramType1);
  EXPECT_GT(total, 1000);
}

TEST(FontOracleTest, UrwOpenTypeCFFFontsMatchFreeType) {
  const auto files = FontFiles("/usr/share/fonts/opentype/urw-base35", ".otf");
  if (files.empty()) GTEST_SKIP() << "fonts-urw-base35 not installed";
  int total = 0;
  for (const auto& f : files) total += CompareWithFreeType(f, kFontProgramCFF);
  EXPECT_GT(total, 1000);
}

// The predefined expert charsets and the Expert Encoding against FreeType's: every glyph's name, and
// every code's glyph through FreeType's Adobe expert character map. FreeType's map gives code 175
// the glyph of code 172 (Dotaccentsmall); the published encoding, and poppler, put Macronsmall there.
TEST(FontOracleTest, ExpertCharsetsAndEncodingMatchFreeType) {
  struct Case {
    int charset, glyphs;
  };
  for (const Case c : {Case{1, 166}, Case{2, 87}, Case{1, 40}}) {
    testing::CffRecipe recipe;
    recipe.charstrings.assign(static_cast<size_t>(c.glyphs), testing::CS().Op(14).b);
    recipe.predefined_charset = c.charset;
    recipe.predefined_encoding = 1;
    const std::vector<uint8_t> bytes = testing::BuildCff(recipe);
    const std::string where = "charset " + std::to_string(c.charset) + ", " + std::to_string(c.glyphs) + " glyphs";
    testing::FreeTypeFace ft(bytes);
    ASSERT_TRUE(ft.ok()) << where;
    auto font = std::make_shared<parsers::CFF>(testing::StoreOf(bytes));
    const std::vector<std::string> names = font->GetGlyphNames();
    ASSERT_EQ(names.size(), static_cast<size_t>(c.glyphs)) << where;
    const int named = std::min(c.glyphs, c.charset == 1 ? 166 : 87);
    for (int g = 0; g < named; ++g) EXPECT_EQ(names[g], ft.GlyphName(g)) << where << " glyph " << g;

    ASSERT_EQ(FT_Select_Charmap(ft.face(), FT_ENCODING_ADOBE_EXPERT), 0) << where;
    const std::vector<std::string> encoding = font->GetBuiltinEncoding();
    int mapped = 0;
    for (uint32_t code = 0; code < 256; ++code) {
      const auto it = std::find(names.begin(), names.end(), encoding[code]);
      const uint32_t ours = encoding[code] == ".notdef" || it == names.end() ? 0 : static_cast<uint32_t>(it - names.begin());
      if (code == 175) {
        EXPECT_EQ(encoding[code], "Macronsmall");
        continue;
      }
      EXPECT_EQ(ours, FT_Get_Char_Index(ft.face(), code)) << where << " code " << code << " " << encoding[code];
      mapped += ours != 0;
    }
    EXPECT_EQ(mapped, named - 1 - (c.charset == 1 && c.glyphs > 94 ? 1 : 0)) << where;
  }
  // More glyphs than a predefined charset names: the rest have no names (FreeType refuses the font).
  testing::CffRecipe recipe;
  recipe.charstrings.assign(120, testing::CS().Op(14).b);
  recipe.predefined_charset = 2;
  const std::vector<std::string> names = parsers::CFF(testing::StoreOf(testing::BuildCff(recipe))).GetGlyphNames();
  ASSERT_EQ(names.size(), 120u);
  EXPECT_EQ(names[86], "commainferior");
  EXPECT_EQ(names[87], "");
}

}  // namespace
}  // namespace velloria::fonts
