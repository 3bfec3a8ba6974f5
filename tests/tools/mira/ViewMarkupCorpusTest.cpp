// mira view --headless turning a selection into markup on a real page, on a phone and on a tablet:
// a long press on a word of the page's text, then Highlight (and in a second run Strike through)
// tapped in the selection menu, the document saved with --save. The saved file passes
// `qpdf --check`; `mutool show` lists the markup with the stored author and the preference's
// colour, and its box covers the pressed word as `pdftotext -bbox` boxes it. The scripted runs are
// on the virtual clock, so each run reaches the same screen: the first finds the text, the second
// the menu's items, the last taps one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/DeviceProfile.h"
#include "platform/graphics/Image.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

namespace mira::testkit {
namespace {

constexpr const char* kFile = "pysample/crazyones-pdfa.pdf";

struct Box {
  double x0, y0, x1, y1;
};

class ViewSession {
 public:
  ViewSession(const std::filesystem::path& dir, std::string device) : dir_(dir), device_(std::move(device)) {
    std::ofstream(dir_ / "defaults.json") << R"({"commentAuthor": "Corpus Reader"})";
  }
  // Runs `script` over `file`; the screenshot NAME is read back with shot(NAME).
  ProcessResult run(const std::string& script, const std::string& file, const std::string& save = "") {
    const std::string path = (dir_ / "session.txt").string();
    std::ofstream(path) << script;
    const std::string home = dir_.string();
    std::vector<std::string> args = {"env", "HOME=" + home, "TMPDIR=" + home, "XDG_RUNTIME_DIR=" + home,
                                     "MIRA_DEFAULTS_FILE=" + home + "/defaults.json",
                                     "MIRA_DOCUMENTS_DIR=" + home + "/Documents", MiraPath(), "view", "--headless",
                                     "--device", device_, "--script", path, "--screenshot", (dir_ / "shots").string()};
    if (!save.empty()) args.insert(args.end(), {"--save", save});
    args.push_back(file);
    return RunProcess(args, 300);
  }
  platform::Ref<platform::Image> shot(const std::string& name) const {
    return platform::Image::imageWithContentsOfFile((dir_ / "shots" / (name + ".png")).string());
  }

 private:
  std::filesystem::path dir_;
  std::string device_;
};

bool Dark(const platform::Image& im, int x, int y) {
  const auto p = im.pixelAt(x, y);
  return p.r < 128 && p.g < 128 && p.b < 128;
}

// A point (in window points) on dark text near the middle of the screen's width, below its top
// third: a line of the page's text.
std::optional<std::array<double, 2>> TextPoint(const platform::Image& im, double scale) {
  for (int y = im.pixelHeight() / 3; y < im.pixelHeight() * 3 / 4; ++y)
    for (int x = im.pixelWidth() / 4; x < im.pixelWidth() / 2; ++x)
      if (Dark(im, x, y)) return std::array<double, 2>{x / scale, y / scale};
  return std::nullopt;
}

// The selection menu's item cells from left to right (in window points, their centres): the menu is
// the dark bar, its cells parted by grey lines running its whole height.
std::vector<std::array<double, 2>> MenuCells(const platform::Image& im, double scale) {
  auto bar = [&](int x, int y) {
    const auto p = im.pixelAt(x, y);
    // Dark grey, a little darker where the page's text shows through.
    return p.r >= 10 && p.r <= 60 && std::abs(p.r - p.g) < 8 && std::abs(p.r - p.b) < 8;
  };
  auto barOrLine = [&](int x, int y) {
    const auto p = im.pixelAt(x, y);
    return bar(x, y) || (p.r > 60 && p.r < 130 && std::abs(p.r - p.g) < 8 && std::abs(p.r - p.b) < 8);
  };
  for (int y = 0; y < im.pixelHeight(); ++y) {
    // The longest unbroken run of the bar's colour on this row.
    int x0 = -1, x1 = -1;
    for (int x = 0, start = -1; x < im.pixelWidth(); ++x) {
      if (!barOrLine(x, y)) {
        start = -1;
        continue;
      }
      if (start < 0) start = x;
      if (x - start > x1 - x0) x0 = start, x1 = x;
    }
    if (x1 - x0 < im.pixelWidth() / 3) continue;
    // The bar's top row found: its height from the column at its left end's cell.
    int y1 = y;
    while (y1 + 1 < im.pixelHeight() && bar(x0 + 4, y1 + 1)) ++y1;
    if (y1 - y < 20) continue;
    std::vector<int> edges = {x0};
    for (int x = x0 + 2; x < x1 - 2; ++x) {
      int light = 0;
      for (int yy = y + 4; yy <= y1 - 4; ++yy) light += !bar(x, yy);
      if (light >= (y1 - y - 8) * 9 / 10 && x > edges.back() + 4) edges.push_back(x);
    }
    edges.push_back(x1);
    std::vector<std::array<double, 2>> cells;
    for (size_t i = 0; i + 1 < edges.size(); ++i)
      cells.push_back({(edges[i] + edges[i + 1]) / 2.0 / scale, (y + y1) / 2.0 / scale});
    return cells;
  }
  return {};
}

// How a shown selection looks around the pressed point (in pixels): the box of the selection's
// translucent tint on the pressed line, and the rows the handles' solid blue takes up beside it.
struct SelectionLook {
  int tintTop = -1, tintBottom = -1, tintLeft = -1, tintRight = -1;
  int handleTop = -1, handleBottom = -1;
};

SelectionLook LookAtSelection(const platform::Image& im, int px, int py, double scale) {
  // Blue: the renderer's selection colour multiplied into the page, under the overlay tinted with it.
  auto tint = [&](int x, int y) {
    const auto p = im.pixelAt(x, y);
    return p.b > 200 && p.b - p.r > 40 && std::abs(p.r - p.g) < 20;
  };
  auto solid = [&](int x, int y) {
    const auto p = im.pixelAt(x, y);
    return p.r < 90 && p.g > 70 && p.g < 170 && p.b > 180;
  };
  SelectionLook look;
  const int reach = int(40 * scale);
  for (int y = std::max(0, py - reach); y < std::min(im.pixelHeight(), py + reach); ++y)
    for (int x = std::max(0, px - reach); x < std::min(im.pixelWidth(), px + reach); ++x) {
      if (!tint(x, y)) continue;
      if (look.tintTop < 0) look.tintTop = y, look.tintLeft = look.tintRight = x;
      look.tintBottom = y;
      look.tintLeft = std::min(look.tintLeft, x);
      look.tintRight = std::max(look.tintRight, x);
    }
  if (look.tintTop < 0) return look;
  const int margin = int(12 * scale);
  for (int y = std::max(0, look.tintTop - 2 * reach); y < std::min(im.pixelHeight(), look.tintBottom + 2 * reach); ++y)
    for (int x = std::max(0, look.tintLeft - margin); x < std::min(im.pixelWidth(), look.tintRight + margin); ++x)
      if (solid(x, y)) {
        if (look.handleTop < 0) look.handleTop = y;
        look.handleBottom = y;
      }
  return look;
}

std::vector<std::pair<Box, std::string>> Words(const std::string& file) {
  const auto r = RunProcess({"pdftotext", "-bbox", "-f", "1", "-l", "1", file, "-"}, 60);
  static const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<std::pair<Box, std::string>> out;
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), word); it != std::sregex_iterator(); ++it)
    out.push_back({{std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])}, (*it)[5]});
  return out;
}

std::vector<double> Numbers(const std::string& shown, const std::string& key) {
  std::vector<double> out;
  const size_t at = shown.find(key);
  if (at == std::string::npos) return out;
  const size_t open = shown.find('[', at), close = shown.find(']', at);
  std::istringstream in(shown.substr(open + 1, close - open - 1));
  for (double v; in >> v;) out.push_back(v);
  return out;
}

TEST(ViewMarkupCorpusTest, ASelectionMarkedUpFromTheMenuIsSaved) {
  const CorpusFile* file = nullptr;
  for (const CorpusFile& f : Corpus())
    if (f.rel == kFile) file = &f;
  if (!file) GTEST_SKIP() << "corpus absent";
  for (const char* tool : {"qpdf", "mutool", "pdftotext"})
    if (!HaveTool(tool)) GTEST_SKIP() << "no " << tool;
  const auto words = Words(file->path.string());
  const auto pageHeight = 792.0;  // the file's media box, as pdftotext measures from its top
  const struct {
    size_t cell;  // Copy, Highlight, Strike through, ...
    const char* subtype;
    std::vector<double> color;
  } markups[] = {{1, "/Highlight", {1, 1, 0}}, {2, "/StrikeOut", {1, 0, 0}}};
  for (const char* device : {"phone", "tablet"}) {
    SCOPED_TRACE(device);
    ScratchDir dir("mira-view-markup-");
    ViewSession session(dir.path, device);
    const double scale = platform::DeviceProfile::fromDescription(device)->scale;
    const std::string doc = (dir.path / "doc.pdf").string();
    std::filesystem::copy_file(file->path, doc);

    ASSERT_EQ(session.run("settle\nscreenshot open\n", doc).exit_code, 0);
    const auto open = session.shot("open");
    ASSERT_TRUE(open);
    const auto press = TextPoint(*open, scale);
    ASSERT_TRUE(press);
    std::ostringstream select;
    select << "settle\nlong-press " << (*press)[0] << " " << (*press)[1] << "\nwait 500\nsettle\n";
    ASSERT_EQ(session.run(select.str() + "screenshot menu\n", doc).exit_code, 0);
    const auto menu = session.shot("menu");
    ASSERT_TRUE(menu);
    const auto cells = MenuCells(*menu, scale);
    ASSERT_GE(cells.size(), 3u);
    // The pressed word is tinted, the start handle's knob stands right above it and the end
    // handle's hangs right below it (not a line away).
    const SelectionLook look = LookAtSelection(*menu, int((*press)[0] * scale), int((*press)[1] * scale), scale);
    ASSERT_GE(look.tintTop, 0) << "the selected word is not tinted";
    EXPECT_LE(look.tintTop, (*press)[1] * scale);
    EXPECT_GE(look.tintBottom, (*press)[1] * scale);
    ASSERT_GE(look.handleTop, 0) << "no handles";
    EXPECT_GE(look.handleTop, look.tintTop - 14 * scale);
    EXPECT_LE(look.handleBottom, look.tintBottom + 14 * scale);

    for (const auto& m : markups) {
      SCOPED_TRACE(m.subtype);
      const std::string out = (dir.path / (std::string(device) + "-" + (m.subtype + 1) + ".pdf")).string();
      std::ostringstream tap;
      tap << "tap " << cells[m.cell][0] << " " << cells[m.cell][1] << "\nwait 500\nsettle\n";
      const auto r = session.run(select.str() + tap.str(), doc, out);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      EXPECT_NE(r.out.find("save: " + out), std::string::npos) << r.out;
      const auto check = RunProcess({"qpdf", "--check", out}, 60);
      EXPECT_EQ(check.exit_code, 0) << check.out;
      const auto shown = RunProcess({"mutool", "show", out, "pages/1/Annots/*"}, 60);
      ASSERT_EQ(shown.exit_code, 0);
      EXPECT_NE(shown.out.find("/Subtype " + std::string(m.subtype)), std::string::npos) << shown.out;
      EXPECT_NE(shown.out.find("/T (Corpus Reader)"), std::string::npos);
      EXPECT_EQ(Numbers(shown.out, "/C "), m.color);
      // One box, over the pressed word (pdftotext's space: from the page's top, y down).
      const std::vector<double> quads = Numbers(shown.out, "/QuadPoints");
      ASSERT_EQ(quads.size(), 8u);
      const Box got{std::min(quads[0], quads[4]), pageHeight - std::max(quads[1], quads[3]),
                    std::max(quads[2], quads[6]), pageHeight - std::min(quads[5], quads[7])};
      const double cx = (got.x0 + got.x1) / 2, cy = (got.y0 + got.y1) / 2;
      const auto word = std::find_if(words.begin(), words.end(), [&](const auto& w) {
        return cx > w.first.x0 && cx < w.first.x1 && cy > w.first.y0 && cy < w.first.y1;
      });
      ASSERT_NE(word, words.end());
      const Box& e = word->first;
      const double ix = std::max(0.0, std::min(got.x1, e.x1) - std::max(got.x0, e.x0));
      const double iy = std::max(0.0, std::min(got.y1, e.y1) - std::max(got.y0, e.y0));
      const double uni = (got.x1 - got.x0) * (got.y1 - got.y0) + (e.x1 - e.x0) * (e.y1 - e.y0) - ix * iy;
      EXPECT_GE(ix * iy / uni, 0.7) << word->second;
      // The box's upper edge first.
      EXPECT_GT(quads[1], quads[5]);
    }
  }
}

}  // namespace
}  // namespace mira::testkit
