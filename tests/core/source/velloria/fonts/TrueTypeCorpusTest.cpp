// Every TrueType program embedded in the corpus (FontFile2 of simple and CIDFontType2 fonts; of the
// files a thinned sweep visits, see CorpusSweep) against FreeType (test-only oracle, v35
// interpreter): each loads or is rejected with an engine error and draws its glyphs without a crash
// or hang; its cmap lookups for codes 0-255 under every encoding rule and its unhinted outlines equal
// FreeType's; its hinted outlines at 8-40 ppem are compared and the differences reported per
// program, split into glyphs whose own program failed (drawn unhinted by design) and completed runs
// whose points differ.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_TRUETYPE_TABLES_H

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "TTCMapOracle.h"
#include "TTProbeFont.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "velloria/fonts/TTScaler.h"
#include "velloria/fonts/TTStandardNames.h"
#include "velloria/fonts/TrueType.h"
#include "velloria/runtime/Error.h"

namespace velloria::fonts::parsers {
namespace {

// Bounds that keep the sweep to seconds (sanitizer builds included): glyphs per program drawn and
// compared unhinted, glyphs per program compared hinted, and the sizes they are hinted at (8-40 ppem,
// and 48, where 12-pixel text is grid-fitted at four times its size).
constexpr uint32_t kMaxGlyphs = 400;
constexpr uint32_t kMaxHintedGlyphs = 100;
constexpr int kHintedSizes[] = {8, 9, 11, 12, 14, 17, 20, 22, 25, 32, 40, 48};

// Programs whose completed runs differ from FreeType's v35 interpreter by design, reported but not
// held to FreeType: GETINFO answers version 37 where FreeType answers 35 (bug1919513 sets CVT entries
// for version 37 without ClearType); S45ROUND rounds with its own 45-degree periods (23, 45, 91 and
// 4 pixels/64, from 2.14 periods) where FreeType rounds to multiples of 22, 45 and 90 with thresholds
// and phases cut from sqrt(2)/2 (bug1727053 and issue6894 glyph 238 at 22 ppem and up; outside the
// sampled glyphs).
// Programs are known by an FNV-1a hash of their bytes.
constexpr uint64_t kByDesign[] = {
    0xc010823c2e3ec042,  // pdfjs/bug1919513.pdf
    0xe671535d0a01442d,  // pdfjs/bug1727053.pdf
    0xb00b0189e15562ca,  // pdfjs/issue6894.pdf
};

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3;
  return h;
}

// Where our checks abandon a program that FreeType runs on, the fault is the font's own:
// - programs whose font lacks fpgm, prep and cvt (dropped by a subsetter) call undefined functions
//   (0x1115) or read a CVT entry of an empty table (0x111B): issue8480, issue14618, pdfkit_compressed;
// - a maxp declaring no stack while prep pushes (0x1111): the Google-style fonts of issue19971;
// - a font program whose function body is garbage bytes (MDRP in prep, 0x1112): bug1473809;
// - a glyph program moving point n + 4, past the four phantom points it may address (0x1112):
//   issue8424 glyph 137.
// Those glyphs are drawn unhinted by design and counted apart.

struct Program {
  std::string where;  // file and object number
  std::shared_ptr<const std::vector<uint8_t>> bytes;
};

// Decoded FontFile2 streams of a PDF, through qpdf's QDF form (streams uncompressed, one object per
// "N 0 obj" block). Unreferenced objects are kept, so that fonts a damaged file no longer reaches
// are tested too; references are looked for outside stream data only (old object streams kept that
// way still name the objects by their original numbers).
std::vector<Program> EmbeddedTrueTypePrograms(const mira::testkit::CorpusFile& file, const std::string& tmp) {
  std::vector<Program> out;
  auto r = mira::testkit::RunProcess({"qpdf", "--qdf", "--object-streams=disable", "--decode-level=generalized",
                                      "--preserve-unreferenced", "--decrypt", "--password=" + file.password(),
                                      file.path.string(), tmp},
                                     60);
  if (r.exit_code != 0 && r.exit_code != 3) return out;
  std::ifstream f(tmp, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::string dicts;  // the text without stream data
  for (size_t pos = 0; pos < text.size();) {
    const size_t s = text.find("stream\n", pos);
    const size_t e = s == std::string::npos ? s : text.find("\nendstream", s);
    if (e == std::string::npos) {
      dicts.append(text, pos, std::string::npos);
      break;
    }
    dicts.append(text, pos, s - pos);
    pos = e + 10;
  }
  std::set<std::string> ids;
  const std::string key = "/FontFile2 ";
  for (size_t at = dicts.find(key); at != std::string::npos; at = dicts.find(key, at + 1)) {
    size_t e = at + key.size();
    while (e < dicts.size() && dicts[e] >= '0' && dicts[e] <= '9') ++e;
    if (e > at + key.size() && dicts.compare(e, 4, " 0 R") == 0)
      ids.insert(dicts.substr(at + key.size(), e - at - key.size()));
  }
  for (const std::string& id : ids) {
    const size_t at = text.find("\n" + id + " 0 obj");
    if (at == std::string::npos) continue;
    size_t s = text.find("stream\n", at);
    const size_t e = s == std::string::npos ? s : text.find("\nendstream", s);
    if (e == std::string::npos) continue;
    s += 7;
    out.push_back({file.rel + " object " + id,
                   std::make_shared<const std::vector<uint8_t>>(text.begin() + long(s), text.begin() + long(e))});
  }
  return out;
}

// The distinct programs of the corpus files that embed one, every file of them or the corpus sweep's
// share (empty when the corpus or qpdf is absent).
std::vector<Program> CorpusPrograms() {
  std::vector<Program> programs;
  if (!mira::testkit::HaveTool("qpdf")) return programs;
  const std::string tmp =
      (std::filesystem::temp_directory_path() / ("mira-tt-corpus-" + std::to_string(getpid()) + ".qdf")).string();
  std::unordered_set<std::string> seen;
  const auto embedsTrueType = [](const mira::testkit::CorpusFile& file) {
    for (const auto& p : file.facts.value("font_programs", nlohmann::json::array()))
      if (p.is_string() && p.get<std::string>().find("FontFile2") != std::string::npos) return true;
    return false;
  };
  for (const mira::testkit::CorpusFile* file : mira::testkit::CorpusSweep(embedsTrueType)) {
    for (Program& p : EmbeddedTrueTypePrograms(*file, tmp))
      if (seen.insert(std::string(p.bytes->begin(), p.bytes->end())).second) programs.push_back(std::move(p));
  }
  std::filesystem::remove(tmp);
  return programs;
}

bool SamePoints(const FT_Outline& o, const TTGlyphPoints& p) {
  if (uint32_t(o.n_points) != p.n_outline) return false;
  const int32_t origin = p.x[p.n_outline];
  for (int i = 0; i < o.n_points; ++i)
    if (o.points[i].x != p.x[i] - origin || o.points[i].y != p.y[i]) return false;
  return true;
}

struct Report {
  uint32_t programs = 0, rejected = 0, unusable = 0;
  uint32_t cmap_compared = 0, cmap_differ = 0, cmap_not_offered = 0;
  uint32_t outlines = 0, outlines_differ = 0;
  uint32_t hinted = 0, not_fitted = 0, program_faults = 0, font_faults = 0, points_differ = 0, by_design = 0;
};

TEST(TrueTypeCorpus, EmbeddedProgramsAgainstFreeType) {
  const std::vector<Program> programs = CorpusPrograms();
  if (programs.empty()) GTEST_SKIP() << "corpus or qpdf absent";
  testing::FreeTypeV35 ft;
  Report total;
  for (const Program& program : programs) {
    ++total.programs;
    std::unique_ptr<TrueType> font;
    try {
      font = std::make_unique<TrueType>(program.bytes);
    } catch (const velloria::error& e) {
      ++total.rejected;
      std::printf("[corpus] %s: rejected (code %d: %s)\n", program.where.c_str(), int(e.code), e.message ? e.message : "");
      continue;
    }
    const bool by_design =
        std::find(std::begin(kByDesign), std::end(kByDesign), Fnv1a(*program.bytes)) != std::end(kByDesign);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(ft.lib, program.bytes->data(), FT_Long(program.bytes->size()), 0, &face) != 0)
      face = nullptr;
    Report r;

    // cmap: every encoding kind, symbolic and not.
    for (int kind = 0; kind < 4 && face && font->HasCMap(); ++kind) {
      for (bool symbolic : {false, true}) {
        const auto theirs = testing::FreeTypeCMapLookup(face, kind, symbolic);
        if (!theirs) {
          ++r.cmap_not_offered;
          continue;
        }
        std::array<uint16_t, 256> ours{};
        bool failed = false;
        try {
          ours = font->CMapLookup(kind, symbolic);
        } catch (const velloria::error&) {
          failed = true;
        }
        for (int code = 0; code < 256; ++code) {
          ++r.cmap_compared;
          if (failed || ours[code] != (*theirs)[code]) {
            ++r.cmap_differ;
            ADD_FAILURE() << program.where << ": kind " << kind << (symbolic ? " symbolic" : "") << " code " << code
                          << (failed ? " (our lookup failed)" : "") << ": " << ours[code] << " vs " << (*theirs)[code];
          }
        }
      }
    }
    try {
      (void)font->GlyphNameTable();
    } catch (const velloria::error&) {
    }
    if (!font->IsUsable()) ++r.unusable;

    // Every glyph (bounded) drawn through the product path; unhinted points in font units.
    const uint32_t n = std::min(font->GetGlyphCount(), kMaxGlyphs);
    for (uint32_t g = 0; g < n; ++g) {
      try {
        GlyphPath path;
        Matrix answer;
        font->GetGlyphOutline(path, answer, g, Matrix{0.012f, 0, 0, 0.012f, 0, 0});
        TTGlyphPoints p;
        if (face && font->LoadGlyphUnits(g, &p) &&
            FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
          ++r.outlines;
          if (!SamePoints(face->glyph->outline, p)) {
            ++r.outlines_differ;
            ADD_FAILURE() << program.where << ": unhinted glyph " << g << " differs";
          }
        }
      } catch (const velloria::error&) {
        // a corrupt glyph is reported by the engine; the rest of the font still works
      }
    }

    // Stretched and rotated text takes the non-square and non-upright paths of the scaler.
    for (const Matrix& m : {Matrix{0.012f, 0, 0, 0.008f, 0, 0}, Matrix{0.006f, 0.01f, -0.01f, 0.006f, 0, 0}}) {
      for (uint32_t g = 0; g < n; ++g) {
        try {
          GlyphPath path;
          Matrix answer;
          font->GetGlyphOutline(path, answer, g, m);
        } catch (const velloria::error&) {
        }
      }
    }

    // Hinted points against FreeType's v35 interpreter (monochrome: our GETINFO never reports
    // grayscale). A glyph whose program failed under our checks is drawn unhinted where FreeType
    // skips the faulty instruction; a font whose font or control-value program failed is drawn
    // unhinted throughout. Both are counted apart from completed runs whose points differ.
    std::map<int32_t, uint32_t> fault_codes;
    const uint32_t nh = std::min(font->GetGlyphCount(), kMaxHintedGlyphs);
    for (int ppem : kHintedSizes) {
      if (!face || FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem)) != 0) break;
      for (uint32_t g = 0; g < nh; ++g) {
        TTGlyphPoints p;
        try {
          if (!font->LoadGlyphPoints(g, ppem, true, &p)) continue;
        } catch (const velloria::error&) {
          continue;
        }
        if (FT_Load_Glyph(face, g, FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT | FT_LOAD_TARGET_MONO) != 0) continue;
        ++r.hinted;
        if (!p.hinted && p.fit_status == 0) {
          // the font's control-value program turned grid fitting off at this size
          ++r.not_fitted;
          if (!SamePoints(face->glyph->outline, p)) {
            ++r.points_differ;
            std::printf("[corpus hinted] %s: glyph %u at %d ppem (not fitted at the font's request) differs\n",
                        program.where.c_str(), g, ppem);
          }
        } else if (!p.hinted) {
          ++(font->scaler().hinting() ? r.program_faults : r.font_faults);
          ++fault_codes[p.fit_status];
        } else if (!SamePoints(face->glyph->outline, p)) {
          ++r.points_differ;
          if (!by_design)
            std::printf("[corpus hinted] %s: glyph %u at %d ppem differs\n", program.where.c_str(), g, ppem);
        }
      }
    }
    if (r.program_faults || r.font_faults || r.points_differ) {
      std::string codes;
      for (auto [code, count] : fault_codes) {
        char item[32];
        std::snprintf(item, sizeof item, " %ux0x%X", count, unsigned(code));
        codes += item;
      }
      std::printf("[corpus hinted] %s: of %u glyph sizes %u differ after a completed run; %u drawn unhinted after "
                  "their program failed, %u after the font's program failed (codes:%s)\n",
                  program.where.c_str(), r.hinted, r.points_differ, r.program_faults, r.font_faults, codes.c_str());
    }
    if (r.cmap_not_offered)
      std::printf("[corpus cmap] %s: FreeType does not offer the subtable of %u lookups\n", program.where.c_str(),
                  r.cmap_not_offered);
    if (face) FT_Done_Face(face);
    if (by_design) {
      total.by_design += r.points_differ;
      r.points_differ = 0;
    }
    total.unusable += r.unusable;
    total.cmap_compared += r.cmap_compared;
    total.cmap_differ += r.cmap_differ;
    total.cmap_not_offered += r.cmap_not_offered;
    total.outlines += r.outlines;
    total.outlines_differ += r.outlines_differ;
    total.hinted += r.hinted;
    total.not_fitted += r.not_fitted;
    total.program_faults += r.program_faults;
    total.font_faults += r.font_faults;
    total.points_differ += r.points_differ;
  }
  std::printf("[corpus] %u distinct TrueType programs: %u rejected, %u unusable; cmap: %u of %u lookups differ; "
              "unhinted outlines: %u of %u differ; hinted: %u glyph sizes (%u left unfitted by the font), %u differ "
              "after a completed run (%u more in programs that differ by design), %u drawn unhinted "
              "after their program failed, %u after the font's program failed\n",
              total.programs, total.rejected, total.unusable, total.cmap_differ, total.cmap_compared,
              total.outlines_differ, total.outlines, total.hinted, total.not_fitted, total.points_differ,
              total.by_design, total.program_faults, total.font_faults);
  RecordProperty("programs", int(total.programs));
  RecordProperty("hinted_points_differ", int(total.points_differ));
  RecordProperty("hinted_program_faults", int(total.program_faults + total.font_faults));
  EXPECT_EQ(total.cmap_differ, 0u);
  EXPECT_EQ(total.outlines_differ, 0u);
  EXPECT_EQ(total.points_differ, 0u);
}

}  // namespace
}  // namespace velloria::fonts::parsers
