// `mira fill` on every corpus form: each text field and combo box gets a Latin value with accents;
// the output keeps the input as a prefix, lists the values, and qpdf finds no new problem in it.
// Every list box takes each of its options in turn (and two where several are allowed): qpdf reads
// /V and /I back, and where the appearance has rows the drawn highlight stands on the selected row.
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, sep);) parts.push_back(part);
  return parts;
}

TEST(FillCorpusTest, EveryTextFieldAndComboBoxOfTheCorpusForms) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  ScratchDir dir("mira-fill-corpus-");
  const bool qpdf = HaveTool("qpdf");
  const std::string value = "Caf\xC3\xA9 Stra\xC3\x9F" "e 5 \xE2\x82\xAC";
  int filled = 0;
  for (const CorpusFile* form : CorpusSweep([](const CorpusFile& f) { return f.facts.value("acroform_fields", 0) > 0; })) {
    const CorpusFile& file = *form;
    std::vector<std::string> password;
    if (!file.password().empty()) password = {"--password", file.password()};
    std::vector<std::string> list = {MiraPath(), "fields"};
    list.insert(list.end(), password.begin(), password.end());
    list.push_back(file.path.string());
    const ProcessResult fields = RunProcess(list);
    if (fields.exit_code != 0) continue;
    std::vector<std::string> names;
    for (const std::string& line : Split(fields.out, '\n')) {
      const std::vector<std::string> cols = Split(line, '\t');
      if (cols.size() < 6 || cols[1].size() < 3) continue;
      const std::string name = cols[1].substr(1, cols[1].size() - 2);
      const long flags = std::strtol(cols[4].c_str(), nullptr, 10);
      const bool fillable = cols[2] == "/Tx" || (cols[2] == "/Ch" && (flags & 0x20000));
      if (!fillable || (flags & 1) || name.find_first_of("\\=") != std::string::npos) continue;
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    if (names.empty()) continue;
    const fs::path out = dir.path / "out.pdf";
    std::vector<std::string> fill = {MiraPath(), "fill"};
    fill.insert(fill.end(), password.begin(), password.end());
    fill.push_back(file.path.string());
    for (const std::string& name : names) fill.push_back(name + "=" + value);
    fill.insert(fill.end(), {"-o", out.string()});
    const ProcessResult r = RunProcess(fill);
    ASSERT_EQ(r.exit_code, 0) << file.rel << "\n" << r.err;
    const std::string original = ReadFileBytes(file.path);
    EXPECT_EQ(ReadFileBytes(out).compare(0, original.size(), original), 0) << file.rel;
    list.back() = out.string();
    const ProcessResult after = RunProcess(list);
    for (const std::string& name : names)
      EXPECT_NE(after.out.find("\"" + name + "\"\t/"), std::string::npos) << file.rel << " " << name;
    EXPECT_NE(after.out.find("\"" + value + "\""), std::string::npos) << file.rel;
    filled += static_cast<int>(names.size());
    if (!qpdf) continue;
    auto check = [&](const fs::path& p) {
      std::vector<std::string> args = {"qpdf", "--check"};
      if (!file.password().empty()) args.push_back("--password=" + file.password());
      args.push_back(p.string());
      return RunProcess(args).exit_code;
    };
    // A file qpdf accepts stays accepted (one it warns about may keep its warnings).
    if (check(file.path) == 0) {
      EXPECT_EQ(check(out), 0) << file.rel;
    }
  }
  EXPECT_GT(filled, 0);
}

// The object's dictionary as qpdf shows it.
std::string ShowObject(const fs::path& file, const std::string& object) {
  const std::string number = object.substr(0, object.find(' '));
  return RunProcess({"qpdf", "--show-object=" + number, file.string()}).out;
}

// The numbers of `key`'s array (or single number) in a qpdf dictionary text; empty when absent.
std::vector<float> NumbersOf(const std::string& dict, const std::string& key) {
  std::smatch m;
  std::vector<float> out;
  if (std::regex_search(dict, m, std::regex(key + R"( \[([-0-9. ]*)\])")) ||
      std::regex_search(dict, m, std::regex(key + R"( ([-0-9.]+))"))) {
    std::istringstream in(m[1].str());
    for (float v; in >> v;) out.push_back(v);
  }
  return out;
}

// The highlighted bands down the middle of the widget on the drawn page, as (first, last) pixel
// rows: runs of the default highlight colour.
std::vector<std::pair<int, int>> HighlightBands(const fs::path& ppm, int x, int y0, int y1) {
  const std::string data = ReadFileBytes(ppm);
  std::istringstream in(data);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  const size_t start = static_cast<size_t>(in.tellg()) + 1;
  std::vector<std::pair<int, int>> bands;
  if (magic != "P6" || x < 0 || x >= w) return bands;
  const int expected[3] = {153, 193, 218};
  bool inside = false;
  for (int y = std::max(0, y0); y < std::min(h, y1); ++y) {
    const size_t at = start + 3 * (static_cast<size_t>(y) * w + x);
    if (at + 3 > data.size()) break;
    bool match = true;
    for (int c = 0; c < 3; ++c) match = match && std::abs(static_cast<uint8_t>(data[at + c]) - expected[c]) <= 12;
    if (match && !inside) bands.emplace_back(y, y);
    if (match) bands.back().second = y;
    inside = match;
  }
  return bands;
}

TEST(FillCorpusTest, EveryListBoxTakesEachOption) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  const bool draw = HaveTool("pdftoppm");
  ScratchDir dir("mira-fill-list-corpus-");
  const fs::path out = dir.path / "out.pdf";
  int selections = 0, drawn = 0;
  for (const CorpusFile& file : Corpus()) {
    if (file.facts.value("acroform_fields", 0) == 0 || !file.password().empty()) continue;
    const ProcessResult form = RunProcess({"qpdf", "--json", "--json-key=acroform", file.path.string()});
    const nlohmann::json j = nlohmann::json::parse(form.out, nullptr, false);
    if (j.is_discarded() || !j.contains("acroform")) continue;
    for (const nlohmann::json& field : j["acroform"].value("fields", nlohmann::json::array())) {
      const long flags = field.value("fieldflags", 0L);
      if (field.value("fieldtype", "") != "/Ch" || (flags & 0x20000) || (flags & 1)) continue;
      std::string name = field.value("fullname", "");
      if (name.rfind("u:", 0) == 0) name = name.substr(2);
      std::vector<std::string> choices;
      for (const auto& c : field.value("choices", nlohmann::json::array())) choices.push_back(c.get<std::string>());
      if (name.empty() || choices.empty() || name.find('=') != std::string::npos) continue;
      const std::string widget = field["annotation"].value("object", "");
      const std::string holder = field.value("object", "");
      const int page = field.value("pageposfrom1", 0);
      // Each option alone, then the first and the last together where the list allows several.
      std::vector<std::vector<size_t>> picks;
      for (size_t i = 0; i < choices.size(); ++i) picks.push_back({i});
      if ((flags & 0x200000) && choices.size() > 1) picks.push_back({0, choices.size() - 1});
      for (const auto& pick : picks) {
        std::vector<std::string> args = {MiraPath(), "fill", file.path.string()};
        for (size_t i : pick) args.push_back(name + "=" + choices[i]);
        args.insert(args.end(), {"-o", out.string()});
        const ProcessResult r = RunProcess(args);
        ASSERT_EQ(r.exit_code, 0) << file.rel << " " << name << "\n" << r.err;
        ++selections;
        const std::string dict = ShowObject(out, holder);
        std::vector<float> indices;
        for (size_t i : pick) indices.push_back(static_cast<float>(i));
        EXPECT_EQ(NumbersOf(dict, "/I"), indices) << file.rel << " " << dict;
        if (pick.size() == 1) {
          // qpdf's reading of /V, in whatever string encoding it was written.
          const nlohmann::json after =
              nlohmann::json::parse(RunProcess({"qpdf", "--json", "--json-key=acroform", out.string()}).out, nullptr, false);
          std::string value = "<none>";
          if (!after.is_discarded() && after.contains("acroform"))
            for (const nlohmann::json& f : after["acroform"].value("fields", nlohmann::json::array()))
              if (f.value("object", "") == holder && f["value"].is_string()) value = f["value"].get<std::string>();
          if (value.rfind("u:", 0) == 0) value = value.substr(2);
          EXPECT_EQ(value, choices[pick[0]]) << file.rel << " " << dict;
        } else {
          EXPECT_NE(dict.find("/V [ (" + choices[pick[0]] + ") (" + choices[pick[1]] + ") ]"), std::string::npos)
              << file.rel << " " << dict;
        }
        // Where the widget's rows were redrawn: "TI" when the first selection is below the
        // visible rows, and the highlight on the selected row of the drawn page.
        if (r.out.find("left to the reader") != std::string::npos || !draw || widget.empty() || page <= 0) continue;
        const std::string widgetDict = ShowObject(out, widget);
        const std::vector<float> rect = NumbersOf(widgetDict, "/Rect");
        const std::vector<float> ti = NumbersOf(holder == widget ? widgetDict : dict, "/TI");
        const int top = ti.empty() ? 0 : static_cast<int>(ti[0]);
        EXPECT_LE(top, static_cast<int>(pick[0])) << file.rel;
        if (rect.size() != 4) continue;
        // The check reads upright widgets on unrotated pages with their media box at the origin.
        std::smatch pageRef;
        if (!std::regex_search(widgetDict, pageRef, std::regex(R"(/P (\d+) 0 R)"))) continue;
        const std::string pageDict = ShowObject(out, pageRef[1].str());
        const std::vector<float> rotate = NumbersOf(pageDict, "/Rotate"), box = NumbersOf(pageDict, "/MediaBox");
        if ((!rotate.empty() && rotate[0] != 0) || box.size() != 4 || box[0] != 0 || box[1] != 0 ||
            widgetDict.find("/R ") != std::string::npos)
          continue;
        // ... drawn unturned, with the default highlight colour.
        std::smatch normal;
        if (!std::regex_search(widgetDict, normal, std::regex(R"(/N (\d+) 0 R)"))) continue;
        const std::string appearanceDict = ShowObject(out, normal[1].str());
        const std::vector<float> matrix = NumbersOf(appearanceDict, "/Matrix");
        if (!matrix.empty() && matrix != std::vector<float>{1, 0, 0, 1, 0, 0}) continue;
        const std::string content =
            RunProcess({"qpdf", "--show-object=" + normal[1].str(), "--filtered-stream-data", out.string()}).out;
        if (content.find("0.600006 0.756866 0.854904 rg") == std::string::npos) continue;
        const std::string pageText = std::to_string(page);
        RunProcess({"pdftoppm", "-r", "144", "-f", pageText, "-l", pageText, "-singlefile", out.string(),
                    (dir.path / "page").string()});
        // Pages of these forms have their media box at the origin, unrotated; 2 pixels a point.
        const fs::path ppm = dir.path / "page.ppm";
        std::istringstream header(ReadFileBytes(ppm));
        std::string magic;
        int pw = 0, ph = 0;
        header >> magic >> pw >> ph;
        const float widgetTop = std::max(rect[1], rect[3]), widgetBottom = std::min(rect[1], rect[3]);
        const int x = static_cast<int>(rect[0] + rect[2]);
        const auto bands = HighlightBands(ppm, x, ph - static_cast<int>(2 * widgetTop) + 2,
                                          ph - static_cast<int>(2 * widgetBottom) - 2);
        ASSERT_FALSE(bands.empty()) << file.rel << " " << name << " " << pick[0];
        EXPECT_LE(bands.size(), pick.size()) << file.rel << " " << name;
        // The first band is the first selection's row counted from the top index; the rows are
        // as high as the band, below a border of 1.
        const float rowHeight = (bands[0].second - bands[0].first + 1) / 2.0f;
        const float fromTop = (bands[0].first - (ph - 2 * widgetTop)) / 2.0f - 1;
        EXPECT_EQ(std::lround(fromTop / rowHeight), static_cast<long>(pick[0]) - top) << file.rel << " " << name;
        // "TI" is written exactly when the first selection lies below the rows that fit.
        const int visible = static_cast<int>((widgetTop - widgetBottom - 2) / rowHeight);
        EXPECT_EQ(top > 0, visible < static_cast<int>(choices.size()) && static_cast<int>(pick[0]) >= visible)
            << file.rel << " " << name << " " << pick[0];
        ++drawn;
      }
    }
  }
  EXPECT_GT(selections, 0);
  std::printf("%d list box selections, %d drawn and compared\n", selections, drawn);
}

}  // namespace
}  // namespace mira::testkit

namespace mira::testkit {
namespace {

// Fields whose default appearance names a font that no resources hold (their /DR fonts are empty):
// the filled value is drawn in the standard Helvetica, which the appearance's own resources carry
// under the name its content uses, so that other readers show it as well as ours.
TEST(FillCorpus, AFilledValueShowsInOtherReadersWhenNoResourcesHoldTheNamedFont) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm absent";
  ScratchDir dir("mira-fill-font-");
  for (const char* rel : {"qpdf/annotation-no-resources.pdf", "qpdf/manual-appearances.pdf"}) {
    SCOPED_TRACE(rel);
    const CorpusFile* file = CorpusFileNamed(rel);
    if (!file) GTEST_SKIP() << "corpus absent";
    const fs::path filled = dir.path / "filled.pdf";
    auto r = RunProcess({MiraPath(), "fill", file->path.string(), "Text Box 1=Filled value", "-o", filled.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Page 1 before and after, drawn by the reference tool and by ours: the value's pixels differ.
    auto differing = [](const std::string& a, const std::string& b) {
      size_t n = 0;
      for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
      return n;
    };
    const auto before = RunProcess({"pdftoppm", "-gray", "-r", "72", "-f", "1", "-l", "1", file->path.string()});
    const auto after = RunProcess({"pdftoppm", "-gray", "-r", "72", "-f", "1", "-l", "1", filled.string()});
    ASSERT_EQ(after.exit_code, 0) << after.err;
    EXPECT_EQ(after.err.find("Unknown font tag"), std::string::npos) << after.err;
    EXPECT_EQ(before.out.size(), after.out.size());
    EXPECT_GT(differing(before.out, after.out), 20u) << "the reference tool shows the value";
    const fs::path ours = dir.path / "ours.pgm", original = dir.path / "original.pgm";
    r = RunProcess({MiraPath(), "render", filled.string(), "--gray", "-o", ours.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = RunProcess({MiraPath(), "render", file->path.string(), "--gray", "-o", original.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GT(differing(ReadFileBytes(original), ReadFileBytes(ours)), 20u) << "our renderer shows the value";
  }
}

}  // namespace
}  // namespace mira::testkit
