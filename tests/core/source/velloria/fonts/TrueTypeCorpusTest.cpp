// Embedded TrueType programs (FontFile2) of a bounded corpus sample: each loads or is rejected with
// an engine error, answers its cmap and names, and draws every glyph hinted without a crash or
// hang; unhinted outlines and hinted outlines at a few sizes are compared with FreeType's (test-only
// oracle, v35 interpreter) and the mismatches reported per font.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "velloria/fonts/TrueType.h"
#include "velloria/runtime/Error.h"

namespace velloria::fonts::parsers {
namespace {

constexpr size_t kMaxFiles = 80;
constexpr uint32_t kMaxGlyphs = 400;
constexpr uint32_t kMaxHintedGlyphs = 100;
constexpr int kHintedSizes[] = {9, 12, 17, 25};

struct HintedCounts {
  uint32_t compared = 0, mismatched = 0, not_fitted = 0;  // not_fitted: mismatches we drew unhinted
};

// Hinted points at a few sizes against FreeType's v35 interpreter (monochrome hinting, as the
// engine's GETINFO never reports grayscale). Where our program run failed (or hinting is off for
// the font) the glyph is drawn unhinted by design, while FreeType keeps what its run produced;
// those mismatches are counted apart.
HintedCounts CompareHinted(TrueType& font, FT_Face face) {
  HintedCounts c;
  const uint32_t n = std::min(font.GetGlyphCount(), kMaxHintedGlyphs);
  for (int ppem : kHintedSizes) {
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem)) != 0) return c;
    for (uint32_t g = 0; g < n; ++g) {
      TTGlyphPoints p;
      try {
        if (!font.LoadGlyphPoints(g, ppem, true, &p)) continue;
      } catch (const velloria::error&) {
        continue;
      }
      if (FT_Load_Glyph(face, g, FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT | FT_LOAD_TARGET_MONO) != 0) continue;
      ++c.compared;
      const FT_Outline& o = face->glyph->outline;
      bool same = uint32_t(o.n_points) == p.n_outline;
      const int32_t origin = p.x[p.n_outline];
      for (int i = 0; same && i < o.n_points; ++i) same = o.points[i].x == p.x[i] - origin && o.points[i].y == p.y[i];
      if (!same) {
        ++c.mismatched;
        if (!p.hinted) ++c.not_fitted;
      }
    }
  }
  return c;
}

// Decoded FontFile2 streams of a PDF, through qpdf's QDF form (streams uncompressed, one object per
// "N 0 obj" block).
std::vector<std::vector<uint8_t>> EmbeddedTrueTypePrograms(const std::filesystem::path& pdf, const std::string& tmp) {
  std::vector<std::vector<uint8_t>> out;
  auto r = mira::testkit::RunProcess({"qpdf", "--qdf", "--object-streams=disable", "--decode-level=generalized",
                                      pdf.string(), tmp},
                                     30);
  if (r.exit_code != 0 && r.exit_code != 3) return out;
  std::ifstream f(tmp, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::set<std::string> ids;
  static const std::regex ref("/FontFile2 ([0-9]+) 0 R");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), ref); it != std::sregex_iterator(); ++it)
    ids.insert((*it)[1]);
  for (const std::string& id : ids) {
    size_t at = text.find("\n" + id + " 0 obj");
    if (at == std::string::npos) continue;
    size_t s = text.find("stream\n", at);
    size_t e = s == std::string::npos ? s : text.find("\nendstream", s);
    if (e == std::string::npos) continue;
    s += 7;
    out.emplace_back(text.begin() + s, text.begin() + e);
  }
  return out;
}

TEST(TrueTypeCorpus, EmbeddedProgramsLoadOrAreRejected) {
  std::vector<mira::testkit::CorpusFile> files;
  for (const auto& f : mira::testkit::Corpus()) {
    const auto& progs = f.facts.value("font_programs", nlohmann::json::array());
    bool tt = false;
    for (const auto& p : progs) tt = tt || p.get<std::string>().find("FontFile2") != std::string::npos;
    if (tt) files.push_back(f);
  }
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  // Smallest first, every kind of damage included; a bounded sample keeps the run short.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.facts.value("size", 0) < b.facts.value("size", 0); });
  if (files.size() > kMaxFiles) files.resize(kMaxFiles);

  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_UInt v35 = 35;
  FT_Property_Set(lib, "truetype", "interpreter-version", &v35);
  HintedCounts hinted_total;
  const std::string tmp = (std::filesystem::temp_directory_path() / "mira-tt-corpus.qdf").string();
  uint32_t programs = 0, rejected = 0, unusable = 0, compared = 0, mismatched = 0;
  for (const auto& file : files) {
    for (auto& program : EmbeddedTrueTypePrograms(file.path, tmp)) {
      ++programs;
      auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(program));
      std::unique_ptr<TrueType> font;
      try {
        font = std::make_unique<TrueType>(bytes);
      } catch (const velloria::error& e) {
        ++rejected;
        continue;
      }
      FT_Face face = nullptr;
      if (FT_New_Memory_Face(lib, bytes->data(), FT_Long(bytes->size()), 0, &face) != 0) face = nullptr;
      try {
        for (int kind = 0; kind < 4; ++kind) (void)font->CMapLookup(kind, kind == 0);
      } catch (const velloria::error&) {
      }
      try {
        (void)font->GlyphNameTable();
      } catch (const velloria::error&) {
      }
      if (!font->IsUsable()) ++unusable;
      uint32_t n = std::min(font->GetGlyphCount(), kMaxGlyphs);
      for (uint32_t g = 0; g < n; ++g) {
        try {
          GlyphPath path;
          Matrix answer;
          font->GetGlyphOutline(path, answer, g, Matrix{0.012f, 0, 0, 0.012f, 0, 0});
          TTGlyphPoints p;
          if (face && font->LoadGlyphUnits(g, &p) &&
              FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
            ++compared;
            const FT_Outline& o = face->glyph->outline;
            bool same = uint32_t(o.n_points) == p.n_outline;
            int32_t origin = p.x[p.n_outline];
            for (int i = 0; same && i < o.n_points; ++i)
              same = o.points[i].x == p.x[i] - origin && o.points[i].y == p.y[i];
            if (!same) ++mismatched;
          }
        } catch (const velloria::error&) {
          // a corrupt glyph is reported by the engine; the rest of the font still works
        }
      }
      if (face) {
        const HintedCounts h = CompareHinted(*font, face);
        hinted_total.compared += h.compared;
        hinted_total.mismatched += h.mismatched;
        hinted_total.not_fitted += h.not_fitted;
        if (h.mismatched)
          std::printf("[corpus hinted] %s program %u: %u of %u glyph sizes differ from FreeType v35 (%u drawn "
                      "unhinted after a program error)\n",
                      file.rel.c_str(), programs, h.mismatched, h.compared, h.not_fitted);
        FT_Done_Face(face);
      }
    }
  }
  std::filesystem::remove(tmp);
  FT_Done_FreeType(lib);
  std::printf("[corpus] %u TrueType programs: %u rejected, %u unusable; unhinted outlines: %u of %u differ "
              "from FreeType; hinted: %u of %u glyph sizes differ (%u drawn unhinted after a program error)\n",
              programs, rejected, unusable, mismatched, compared, hinted_total.mismatched, hinted_total.compared,
              hinted_total.not_fitted);
  RecordProperty("hinted_mismatches", int(hinted_total.mismatched));
  RecordProperty("programs", int(programs));
  RecordProperty("unhinted_mismatches", int(mismatched));
  EXPECT_GT(programs, 0u);
}

}  // namespace
}  // namespace velloria::fonts::parsers
