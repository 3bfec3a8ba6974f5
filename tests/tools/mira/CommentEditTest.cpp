// A comment selected by a tap in mira view and mira app: the selection box with its grabbers and the
// edit menu of each comment kind on a tablet and a phone; drags of the box and its grabbers that
// move and resize the comment within its page (stopping at the page edge and at the smallest box,
// keeping an ink drawing's proportions, never resizing a sticky note), saved with the document; and
// values chosen from the phone's property menus applied to the comment, remembered for new comments
// and ending the selection.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/testing/ScreenshotComparison.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "ApprovedShots.h"

namespace mira::testkit::comment_edit {

namespace fs = std::filesystem;

constexpr const char* kBase = "pysample/minimal-document.pdf";
constexpr double kPageHeight = 841.89;

// Where a point of the page (PDF units) stands in the window, in points, with the page as it opens.
struct Device {
  const char* name;
  double zoom, pageTop;
  double x(double px) const { return px * zoom; }
  double y(double py) const { return pageTop + (kPageHeight - py) * zoom; }
};
const Device kTablet{"tablet", 1024 / 595.276, 44};
const Device kPhone{"phone", 320 / 595.276, 79.5};
// In mira app the bars slide over the page: the phone's page, shorter than the screen, is centred on
// the whole screen, the bar over its top margin.
const Device kPhoneInApp{"phone", 320 / 595.276, 57.5};

// The comments the fixture carries (page 1) and a point of each that selects it: a tap, or for a
// sticky note (whose tap opens the note) a long press.
struct Kind {
  const char* kind;
  double tapX, tapY;  // page space
  bool longPress = false;
};
const Kind kInk{"Ink", 300, 649};
const Kind kNote{"Text", 409, 481, true};
const Kind kFreeText{"FreeText", 110, 482};
const Kind kHighlight{"Highlight", 200, 751};

struct Rect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double w() const { return x1 - x0; }
  double h() const { return y1 - y0; }
};

// The rectangle and a field of the first comment of `kind` that `mira comments` lists.
std::optional<std::string> Field(const std::string& listing, const std::string& kind, const std::string& field) {
  const size_t at = listing.find("kind: " + kind + "\n");
  if (at == std::string::npos) return std::nullopt;
  const size_t f = listing.find("  " + field + ": ", at);
  const size_t next = listing.find("comment: ", at);
  if (f == std::string::npos || (next != std::string::npos && f > next)) return std::nullopt;
  const size_t start = f + field.size() + 4;
  return listing.substr(start, listing.find('\n', start) - start);
}
std::optional<Rect> RectOf(const std::string& listing, const std::string& kind) {
  const auto text = Field(listing, kind, "rect");
  if (!text) return std::nullopt;
  Rect r;
  std::istringstream in(*text);
  if (!(in >> r.x0 >> r.y0 >> r.x1 >> r.y1)) return std::nullopt;
  return r;
}

class CommentEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const CorpusFile* base = nullptr;
    for (const CorpusFile& f : Corpus())
      if (f.rel == kBase) base = &f;
    if (!base) GTEST_SKIP() << "corpus absent";
    // An ink drawing, a sticky note, a free text and a highlight on the first line of the text,
    // each added by mira annotate to a copy of the corpus file.
    const std::vector<std::vector<std::string>> steps = {
        {"--ink", "150,520 300,650 450,520", "--width", "3", "--color", "0,0,1"},
        {"--note", "400,490", "A note"},
        {"--freetext", "100,440,300,490", "Free text here"},
        {"--highlight", "--quads", "100,760,300,760,100,742,300,742"},
    };
    fs::path in = base->path;
    for (size_t i = 0; i < steps.size(); ++i) {
      const fs::path out = dir.path / ("fixture" + std::to_string(i) + ".pdf");
      std::vector<std::string> argv{MiraPath(), "annotate", in.string(), "--page", "1"};
      argv.insert(argv.end(), steps[i].begin(), steps[i].end());
      argv.insert(argv.end(), {"-o", out.string()});
      const auto r = RunProcess(argv);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      in = out;
    }
    fixture = in;
  }

  // Runs `script` in mira view on a fresh copy of the fixture, saving the changes to `name`/out.pdf.
  ProcessResult view(const std::string& name, const Device& device, const std::string& script) {
    const fs::path home = prepareHome(name, script);
    const fs::path doc = home / "doc.pdf";
    fs::copy_file(fixture, doc, fs::copy_options::overwrite_existing);
    return RunProcess({"env", "HOME=" + home.string(), "TMPDIR=" + home.string(), "XDG_RUNTIME_DIR=" + home.string(),
                       "MIRA_DEFAULTS_FILE=" + (home / "defaults.json").string(),
                       "MIRA_DOCUMENTS_DIR=" + (home / "Documents").string(), MiraPath(), "view", "--headless",
                       "--device", device.name, "--script", (home / "session.txt").string(), "--screenshot",
                       (home / "shots").string(), "--save", (home / "out.pdf").string(), doc.string()},
                      300);
  }
  // Runs `script` in mira app with the fixture handed over; the app keeps its copy in Documents and
  // stores its preferences when it ends.
  ProcessResult app(const std::string& name, const Device& device, const std::string& script) {
    const fs::path home = prepareHome(name, script);
    const fs::path handed = home / "handed" / "doc.pdf";
    fs::create_directories(handed.parent_path());
    fs::copy_file(fixture, handed, fs::copy_options::overwrite_existing);
    return RunProcess({"env", "HOME=" + home.string(), "TMPDIR=" + home.string(), "XDG_RUNTIME_DIR=" + home.string(),
                       "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
                       "MIRA_DEFAULTS_FILE=" + (home / "defaults.json").string(),
                       "MIRA_DOCUMENTS_DIR=" + (home / "Documents").string(), MiraPath(), "app", "--headless",
                       "--device", device.name, "--script", (home / "session.txt").string(), "--screenshot",
                       (home / "shots").string(), handed.string()},
                      300);
  }
  fs::path prepareHome(const std::string& name, const std::string& script) {
    const fs::path home = dir.path / name;
    fs::create_directories(home);
    // The author of the comments, and the usage-figures question answered (refused) before.
    std::ofstream(home / "defaults.json") << R"({"commentAuthor": "Corpus Reader", "org.mira.reader.analytics.optin": 0})";
    std::ofstream(home / "session.txt") << script;
    return home;
  }
  std::string listing(const fs::path& file) {
    const auto r = RunProcess({MiraPath(), "comments", file.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }
  platform::Ref<platform::Image> shot(const std::string& name, const std::string& png) const {
    return platform::Image::imageWithContentsOfFile((dir.path / name / "shots" / (png + ".png")).string());
  }
  static std::string tap(const Device& d, const Kind& k) {
    const std::string at = std::to_string(int(d.x(k.tapX))) + " " + std::to_string(int(d.y(k.tapY)));
    return (k.longPress ? "long-press " + at + " 1200" : "tap " + at) + "\nwait 500\nsettle\n";
  }

  ScratchDir dir{"mira-comment-edit-"};
  fs::path fixture;
};

// Whether any pixel has the colour of the selection box's frame.
bool ShowsSelectionFrame(const platform::Image& im) {
  for (int y = 0; y < im.pixelHeight(); ++y)
    for (int x = 0; x < im.pixelWidth(); ++x) {
      const auto p = im.pixelAt(x, y);
      if (std::abs(p.r - 148) < 6 && std::abs(p.g - 184) < 6 && p.b > 250) return true;
    }
  return false;
}

// The box with four corner grabbers around a drawing or a free text, without grabbers around a
// sticky note (which only moves) or a highlight (which stays where its text is), and beside it the
// menu of the kind: Delete, Line width, Colour, Opacity for ink; Open, Delete for a note; Delete,
// Edit text, Text size, Colour for a free text; Clear, Colour, Opacity for a highlight without
// a note.
TEST_F(CommentEditTest, EachKindShowsItsBoxAndItsMenu) {
  for (const Device* device : {&kTablet, &kPhone}) {
    for (const Kind* kind : {&kInk, &kNote, &kFreeText, &kHighlight}) {
      const std::string name = std::string("menu-") + device->name + "-" + kind->kind;
      SCOPED_TRACE(name);
      const auto r = view(name, *device, "settle\n" + tap(*device, *kind) + "screenshot menu\n");
      ASSERT_EQ(r.exit_code, 0) << r.err;
      const auto image = shot(name, "menu");
      ASSERT_TRUE(image);
      ExpectApproved(*image, "comment-edit-" + std::string(device->name) + "-" + kind->kind);
    }
  }
}

// Drags on the tablet, each saved with the document: the box dragged half off the left edge stops
// with its frame at the edge; the drawing's right-bottom grabber dragged nearly along the diagonal
// keeps the drawing's proportions; the free text's left-top grabber dragged past the opposite corner
// stops at the smallest box with that corner fixed; a sticky note dragged by its corner moves whole.
TEST_F(CommentEditTest, DragsMoveAndResizeTheCommentWithinItsPage) {
  const Device& d = kTablet;
  // The content offset of the box: the frame offset (6) and half the grabber (7), in points.
  constexpr double kOffset = 13, kSmallestBox = 40;
  const auto pt = [&](double x, double y) {
    return std::to_string(int(std::lround(d.x(x)))) + " " + std::to_string(int(std::lround(d.y(y))));
  };
  const struct {
    const char* name;
    const Kind* kind;
    std::string drag;
    std::function<void(const Rect& before, const Rect& after)> check;
  } cases[] = {
      {"off-left", &kInk, "drag " + pt(300, 585) + " 1 " + std::to_string(int(std::lround(d.y(585)))) + " 800\n",
       [&](const Rect& b, const Rect& a) {
         EXPECT_NEAR(a.x0, kOffset / d.zoom, 1.5);
         EXPECT_NEAR(a.w(), b.w(), 1.5);
         EXPECT_NEAR(a.y0, b.y0, 1.5);
       }},
      {"diagonal", &kInk,
       "drag " + std::to_string(int(d.x(453) + 6)) + " " + std::to_string(int(d.y(517) + 6)) + " " +
           std::to_string(int(d.x(453) + 72)) + " " + std::to_string(int(d.y(517) + 36)) + " 800\n",
       [&](const Rect& b, const Rect& a) {
         EXPECT_GT(a.w(), b.w() + 20);
         EXPECT_NEAR(a.w() / a.h(), b.w() / b.h(), 0.01 * b.w() / b.h());
         EXPECT_NEAR(a.x0, b.x0, 1.5);
         EXPECT_NEAR(a.y1, b.y1, 1.5);
       }},
      {"left-top-past", &kFreeText,
       "drag " + std::to_string(int(d.x(100) - 6)) + " " + std::to_string(int(d.y(490) - 6)) + " " + pt(420, 430) +
           " 800\n",
       [&](const Rect& b, const Rect& a) {
         const double smallest = (kSmallestBox - 2 * kOffset) / d.zoom;
         EXPECT_NEAR(a.w(), smallest, 1.5);
         EXPECT_NEAR(a.h(), smallest, 1.5);
         EXPECT_NEAR(a.x1, b.x1, 1.5);
         EXPECT_NEAR(a.y0, b.y0, 1.5);
       }},
      {"note", &kNote,
       "drag " + std::to_string(int(d.x(400) - 4)) + " " + std::to_string(int(d.y(490) - 4)) + " " + pt(300, 530) +
           " 800\n",
       [&](const Rect& b, const Rect& a) {
         EXPECT_NEAR(a.w(), b.w(), 0.5);
         EXPECT_NEAR(a.h(), b.h(), 0.5);
         EXPECT_LT(a.x0, b.x0 - 40);
         EXPECT_GT(a.y0, b.y0 + 20);
       }},
  };
  const auto before = listing(fixture);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = view(std::string("drag-") + c.name, d,
                        "settle\n" + tap(d, *c.kind) + c.drag + "wait 500\nsettle\ntap 1000 740\nwait 1000\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto after = listing(dir.path / (std::string("drag-") + c.name) / "out.pdf");
    const auto b = RectOf(before, c.kind->kind), a = RectOf(after, c.kind->kind);
    ASSERT_TRUE(b && a) << after;
    c.check(*b, *a);
  }
}

// On the phone, in the application: red from the colour menu of the drawing, 50 % from the opacity
// menu of the highlight and a line width for the drawing are in the document's copy when the
// application ends, and each is the default for new comments of the kind in the stored preferences;
// the comment is no longer selected afterwards.
TEST_F(CommentEditTest, PhoneMenusApplyTheValueAndRememberIt) {
  const struct {
    const char* name;
    const Kind* kind;
    const char* item;
    const char* value;
    const char* field;
    const char* shown;
    const char* preference;  // in the stored preferences, as JSON
  } cases[] = {
      {"red", &kInk, "Colour", "Red", "color", "1 0 0", R"("inkColor": {"$data": "AACAPwAAAAAAAAAAAACAPw=="})"},
      {"half", &kHighlight, "Opacity", "50%", "opacity", "0.5", R"("highlightOpacity": 0.5)"},
      {"width", &kInk, "Line width", "5 pt", nullptr, nullptr, R"("inkStrokeWidth": 5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("phone-") + c.name;
    const auto r = app(name, kPhoneInApp,
                       "settle\nwait 1000\n" + tap(kPhoneInApp, *c.kind) + "tap-label " + c.item + "\nwait 500\nsettle\n" +
                           "tap-label " + c.value + "\nwait 1000\nsettle\nscreenshot after\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto copy = listing(dir.path / name / "Documents" / "doc.pdf");
    if (c.field) {
      EXPECT_EQ(Field(copy, c.kind->kind, c.field), std::string(c.shown)) << copy;
    }
    std::ifstream in(dir.path / name / "defaults.json");
    std::string prefs((std::istreambuf_iterator<char>(in)), {});
    std::string compact;
    for (char ch : prefs)
      if (ch != '\n' && ch != ' ') compact += ch;
    std::string wanted;
    for (char ch : std::string(c.preference))
      if (ch != ' ') wanted += ch;
    EXPECT_NE(compact.find(wanted), std::string::npos) << prefs;
    const auto after = shot(name, "after");
    ASSERT_TRUE(after);
    EXPECT_FALSE(ShowsSelectionFrame(*after)) << "the comment is still selected";
  }
}

}  // namespace mira::testkit::comment_edit

namespace mira::testkit::comment_edit {

// A colour chosen for the drawing and then a move of its box: the copy keeps both the new colour
// and the new place (each change rewrites the comment; neither may bring back what the other
// replaced).
TEST_F(CommentEditTest, AColourThenAMoveAreBothSaved) {
  const auto before = listing(fixture);
  for (const Device* device : {&kTablet, &kPhoneInApp}) {
    const Device& d = *device;
    SCOPED_TRACE(d.name);
    const auto pt = [&](double x, double y) {
      return std::to_string(int(std::lround(d.x(x)))) + " " + std::to_string(int(std::lround(d.y(y))));
    };
    const std::string name = std::string("colour-then-move-") + d.name;
    const auto r = app(name, d,
                       "settle\nwait 1000\n" + tap(d, kInk) + "tap-label Colour\nwait 500\nsettle\n" +
                           "tap-label Red\nwait 1000\nsettle\n" + tap(d, kInk) + "drag " + pt(300, 585) + " " +
                           pt(360, 585) + " 800\nwait 500\nsettle\ntap " + pt(560, 500) + "\nwait 1000\nsettle\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto copy = listing(dir.path / name / "Documents" / "doc.pdf");
    EXPECT_EQ(Field(copy, "Ink", "color"), std::string("1 0 0")) << copy;
    const auto b = RectOf(before, "Ink"), a = RectOf(copy, "Ink");
    ASSERT_TRUE(b && a) << copy;
    EXPECT_GT(a->x0, b->x0 + 40) << copy;
  }
}

}  // namespace mira::testkit::comment_edit
