// A real form in mira view's window, driven with real X input: a click on a check box makes it the
// field being edited and checks it (it stands without its highlight while the next check box keeps
// its own), a second click clears it, and a click beside it ends the editing and gives the
// highlight back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/graphics/Image.h"
#include "testkit/Corpus.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/QpdfJson.h"
#include "testkit/ScratchDir.h"
#include "testkit/WindowSession.h"
#include "testkit/WindowTest.h"
#include "LibraryWindowSupport.h"
#include "OneWidgetForm.h"

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

constexpr double kFormTabletWidth = 1024;
// The "Agree to privacy policy" check box of the tablet's page with the bars shown and with them
// gone, the "Other" check box below it, and a blank point of the page, in points.
constexpr double kFormBoxX = 109, kFormBoxYWithBars = 527, kFormBoxYWithoutBars = 483, kFormOtherBelow = 27;
constexpr double kFormBesideX = 800, kFormBesideY = 650;

enum class FormLook { Highlighted, Blank, Other };

std::optional<FormLook> FormLookAt(WindowSession& session, double x, double y) {
  const auto f = session.frame();
  if (!f || f->width <= 0) return std::nullopt;
  const double scale = f->width / kFormTabletWidth;
  const int px = int(x * scale), py = int(y * scale);
  if (px < 0 || py < 0 || px >= f->width || py >= f->height) return std::nullopt;
  const uint8_t* p = &f->bgrx[(size_t(py) * size_t(f->width) + size_t(px)) * 4];
  const int b = p[0], g = p[1], r = p[2];
  // The field highlight is 0xdde4ff.
  if (b >= 245 && std::abs(r - 0xdd) <= 10 && std::abs(g - 0xe4) <= 10) return FormLook::Highlighted;
  if (r >= 245 && g >= 245 && b >= 245) return FormLook::Blank;
  return FormLook::Other;
}

// Whether the document bar's "‹ Documents" shows at the top left (its blue text), in mira app.
bool BackShown(WindowSession& session) {
  const auto f = session.frame();
  if (!f || f->width <= 0) return false;
  const double scale = f->width / kFormTabletWidth;
  int n = 0;
  for (int y = int(14 * scale); y < int(30 * scale) && y < f->height; ++y)
    for (int x = int(6 * scale); x < int(100 * scale) && x < f->width; ++x) {
      const uint8_t* p = &f->bgrx[(size_t(y) * size_t(f->width) + size_t(x)) * 4];
      if (p[0] > 200 && p[2] + 80 < p[0]) ++n;
    }
  return n >= 40;
}

// Waits up to `seconds` for the point to look as asked.
bool WaitForFormLook(WindowSession& session, double x, double y, FormLook look, int seconds = 30) {
  return WindowSession::waitFor([&] { return FormLookAt(session, x, y) == look; }, seconds);
}

struct FormFieldsWindowTest : WindowTest {
  FormFieldsWindowTest() : WindowTest("mira-form-window-") {}
  // The corpus file `name` opened in mira app in `session` as a person does (OpenInTheApp below);
  // the test is skipped where the corpus lacks it.
  void openInTheApp(WindowSession& session, const std::string& name);
  // The corpus file `name` copied into the scratch folder (doc.pdf, writable) and opened in mira
  // view in `session`, which saves it to `saved` as it ends; skipped where the corpus lacks it.
  void openInTheViewer(WindowSession& session, const std::string& name, const fs::path& saved);
};

TEST_F(FormFieldsWindowTest, AClickedCheckBoxIsEditedUntilAClickBeside) {
  const CorpusFile* form = CorpusFileNamed("pysample/libreoffice-form.pdf");
  if (!form) GTEST_SKIP() << "the corpus has no pysample/libreoffice-form.pdf";
  fs::copy_file(form->path, dir.path / "doc.pdf");
  WindowSession session(dir.path / "home");
  ASSERT_TRUE(session.start({"view", "--device", "tablet", "--cpu", (dir.path / "doc.pdf").string()}, "mira view",
                            kFormTabletWidth))
      << session.error();
  // The page stands where the bars leave it: find the check box's highlight in either place.
  std::optional<double> boxY;
  for (int i = 0; i < 150 && !boxY; ++i) {
    for (double y : {kFormBoxYWithBars, kFormBoxYWithoutBars})
      if (FormLookAt(session, kFormBoxX, y) == FormLook::Highlighted && FormLookAt(session, kFormBoxX, y + kFormOtherBelow) == FormLook::Highlighted)
        boxY = y;
    if (!boxY) WindowSession::pause(200);
  }
  ASSERT_TRUE(boxY) << "no highlighted check box";
  WindowSession::pause(1500);  // the bars settle
  if (FormLookAt(session, kFormBoxX, *boxY) != FormLook::Highlighted)
    *boxY = *boxY == kFormBoxYWithBars ? kFormBoxYWithoutBars : kFormBoxYWithBars;
  ASSERT_EQ(FormLookAt(session, kFormBoxX, *boxY), FormLook::Highlighted);

  session.click(kFormBoxX, *boxY);
  EXPECT_TRUE(WaitForFormLook(session, kFormBoxX, *boxY, FormLook::Other)) << "the clicked check box was not checked";
  EXPECT_EQ(FormLookAt(session, kFormBoxX, *boxY + kFormOtherBelow), FormLook::Highlighted);
  session.click(kFormBoxX, *boxY);
  EXPECT_TRUE(WaitForFormLook(session, kFormBoxX, *boxY, FormLook::Blank)) << "a second click did not clear the box";

  session.click(kFormBesideX, kFormBesideY);
  EXPECT_TRUE(WaitForFormLook(session, kFormBoxX, *boxY, FormLook::Highlighted)) << "the highlight did not come back";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// mira view's window on `doc` on a tablet, saving the document to `saved` as it closes.
bool StartFormView(WindowSession& session, const fs::path& doc, const fs::path& saved) {
  return session.start({"view", "--device", "tablet", "--cpu", "--save", saved.string(), doc.string()}, "mira view",
                       kFormTabletWidth);
}

// The y of a field's row once the bars have settled: `withBars` while they show, `withoutBars` once
// they have gone; the point (x, y) is highlighted and `also(y)` holds there. Empty when no such row
// shows within 30 seconds.
std::optional<double> SettledFieldRow(WindowSession& session, double x, double withBars, double withoutBars,
                                      const std::function<bool(double)>& also) {
  std::optional<double> row;
  for (int i = 0; i < 150 && !row; ++i) {
    for (double y : {withBars, withoutBars})
      if (FormLookAt(session, x, y) == FormLook::Highlighted && also(y)) row = y;
    if (!row) WindowSession::pause(200);
  }
  if (!row) return row;
  WindowSession::pause(1500);  // the bars settle
  if (FormLookAt(session, x, *row) != FormLook::Highlighted) row = *row == withBars ? withoutBars : withBars;
  return row;
}

// Opens `form` in mira app on a tablet as a person does: a library past its first launch (the help
// shown then) holding a copy of the form, its first document clicked.
bool OpenInTheApp(WindowSession& session, const fs::path& dir, const CorpusFile& form) {
  library_window::Prepare(session, dir, form.path);
  if (::testing::Test::HasFatalFailure() || !session.start({"app", "--device", "tablet"}, "Mira", kFormTabletWidth))
    return false;
  session.click(468, 113);
  return true;
}

void FormFieldsWindowTest::openInTheViewer(WindowSession& session, const std::string& name, const fs::path& saved) {
  const CorpusFile* form = CorpusFileNamed(name);
  if (!form) GTEST_SKIP() << "the corpus has no " << name;
  fs::copy_file(form->path, dir.path / "doc.pdf");
  fs::permissions(dir.path / "doc.pdf", fs::perms::owner_write, fs::perm_options::add);
  ASSERT_TRUE(StartFormView(session, dir.path / "doc.pdf", saved)) << session.error();
}

void FormFieldsWindowTest::openInTheApp(WindowSession& session, const std::string& name) {
  const CorpusFile* form = CorpusFileNamed(name);
  if (!form) GTEST_SKIP() << "the corpus has no " << name;
  ASSERT_TRUE(OpenInTheApp(session, dir.path, *form)) << session.error();
}

// The dark pixels of a page rectangle as a picture shows it: how far in from the rectangle's left
// edge the first and the last dark column lie, in points, and how many dark pixels there are.
struct Ink {
  double left = 0, right = 0;
  int pixels = 0;
};

// `darkest(x, y)` answers the darkest channel of the picture's pixel; the picture holds `scale`
// pixels a point, and the rectangle runs from x0 to x1 and from top to bottom, in points.
Ink InkIn(const std::function<int(int, int)>& darkest, double scale, double x0, double top, double x1, double bottom) {
  Ink ink;
  int first = -1, last = -1;
  const int px0 = int(x0 * scale), px1 = int(x1 * scale), py0 = int(top * scale), py1 = int(bottom * scale);
  for (int x = px0; x < px1; ++x)
    for (int y = py0; y < py1; ++y)
      if (darkest(x, y) < 140) {
        ++ink.pixels;
        if (first < 0) first = x;
        last = x;
      }
  if (first >= 0) ink.left = (first - px0) / scale, ink.right = (last - px0) / scale;
  return ink;
}

// The LibreOffice form in mira app, opened from the library with real X input. It asks for new
// appearances: its two filled fields show "Alice" and "Bob" from the start, their text starting
// and ending where poppler draws it, and the empty Birthday field shows none in either. A click on
// Birthday opens its editor, typed keys go in, a click beside ends the editing, and Back saves the
// document: qpdf reads the typed value and pdftotext finds it with both others in the saved
// appearances. (Both renderers clip the text to the fields, which are lower than the font; they
// place it at different heights in them, so only the text's run across the field is compared.)
TEST_F(FormFieldsWindowTest, TheValuesOfAFormAskingForAppearancesShowAndATypedValueIsSavedInTheApp) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler's tools absent";
  WindowSession session(dir.path / "home");
  ASSERT_NO_FATAL_FAILURE(openInTheApp(session, "pysample/libreoffice-form.pdf"));
  if (IsSkipped()) return;
  const CorpusFile* form = CorpusFileNamed("pysample/libreoffice-form.pdf");

  // The A4 page fills the tablet's width; its top stands below the bar, where the opening put it,
  // whether the bars show or not (they slide over the page).
  constexpr double kPageWidth = 595.304, kPageHeight = 841.89, kZoom = kFormTabletWidth / kPageWidth, kBar = 44;
  const struct Field {
    const char* name;
    double x0, y0, x1, y1;  // its widget's /Rect
  } firstName{"First Name", 119.549, 710.39, 203.901, 718.138}, secondName{"First Name_2", 77.249, 490.99, 230.801, 499.438},
      birthday{"Birthday", 119.699, 692.64, 232.551, 704.638};
  const auto screenX = [&](double x) { return x * kZoom; };
  const auto screenY = [&](double y) { return kBar + (kPageHeight - y) * kZoom; };
  const double birthdayX = screenX((birthday.x0 + birthday.x1) / 2), birthdayY = screenY((birthday.y0 + birthday.y1) / 2);
  ASSERT_TRUE(WaitForFormLook(session, birthdayX, birthdayY, FormLook::Highlighted)) << "the form did not show";
  WindowSession::pause(1500);  // the bars are gone and the tiles sharp
  ASSERT_EQ(FormLookAt(session, birthdayX, birthdayY), FormLook::Highlighted);
  const auto frame = session.frame();
  ASSERT_TRUE(frame && frame->width > 0);
  const double scale = frame->width / kFormTabletWidth;
  const auto shownDarkest = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= frame->width || y >= frame->height) return 255;
    const uint8_t* p = &frame->bgrx[(size_t(y) * size_t(frame->width) + size_t(x)) * 4];
    return int(std::min({p[0], p[1], p[2]}));
  };
  // Poppler's page at the same pixels a point, drawn from the page's top.
  char dpi[32];
  std::snprintf(dpi, sizeof dpi, "%.3f", 72 * kZoom * scale);
  const auto drawn = RunProcess({"pdftoppm", "-r", dpi, "-png", "-singlefile", form->path.string(), (dir.path / "poppler").string()});
  ASSERT_EQ(drawn.exit_code, 0) << drawn.err;
  const auto poppler = platform::Image::imageWithContentsOfFile((dir.path / "poppler.png").string());
  ASSERT_TRUE(poppler);
  const auto popplerDarkest = [&](int x, int y) {
    y -= int(std::lround(kBar * scale));
    if (x < 0 || y < 0 || x >= poppler->pixelWidth() || y >= poppler->pixelHeight()) return 255;
    const auto p = poppler->pixelAt(x, y);
    return int(std::min({p.r, p.g, p.b}));
  };
  // Inside the fields' borders.
  const auto inkOf = [&](const std::function<int(int, int)>& darkest, const Field& f) {
    return InkIn(darkest, scale, screenX(f.x0 + 1), screenY(f.y1 - 0.75), screenX(f.x1 - 1), screenY(f.y0 + 0.75));
  };
  for (const Field* f : {&firstName, &secondName}) {
    SCOPED_TRACE(f->name);
    const Ink shown = inkOf(shownDarkest, *f), reference = inkOf(popplerDarkest, *f);
    ASSERT_GT(reference.pixels, 0);
    EXPECT_GT(shown.pixels, 0) << "the value is not shown";
    EXPECT_NEAR(shown.left, reference.left, 1.5);
    EXPECT_NEAR(shown.right, reference.right, 1.5);
  }
  EXPECT_EQ(inkOf(shownDarkest, birthday).pixels, 0);
  EXPECT_EQ(inkOf(popplerDarkest, birthday).pixels, 0);

  session.click(birthdayX, birthdayY);
  ASSERT_TRUE(WaitForFormLook(session, birthdayX, birthdayY, FormLook::Blank)) << "Birthday's editor did not open";
  WindowSession::pause(500);
  session.type("May 17");
  WindowSession::pause(500);
  session.click(kFormBesideX, kFormBesideY);
  EXPECT_TRUE(WaitForFormLook(session, birthdayX, birthdayY, FormLook::Highlighted)) << "the editing did not end";
  // Back on the bar, which a click on the page brings; a person clicks again when a busy machine
  // let a click pass unseen.
  constexpr double kPaneX = 100, kPaneY = 400;  // the library's sources pane; the page's margin
  bool left = false;
  for (int attempt = 0; attempt < 4 && !left; ++attempt) {
    WindowSession::pause(600);
    if (!BackShown(session)) {
      session.click(kFormBesideX, 500);
      WindowSession::pause(600);  // the bar has slid in
      if (!BackShown(session)) continue;
    }
    session.click(40, 18);
    left = WaitForFormLook(session, kPaneX, kPaneY, FormLook::Other, 15);
  }
  ASSERT_TRUE(left) << "Back did not leave the document";
  EXPECT_EQ(session.finish(), 0) << session.errors();

  const std::string saved = (session.home() / "Documents" / form->path.filename()).string();
  const nlohmann::json fields = QpdfFormFields(saved);
  EXPECT_EQ(QpdfFieldValue(fields, "Birthday"), "u:May 17") << fields.dump();
  const auto text = RunProcess({"pdftotext", "-enc", "UTF-8", saved, "-"});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  for (const char* value : {"May 17", "Alice", "Bob"}) EXPECT_NE(text.out.find(value), std::string::npos) << value << " in\n" << text.out;
}

// The date field of a real form in mira view's window, with real X input: a click shows the date
// picker in a popover over the next field, clicks on the rows below the day and the month turn
// them, two clicks beside close the popover and end the editing, and the saved file holds the
// picked date (today, a day and a month on: the window runs on the wall clock) in the field's
// pattern.
TEST_F(FormFieldsWindowTest, ADateFieldIsFilledWithThePickerInTheWindow) {
  const fs::path saved = dir.path / "saved.pdf";
  WindowSession session(dir.path / "home");
  ASSERT_NO_FATAL_FAILURE(openInTheViewer(session, "pdfjs/dates.pdf", saved));
  if (IsSkipped()) return;
  // The first field at x 218, the second (which the popover covers) at x 600; their row is at y 139
  // with the bars shown and 95 without.
  const std::optional<double> rowY = SettledFieldRow(
      session, 218, 139, 95, [&](double y) { return FormLookAt(session, 600, y) == FormLook::Highlighted; });
  ASSERT_TRUE(rowY) << "no highlighted date field";
  session.click(218, *rowY);
  EXPECT_TRUE(WaitForFormLook(session, 600, *rowY, FormLook::Other)) << "no picker over the next field";
  WindowSession::pause(800);
  const double below = *rowY + 32;
  session.click(530, below);
  WindowSession::pause(600);
  session.click(423, below);
  WindowSession::pause(600);
  session.click(kFormBesideX, kFormBesideY);
  EXPECT_TRUE(WaitForFormLook(session, 600, *rowY, FormLook::Highlighted)) << "the popover did not close";
  session.click(kFormBesideX, kFormBesideY);
  WindowSession::pause(1500);
  EXPECT_EQ(session.finish(), 0) << session.errors();
  const nlohmann::json fields = QpdfFormFields(saved.string());
  const std::string found = QpdfFieldValue(fields, "Date1_af_date");
  // Today a day on (the day wraps inside its month) and a month on (inside its year), "dd-MMM-yy".
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto days = [](int year, int month) {  // month 0 to 11
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 1 && leap ? 29 : kDays[month];
  };
  const int year = today.tm_year + 1900;
  int day = today.tm_mday % days(year, today.tm_mon) + 1;
  const int month = (today.tm_mon + 1) % 12;
  day = std::min(day, days(year, month));
  char expected[32];
  std::snprintf(expected, sizeof expected, "u:%02d-%s-%02d", day, kMonths[month], year % 100);
  EXPECT_EQ(found, expected) << fields.dump();
}

// The same date field in mira app, its form opened from the library: a click on the page brings the
// bars back, and a click on the field as they slide away by themselves again (four seconds after
// they came) comes down while they show and is known only once the wait for a second click is over,
// when the page has moved up under the pointer. It opens the picker of the field clicked, which
// covers the next field's highlight wherever the row then stands.
TEST_F(FormFieldsWindowTest, ADateFieldClickedAsTheBarsSlideAwayShowsThePickerInTheApp) {
  WindowSession session(dir.path / "home");
  ASSERT_NO_FATAL_FAILURE(openInTheApp(session, "pdfjs/dates.pdf"));
  if (IsSkipped()) return;

  // The row stands below the bar where the opening put it, as the bars come and go.
  constexpr double kFirstX = 218, kNextX = 600, kRow = 139;
  ASSERT_TRUE(WaitForFormLook(session, kNextX, kRow, FormLook::Highlighted)) << "the form did not show";
  // The bars come back on the first click and go four seconds after it is known (a click is known
  // after the wait for a second one): the second click, held a moment as a person's is, comes down
  // a third of a second before they go and is known as long after.
  session.clicks({{kFormBesideX, kFormBesideY}, {kFirstX, kRow}}, 3950, 350);

  const auto nextCovered = [&] { return FormLookAt(session, kNextX, kRow) != FormLook::Highlighted; };
  bool picker = false;
  for (int i = 0; i < 12 && !picker; ++i) {
    picker = nextCovered() && (WindowSession::pause(300), nextCovered());
    if (!picker) WindowSession::pause(200);
  }
  EXPECT_TRUE(picker) << "no picker over the next field";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// In mira app the bars slide over the page, which holds still as they come and go: the check box
// stands where the opening put it while the bars stand, after a click beside has sent them away
// and after another has brought them back, and a click on it each time lands on it (checks it,
// then clears it).
TEST_F(FormFieldsWindowTest, TheCheckBoxHoldsStillAsTheBarsComeAndGoAndClicksLandOnItInTheApp) {
  WindowSession session(dir.path / "home");
  ASSERT_NO_FATAL_FAILURE(openInTheApp(session, "pysample/libreoffice-form.pdf"));
  if (IsSkipped()) return;
  const auto boxShown = [&](FormLook look) {
    return FormLookAt(session, kFormBoxX, kFormBoxYWithBars) == look &&
           FormLookAt(session, kFormBoxX, kFormBoxYWithBars + kFormOtherBelow) == FormLook::Highlighted;
  };
  const auto waitForBox = [&](FormLook look) {
    for (int i = 0; i < 75; ++i) {
      if (boxShown(look)) return true;
      WindowSession::pause(200);
    }
    return false;
  };
  ASSERT_TRUE(waitForBox(FormLook::Highlighted)) << "the check box is not below the bar";
  WindowSession::pause(1500);
  ASSERT_TRUE(boxShown(FormLook::Highlighted)) << "the page moved while the bars stood";

  // Beside: the bars go; the box has not moved, nor in the frames after.
  session.click(kFormBesideX, kFormBesideY);
  for (int i = 0; i < 8; ++i) {
    WindowSession::pause(150);
    ASSERT_TRUE(boxShown(FormLook::Highlighted)) << "the page moved as the bars went (" << i << ")";
  }
  session.click(kFormBoxX, kFormBoxYWithBars);
  EXPECT_TRUE(waitForBox(FormLook::Other)) << "the click did not check the box";
  // Two clicks beside end the editing and bring the bars back; the box stands where it was.
  session.click(kFormBesideX, kFormBesideY);
  WindowSession::pause(800);
  session.click(kFormBesideX, kFormBesideY);
  for (int i = 0; i < 8; ++i) {
    WindowSession::pause(150);
    ASSERT_NE(FormLookAt(session, kFormBoxX, kFormBoxYWithBars + kFormOtherBelow), FormLook::Blank)
        << "the page moved as the bars came (" << i << ")";
  }
  session.click(kFormBoxX, kFormBoxYWithBars);
  EXPECT_TRUE(waitForBox(FormLook::Blank)) << "the click did not clear the box";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// A window has a real keyboard: a field clicked near the bottom of the screen is edited where it
// stands, the page does not move to make room for keys that are never drawn, and the form bar
// (Previous, Next, Clear, Done) sits at the window's bottom, not over the middle of the page.
TEST_F(FormFieldsWindowTest, TheFormBarSitsAtTheBottomAndAFieldNearItIsEditedWhereItStandsInTheApp) {
  WindowSession session(dir.path / "home");
  ASSERT_NO_FATAL_FAILURE(openInTheApp(session, "pysample/libreoffice-form.pdf"));
  if (IsSkipped()) return;
  // "First Name_2", the lowest field, at 640 points of the 768 (its value "Bob" is shown).
  constexpr double kLowX = 264, kLowY = 640;
  ASSERT_TRUE(WaitForFormLook(session, kFormBoxX, kFormBoxYWithBars, FormLook::Highlighted)) << "the form did not show";
  WindowSession::pause(1000);
  session.click(kLowX, kLowY);
  // The bar's blue Done at the bottom right.
  const auto doneAtTheBottom = [&] {
    const auto f = session.frame();
    if (!f || f->width <= 0) return false;
    const double scale = f->width / kFormTabletWidth;
    int n = 0;
    for (int y = int(734 * scale); y < int(758 * scale) && y < f->height; ++y)
      for (int x = int(960 * scale); x < int(1020 * scale) && x < f->width; ++x) {
        const uint8_t* p = &f->bgrx[(size_t(y) * size_t(f->width) + size_t(x)) * 4];
        if (p[0] > 180 && p[2] + 80 < p[0]) ++n;
      }
    return n >= 20;
  };
  bool shown = false;
  for (int i = 0; i < 50 && !shown; ++i) {
    shown = doneAtTheBottom();
    if (!shown) WindowSession::pause(200);
  }
  EXPECT_TRUE(shown) << "no form bar at the window's bottom";
  WindowSession::pause(800);
  // The page stands where it stood: the check boxes above the field are where they were, and the
  // band where a 352-point keyboard's bar would float is the page's white.
  EXPECT_EQ(FormLookAt(session, kFormBoxX, kFormBoxYWithBars + kFormOtherBelow), FormLook::Highlighted) << "the page moved";
  EXPECT_EQ(FormLookAt(session, kFormBesideX, 768 - 352 - 22), FormLook::Blank) << "something floats over the page";
  session.type("by");
  WindowSession::pause(500);
  session.click(kFormBesideX, 300);
  WindowSession::pause(1500);
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// A session with the picker in mira app leaves every later click working: a click on a row of the
// month wheel turns it, two clicks beside close the popover and end the editing, a click on the
// page brings the bars back, and Back leaves the document for the library, whose sources pane
// shows grey where the page was white.
TEST_F(FormFieldsWindowTest, ClicksStillWorkAfterThePickerHasClosedInTheApp) {
  WindowSession session(dir.path / "home");
  ASSERT_NO_FATAL_FAILURE(openInTheApp(session, "pdfjs/dates.pdf"));
  if (IsSkipped()) return;

  constexpr double kFirstX = 218, kNextX = 600, kRow = 139;
  constexpr double kPaneX = 100, kPaneY = 400;  // the library's sources pane; the page's margin
  ASSERT_TRUE(WaitForFormLook(session, kNextX, kRow, FormLook::Highlighted)) << "the form did not show";
  WindowSession::pause(600);
  session.click(kFirstX, kRow);
  ASSERT_TRUE(WaitForFormLook(session, kNextX, kRow, FormLook::Other)) << "no picker over the next field";
  WindowSession::pause(800);
  session.click(423, kRow + 32);  // the month below the picked one
  WindowSession::pause(600);
  session.click(kFormBesideX, kFormBesideY);
  EXPECT_TRUE(WaitForFormLook(session, kNextX, kRow, FormLook::Highlighted)) << "the popover did not close";
  WindowSession::pause(600);
  session.click(kFormBesideX, kFormBesideY);
  // The edited field gives its highlight back once the editing has ended.
  EXPECT_TRUE(WaitForFormLook(session, kFirstX, kRow, FormLook::Highlighted)) << "the editing did not end";
  // A page click brings the bars back (over the page, which stays where it is). Bars that still
  // stand are sent away by a page click first (the click takes effect once it is known to be no
  // double click: what shows is waited for, not read at once).
  const auto barsShown = [&](int seconds) { return WindowSession::waitFor([&] { return BackShown(session); }, seconds); };
  if (BackShown(session)) {
    session.click(kFormBesideX, 500);
    EXPECT_TRUE(WindowSession::waitFor([&] { return !BackShown(session); })) << "a page click did not send the bars away";
  }
  session.click(kFormBesideX, 500);
  EXPECT_TRUE(barsShown(30)) << "a page click did nothing";
  EXPECT_EQ(FormLookAt(session, kNextX, kRow), FormLook::Highlighted) << "the page moved";
  // Back, looked for before the click: the bars fade by themselves a few seconds after they came,
  // and a person brings them back first then.
  bool left = false;
  for (int attempt = 0; attempt < 3 && !left; ++attempt) {
    if (!BackShown(session)) {
      session.click(kFormBesideX, 500);
      barsShown(30);
    }
    session.click(40, 18);  // Back
    left = WaitForFormLook(session, kPaneX, kPaneY, FormLook::Other, 10);
  }
  EXPECT_TRUE(left) << "Back did not leave the document";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// The list box and the combo box of a real form in mira view's window, with real X input: a click on
// the list box shows its options in a popover beside it, a click on a row adds that option to the
// ones chosen (several may be), a click on the combo box's arrow shows its options and a click on
// one picks it; clicks beside close the popovers and end the editing, and the saved file holds both
// choices. Clicks go on working after each popover has closed.
TEST_F(FormFieldsWindowTest, AListBoxAndAComboBoxArePickedFromTheirPopoversInTheWindow) {
  const fs::path saved = dir.path / "saved.pdf";
  WindowSession session(dir.path / "home");
  ASSERT_NO_FATAL_FAILURE(openInTheViewer(session, "pdfjs/issue15096.pdf", saved));
  if (IsSkipped()) return;
  // The list box's "item1" row at (100, 497) with the bars gone, 44 points lower with them shown.
  std::optional<double> dy;
  for (int i = 0; i < 150 && !dy; ++i) {
    for (double d : {0.0, 44.0})
      if (FormLookAt(session, 100, 497 + d) == FormLook::Highlighted) dy = d;
    if (!dy) WindowSession::pause(200);
  }
  ASSERT_TRUE(dy) << "no highlighted list box";
  WindowSession::pause(1500);  // the bars settle
  if (FormLookAt(session, 100, 497 + *dy) != FormLook::Highlighted) *dy = *dy == 0 ? 44 : 0;
  session.click(128, 518 + *dy);  // the list box
  WindowSession::pause(1200);
  session.click(275, 514 + *dy);  // "item2" in the popover beside it
  WindowSession::pause(800);
  session.click(kFormBesideX, kFormBesideY);  // closes the popover
  WindowSession::pause(800);
  session.click(kFormBesideX, kFormBesideY);  // ends the editing
  WindowSession::pause(800);
  // The list box now shows "item2" chosen too.
  EXPECT_EQ(FormLookAt(session, 100, 519 + *dy), FormLook::Other);
  session.click(164, 685 + *dy);  // the combo box's arrow
  WindowSession::pause(1200);
  session.click(251, 604 + *dy);  // "Technical"
  WindowSession::pause(800);
  session.click(kFormBesideX, kFormBesideY);
  WindowSession::pause(1500);
  EXPECT_EQ(session.finish(), 0) << session.errors();
  const nlohmann::json fields = QpdfFormFields(saved.string());
  EXPECT_EQ(QpdfFieldValue(fields, "Dropdown9"), "u:Technical") << fields.dump();
  nlohmann::json list;
  for (const auto& field : fields)
    if (field.value("fullname", "") == "List Box8") list = field["value"];
  EXPECT_EQ(list, nlohmann::json::array({"u:item2", "u:item4"})) << fields.dump();
}

// A comb field of a real form in mira view's window, with real X input: a click in its third cell
// makes it the field being edited, typed keys fill its cells (Backspace clears the last), a click
// beside ends the editing, and the saved file holds what was typed.
TEST_F(FormFieldsWindowTest, ACombFieldTakesTypedKeysInTheWindow) {
  const fs::path saved = dir.path / "saved.pdf";
  WindowSession session(dir.path / "home");
  ASSERT_NO_FATAL_FAILURE(openInTheViewer(session, "pdfjs/issue21068.pdf", saved));
  if (IsSkipped()) return;
  // The first comb's third cell at x 278, at y 151 with the bars shown and 107 without; its first
  // cell at x 90.
  const std::optional<double> rowY = SettledFieldRow(
      session, 278, 151, 107, [&](double y) { return FormLookAt(session, 90, y) == FormLook::Highlighted; });
  ASSERT_TRUE(rowY) << "no highlighted comb";
  session.click(278, *rowY);
  EXPECT_TRUE(WaitForFormLook(session, 90, *rowY, FormLook::Blank)) << "the comb was not opened";
  WindowSession::pause(500);
  session.type("12a3");
  WindowSession::pause(300);
  session.key("BackSpace");
  WindowSession::pause(300);
  session.type("4");
  WindowSession::pause(500);
  session.click(kFormBesideX, 290);
  WindowSession::pause(1500);
  EXPECT_EQ(session.finish(), 0) << session.errors();
  const nlohmann::json fields = QpdfFormFields(saved.string());
  EXPECT_EQ(QpdfFieldValue(fields, "Text3"), "u:12a4") << fields.dump();
}

// Whether the point shows the selection's tint over an empty part of a cell (blue over white; the
// field highlight of a comb not being edited is lighter).
bool SelectionTintAt(WindowSession& session, double x, double y) {
  const auto f = session.frame();
  if (!f || f->width <= 0) return false;
  const double scale = f->width / kFormTabletWidth;
  const int px = int(x * scale), py = int(y * scale);
  if (px < 0 || py < 0 || px >= f->width || py >= f->height) return false;
  const uint8_t* p = &f->bgrx[(size_t(py) * size_t(f->width) + size_t(px)) * 4];
  const int b = p[0], r = p[2];
  return b >= 230 && r < 215 && b > r + 25;
}

// A comb field of a real form in mira view's window, selected as a person does with real X input.
// Shift+Left twice selects the last two typed cells, Ctrl+Shift+Left takes in the word before them,
// a drag over the first two cells selects those; each selection shows tinted and, copied with
// Ctrl+C, is what another program reads from the desktop's clipboard. Backspace removes a
// selection, an arrow collapses one, Ctrl+Left and Ctrl+Right move by word and End to the end;
// the saved file holds what the keys left.
TEST_F(FormFieldsWindowTest, ACombFieldIsSelectedByKeysAndByThePointerInTheWindow) {
  if (!HaveTool("xclip")) GTEST_SKIP() << "xclip is not installed";
  const fs::path saved = dir.path / "saved.pdf";
  WindowSession session(dir.path / "home");
  ASSERT_NO_FATAL_FAILURE(openInTheViewer(session, "pdfjs/issue21068.pdf", saved));
  if (IsSkipped()) return;
  // The first comb's ten cells are 94 points wide from x 46, its row at y 151 with the bars shown
  // and 107 without; a point 55 points above the row is inside a cell, over its character.
  auto cellX = [](double k) { return 46 + 94 * (k + 0.5); };
  const std::optional<double> rowY = SettledFieldRow(
      session, cellX(2), 151, 107, [&](double y) { return FormLookAt(session, cellX(0), y) == FormLook::Highlighted; });
  ASSERT_TRUE(rowY) << "no highlighted comb";
  session.click(cellX(0), *rowY);
  EXPECT_TRUE(WaitForFormLook(session, cellX(0), *rowY, FormLook::Blank)) << "the comb was not opened";
  // While the comb is edited the bars go, and the page with them: the row is then at 107.
  ASSERT_TRUE(WindowSession::waitFor([&] { return !BackShown(session); })) << "the bars stayed";
  WindowSession::pause(800);
  const double row = 107, tintY = row - 55;
  session.type("12 34 56");
  WindowSession::pause(300);
  session.key("shift+Left");
  session.key("shift+Left");
  EXPECT_TRUE(WindowSession::waitFor([&] { return SelectionTintAt(session, cellX(7) - 38, tintY); }, 10))
      << "the selected cells are not drawn";
  EXPECT_FALSE(SelectionTintAt(session, cellX(5) - 38, tintY));
  session.key("ctrl+c");
  EXPECT_EQ(session.clipboardOnceItHolds("56"), "56");
  session.key("ctrl+shift+Left");
  session.key("ctrl+c");
  EXPECT_EQ(session.clipboardOnceItHolds("34 56"), "34 56");
  EXPECT_TRUE(SelectionTintAt(session, cellX(5) - 38, tintY));
  session.key("BackSpace");  // leaves "12 "
  WindowSession::pause(300);
  EXPECT_FALSE(SelectionTintAt(session, cellX(5) - 38, tintY));
  // A drag from the first cell to the second selects both.
  session.drag(cellX(0), row, cellX(1), row, 500);
  EXPECT_TRUE(WindowSession::waitFor([&] { return SelectionTintAt(session, cellX(1) - 38, tintY); }, 10))
      << "the dragged-over cells are not drawn selected";
  EXPECT_FALSE(SelectionTintAt(session, cellX(2) - 38, tintY));
  session.key("ctrl+c");
  EXPECT_EQ(session.clipboardOnceItHolds("12"), "12");
  // Right collapses the selection to its end; Ctrl+Left goes back over "12", Ctrl+Right to its end.
  session.key("Right");
  session.key("ctrl+Left");
  session.key("ctrl+Right");
  session.type("x");
  session.key("End");
  session.type("9");
  WindowSession::pause(500);
  session.click(kFormBesideX, 290);
  WindowSession::pause(1500);
  EXPECT_EQ(session.finish(), 0) << session.errors();
  const nlohmann::json fields = QpdfFormFields(saved.string());
  EXPECT_EQ(QpdfFieldValue(fields, "Text3"), "u:12x 9") << fields.dump();
}

// A multi-line field in mira view's window, with real X input: a click makes it the field being
// edited, two typed lines with Return between them stay two lines, and a click beside ends the
// editing; the saved file holds both lines.
TEST_F(FormFieldsWindowTest, AMultiLineFieldTakesTwoTypedLinesInTheWindow) {
  std::ofstream(dir.path / "doc.pdf", std::ios::binary)
      << OneWidgetForm("/FT /Tx /Ff 4096 /T (lines) /Rect [40 660 300 710] /DA (/Helv 14 Tf 0 g)", true);
  const fs::path saved = dir.path / "saved.pdf";
  WindowSession session(dir.path / "home");
  ASSERT_TRUE(StartFormView(session, dir.path / "doc.pdf", saved)) << session.error();
  // The field's middle at x 284, at y 230 with the bars shown and 186 without.
  const std::optional<double> fieldY = SettledFieldRow(
      session, 284, 230, 186, [&](double y) { return FormLookAt(session, 284, y + 60) == FormLook::Blank; });
  ASSERT_TRUE(fieldY) << "no highlighted field";
  session.click(284, *fieldY);
  EXPECT_TRUE(WaitForFormLook(session, 284, *fieldY, FormLook::Blank)) << "the field was not opened";
  WindowSession::pause(500);
  session.type("one");
  WindowSession::pause(300);
  session.key("Return");
  WindowSession::pause(300);
  session.type("two");
  WindowSession::pause(500);
  session.click(kFormBesideX, kFormBesideY);
  // The field's highlight comes back (where the bars left the page) once its editing has ended,
  // that is once the window has taken every key typed before the click; the window is closed only
  // then (a loaded machine's window may still have the last keys before it).
  EXPECT_TRUE(WindowSession::waitFor([&] {
    return FormLookAt(session, 284, 230) == FormLook::Highlighted || FormLookAt(session, 284, 186) == FormLook::Highlighted;
  })) << "the field's editing did not end";
  EXPECT_EQ(session.finish(), 0) << session.errors();
  const nlohmann::json fields = QpdfFormFields(saved.string());
  EXPECT_EQ(QpdfFieldValue(fields, "lines"), "u:one\ntwo") << fields.dump() << "\nthe program printed:\n"
                                                         << session.errors();
}


// A one-page US Letter form: A (2) + B (3) = Total (5, read-only, calculated), a push button
// captioned "Press" on grey, and a date field; `extra` goes into the AcroForm (NeedAppearances,
// say) and `withAppearances` gives every widget a stored appearance.
struct SmallForm {
  struct Field {
    const char* name;
    double x0, y0, x1, y1;
  };
  static constexpr Field a{"A", 100, 680, 250, 700}, b{"B", 100, 640, 250, 660}, total{"Total", 100, 600, 250, 620},
                         go{"Go", 100, 540, 200, 570}, when{"When", 100, 480, 250, 500};
  static std::string Build(const std::string& extra, bool withAppearances) {
    PdfBuilder pdf;
    const int catalog = pdf.Reserve(), tree = pdf.Reserve(), page = pdf.Reserve();
    const int helv = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const std::string fontRes = "/Resources << /Font << /Helv " + std::to_string(helv) + " 0 R >> >>";
    const auto appearance = [&](const Field& f, const std::string& content) {
      if (!withAppearances) return std::string();
      const int n = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 " + std::to_string(int(f.x1 - f.x0)) + " " +
                                      std::to_string(int(f.y1 - f.y0)) + "] " + fontRes,
                                  content);
      return " /AP << /N " + std::to_string(n) + " 0 R >>";
    };
    const auto rect = [](const Field& f) {
      return " /Rect [" + std::to_string(int(f.x0)) + " " + std::to_string(int(f.y0)) + " " + std::to_string(int(f.x1)) +
             " " + std::to_string(int(f.y1)) + "]";
    };
    const auto text = [&](const Field& f, const std::string& value, const std::string& more) {
      const std::string shown = value.empty() ? "/Tx BMC EMC" : "/Tx BMC BT /Helv 12 Tf 0 g 2 5 Td (" + value + ") Tj ET EMC";
      return pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + std::string(f.name) + ")" +
                     (value.empty() ? "" : " /V (" + value + ")") + rect(f) + " /DA (/Helv 12 Tf 0 g) /F 4 /P " +
                     std::to_string(page) + " 0 R" + more + appearance(f, shown) + " >>");
    };
    const std::string js = "<< /S /JavaScript /JS (";
    const int a = text(SmallForm::a, "2", ""), b = text(SmallForm::b, "3", "");
    const int total = text(SmallForm::total, "5",
                           " /Ff 1 /AA << /C " + js + "event.value = Number\\(this.getField\\(\"A\"\\).value\\) + "
                           "Number\\(this.getField\\(\"B\"\\).value\\);) >> >>");
    const int when = text(SmallForm::when, "",
                          " /AA << /F " + js + "AFDate_FormatEx\\(\"mm/dd/yyyy\"\\);) >> /K " + js +
                              "AFDate_KeystrokeEx\\(\"mm/dd/yyyy\"\\);) >> >>");
    const int go = pdf.Add("<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (Go)" + rect(SmallForm::go) +
                           " /DA (/Helv 12 Tf 0 g) /F 4 /P " + std::to_string(page) +
                           " 0 R /MK << /BG [0.75] /CA (Press) >>" +
                           appearance(SmallForm::go, "0.75 g 0 0 100 30 re f BT /Helv 12 Tf 0 g 30 11 Td (Press) Tj ET") +
                           " >>");
    const std::string widgets = std::to_string(a) + " 0 R " + std::to_string(b) + " 0 R " + std::to_string(total) +
                                " 0 R " + std::to_string(go) + " 0 R " + std::to_string(when) + " 0 R";
    pdf.Set(page, "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Annots [" + widgets +
                      "] >>");
    pdf.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R /AcroForm << /Fields [" + widgets +
                         "] /CO [" + std::to_string(total) + " 0 R] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv " +
                         std::to_string(helv) + " 0 R >> >> " + extra + " >> >>");
    return pdf.Build(catalog);
  }
  // Where a page point shows on the tablet, in points, with the bars gone (the page fills the
  // width and its top is the screen's); the bars shown move it 44 points down.
  static constexpr double kZoom = kFormTabletWidth / 612;
  static double X(double x) { return x * kZoom; }
  static double Y(double y) { return (792 - y) * kZoom; }
  static double MidX(const Field& f) { return X((f.x0 + f.x1) / 2); }
  static double MidY(const Field& f) { return Y((f.y0 + f.y1) / 2); }
};

// How far the page stands below its place with the bars gone (0 or 44 points): where A and B both
// show their highlight. Empty when neither.
std::optional<double> PageDrop(WindowSession& session) {
  for (double dy : {0.0, 44.0})
    if (FormLookAt(session, SmallForm::MidX(SmallForm::a), SmallForm::MidY(SmallForm::a) + dy) == FormLook::Highlighted &&
        FormLookAt(session, SmallForm::MidX(SmallForm::b), SmallForm::MidY(SmallForm::b) + dy) == FormLook::Highlighted)
      return dy;
  return std::nullopt;
}

// The darkest channel of a frame's pixel (white outside it).
std::function<int(int, int)> FrameDarkest(const WindowSession::Frame& frame) {
  return [&frame](int x, int y) {
    if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) return 255;
    const uint8_t* p = &frame.bgrx[(size_t(y) * size_t(frame.width) + size_t(x)) * 4];
    return int(std::min({p[0], p[1], p[2]}));
  };
}

// Poppler's picture of `pdf`'s page at `scale` pixels a screen point, read back; empty on failure.
mira::platform::Ref<platform::Image> PopplerPage(const fs::path& pdf, const fs::path& stem, double scale) {
  char dpi[32];
  std::snprintf(dpi, sizeof dpi, "%.3f", 72 * SmallForm::kZoom * scale);
  const auto drawn = RunProcess({"pdftoppm", "-r", dpi, "-png", "-singlefile", pdf.string(), stem.string()});
  if (drawn.exit_code != 0) return nullptr;
  return platform::Image::imageWithContentsOfFile(stem.string() + ".png");
}

// A form asking for new appearances shows every value and the push button's caption on grey on
// its first paint, where poppler draws them, before anything is clicked.
TEST_F(FormFieldsWindowTest, AFormAskingForAppearancesShowsEveryValueAndCaptionOnFirstPaint) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's tools absent";
  std::ofstream(dir.path / "doc.pdf", std::ios::binary) << SmallForm::Build("/NeedAppearances true", false);
  WindowSession session(dir.path / "home");
  ASSERT_TRUE(StartFormView(session, dir.path / "doc.pdf", dir.path / "saved.pdf")) << session.error();
  std::optional<double> dy;
  for (int i = 0; i < 150 && !dy; ++i)
    if (!(dy = PageDrop(session))) WindowSession::pause(200);
  ASSERT_TRUE(dy) << "the form did not show";
  WindowSession::pause(1500);  // the bars settle and the tiles are sharp
  dy = PageDrop(session);
  ASSERT_TRUE(dy);
  const auto frame = session.frame();
  ASSERT_TRUE(frame && frame->width > 0);
  const double scale = frame->width / kFormTabletWidth;
  const auto poppler = PopplerPage(dir.path / "doc.pdf", dir.path / "poppler", scale);
  ASSERT_TRUE(poppler);
  const auto popplerDarkest = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= poppler->pixelWidth() || y >= poppler->pixelHeight()) return 255;
    const auto p = poppler->pixelAt(x, y);
    return int(std::min({p.r, p.g, p.b}));
  };
  const auto shown = FrameDarkest(*frame);
  for (const SmallForm::Field* f : {&SmallForm::a, &SmallForm::b, &SmallForm::total, &SmallForm::go}) {
    SCOPED_TRACE(f->name);
    const Ink here = InkIn(shown, scale, SmallForm::X(f->x0 + 1), SmallForm::Y(f->y1 - 1) + *dy, SmallForm::X(f->x1 - 1),
                           SmallForm::Y(f->y0 + 1) + *dy);
    const Ink there = InkIn(popplerDarkest, scale, SmallForm::X(f->x0 + 1), SmallForm::Y(f->y1 - 1),
                            SmallForm::X(f->x1 - 1), SmallForm::Y(f->y0 + 1));
    ASSERT_GT(there.pixels, 0);
    EXPECT_GT(here.pixels, 0) << "nothing shown";
    EXPECT_NEAR(here.left, there.left, 3);
    EXPECT_NEAR(here.right, there.right, 3);
  }
  // The button's grey, beside its caption.
  const int gx = int(SmallForm::X(SmallForm::go.x0 + 6) * scale), gy = int((SmallForm::MidY(SmallForm::go) + *dy) * scale);
  const uint8_t* p = &frame->bgrx[(size_t(gy) * size_t(frame->width) + size_t(gx)) * 4];
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], 191, 12) << "channel " << c;
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// One click per field: a value typed into A, a click on B and keys typed at once go into B, and a
// click beside commits B; the total on the screen is the one the saved file holds, where poppler
// draws it, and the saved values are the typed ones.
TEST_F(FormFieldsWindowTest, OneClickMovesToTheClickedFieldAndTheTotalFollowsEveryCommit) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler's tools absent";
  std::ofstream(dir.path / "doc.pdf", std::ios::binary) << SmallForm::Build("", true);
  const fs::path saved = dir.path / "saved.pdf";
  WindowSession session(dir.path / "home");
  ASSERT_TRUE(StartFormView(session, dir.path / "doc.pdf", saved)) << session.error();
  std::optional<double> dy;
  for (int i = 0; i < 150 && !dy; ++i)
    if (!(dy = PageDrop(session))) WindowSession::pause(200);
  ASSERT_TRUE(dy) << "the form did not show";
  WindowSession::pause(1500);  // the bars settle
  dy = PageDrop(session);
  ASSERT_TRUE(dy);
  const double ax = SmallForm::MidX(SmallForm::a), ay = SmallForm::MidY(SmallForm::a) + *dy;
  const double bx = SmallForm::MidX(SmallForm::b), by = SmallForm::MidY(SmallForm::b) + *dy;
  session.click(ax, ay);
  ASSERT_TRUE(WaitForFormLook(session, ax, ay, FormLook::Blank)) << "A's editor did not open";
  WindowSession::pause(400);
  session.type("7");
  WindowSession::pause(400);
  session.click(bx, by);
  // The one click opened B: the keys typed next are B's.
  ASSERT_TRUE(WaitForFormLook(session, bx, by, FormLook::Blank)) << "B's editor did not open on the first click";
  EXPECT_TRUE(WaitForFormLook(session, ax, ay, FormLook::Highlighted)) << "A was not given up";
  WindowSession::pause(400);
  session.type("8");
  WindowSession::pause(400);
  session.click(kFormBesideX, kFormBesideY);
  ASSERT_TRUE(WaitForFormLook(session, bx, by, FormLook::Highlighted)) << "the editing did not end";
  WindowSession::pause(1500);
  const auto frame = session.frame();
  ASSERT_TRUE(frame && frame->width > 0);
  const std::optional<double> drop = PageDrop(session);
  EXPECT_EQ(session.finish(), 0) << session.errors();
  ASSERT_TRUE(drop);

  const nlohmann::json fields = QpdfFormFields(saved.string());
  EXPECT_EQ(QpdfFieldValue(fields, "A"), "u:27") << fields.dump();
  EXPECT_EQ(QpdfFieldValue(fields, "B"), "u:38") << fields.dump();
  EXPECT_EQ(QpdfFieldValue(fields, "Total"), "u:65") << fields.dump();
  const double scale = frame->width / kFormTabletWidth;
  const auto poppler = PopplerPage(saved, dir.path / "poppler", scale);
  ASSERT_TRUE(poppler);
  const auto popplerDarkest = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= poppler->pixelWidth() || y >= poppler->pixelHeight()) return 255;
    const auto p = poppler->pixelAt(x, y);
    return int(std::min({p.r, p.g, p.b}));
  };
  const SmallForm::Field& t = SmallForm::total;
  const Ink here = InkIn(FrameDarkest(*frame), scale, SmallForm::X(t.x0 + 1), SmallForm::Y(t.y1 - 1) + *drop,
                         SmallForm::X(t.x1 - 1), SmallForm::Y(t.y0 + 1) + *drop);
  const Ink there = InkIn(popplerDarkest, scale, SmallForm::X(t.x0 + 1), SmallForm::Y(t.y1 - 1), SmallForm::X(t.x1 - 1),
                          SmallForm::Y(t.y0 + 1));
  ASSERT_GT(there.pixels, 0);
  EXPECT_NEAR(here.left, there.left, 1.5) << "the total shown is not the saved one";
  EXPECT_NEAR(here.right, there.right, 1.5) << "the total shown is not the saved one";
}

// Looking changes nothing: in mira app, a click on the push button and a look at the date field
// (its picker shown, then closed by clicks beside) leave the document as it was, byte for byte,
// once Back has left it.
TEST_F(FormFieldsWindowTest, APushButtonTapAndALookAtADateFieldLeaveTheFileAsItWas) {
  const std::string original = SmallForm::Build("", true);
  WindowSession session(dir.path / "home");
  ASSERT_NO_FATAL_FAILURE(library_window::PastFirstLaunch(session, dir.path));
  const fs::path doc = session.home() / "Documents" / "form.pdf";
  std::ofstream(doc, std::ios::binary) << original;
  ASSERT_TRUE(session.start({"app", "--device", "tablet"}, "Mira", kFormTabletWidth)) << session.error();
  session.click(468, 113);
  // The bars go by themselves a few seconds after the document opens (the page holds still); the
  // clicks come after.
  std::optional<double> dy;
  for (int i = 0; i < 150 && !dy; ++i)
    if (!(dy = PageDrop(session))) WindowSession::pause(200);
  ASSERT_TRUE(dy) << "the form did not show";
  WindowSession::pause(6000);
  session.click(SmallForm::MidX(SmallForm::go), SmallForm::MidY(SmallForm::go) + *dy);
  WindowSession::pause(1000);
  ASSERT_EQ(PageDrop(session), dy);
  // The picker stands beside the date field, over blank page.
  const double wx = SmallForm::MidX(SmallForm::when), wy = SmallForm::MidY(SmallForm::when) + *dy;
  constexpr double kPickerX = 600;
  ASSERT_EQ(FormLookAt(session, kPickerX, wy), FormLook::Blank);
  session.click(wx, wy);
  EXPECT_TRUE(WaitForFormLook(session, kPickerX, wy, FormLook::Other)) << "no picker beside the date field";
  WindowSession::pause(800);
  session.click(kFormBesideX, kFormBesideY);
  EXPECT_TRUE(WaitForFormLook(session, kPickerX, wy, FormLook::Blank)) << "the popover did not close";
  WindowSession::pause(600);
  session.click(kFormBesideX, kFormBesideY);
  EXPECT_TRUE(WaitForFormLook(session, wx, wy, FormLook::Highlighted)) << "the editing did not end";
  // Back on the bar, which a click on the page brings; a person clicks again when a busy machine
  // let a click pass unseen.
  constexpr double kPaneX = 100, kPaneY = 400;  // the library's sources pane; the page's margin
  bool left = false;
  for (int attempt = 0; attempt < 4 && !left; ++attempt) {
    WindowSession::pause(600);
    session.click(40, 18);
    left = WaitForFormLook(session, kPaneX, kPaneY, FormLook::Other, 4);
    if (!left) {
      session.click(kFormBesideX, 500);  // the bar was away: a click on the page brings it
      WindowSession::pause(800);
    }
  }
  ASSERT_TRUE(left) << "Back did not leave the document";
  EXPECT_EQ(session.finish(), 0) << session.errors();
  std::ifstream in(doc, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(after.size(), original.size());
  EXPECT_TRUE(after == original) << "the document was changed";
}

}  // namespace
}  // namespace mira::testkit
