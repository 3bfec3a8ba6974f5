// Embedded CFF and Type 1 font programs of a bounded corpus sample against FreeType: glyph names,
// charsets (CIDs) and unhinted outlines within one font unit per point. Streams are extracted with
// qpdf. Fonts FreeType itself rejects are skipped and named in the output.
#include <gtest/gtest.h>

#include <chrono>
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
  const auto r = mira::testkit::RunProcess({"qpdf", "--json=2", pdf}, 60);
  std::vector<std::string> out;
  if (r.exit_code != 0 && r.exit_code != 3) return out;
  const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  if (j.is_discarded() || !j.contains("qpdf") || j["qpdf"].size() < 2) return out;
  for (const auto& [key, obj] : j["qpdf"][1].items()) {
    if (!obj.contains("value") || !obj["value"].is_object()) continue;
    for (const char* name : {"/FontFile", "/FontFile3"}) {
      if (obj["value"].contains(name) && obj["value"][name].is_string()) {
        std::smatch m;
        const std::string ref = obj["value"][name].get<std::string>();
        if (std::regex_match(ref, m, std::regex(R"((\d+) (\d+) R)"))) out.push_back(m[1]);
      }
    }
  }
  return out;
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
    Matrix answer;
    try {
      font->GetGlyphOutline(path, answer, selector, Matrix{1, 0, 0, 1, 0, 0});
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

TEST(FontCorpusTest, EmbeddedFontsMatchFreeType) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  std::vector<const mira::testkit::CorpusFile*> files;
  for (const auto& f : corpus)
    if (WantsFile(f)) files.push_back(&f);
  const size_t step = std::max<size_t>(1, files.size() / kMaxFiles);
  const auto start = std::chrono::steady_clock::now();
  Tally tally;
  for (size_t i = 0; i < files.size() && std::chrono::steady_clock::now() - start < kTimeBudget; i += step) {
    const std::string pdf = files[i]->path.string();
    int taken = 0;
    for (const std::string& obj : FontStreams(pdf)) {
      if (taken++ >= kMaxFontsPerFile) break;
      const auto r = mira::testkit::RunProcess({"qpdf", "--show-object=" + obj, "--filtered-stream-data", pdf}, 60);
      if (r.exit_code != 0 && r.exit_code != 3) continue;
      CompareFont(files[i]->rel + " object " + obj, std::vector<uint8_t>(r.out.begin(), r.out.end()), tally);
    }
  }
  for (const std::string& s : tally.rejected_by_freetype) std::printf("skipped: %s\n", s.c_str());
  for (const std::string& s : tally.known) std::printf("refused on purpose: %s\n", s.c_str());
  std::printf("compared %d fonts, %d glyphs\n", tally.fonts, tally.glyphs);
  EXPECT_GT(tally.fonts, 10);
}

}  // namespace
}  // namespace velloria::fonts
