// A signature session on a corpus file in both device profiles: the signature tool made active
// through the ink handler, a tap on page 1, the capture screen (compared with its approved
// screen), three strokes, Save. The saved file read by qpdf holds one new black /Ink comment of
// width 3 centred on the tap and no wider than the device's limit; pdftoppm shows its ink there.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "ApprovedShot.h"
#include "DocControllerSupport.h"
#include "InkTestSupport.h"
#include "RODEdurav/source/iOS/PVInkSignatureViewController.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "testkit/Corpus.h"

namespace talvoreader::testing {
namespace {

using mira::platform::make;
using mira::testkit::RunProcess;

// Takes one signature from the drawn strokes to the saved PDF and judges the result with outside
// tools, in one pass per device profile. The fixture keeps the resource bundle, the screen profile
// and the stored signature, and puts them back afterwards, since later tests share them. Each pass
// opens the file, draws on the capture screen through a script, saves, and reads the new
// annotation back. The bounds of its points then serve twice: they are compared with the tap and
// the width limit, and they mark where the RenderGray images may have darkened.
struct Gray {
  int width = 0, height = 0;
  std::vector<uint8_t> px;
};

// Renders page 1 only and gives nullopt when the tool fails or its image can't be read. With
// -singlefile the tool adds just the extension to the given name, so the result is found at out +
// ".pgm".
std::optional<Gray> RenderGray(const std::string& file, const std::string& out, int dpi) {
  if (RunProcess({"pdftoppm", "-gray", "-r", std::to_string(dpi), "-f", "1", "-l", "1", "-singlefile", file, out})
          .exit_code != 0)
    return std::nullopt;
  std::ifstream in(out + ".pgm", std::ios::binary);
  std::string magic;
  Gray g;
  int max = 0;
  // Only a binary image with a maximum of 255 is accepted, because the buffer below counts on one
  // byte for each pixel.
  if (!(in >> magic >> g.width >> g.height >> max) || magic != "P5" || max != 255) return std::nullopt;
  // The extraction above stops before the single whitespace byte that ends the header. Left in the
  // stream, it would shift every pixel by one.
  in.get();
  g.px.resize(size_t(g.width) * g.height);
  if (!in.read(reinterpret_cast<char*>(g.px.data()), std::streamsize(g.px.size()))) return std::nullopt;
  return g;
}

class PVInkSignatureCorpusTest : public InkFixture {
 protected:
  void SetUp() override {
    InkFixture::SetUp();
    // Kept before the skips below, because TearDown also runs for a skipped test and puts the
    // bundle back in each case.
    previousBundle = sharedApp().resourceBundle;
    sharedApp().resourceBundle =
        mira::platform::Bundle::bundleWithPath(mira::testkit::AppBundleDir() + "/RODEduravResources.bundle");
    if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "no corpus";
    for (const char* tool : {"qpdf", "pdftoppm"})
      if (!mira::testkit::HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    previousProfile = mira::ui::Screen::mainScreen().profile();
    savedList = QorPrefs::shared().get_signatureInkList();
    savedBox = QorPrefs::shared().get_signatureBoundingBox();
  }
  void TearDown() override {
    close();
    // The driver was built on *shotWindow, so it goes before the window does.
    driver.reset();
    shotWindow = nullptr;
    shotRoot = nullptr;
    mira::ui::Screen::mainScreen().setProfile(previousProfile);
    sharedApp().tabletOverride = 1;
    sharedApp().resourceBundle = previousBundle;
    if (!mira::testkit::Corpus().empty()) {
      QorPrefs::shared().set_signatureInkList(savedList);
      QorPrefs::shared().set_signatureBoundingBox(savedBox);
    }
    InkFixture::TearDown();
  }
  const mira::testkit::CorpusFile* find(const std::string& rel) {
    for (const auto& f : mira::testkit::Corpus())
      if (f.rel == rel) return &f;
    return nullptr;
  }
  void check(const std::string& name) {
    shotWindow->layoutIfNeeded();
    ExpectApprovedShot(*shotWindow, name);
  }

  mira::platform::DeviceProfile previousProfile;
  decltype(sharedApp().resourceBundle) previousBundle;
  mira::platform::Ref<mira::ui::Window> shotWindow;
  mira::platform::Ref<mira::ui::ViewController> shotRoot;
  std::optional<mira::platform::Value::Array> savedList, savedBox;
};

TEST_F(PVInkSignatureCorpusTest, ASignatureCapturedAndPlacedOnPageOne) {
  const mira::testkit::CorpusFile* f = find("pysample/annotated_pdf.pdf");
  if (!f) GTEST_SKIP() << "corpus file missing";
  // maxWidth is in screen points, not page units, so the saved width is converted before it is
  // compared.
  const struct {
    const char* name;
    mira::platform::DeviceProfile profile;
    int tablet;
    double maxWidth;
  } profiles[] = {{"tablet", mira::platform::DeviceProfile::tablet(), 1, 150},
                  {"phone", mira::platform::DeviceProfile::phone(), 0, 75}};
  for (const auto& p : profiles) {
    SCOPED_TRACE(p.name);
    // With no signature stored the tap opens the capture screen rather than the add/edit menu. The
    // first pass stores one with Save, so the second pass needs this too.
    QorPrefs::shared().set_signatureInkList(std::nullopt);
    QorPrefs::shared().set_signatureBoundingBox(std::nullopt);
    // The profile is set before the bounds are read, since the view size, the window, the tap and
    // the script are all worked out from them.
    mira::ui::Screen::mainScreen().setProfile(p.profile);
    sharedApp().tabletOverride = p.tablet;
    const mira::platform::Rect screen = mira::ui::Screen::mainScreen().bounds();
    close();
    openPath(f->path.string(), kViewModeSinglePage, int32_t(screen.size.width * scale),
             int32_t(screen.size.height * scale));
    attachPages(int32_t(screen.size.width * scale), int32_t(screen.size.height * scale));
    view->setZoomAndScrollOffset(1.0, 0, 0);
    settle();
    auto controller = make<ViewedDocController>();
    controller->manager = view.get();
    view->setDocViewController(controller.get());
    // setDocViewController was given a plain pointer; this member keeps a reference after the
    // local one ends.
    docController = controller;
    // The application's window of the profile's screen, its root presenting the capture screen.
    shotWindow = make<mira::ui::Window>(screen);
    shotRoot = make<mira::ui::ViewController>();
    mira::ui::SetRootViewController(*shotWindow, shotRoot.get());
    shotWindow->makeKeyAndVisible();
    driver = std::make_unique<mira::platform::TestDriver>(*shotWindow);

    // The tap: a page point shown on screen, a third of the way across.
    const zq::RealPoint tapAt = toPage(screen.size.width / 3, screen.size.height / 3, 0);
    ASSERT_TRUE(cm().setActiveTool(kCommentToolInk));
    ASSERT_TRUE(ink().setCreationMode(kInkToolModeSignature));
    tap(0, tapAt.x, tapAt.y);
    advance(500);
    PVInkSignatureViewController* capture = ink().signatureHandler()->captureController();
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(capture->isAppeared());
    check(std::string("ink-signature-capture-") + p.name);

    const double w = screen.size.width, h = screen.size.height;
    std::ostringstream script;
    // Coordinates are fractions of the screen so that one script fits both profiles. The strokes
    // reach from 0.15 w to 0.85 w, which is 70% of the screen's width and well over either limit,
    // so the placement has to shrink them.
    script << "path " << std::lround(w * 0.15) << " " << std::lround(h * 0.45) << " " << std::lround(w * 0.3) << " "
           << std::lround(h * 0.35) << " " << std::lround(w * 0.45) << " " << std::lround(h * 0.5) << " 600\n";
    script << "path " << std::lround(w * 0.5) << " " << std::lround(h * 0.5) << " " << std::lround(w * 0.65) << " "
           << std::lround(h * 0.4) << " " << std::lround(w * 0.85) << " " << std::lround(h * 0.45) << " 600\n";
    script << "path " << std::lround(w * 0.2) << " " << std::lround(h * 0.55) << " " << std::lround(w * 0.8) << " "
           << std::lround(h * 0.56) << " 400\n";
    std::optional<mira::platform::ScriptError> error;
    const auto commands = mira::platform::ScriptPlayer::parse(script.str(), screen.size, error);
    ASSERT_FALSE(error) << error->describe();
    mira::platform::ScriptPlayer player(*driver, {});
    ASSERT_FALSE(player.run(commands));
    ASSERT_EQ(capture->inkSignatureDrawingView()->inkList().size(), 3u);
    capture->doneButtonPressed();
    advance(500);
    EXPECT_EQ(ink().signatureHandler()->captureController(), nullptr);

    const std::string out = saveTo(std::string("signature-") + p.name + ".pdf");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(RunProcess({"qpdf", "--check", out}).exit_code, 0);
    // Both files are passed so that ink comments already in the corpus file are not counted.
    const std::vector<SavedInk> inks = NewInks(f->path.string(), out);
    ASSERT_EQ(inks.size(), 1u);
    const SavedInk& ink = inks[0];
    EXPECT_EQ(ink.page, 0);
    EXPECT_EQ(ink.color, (std::vector<double>{0, 0, 0}));
    EXPECT_NEAR(ink.opacity, 1, 1e-6);
    EXPECT_NEAR(ink.width, 3, 1e-6);
    // The bounds start inverted, so the first point replaces all four values. Strokes are flat
    // lists of x, y, x, y, hence the step of two.
    std::array<double, 4> b{1e300, 1e300, -1e300, -1e300};
    for (const auto& s : ink.inkList)
      for (size_t i = 0; i + 1 < s.size(); i += 2)
        b = {std::min(b[0], s[i]), std::min(b[1], s[i + 1]), std::max(b[2], s[i]), std::max(b[3], s[i + 1])};
    EXPECT_NEAR((b[0] + b[2]) / 2, tapAt.x, 1.0);
    EXPECT_NEAR((b[1] + b[3]) / 2, tapAt.y, 1.0);
    // Measures how many page units lie between two screen points 100 apart. If that were 50 units,
    // the result would be 0.5 and a box 75 units wide would count as 150 points.
    const double unitsPerPoint = std::fabs(toPage(100, 0, 0).x - toPage(0, 0, 0).x) / 100;
    // Together with the next check this pins the width to the limit: 74.5 to 75.5 points on the
    // phone, 149.5 to 150.5 on the tablet.
    EXPECT_LE((b[2] - b[0]) / unitsPerPoint, p.maxWidth + 0.5);
    EXPECT_GE((b[2] - b[0]) / unitsPerPoint, p.maxWidth - 0.5);  // drawn wider than the limit

    // pdftoppm: the new dark pixels lie in the signature's box (72 dpi: one pixel a unit).
    const auto before = RenderGray(f->path.string(), (dir.path / "before").string(), 72);
    const auto after = RenderGray(out, (dir.path / (std::string("after-") + p.name)).string(), 72);
    ASSERT_TRUE(before && after);
    ASSERT_EQ(before->width, after->width);
    int inside = 0, outside = 0;
    for (int y = 0; y < after->height; ++y)
      for (int x = 0; x < after->width; ++x) {
        const size_t i = size_t(y) * after->width + x;
        // A pixel counts only when it became at least 60 levels darker, which ignores faint
        // differences: 200 turning to 140 counts, 200 turning to 141 does not.
        if (after->px[i] + 60 > before->px[i]) continue;
        // Takes the pixel's centre and turns the rows over, as image rows run down and page units
        // run up: row 0 lies at 841.89 - 0.5 = 841.39.
        const double px = x + 0.5, py = 841.89 - (y + 0.5);  // the file's media box, unrotated
        // The box holds the strokes' centre lines, and a line of width 3 reaches 1.5 units past
        // them. The margin of 4 covers that and the smoothed edge.
        const bool in = px >= b[0] - 4 && px <= b[2] + 4 && py >= b[1] - 4 && py <= b[3] + 4;
        ++(in ? inside : outside);
      }
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
    driver.reset();
    shotWindow = nullptr;
    shotRoot = nullptr;
  }
}

}  // namespace
}  // namespace talvoreader::testing
