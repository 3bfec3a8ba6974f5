// mira view as a person or a script runs it: exit statuses for locked, damaged and unreadable
// files and for scripts with a bad line; a headless script's screenshots; the page indicator
// reading the page on screen; a reopened file coming back where it was left; and the window under a
// virtual X server showing the very frames the headless run composites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/testing/ScreenshotComparison.h"
#include "testkit/Corpus.h"
#include "testkit/HeadlessAndWindowShots.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

namespace mira::testkit {
namespace {

class ViewCommandTest : public ::testing::Test {
 protected:
  // mira view with a library, preferences and temporary folder of the test's own.
  ProcessResult view(std::vector<std::string> args, std::vector<std::string> prefix = {}) {
    const std::string home = (dir.path / library).string();
    std::filesystem::create_directories(home);
    std::vector<std::string> argv = std::move(prefix);
    for (const std::string& s :
         {std::string("env"), "HOME=" + home, "MIRA_DEFAULTS_FILE=" + home + "/defaults.json",
          "MIRA_DOCUMENTS_DIR=" + home + "/Documents", "XDG_RUNTIME_DIR=" + home, "TMPDIR=" + home,
          MiraPath(), std::string("view")})
      argv.push_back(s);
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, 300);
  }
  std::string script(const std::string& name, const std::string& text) {
    const auto path = dir.path / name;
    std::ofstream(path) << text;
    return path.string();
  }
  std::string out(const std::string& name) { return (dir.path / name).string(); }
  // The viewer keeps a file's last position with the file: the tests view copies of their own.
  std::string copy(const CorpusFile& file) {
    const auto to = dir.path / ("copy-" + std::to_string(copies++) + ".pdf");
    std::filesystem::copy_file(file.path, to);
    return to.string();
  }
  int copies = 0;
  ScratchDir dir{"mira-view-"};
  std::string library = "first";
};

TEST_F(ViewCommandTest, ExitStatusesNameTheFault) {
  const CorpusFile* lockedFile = CorpusFileNamed("qpdf/c-r2.pdf");
  const CorpusFile* damaged = CorpusFileNamed("qpdf/bad1.pdf");
  if (!lockedFile || !damaged) GTEST_SKIP() << "corpus absent";
  const std::string locked = copy(*lockedFile);
  const std::string password = lockedFile->password();
  const std::string ok = script("ok.txt", "settle\n");
  const std::string bad = script("bad.txt", "settle\n# fine so far\ntap 10\n");
  const std::string shots = out("shots");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string inError;
  } rows[] = {
      {{"--headless", "--script", ok, "--screenshot", shots, locked}, 3, "password is needed"},
      {{"--headless", "--password", "wrong", "--script", ok, "--screenshot", shots, locked}, 3,
       "password is wrong"},
      {{"--headless", "--password", password, "--script", ok, "--screenshot", shots, locked},
       0, ""},
      {{"--headless", "--script", ok, "--screenshot", shots, damaged->path.string()}, 1, damaged->path.string()},
      {{"--headless", "--script", ok, "--screenshot", shots, out("missing.pdf")}, 1, out("missing.pdf")},
      {{"--headless", "--script", bad, "--screenshot", shots, locked}, 2, "line 3"},
      {{"--headless", "--script", out("absent.txt"), "--screenshot", shots, locked}, 2, "absent.txt"},
      {{"--headless", locked}, 2, "--script"},
      {{"--headless", "--mode", "sideways", "--script", ok, "--screenshot", shots, locked}, 2,
       "--mode"},
      {{"--headless", "--device", "9x9@99", "--script", ok, "--screenshot", shots, locked}, 2,
       "--device"},
      {{"--headless", "--page", "0", "--script", ok, "--screenshot", shots, locked}, 2, "--page"},
  };
  for (const auto& row : rows) {
    const auto r = view(row.args);
    EXPECT_EQ(r.exit_code, row.status) << r.err;
    EXPECT_NE(r.err.find(row.inError), std::string::npos) << r.err;
  }
}

TEST_F(ViewCommandTest, AHeadlessScriptWritesItsScreenshotsAndSaysWhere) {
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  const std::string s = script("s.txt",
                               "settle\nscreenshot start\n"
                               "drag 160 500 160 200\nflick 160 500 160 100\nwait 1000\n"
                               "pinch 160 300 2\nwait 500\ndouble-tap 160 300\nwait 500\n"
                               "rotate landscape\nwait 500\nrotate portrait\nwait 500\n"
                               "background\nforeground\nmemory-warning\nwait 500\nscreenshot end\n");
  const auto r = view({"--headless", "--device", "phone", "--script", s, "--screenshot", out("shots"),
                       copy(*file)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "screenshot: " + out("shots/start.png") + "\nscreenshot: " + out("shots/end.png") + "\n");
  EXPECT_TRUE(std::filesystem::exists(out("shots/start.png")));
  EXPECT_TRUE(std::filesystem::exists(out("shots/end.png")));
}

// --mode single shows one page at a time in both device profiles: a swipe sideways turns to the
// next page and one back shows the first page again; with the page-turner preference a pull up past
// the page's bottom turns instead.
TEST_F(ViewCommandTest, SinglePageModeTurnsPagesBySwipesOrPulls) {
  const CorpusFile* file = CorpusFileNamed("pysample/pdflatex-4-pages.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  struct Row {
    const char* device;
    double width, height;
    bool turner;
  };
  const Row rows[] = {{"phone", 320, 568, false}, {"tablet", 768, 1024, false}, {"phone", 320, 568, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.device) + (r.turner ? " turner" : " side-swipe"));
    library = std::string(r.device) + (r.turner ? "-turner" : "-swipe");
    const std::string home = (dir.path / library).string();
    std::filesystem::create_directories(home);
    if (r.turner) std::ofstream(home + "/defaults.json") << R"({"tobrelStyleSinglePageMode": true})";
    const double y = r.height / 2, x = r.width / 2;
    char forward[128], back[128];
    if (r.turner) {
      // Far enough to reach the bottom of the page and pull past it, then past the top.
      std::snprintf(forward, sizeof forward, "drag %g %g %g %g 300\ndrag %g %g %g %g 300", x, r.height * 0.9, x,
                    r.height * 0.1, x, r.height * 0.9, x, r.height * 0.1);
      std::snprintf(back, sizeof back, "drag %g %g %g %g 300\ndrag %g %g %g %g 300", x, r.height * 0.1, x,
                    r.height * 0.9, x, r.height * 0.1, x, r.height * 0.9);
    } else {
      std::snprintf(forward, sizeof forward, "flick %g %g %g %g", r.width * 0.85, y, r.width * 0.15, y);
      std::snprintf(back, sizeof back, "flick %g %g %g %g", r.width * 0.15, y, r.width * 0.85, y);
    }
    const std::string s = script(library + ".txt", std::string("settle\nscreenshot first\n") + forward +
                                                       "\nwait 1500\nscreenshot second\n" + back +
                                                       "\nwait 1500\nscreenshot again\n");
    const auto run = view({"--headless", "--mode", "single", "--device", r.device, "--script", s, "--screenshot",
                           out(library), copy(*file)});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto first = platform::Image::imageWithContentsOfFile(out(library + "/first.png"));
    const auto second = platform::Image::imageWithContentsOfFile(out(library + "/second.png"));
    const auto again = platform::Image::imageWithContentsOfFile(out(library + "/again.png"));
    ASSERT_TRUE(first && second && again);
    EXPECT_FALSE(platform::CompareImages(*second, *first).matches) << "the swipe turned no page";
    EXPECT_TRUE(platform::CompareImages(*again, *first).matches) << "back is not the first page";
  }
}

// The page indicator reads the page on screen: in single-page mode once a swipe has brought the
// next page, and in continuous mode the page at the top of the view, as page downs move it (after
// two of them the paper's first page still ends at the top, after three its second page is there).
// Each reading is compared with the indicator of the file opened at that page.
TEST_F(ViewCommandTest, ThePageIndicatorReadsThePageOnScreen) {
  const CorpusFile* paper = CorpusFileNamed("pdfjs/tracemonkey_freetext.pdf");
  const CorpusFile* review = CorpusFileNamed("pdfjs/TAMReview.pdf");
  if (!paper || !review) GTEST_SKIP() << "corpus absent";
  const struct {
    const char* name;
    const CorpusFile* file;
    const char* mode;
    const char* gestures;
    int page;
  } cases[] = {{"swiped", review, "single", "flick 870 400 150 400\n", 2},
               {"two-page-downs", paper, "continuous", "key PageDown\nwait 300\nkey PageDown\n", 1},
               {"three-page-downs", paper, "continuous", "key PageDown\nwait 300\nkey PageDown\nwait 300\nkey PageDown\n", 2}};
  // The inside of the indicator's box at the bottom left of the tablet's screen, in pixels, shot
  // while it shows (it fades a few seconds after the last move).
  auto indicator = [&](const std::string& shot) -> platform::Ref<platform::Image> {
    const auto image = platform::Image::imageWithContentsOfFile(shot);
    return image ? image->croppedToRect(platform::Rect::make(20, 1250, 128, 60)) : nullptr;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    library = c.name;
    const std::string moved = script(library + ".txt", std::string("settle\nwait 500\n") + c.gestures + "wait 1500\nscreenshot shown\n");
    const auto run = view({"--headless", "--device", "tablet", "--mode", c.mode, "--script", moved, "--screenshot",
                           out(library), copy(*c.file)});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    library = std::string(c.name) + "-opened";
    const std::string rest = script(library + ".txt", "settle\nwait 1000\nscreenshot shown\n");
    const auto opened = view({"--headless", "--device", "tablet", "--mode", c.mode, "--page", std::to_string(c.page),
                              "--script", rest, "--screenshot", out(library), copy(*c.file)});
    ASSERT_EQ(opened.exit_code, 0) << opened.err;
    const auto shown = indicator(out(std::string(c.name) + "/shown.png"));
    const auto expected = indicator(out(library + "/shown.png"));
    ASSERT_TRUE(shown && expected);
    // The box is light grey and holds dark digits.
    EXPECT_GT(platform::MeanBrightness(*expected, 0, 0, 1, 1), 180) << "no indicator in the shot";
    const auto r = platform::CompareImages(*shown, *expected);
    EXPECT_TRUE(r.matches) << "the indicator does not read page " << c.page << ": " << r.message;
  }
}

// A page number typed into the indicator's field turns to that page: a tap on the field begins the
// edit, digits typed one by one and Return go to the page, and a digit that would pass the page
// count is refused (9 then 5 in a 14-page paper leaves 9). The page shown is compared with the file
// opened at that page.
TEST_F(ViewCommandTest, APageNumberTypedIntoTheIndicatorTurnsToThatPage) {
  const CorpusFile* paper = CorpusFileNamed("pdfjs/tracemonkey_freetext.pdf");
  if (!paper) GTEST_SKIP() << "corpus absent";
  const struct {
    const char* name;
    const char* typed;
    int page;
  } cases[] = {{"five", "type 5\n", 5}, {"nine-then-five", "type 9\ntype 5\n", 9}};
  // The middle of the page, in pixels of the tablet's screen, clear of the bars and the indicator.
  auto page = [&](const std::string& shot) -> platform::Ref<platform::Image> {
    const auto image = platform::Image::imageWithContentsOfFile(shot);
    return image ? image->croppedToRect(platform::Rect::make(300, 300, 1400, 800)) : nullptr;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    library = c.name;
    // The indicator's field at the bottom left, tapped while the bars show.
    const std::string typed = script(library + ".txt", std::string("settle\nwait 500\ntap 30 641\nwait 300\n") + c.typed +
                                                           "key Return\nwait 1500\nscreenshot shown\n");
    const auto run = view({"--headless", "--device", "tablet", "--script", typed, "--screenshot", out(library), copy(*paper)});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    library = std::string(c.name) + "-opened";
    const std::string rest = script(library + ".txt", "settle\nwait 1000\nscreenshot shown\n");
    const auto opened = view({"--headless", "--device", "tablet", "--page", std::to_string(c.page), "--script", rest,
                              "--screenshot", out(library), copy(*paper)});
    ASSERT_EQ(opened.exit_code, 0) << opened.err;
    const auto shown = page(out(std::string(c.name) + "/shown.png"));
    const auto expected = page(out(library + "/shown.png"));
    ASSERT_TRUE(shown && expected);
    const auto r = platform::CompareImages(*shown, *expected);
    EXPECT_TRUE(r.matches) << "the typed number did not turn to page " << c.page << ": " << r.message;
  }
}

TEST_F(ViewCommandTest, AReopenedFileShowsWhatItShowedWhenClosed) {
  const CorpusFile* corpusFile = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!corpusFile) GTEST_SKIP() << "corpus absent";
  const std::string file = copy(*corpusFile);
  const auto first = view({"--headless", "--script", script("a.txt", "pinch 500 400 2\nwait 500\ndrag 500 600 400 300\n"
                                                                     "wait 500\nscreenshot left\n"),
                           "--screenshot", out("a"), file});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const auto second = view({"--headless", "--script", script("b.txt", "settle\nscreenshot back\n"), "--screenshot",
                            out("b"), file});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  const auto left = platform::Image::imageWithContentsOfFile(out("a/left.png"));
  const auto back = platform::Image::imageWithContentsOfFile(out("b/back.png"));
  ASSERT_TRUE(left && back);
  const auto r = platform::CompareImages(*back, *left);
  EXPECT_TRUE(r.matches) << r.message;
}

// --save writes only a modified document, and never over the file it reads. The scripted touches
// select a comment at most (no script line changes one), so the document stays unmodified.
TEST_F(ViewCommandTest, SaveWritesNothingForAnUnchangedDocumentAndRefusesTheInput) {
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  const std::string input = copy(*file);
  const std::string s = script("s.txt", "settle\nlong-press 160 300\nwait 500\ntap 160 300\nwait 500\n");
  const auto r = view({"--headless", "--script", s, "--screenshot", out("shots"), "--save", out("saved.pdf"), input});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "save: not modified\n");
  EXPECT_FALSE(std::filesystem::exists(out("saved.pdf")));

  const std::string sameByAnotherName = (dir.path / "." / std::filesystem::path(input).filename()).string();
  for (const std::string& target : {input, sameByAnotherName, std::string()}) {
    const auto refused = view({"--headless", "--script", s, "--screenshot", out("shots"), "--save", target, input});
    EXPECT_EQ(refused.exit_code, 2) << target << ": " << refused.err;
    EXPECT_NE(refused.err.find("--save"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "") << target;
  }
  EXPECT_EQ(std::filesystem::file_size(input), std::filesystem::file_size(file->path));
}

// A headless run without --save leaves the file it reads as it was, also when the open itself
// changes the document (a form that asks for new appearances gets them and loses the request):
// byte for byte, and the scratch copy that took the changes is gone. With --save the changes go to
// OUT and the input keeps its bytes too.
TEST_F(ViewCommandTest, AHeadlessRunLeavesTheFileItReadsAsItWas) {
  const CorpusFile* form = CorpusFileNamed("pysample/libreoffice-form.pdf");
  if (!form) GTEST_SKIP() << "corpus absent";
  const std::string s = script("look.txt", "settle\nscreenshot look\n");
  for (const bool saving : {false, true}) {
    SCOPED_TRACE(saving ? "with --save" : "without --save");
    const std::string input = copy(*form);
    const std::string before = ReadFileBytes(input);
    std::vector<std::string> args = {"--headless", "--script", s, "--screenshot", out("shots")};
    if (saving) args.insert(args.end(), {"--save", out("looked.pdf")});
    args.push_back(input);
    const auto r = view(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(input), before);
    if (saving) {
      EXPECT_NE(r.out.find("save: " + out("looked.pdf")), std::string::npos) << r.out;
      EXPECT_GT(std::filesystem::file_size(out("looked.pdf")), before.size()) << "the appearances given at open";
    }
  }
  for (const auto& e : std::filesystem::directory_iterator(dir.path / library))
    EXPECT_EQ(e.path().filename().string().find("-unsaved.pdf"), std::string::npos) << e.path();
}

// A free text in a script the document's fonts cannot write (Hebrew) is drawn by the platform's
// text stack into an image with a soft mask, which the saved file carries and mupdf shows inside
// the comment's rectangle, its background left transparent.
TEST_F(ViewCommandTest, FreeTextTheFontsCannotWriteIsSavedAsAMaskedImage) {
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  if (!HaveTool("mutool")) GTEST_SKIP() << "mutool missing";
  std::filesystem::create_directories(dir.path / library);
  std::ofstream(dir.path / library / "defaults.json") << R"({"commentAuthor": "Corpus Reader"})";
  const std::string s = script("s.txt", "settle\nlong-press 300 600 1200\nsettle\ntap-label Add text\nwait 1000\n"
                                        "type \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d\n"
                                        "tap-label Save\nwait 1000\n");
  const auto r = view({"--headless", "--device", "tablet", "--script", s, "--screenshot", out("shots"), "--save",
                       out("saved.pdf"), copy(*file)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_NE(r.out.find("save: " + out("saved.pdf") + "\n"), std::string::npos) << r.out;
  // The comment's rectangle and its appearance's image, as mupdf reads them.
  std::ofstream(dir.path / "annot.js") << R"(var doc = new PDFDocument(scriptArgs[0]);
var annots = doc.loadPage(0).getAnnotations();
for (var i = 0; i < annots.length; ++i) {
  var a = annots[i];
  if (a.getType() != "FreeText") continue;
  var r = a.getRect();
  var n = a.getObject().get("AP").get("N");
  var xobjects = n.get("Resources").get("XObject");
  var image = false, masked = false;
  if (xobjects && !xobjects.isNull())
    xobjects.forEach(function (key, v) {
      if (String(v.get("Subtype")) == "/Image") image = true;
      if (!v.get("SMask").isNull()) masked = true;
    });
  print(r[0] + " " + r[1] + " " + r[2] + " " + r[3] + " " + image + " " + masked);
}
)";
  const auto annot = RunProcess({"mutool", "run", (dir.path / "annot.js").string(), out("saved.pdf")});
  std::istringstream in(annot.out);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string image, masked;
  ASSERT_TRUE(in >> x0 >> y0 >> x1 >> y1 >> image >> masked) << annot.out << annot.err;
  EXPECT_EQ(image, "true");
  EXPECT_EQ(masked, "true");
  // Drawn at 72 dots per inch: the text's pixels lie inside the rectangle, and the rectangle's
  // background is the page's white.
  ASSERT_EQ(RunProcess({"mutool", "draw", "-q", "-r", "72", "-o", out("page.png"), out("saved.pdf"), "1"}).exit_code, 0);
  const auto page = platform::Image::imageWithContentsOfFile(out("page.png"));
  ASSERT_TRUE(page);
  int inside = 0, outside = 0, whiteInside = 0;
  for (int y = 0; y < page->pixelHeight(); ++y)
    for (int x = 0; x < page->pixelWidth(); ++x) {
      const auto p = page->pixelAt(x, y);
      const bool in = x + 0.5 >= x0 - 1 && x + 0.5 <= x1 + 1 && y + 0.5 >= y0 - 1 && y + 0.5 <= y1 + 1;
      // The comment's blue, apart from the page's black text.
      const bool blue = p.b > 128 && p.r < 128;
      if (blue) ++(in ? inside : outside);
      if (in && p.r == 255 && p.g == 255 && p.b == 255) ++whiteInside;
    }
  EXPECT_GT(inside, 20);
  EXPECT_EQ(outside, 0);
  EXPECT_GT(whiteInside, (x1 - x0) * (y1 - y0) / 3) << "the image's background hides the page";
}

// The comment's ink in a picture: its blue pixels, apart from the page's black text. Cut into cells
// at blank columns, a cell is counted as a missing-glyph box when its ink runs all round the cell's
// edge and leaves the inside mostly empty, which no letter of the tests' texts does.
struct BlueInk {
  int pixels = 0;
  int boxes = 0;
};
BlueInk InspectBlueInk(const platform::Image& image) {
  const int w = image.pixelWidth(), h = image.pixelHeight();
  auto ink = [&](int x, int y) {
    const auto p = image.pixelAt(x, y);
    return p.b > 128 && p.b > p.r + 60 && p.b > p.g + 60;
  };
  BlueInk found;
  std::vector<int> column(w, 0);
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y)
      if (ink(x, y)) ++column[x];
  for (int x = 0; x < w;) {
    if (column[x] == 0) {
      ++x;
      continue;
    }
    const int x0 = x;
    while (x < w && column[x] > 0) found.pixels += column[x++];
    const int x1 = x - 1;
    int y0 = h, y1 = -1;
    for (int cx = x0; cx <= x1; ++cx)
      for (int y = 0; y < h; ++y)
        if (ink(cx, y)) y0 = std::min(y0, y), y1 = std::max(y1, y);
    if (x1 - x0 < 4 || y1 - y0 < 4) continue;
    // Each edge inked within two pixels of it, along at least nine tenths of its length.
    auto covered = [&](int along0, int along1, auto&& hit) {
      int n = 0;
      for (int a = along0; a <= along1; ++a) n += hit(a) ? 1 : 0;
      return n * 10 >= (along1 - along0 + 1) * 9;
    };
    auto near = [&](int x, int y, int dx, int dy) { return ink(x, y) || ink(x + dx, y + dy); };
    const bool edges = covered(x0, x1, [&](int a) { return near(a, y0, 0, 1); }) &&
                       covered(x0, x1, [&](int a) { return near(a, y1, 0, -1); }) &&
                       covered(y0, y1, [&](int a) { return near(x0, a, 1, 0); }) &&
                       covered(y0, y1, [&](int a) { return near(x1, a, -1, 0); });
    int inside = 0, area = 0;
    for (int cx = x0 + 3; cx <= x1 - 3; ++cx)
      for (int y = y0 + 3; y <= y1 - 3; ++y, ++area) inside += ink(cx, y) ? 1 : 0;
    if (edges && inside * 10 < area * 3) ++found.boxes;
  }
  return found;
}

std::string WithoutSpaces(std::string s) {
  std::string out;
  for (const char c : s)
    if (c != ' ' && c != '\n' && c != '\t') out += c;
  return out;
}

// Greek, which the CJK encodings carry but the installed CJK typeface cannot draw, and CJK with
// Latin: on screen and in mupdf after saving, every character is drawn (no missing-glyph boxes);
// the saved appearance is text that reads back, or a masked image inside the comment.
TEST_F(ViewCommandTest, FreeTextInGreekOrCJKIsDrawnWithoutMissingGlyphs) {
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  if (!HaveTool("mutool")) GTEST_SKIP() << "mutool missing";
  const char* const texts[] = {"\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1",
                               "\xe6\x9d\xb1\xe4\xba\xac ok"};
  int n = 0;
  for (const std::string text : texts) {
    SCOPED_TRACE(text);
    library = "library-" + std::to_string(n);
    const std::string run = "run-" + std::to_string(n++);
    std::filesystem::create_directories(dir.path / library);
    std::ofstream(dir.path / library / "defaults.json") << R"({"commentAuthor": "Corpus Reader"})";
    const std::string s = script(run + ".txt", "settle\nlong-press 300 600 1200\nsettle\ntap-label Add text\n"
                                               "wait 1000\ntype " + text + "\ntap-label Save\nwait 1000\n"
                                               "screenshot saved\n");
    const std::string saved = out(run + ".pdf");
    const auto r = view({"--headless", "--device", "tablet", "--script", s, "--screenshot", out(run), "--save", saved,
                         copy(*file)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_NE(r.out.find("save: " + saved + "\n"), std::string::npos) << r.out;

    const auto screen = platform::Image::imageWithContentsOfFile(out(run + "/saved.png"));
    ASSERT_TRUE(screen);
    const BlueInk onScreen = InspectBlueInk(*screen);
    EXPECT_GT(onScreen.pixels, 50);
    EXPECT_EQ(onScreen.boxes, 0) << "on screen";
    ASSERT_EQ(RunProcess({"mutool", "draw", "-q", "-r", "150", "-o", out(run + "-mupdf.png"), saved, "1"}).exit_code, 0);
    const auto drawn = platform::Image::imageWithContentsOfFile(out(run + "-mupdf.png"));
    ASSERT_TRUE(drawn);
    const BlueInk inMupdf = InspectBlueInk(*drawn);
    EXPECT_GT(inMupdf.pixels, 50);
    EXPECT_EQ(inMupdf.boxes, 0) << "in mupdf";

    // Text that reads back, or an image with its mask.
    std::ofstream(dir.path / "appearance.js") << R"(var doc = new PDFDocument(scriptArgs[0]);
var annots = doc.loadPage(0).getAnnotations();
for (var i = 0; i < annots.length; ++i) {
  var a = annots[i];
  if (a.getType() != "FreeText") continue;
  var xobjects = a.getObject().get("AP").get("N").get("Resources").get("XObject");
  var kind = "text";
  if (xobjects && !xobjects.isNull())
    xobjects.forEach(function (key, v) {
      if (String(v.get("Subtype")) == "/Image") kind = v.get("SMask").isNull() ? "image" : "masked";
    });
  print(kind);
}
)";
    const auto kind = RunProcess({"mutool", "run", (dir.path / "appearance.js").string(), saved});
    ASSERT_EQ(kind.exit_code, 0) << kind.err;
    if (kind.out == "text\n") {
      const auto txt = RunProcess({"mutool", "draw", "-q", "-F", "txt", saved, "1"});
      EXPECT_NE(WithoutSpaces(txt.out).find(WithoutSpaces(text)), std::string::npos) << txt.out;
    } else {
      EXPECT_EQ(kind.out, "masked\n");
    }
  }
}

TEST_F(ViewCommandTest, TheWindowShowsTheFramesTheHeadlessRunComposites) {
  if (!HaveTool("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  const CorpusFile* file = CorpusFileNamed("pysample/pdflatex-4-pages.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  const std::vector<std::string> kShots = {"start", "moved", "flicked", "zoomed", "tapped", "landscape", "back"};
  const std::string s = script("s.txt", "settle\nscreenshot start\ndrag 200 500 200 150\nwait 300\nscreenshot moved\n"
                                        "flick 200 500 200 100\nwait 1500\nscreenshot flicked\n"
                                        "pinch 200 300 2\nwait 500\nscreenshot zoomed\n"
                                        "double-tap 200 300\nwait 800\nscreenshot tapped\n"
                                        "rotate landscape\nwait 500\nscreenshot landscape\n"
                                        "rotate portrait\nwait 500\nscreenshot back\n");
  const auto headless = view({"--headless", "--device", "400x600@2", "--script", s, "--screenshot", out("headless"),
                              copy(*file)});
  ASSERT_EQ(headless.exit_code, 0) << headless.err;
  // Each run starts from a library of its own: the window's run must not start where the first left off.
  library = "second";
  const auto windowed = view({"--device", "400x600@2", "--script", s, "--screenshot", out("window"),
                              copy(*file)},
                             OnADisplayOfItsOwn());
  ASSERT_EQ(windowed.exit_code, 0) << windowed.err;
  // Both runs are on the virtual clock and ask for the same tiles at the same moments: the window
  // shows, pixel for pixel, what the headless run composites — turned with the device too.
  ASSERT_NO_FATAL_FAILURE(ExpectSameShots(out("headless"), out("window"), kShots));
  const auto turned = platform::Image::imageWithContentsOfFile(out("window/landscape.png"));
  ASSERT_TRUE(turned);
  EXPECT_GT(turned->pixelWidth(), turned->pixelHeight());
}

}  // namespace
}  // namespace mira::testkit
