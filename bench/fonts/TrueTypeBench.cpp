// Hinted TrueType glyphs rasterized per second: the TrueType bitmap cache against FreeType's
// v35 interpreter with its gray rasterizer, over the printable ASCII glyphs of DejaVu Sans. The
// outline cases time the scaler alone (loading and hinting, no rasterization) against FreeType's
// hinted load without rendering.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "velloria/fonts/TrueType.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace {

const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::shared_ptr<const std::vector<uint8_t>> FontBytes() {
  static auto bytes = [] {
    std::ifstream f(kFont, std::ios::binary);
    return std::make_shared<const std::vector<uint8_t>>(std::istreambuf_iterator<char>(f),
                                                        std::istreambuf_iterator<char>());
  }();
  return bytes;
}

void BM_VelloriaHintedGlyphs(benchmark::State& state) {
  auto bytes = FontBytes();
  if (bytes->empty()) return state.SkipWithError("DejaVu Sans not installed");
  auto font = std::make_shared<velloria::fonts::parsers::TrueType>(bytes);
  auto codes = font->CMapLookup(3, false);
  const float ppem = float(state.range(0));
  velloria::fonts::Matrix m{ppem, 0, 0, -ppem, 0, 0};
  int64_t glyphs = 0;
  velloria::ThreadLocalStoreScope thread_store;  // an engine thread keeps its store across glyphs
  for (auto _ : state) {
    auto cache = font->CreateBitmapCache(m, false);
    for (int c = 0x21; c < 0x7F; ++c) {
      velloria::fonts::BitmapCacheKey key;
      key.glyph = codes[c];
      benchmark::DoNotOptimize(cache->RenderGlyph(key, font, cache->store()));
      ++glyphs;
    }
  }
  state.SetItemsProcessed(glyphs);
}
BENCHMARK(BM_VelloriaHintedGlyphs)->Arg(12)->Arg(24)->Arg(40);

// Hinted outlines through the scaler alone; a size of 0 alternates between 12 and 13 pixels per em
// from glyph to glyph, so that every request pays for a size change (the control-value program
// runs again).
void RunOutlines(benchmark::State& state, int ppem) {
  auto bytes = FontBytes();
  if (bytes->empty()) return state.SkipWithError("DejaVu Sans not installed");
  auto font = std::make_shared<velloria::fonts::parsers::TrueType>(bytes);
  auto codes = font->CMapLookup(3, false);
  const float u = font->units_per_em();
  const float s[2] = {(ppem ? ppem : 12) / u, (ppem ? ppem : 13) / u};
  const velloria::fonts::Matrix m[2] = {{s[0], 0, 0, -s[0], 0, 0}, {s[1], 0, 0, -s[1], 0, 0}};
  int64_t glyphs = 0;
  for (auto _ : state) {
    for (int c = 0x21; c < 0x7F; ++c) {
      velloria::fonts::GlyphPath path;
      velloria::fonts::Matrix answer;
      font->GetGlyphOutline(path, answer, codes[c], m[c & 1]);
      benchmark::DoNotOptimize(path.points().data());
      ++glyphs;
    }
  }
  state.SetItemsProcessed(glyphs);
}

void BM_VelloriaHintedOutlines(benchmark::State& state) { RunOutlines(state, int(state.range(0))); }
BENCHMARK(BM_VelloriaHintedOutlines)->Arg(12)->Arg(24)->Arg(40);

void BM_VelloriaSizeChangingOutlines(benchmark::State& state) { RunOutlines(state, 0); }
BENCHMARK(BM_VelloriaSizeChangingOutlines);

// FreeType's v35 interpreter on the same glyphs: `flags` says whether glyphs are rendered, and a
// size of 0 alternates between 12 and 13 pixels per em from glyph to glyph.
void RunFreeType(benchmark::State& state, FT_Int32 flags, int ppem) {
  auto bytes = FontBytes();
  if (bytes->empty()) return state.SkipWithError("DejaVu Sans not installed");
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_UInt v = 35;
  FT_Property_Set(lib, "truetype", "interpreter-version", &v);
  FT_Face face;
  FT_New_Memory_Face(lib, bytes->data(), FT_Long(bytes->size()), 0, &face);
  if (ppem) FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem));
  int64_t glyphs = 0;
  for (auto _ : state) {
    for (int c = 0x21; c < 0x7F; ++c) {
      if (!ppem) FT_Set_Pixel_Sizes(face, 0, FT_UInt(12 + (c & 1)));
      FT_Load_Char(face, FT_ULong(c), flags | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT);
      benchmark::DoNotOptimize(face->glyph->outline.points);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
      ++glyphs;
    }
  }
  state.SetItemsProcessed(glyphs);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

void BM_FreeTypeHintedGlyphs(benchmark::State& state) { RunFreeType(state, FT_LOAD_RENDER, int(state.range(0))); }
BENCHMARK(BM_FreeTypeHintedGlyphs)->Arg(12)->Arg(24)->Arg(40);

void BM_FreeTypeHintedOutlines(benchmark::State& state) { RunFreeType(state, 0, int(state.range(0))); }
BENCHMARK(BM_FreeTypeHintedOutlines)->Arg(12)->Arg(24)->Arg(40);

void BM_FreeTypeSizeChangingOutlines(benchmark::State& state) { RunFreeType(state, 0, 0); }
BENCHMARK(BM_FreeTypeSizeChangingOutlines);

}  // namespace
