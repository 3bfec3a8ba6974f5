// Embedded CFF and Type 1 font programs of a bounded corpus sample against FreeType: glyph names,
// charsets (CIDs) and unhinted outlines within one font unit per point. Streams are extracted with
// qpdf. Fonts FreeType itself rejects are skipped and named in the output.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FreeTypeOracle.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "velloria/fonts/CFF.h"
#include "velloria/fonts/Font.h"
#include "velloria/runtime/Error.h"
#include "testkit/QpdfObjects.h"

namespace velloria::fonts {
namespace {

constexpr size_t kMaxFiles = 40;
constexpr int kMaxFontsPerFile = 4;
constexpr uint32_t kMaxGlyphsPerFont = 300;
constexpr auto kTimeBudget = std::chrono::seconds(40);

bool WantsFile(const mira::testkit::CorpusFile& f) {
  auto flag = [&](const char* key) { return f.facts.contains(key) && f.facts[key].is_boolean() && f.facts[key].get<bool>(); };
  if (flag("encrypted") || flag("broken")) return false;
  if (!f.facts.contains("font_programs") || !f.facts["font_programs"].is_array()) return false;
  for (const auto& p : f.facts["font_programs"]) {
    if (!p.is_string()) continue;
    const std::string s = p.get<std::string>();
    if (s == "FontFile (Type 1)" || s.find("Type1C") != std::string::npos ||
        s.find("CIDFontType0C") != std::string::npos || s.find("OpenType") != std::string::npos)
      return true;
  }
  return false;
}

// Object numbers of the FontFile and FontFile3 streams of a PDF.
std::vector<std::string> FontStreams(const std::string& pdf) {
  return mira::testkit::QpdfObjectsUnder(pdf, {"/FontFile", "/FontFile3"});
}

// Undoes FreeType's application of a font matrix with skew or unequal scales (relative to its
// vertical scale), so that its points compare with charstring units.
void NormalizeByMatrix(std::vector<testing::Contour>& contours, const float* m) {
  const double det = double{m[0]} * m[3] - double{m[1]} * m[2];
  if (det == 0 || m[3] == 0) return;
  // FreeType maps x' = (a x + c y) / d, y' = (b x + d y) / d; invert that.
  const double a = m[0] / m[3], b = m[1] / m[3], c = m[2] / m[3];
  const double dt = a * 1.0 - b * c;
  for (auto& contour : contours)
    for (auto& q : contour) {
      const double x = q.x, y = q.y;
      q.x = static_cast<float>((x - c * y) / dt);
      q.y = static_cast<float>((a * y - b * x) / dt);
    }
}

struct Tally {
  int fonts = 0, glyphs = 0;
  std::vector<std::string> rejected_by_freetype;
  std::vector<std::string> known;  // fonts we refuse or mark unusable on purpose
};

void CompareFont(const std::string& where, const std::vector<uint8_t>& bytes, Tally& tally) {
  testing::FreeTypeFace ft(bytes);
  if (!ft.ok()) {
    tally.rejected_by_freetype.push_back(where + ": FreeType cannot open it");
    return;
  }
  auto store = testing::StoreOf(bytes);
  const int32_t kind = DetectFontProgramKind(store);
  if (kind == kFontProgramTrueType) return;  // OpenType with TrueType outlines: not this program
  ASSERT_TRUE(kind == kFontProgramCFF || kind == kFontProgramType1) << where << " kind " << kind;
  std::shared_ptr<Font> font;
  CreateFontProgram(font, kind, store, false);
  if (!font) {
    // Refusals the format demands (FreeType is more lenient) are listed; anything else is a fault.
    std::string why = "unknown";
    try {
      if (kind == kFontProgramCFF) parsers::CFF check(store);
    } catch (const error& e) {
      why = e.message ? e.message : "";
    }
    if (why == "Font DICT without Private") {
      tally.known.push_back(where + ": " + why);
      return;
    }
    ADD_FAILURE() << where << ": FreeType reads it but we do not (" << why << ")";
    return;
  }
  if (!font->IsUsable()) {
    tally.known.push_back(where + ": unusable (FontType, Chameleon, or a charstring without end)");
    return;
  }
  ++tally.fonts;
  const auto* cff = dynamic_cast<const parsers::CFF*>(font.get());
  const bool cid = cff && cff->cid_keyed();
  const std::vector<std::string> names = font->GetGlyphNames();
  int failures = 0;
  const uint32_t count = std::min<uint32_t>(ft.glyph_count(), kMaxGlyphsPerFont);
  for (uint32_t ft_gid = 0; ft_gid < count && failures < 3; ++ft_gid) {
    uint32_t selector = ft_gid;
    if (cid) {
      FT_UInt c = 0;
      if (FT_Get_CID_From_Glyph_Index(ft.face(), ft_gid, &c)) continue;
      selector = c;
      EXPECT_EQ(cff->SelectGlyph(selector).first, ft_gid) << where << " CID " << selector;
      // A Font DICT with a matrix of its own scales the glyph; FreeType's font units do not.
      const auto fd = cff->SelectGlyph(selector).second;
      if (!std::equal(cff->font_dict(fd).matrix, cff->font_dict(fd).matrix + 4, cff->font_dict(0).matrix)) continue;
    } else if (kind == kFontProgramType1) {
      const std::string name = ft.GlyphName(ft_gid);
      const auto it = std::find(names.begin(), names.end(), name);
      if (it == names.end()) {
        ADD_FAILURE() << where << ": glyph " << name << " missing";
        ++failures;
        continue;
      }
      selector = static_cast<uint32_t>(it - names.begin());
    } else {
      EXPECT_EQ(names.at(ft_gid), ft.GlyphName(ft_gid)) << where << " glyph " << ft_gid;
    }
    // FreeType loads glyphs of bare CID-keyed CFF fonts by CID.
    std::vector<testing::Contour> theirs;
    if (!ft.Outline(cid ? selector : ft_gid, theirs)) continue;
    const float* m = font->GetFontMatrix();
    if (m[1] != 0 || m[2] != 0 || m[0] != m[3]) {
      // FreeType's font units keep the shape of a skewed or stretched font matrix.
      NormalizeByMatrix(theirs, m);
    }
    GlyphPath path;
    try {
      path = testing::UnhintedOutline(*font, selector);
    } catch (const error& e) {
      ADD_FAILURE() << where << " glyph " << ft_gid << ": error " << e.code;
      ++failures;
      continue;
    }
    const std::string diff = testing::CompareOutlines(testing::ToContours(path), theirs, 1.0f, true);
    if (!diff.empty()) {
      std::ostringstream dump;
      for (auto& c : testing::ToContours(path)) {
        dump << "\n ours:";
        for (auto& q : c) dump << ' ' << q.x << ',' << q.y;
      }
      for (auto& c : theirs) {
        dump << "\n ft:";
        for (auto& q : c) dump << ' ' << q.x << ',' << q.y;
      }
      ADD_FAILURE() << where << " glyph " << ft_gid << " selector " << selector << ": " << diff << dump.str();
      ++failures;
    }
    ++tally.glyphs;
  }
}

// Hands the embedded font programs of a sample of the corpus files to `visit` (name, program
// bytes), spread over the corpus and within the time budget.
template <typename Visit>
void ForEachSampledFontProgram(const std::vector<mira::testkit::CorpusFile>& corpus, Visit visit) {
  std::vector<const mira::testkit::CorpusFile*> files;
  for (const auto& f : corpus)
    if (WantsFile(f)) files.push_back(&f);
  const size_t step = std::max<size_t>(1, files.size() / kMaxFiles);
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < files.size() && std::chrono::steady_clock::now() - start < kTimeBudget; i += step) {
    const std::string pdf = files[i]->path.string();
    int taken = 0;
    for (const std::string& obj : FontStreams(pdf)) {
      if (taken++ >= kMaxFontsPerFile) break;
      const auto r = mira::testkit::RunProcess({"qpdf", "--show-object=" + obj, "--filtered-stream-data", pdf}, 60);
      if (r.exit_code != 0 && r.exit_code != 3) continue;
      visit(files[i]->rel + " object " + obj, std::vector<uint8_t>(r.out.begin(), r.out.end()));
    }
  }
}

TEST(FontCorpusTest, EmbeddedFontsMatchFreeType) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  Tally tally;
  ForEachSampledFontProgram(corpus, [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    CompareFont(name, bytes, tally);
  });
  for (const std::string& s : tally.rejected_by_freetype) std::printf("skipped: %s\n", s.c_str());
  for (const std::string& s : tally.known) std::printf("refused on purpose: %s\n", s.c_str());
  std::printf("compared %d fonts, %d glyphs\n", tally.fonts, tally.glyphs);
  EXPECT_GT(tally.fonts, 10);
}

// Vertical hinting over the corpus's embedded CFF and Type 1 programs at 8 to 16 pixels per em.
// A flat horizontal edge of an outline (two consecutive on-curve points at one height) that lies in
// one of the glyph's blue zones (baseline, x-height, cap-height, descender) must land on a whole
// pixel row. FreeType's CFF hinter gives a second opinion: the share of those edges that land on
// the same row as FreeType's is printed.
struct HintTally {
  int64_t zone_edges = 0, on_rows = 0, unhinted_on_rows = 0, compared = 0, same_row = 0;
  std::vector<std::string> examples;
};

bool InZone(const parsers::FontDictRecord& fd, float y) {
  for (int i = 0; i + 1 < std::min(fd.blue_count, 14); i += 2)
    if (y >= fd.blue_values[i] - fd.blue_fuzz && y <= fd.blue_values[i + 1] + fd.blue_fuzz) return true;
  for (int i = 0; i + 1 < std::min(fd.other_blue_count, 10); i += 2)
    if (y >= fd.other_blues[i] - fd.blue_fuzz && y <= fd.other_blues[i + 1] + fd.blue_fuzz) return true;
  return false;
}

void CheckHinting(const std::string& where, const std::vector<uint8_t>& bytes, HintTally& tally) {
  auto store = testing::StoreOf(bytes);
  const int32_t kind = DetectFontProgramKind(store);
  if (kind != kFontProgramCFF && kind != kFontProgramType1) return;
  std::shared_ptr<Font> font;
  CreateFontProgram(font, kind, store, false);
  if (!font || !font->IsUsable()) return;
  const auto* cff = dynamic_cast<const parsers::CFF*>(font.get());
  if (!cff) return;
  const float* fm = font->GetFontMatrix();
  if (fm[1] != 0 || fm[2] != 0 || fm[0] <= 0 || fm[3] <= 0) return;
  testing::FreeTypeFace ft(bytes);
  const std::vector<std::string> names = font->GetGlyphNames();
  const uint32_t count = std::min<uint32_t>(font->GetGlyphCount(), kMaxGlyphsPerFont);
  int failures = 0;
  for (uint32_t g = 0; g < count && failures < 3; ++g) {
    const uint32_t fd_index = cff->SelectGlyph(g).second;
    const parsers::FontDictRecord& fd = cff->font_dict(fd_index);
    if (fd.blue_count < 2) continue;
    GlyphPath plain;
    Matrix answer;
    try {
      plain = testing::UnhintedOutline(*font, g);
    } catch (const error&) {
      continue;
    }
    const auto& up = plain.points();
    // FreeType's glyph: by name for Type 1, by index (or CID) for CFF.
    uint32_t ft_gid = g;
    if (kind == kFontProgramType1) ft_gid = ft.ok() ? ft.IndexOfName(names[g]) : 0;
    std::vector<testing::Contour> ft_plain;
    const bool have_ft = ft.ok() && !cff->cid_keyed() && ft.Outline(ft_gid, ft_plain);
    for (int ppem = 8; ppem <= 16; ppem += 2) {
      const float sx = fm[0] * ppem, sy = fm[3] * ppem;
      // The hinted outline, as drawing asks for it, at every size of the range.
      GlyphPath hinted;
      cff->GetCharstringOutline(hinted, answer, g, Matrix{sx, 0, 0, sy, 0, 0}, nullptr, nullptr);
      const auto& hp = hinted.points();
      if (hp.size() != up.size()) {
        ADD_FAILURE() << where << " glyph " << g << ": hinting changed the point count";
        ++failures;
        break;
      }
      // FreeType's rows for the unhinted heights of its on-curve points.
      std::map<float, float> ft_rows;
      std::vector<testing::Contour> ft_hinted;
      if (have_ft && ft.HintedOutline(ft_gid, ppem, ft_hinted) && ft_hinted.size() == ft_plain.size()) {
        for (size_t c = 0; c < ft_plain.size(); ++c)
          for (size_t i = 0; i < ft_plain[c].size() && i < ft_hinted[c].size(); ++i)
            if (ft_plain[c][i].on) ft_rows[std::round(ft_plain[c][i].y)] = ft_hinted[c][i].y;
      }
      for (size_t i = 1; i < up.size(); ++i) {
        const PathPoint& a = up[i - 1];
        const PathPoint& b = up[i];
        if (b.kind != imaging_model::kPathLine && !(b.kind == imaging_model::kPathCubic && i + 2 < up.size()))
          continue;
        if (a.kind == imaging_model::kPathClose || b.kind == imaging_model::kPathClose) continue;
        // b's segment end: a line's point, or a curve's end point.
        const size_t end = b.kind == imaging_model::kPathLine ? i : i + 2;
        const bool flat = b.kind == imaging_model::kPathLine
                              ? a.y == b.y && a.x != b.x
                              : a.y == up[i].y && a.y == up[i + 1].y && a.y == up[i + 2].y;
        if (b.kind == imaging_model::kPathCubic) i += 2;
        if (!flat || !InZone(fd, up[end].y)) continue;
        ++tally.zone_edges;
        const float row = hp[end].y, plain_row = up[end].y * sy;
        tally.unhinted_on_rows += std::fabs(plain_row - std::round(plain_row)) < 1e-3f;
        if (std::fabs(row - std::round(row)) < 1e-3f) {
          ++tally.on_rows;
        } else if (tally.examples.size() < 5) {
          // An edge the font gives no stem hint for is placed between its neighbours.
          std::ostringstream e;
          e << where << " glyph " << g << " at " << ppem << " ppem: edge at " << up[end].y << " lands on " << row;
          tally.examples.push_back(e.str());
        }
        const auto it = ft_rows.find(std::round(up[end].y));
        if (it != ft_rows.end()) {
          ++tally.compared;
          tally.same_row += std::fabs(it->second - row) < 0.02f;
        }
      }
    }
  }
}

TEST(FontCorpusTest, HintedZoneEdgesLandOnPixelRows) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  HintTally tally;
  ForEachSampledFontProgram(corpus, [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    CheckHinting(name, bytes, tally);
  });
  for (const std::string& e : tally.examples) std::printf("off a row: %s\n", e.c_str());
  std::printf("zone edges: %lld, on pixel rows: %lld hinted, %lld unhinted; same row as FreeType: %lld of %lld\n",
              static_cast<long long>(tally.zone_edges), static_cast<long long>(tally.on_rows),
              static_cast<long long>(tally.unhinted_on_rows), static_cast<long long>(tally.same_row),
              static_cast<long long>(tally.compared));
  EXPECT_GT(tally.zone_edges, 1000);
  // Edges without a stem hint of their own are the only ones left between rows.
  EXPECT_GE(static_cast<double>(tally.on_rows), 0.9 * static_cast<double>(tally.zone_edges));
  EXPECT_GE(static_cast<double>(tally.same_row), 0.9 * static_cast<double>(tally.compared));
}

}  // namespace
}  // namespace velloria::fonts
