// Glyphs of embedded corpus fonts (Type 1, CFF and TrueType), rasterised by the engine, placed
// through the glyph texture cache and drawn as quads from its coverage slot into an offscreen
// framebuffer at identity scale: the read-back equals the engine's coverage within one level.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "GLTestSupport.h"
#include "QuadDrawer.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "velloria/fonts/Font.h"
#include "velloria/gpu/GlyphTextureCache.h"
#include "velloria/io/DataStore.h"
#include "velloria/runtime/Error.h"
#include "testkit/QpdfObjects.h"

namespace {

using namespace velloria;

constexpr int kWantedFonts = 20;
// Bounds the glyph index, not the number drawn: the loop starts at 1, so at most 39 glyphs of a
// font are tried.
constexpr uint32_t kGlyphsPerFont = 40;
constexpr int kTarget = 512;

// Object numbers of a PDF's embedded font programs with the key that holds them.
std::vector<std::string> FontStreams(const std::string& pdf) {
  return mira::testkit::QpdfObjectsUnder(pdf, {"/FontFile", "/FontFile2", "/FontFile3"});
}

class GlyphAtlasCorpusTest : public gpu_test::GLTest {};

TEST_F(GlyphAtlasCorpusTest, AtlasGlyphsMatchEngineCoverage) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  std::map<int32_t, int> perKind;
  int fonts = 0;
  // One cache serves all the fonts, so each needs a strike key of its own; otherwise glyph 5 of
  // one font could be answered with glyph 5 of another.
  gpu::GlyphTextureCache cache;
  for (const auto& file : corpus) {
    if (fonts >= kWantedFonts) break;
    // A fact that is missing or not a boolean counts as false, so such a file stays in the run.
    auto flag = [&](const char* key) {
      return file.facts.contains(key) && file.facts[key].is_boolean() && file.facts[key].get<bool>();
    };
    if (flag("encrypted") || flag("broken")) continue;
    if (!file.facts.contains("fonts_embedded") || !file.facts["fonts_embedded"].is_number() ||
        file.facts["fonts_embedded"].get<int>() < 1) {
      continue;
    }
    for (const std::string& object : FontStreams(file.path.string())) {
      if (fonts >= kWantedFonts) break;
      const auto r = mira::testkit::RunProcess(
          {"qpdf", "--show-object=" + object, "--filtered-stream-data", file.path.string()}, 60);
      // An object that qpdf cannot decode is passed over and does not count towards the wanted
      // fonts.
      if (r.exit_code != 0 || r.out.empty()) continue;
      std::vector<uint8_t> bytes(r.out.begin(), r.out.end());
      auto store = std::make_shared<data_io::MemoryBufferDataStore>(std::span<const uint8_t>(bytes));
      std::shared_ptr<fonts::Font> font;
      int32_t kind = fonts::kFontProgramUnknown;
      // Any engine error while detecting or opening the program skips this object. The counters
      // move only after the usability check, so a skipped font leaves them unchanged. With at most
      // 8 of a kind, two kinds give only 16 fonts, so reaching 20 takes at least three.
      try {
        kind = fonts::DetectFontProgramKind(store);
        if (kind == fonts::kFontProgramUnknown) continue;
        // Keep the kinds balanced: at most 8 of any one kind.
        if (perKind[kind] >= 8) continue;
        fonts::CreateFontProgram(font, kind, store, false);
        if (!font || !font->IsUsable() || font->GetGlyphCount() < 2) continue;
        ++perKind[kind];
      } catch (const error&) {
        continue;
      }
      ++fonts;
      const std::string where = file.rel + " object " + object;
      SCOPED_TRACE(where);
      gpu::GlyphStrikeKey key;
      key.font[0] = static_cast<uint32_t>(fonts);
      key.matrix[0] = key.matrix[3] = 24.0f;
      gpu::GlyphStrike* strike = cache.GetStrike(key);
      auto bitmaps = font->GetBitmapCache(fonts::Matrix{24, 0, 0, -24, 0, 0});
      gpu_test::QuadDrawer drawer(gpu_test::QuadDrawer::kCoverage, kTarget, kTarget);
      gpu::gpuTexture2D* texture = cache.GetTexture(0);
      // One side length scales both x and y below, which is right only while the atlas is square.
      const float side = static_cast<float>(cache.GetAtlas()->width());
      // Borrows the bitmap from the font's bitmap cache; bitmaps stays in scope until the
      // comparison is over.
      struct Drawn {
        const fonts::Bitmap* bitmap;
        int x, y;
      };
      std::vector<Drawn> drawn;
      int penX = 0, penY = 0, rowHeight = 0;
      const uint32_t count = std::min<uint32_t>(font->GetGlyphCount(), kGlyphsPerFont);
      for (uint32_t g = 1; g < count; ++g) {
        const fonts::Bitmap* b = nullptr;
        try {
          b = bitmaps->GetGlyph(fonts::BitmapCacheKey{g, 0, 0, {}}, font);
        } catch (const error&) {
          continue;
        }
        if (!b || b->width() <= 0 || b->height() <= 0 || b->width() > 200 || b->height() > 200) continue;
        // Glyphs are laid out in rows with gaps of 2 pixels, so neighbours do not touch. A glyph
        // 21 wide at penX 490 needs 513 of the 512 pixels and starts a new row, below the tallest
        // glyph of the last one.
        if (penX + b->width() + 2 > kTarget) {
          penX = 0;
          penY += rowHeight + 2;
          rowHeight = 0;
        }
        if (penY + b->height() > kTarget) break;
        const gpu::GlyphRecord* record = strike->AddGlyph(
            g, {static_cast<int16_t>(b->rect.x0), static_cast<int16_t>(b->rect.y0), static_cast<int16_t>(b->rect.x1),
                static_cast<int16_t>(b->rect.y1)},
            b->coverage());
        ASSERT_NE(record, nullptr) << "glyph " << g;
        // The quad is as many pixels wide and high as the glyph has texels, so each pixel samples
        // one texel. A glyph 10 wide at texel 30 spans 30 / side to 40 / side.
        drawer.Add(static_cast<float>(penX), static_cast<float>(penY), static_cast<float>(penX + b->width()),
                   static_cast<float>(penY + b->height()),
                   {record->x / side, record->y / side, (record->x + b->width()) / side,
                    (record->y + b->height()) / side},
                   texture);
        drawn.push_back({b, penX, penY});
        penX += b->width() + 2;
        rowHeight = std::max(rowHeight, b->height());
      }
      // Has to come before the draw, so that the glyphs added above are in the texture when the
      // quads sample it.
      cache.Flush();
      drawer.Draw(texture);
      const auto pixels = drawer.Read();
      int bad = 0;
      for (const Drawn& d : drawn) {
        for (int row = 0; row < d.bitmap->height() && bad < 5; ++row) {
          for (int col = 0; col < d.bitmap->width() && bad < 5; ++col) {
            const int want = d.bitmap->coverage()[row * d.bitmap->width() + col];
            // Coverage is read from alpha, the fourth byte. For a glyph at (0, 0), row 1 and
            // column 2 give (512 + 2) x 4 + 3 = 2059.
            const int got = pixels[(static_cast<size_t>(d.y + row) * kTarget + static_cast<size_t>(d.x + col)) * 4 + 3];
            if (std::abs(want - got) > 1) {
              ADD_FAILURE() << "glyph " << d.bitmap->glyph << " at " << col << "," << row << ": " << got
                            << " for " << want;
              // After five wrong pixels both inner loops stop for the rest of this font, which
              // keeps a total mismatch from flooding the log.
              ++bad;
            }
          }
        }
      }
      if (drawn.empty()) {  // no drawable glyph among the first ones: does not count
        // The next font then reuses this number in its strike key. No glyph was added under it,
        // since each added glyph is also put into drawn, so the new font finds nothing of the old
        // one.
        --fonts;
        --perKind[kind];
      }
    }
  }
  std::printf("fonts checked: %d (CFF %d, Type 1 %d, TrueType %d)\n", fonts, perKind[fonts::kFontProgramCFF],
              perKind[fonts::kFontProgramType1], perKind[fonts::kFontProgramTrueType]);
  // The loops stop at the wanted number, so this fails only when the corpus yields too few usable
  // fonts.
  EXPECT_EQ(fonts, kWantedFonts);
}

}  // namespace
