// A form page in mira view on both device profiles: every field of a real form shows its light
// blue highlight; a tap on a check box makes it the field being edited and checks it: it stands in
// its focus frame without its highlight while the others keep theirs; a second tap clears it; a tap
// beside gives the highlight back (the frame is the opening one again). The frames with the
// current field match their approved images.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/graphics/Image.h"
#include "platform/testing/ScreenshotComparison.h"
#include "testkit/Corpus.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/QpdfJson.h"
#include "testkit/ScratchDir.h"
#include "OneWidgetForm.h"

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kFormFieldHighlight = 0xdde4ff;

// A home folder of a session: a writable copy of `form` as doc.pdf, and where the session saves it.
struct FormHomeFiles {
  fs::path home, doc, saved;
};
FormHomeFiles FormHome(const fs::path& home, const fs::path& form) {
  fs::create_directories(home);
  FormHomeFiles files{home, home / "doc.pdf", home / "saved.pdf"};
  fs::copy_file(form, files.doc);
  fs::permissions(files.doc, fs::perms::owner_write, fs::perm_options::add);
  return files;
}

// The colour (0xRRGGBB) at a point of the frame, in points.
uint32_t FormColourAt(const platform::Image& image, double x, double y, double scale) {
  const int px = int(x * scale), py = int(y * scale);
  return image.pixels()[size_t(py) * size_t(image.pixelWidth()) + size_t(px)] & 0xffffff;
}

// Plays HOME/session.txt in a headless mira view of `doc` on `device`, with its home, defaults and
// documents in HOME and its screenshots in HOME/shots.
ProcessResult RunViewSession(const fs::path& home, const std::string& device, const fs::path& doc,
                             const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"env", "HOME=" + home.string(), "TMPDIR=" + home.string(),
                                   "XDG_RUNTIME_DIR=" + home.string(), "MIRA_DEFAULTS_FILE=" + (home / "d.json").string(),
                                   "MIRA_DOCUMENTS_DIR=" + (home / "Documents").string(), MiraPath(), "view", "--headless",
                                   "--device", device, "--script", (home / "session.txt").string(), "--screenshot",
                                   (home / "shots").string()};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(doc.string());
  return RunProcess(args, 300);
}

TEST(FormFieldsScreen, ATappedFieldStandsWithoutItsHighlightUntilATapBeside) {
  const CorpusFile* form = CorpusFileNamed("pysample/libreoffice-form.pdf");
  if (!form) GTEST_SKIP() << "the corpus has no pysample/libreoffice-form.pdf";
  // The "Agree to privacy policy" and "Other" check boxes and a blank point of the page, in points.
  const struct {
    const char* device;
    double scale, agreeX, agreeY, otherY, besideX, besideY;
  } rows[] = {
      {"phone", 2, 34, 230.5, 239, 250, 400},
      {"tablet", 2, 109, 527, 554, 800, 650},
  };
  ScratchDir dir{"mira-form-screen-"};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.device);
    const fs::path home = dir.path / r.device;
    fs::create_directories(home);
    fs::copy_file(form->path, home / "doc.pdf");
    std::ofstream(home / "session.txt") << "settle\nscreenshot open\n"
                                        << "tap " << r.agreeX << " " << r.agreeY << "\nwait 500\nsettle\n"
                                        << "screenshot current\n"
                                        << "tap " << r.agreeX << " " << r.agreeY << "\nwait 500\nsettle\n"
                                        << "screenshot cleared\n"
                                        << "tap " << r.besideX << " " << r.besideY << "\nwait 800\nsettle\n"
                                        << "screenshot closed\n";
    const auto run = RunViewSession(home, r.device, home / "doc.pdf");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto shot = [&](const char* name) {
      return platform::Image::imageWithContentsOfFile((home / "shots" / (std::string(name) + ".png")).string());
    };
    const auto open = shot("open"), current = shot("current"), cleared = shot("cleared"), closed = shot("closed");
    ASSERT_TRUE(open && current && cleared && closed);
    EXPECT_EQ(FormColourAt(*open, r.agreeX, r.agreeY, r.scale), kFormFieldHighlight);
    if (std::string(r.device) == "tablet") {
      // The tint lets the field's own marks through: the "Female" radio button's circle shows dark
      // inside its tinted square.
      int dark = 0;
      for (double y = 357.5; y < 373.5; y += 0.5)
        for (double x = 101; x < 117; x += 0.5) dark += (FormColourAt(*open, x, y, r.scale) & 0xff) < 100;
      EXPECT_GT(dark, 50);
    }
    // Checked: the tick at the centre, neither the highlight nor a blank box.
    EXPECT_NE(FormColourAt(*current, r.agreeX, r.agreeY, r.scale), kFormFieldHighlight);
    EXPECT_NE(FormColourAt(*current, r.agreeX, r.agreeY, r.scale), 0xffffffu);
    EXPECT_EQ(FormColourAt(*current, r.agreeX, r.otherY, r.scale), kFormFieldHighlight);
    EXPECT_EQ(FormColourAt(*cleared, r.agreeX, r.agreeY, r.scale), 0xffffffu);
    EXPECT_EQ(FormColourAt(*closed, r.agreeX, r.agreeY, r.scale), kFormFieldHighlight);
    EXPECT_TRUE(platform::CompareImages(*closed, *open).matches);
    const auto approved = platform::CompareWithApproved(
        *current, (SourceDir() / "tests/tools/mira/approved" / ("form-current-" + std::string(r.device) + ".png")).string());
    EXPECT_TRUE(approved.matches) << approved.message;
  }
}

// The date field of a real form: on a tablet a tap shows the picker in a popover beside the field;
// on a phone it takes the keyboard's place under the form toolbar, and stays at the bottom of the
// screen, as wide as the screen, when the phone is turned on its side (the field keeps its focus
// frame and the document's own bottom bar stays covered). The screens match their approved images.
TEST(FormFieldsScreen, ADateFieldShowsItsPickerOnEitherDeviceAndAfterATurn) {
  const CorpusFile* form = CorpusFileNamed("pdfjs/dates.pdf");
  if (!form) GTEST_SKIP() << "the corpus has no pdfjs/dates.pdf";
  const struct {
    const char* device;
    double fieldX, fieldY;
    std::vector<std::string> shots;
  } rows[] = {
      {"tablet", 218, 139, {"tablet"}},
      {"phone", 68, 106.5, {"phone-portrait", "phone-landscape"}},
  };
  ScratchDir dir{"mira-form-date-screen-"};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.device);
    const fs::path home = dir.path / r.device;
    fs::create_directories(home);
    fs::copy_file(form->path, home / "doc.pdf");
    std::ofstream session(home / "session.txt");
    session << "settle\nwait 1000\nsettle\ntap " << r.fieldX << " " << r.fieldY << "\nwait 1000\nsettle\n"
            << "screenshot " << r.shots[0] << "\n";
    if (r.shots.size() > 1) session << "rotate landscape\nwait 1000\nsettle\nscreenshot " << r.shots[1] << "\n";
    session.close();
    const auto run = RunViewSession(home, r.device, home / "doc.pdf");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const std::string& name : r.shots) {
      SCOPED_TRACE(name);
      const auto shot = platform::Image::imageWithContentsOfFile((home / "shots" / (name + ".png")).string());
      ASSERT_TRUE(shot);
      if (name == "phone-landscape") {
        // The picker's selection band across the lower half of the turned screen, from edge to edge.
        const double width = shot->pixelWidth() / 2.0, height = shot->pixelHeight() / 2.0;
        ASSERT_GT(width, height);
        for (double x : {2.0, width / 2, width - 2}) EXPECT_EQ(FormColourAt(*shot, x, height - 81, 2), 0xeeeef3u) << x;
      }
      const auto approved = platform::CompareWithApproved(
          *shot, (SourceDir() / "tests/tools/mira/approved" / ("form-date-" + name + ".png")).string());
      EXPECT_TRUE(approved.matches) << approved.message;
    }
  }
}

// A button's JavaScript runs in its document's script context when a person taps it: the script
// sets a combo box of the form, and the saved file holds the value the script gave (two forms whose
// scripts give different values).
TEST(FormFieldsScreen, AButtonsScriptRunsWhenTappedAndItsChangeIsSaved) {
  ScratchDir dir{"mira-form-script-"};
  const auto form = [](const std::string& value) {
    PdfBuilder b;
    const int catalog = b.Reserve(), tree = b.Reserve(), page = b.Reserve();
    const std::string p = " /P " + std::to_string(page) + " 0 R";
    const int choice = b.Add("<< /Type /Annot /Subtype /Widget /Rect [20 100 200 120] /FT /Ch /Ff 131072 /T (choice) "
                             "/Opt [(a) (b) (c)] /V (a) /DV (a) /DA (/Helv 10 Tf 0 g)" + p + " >>");
    // The button covers the upper half of the page, which the tablet shows at its opening.
    const int press = b.Add("<< /Type /Annot /Subtype /Widget /Rect [0 396 612 792] /FT /Btn /Ff 65536 /T (press) "
                            "/A << /S /JavaScript /JS (QorJavaScriptDoc.getField\\(\"choice\"\\).value = \"" + value +
                            "\";) >>" + p + " >>");
    const std::string widgets = std::to_string(choice) + " 0 R " + std::to_string(press) + " 0 R";
    const int helv = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    b.Set(page, "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Annots [" + widgets +
                    "] >>");
    b.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R /AcroForm << /Fields [" + widgets +
                       "] /DR << /Font << /Helv " + std::to_string(helv) + " 0 R >> >> >> >>");
    return b.Build(catalog);
  };
  const fs::path home = dir.path / "home";
  fs::create_directories(home);
  for (const std::string value : {"b", "c"}) {
    SCOPED_TRACE(value);
    const fs::path doc = home / ("form-" + value + ".pdf"), saved = home / ("saved-" + value + ".pdf");
    std::ofstream(doc, std::ios::binary) << form(value);
    std::ofstream(home / "session.txt") << "settle\ntap 512 200\nwait 500\nsettle\nscreenshot pressed\n";
    const auto run = RunViewSession(home, "tablet", doc, {"--save", saved.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const nlohmann::json fields = QpdfFormFields(saved.string());
    const std::string found = QpdfFieldValue(fields, "choice");
    EXPECT_EQ(found, "u:" + value) << fields.dump();
  }
}

// The focus frame around a tapped check box follows it through a pinch that doubles the zoom: it
// stands around the box where the zoomed page shows it, as thin as before.
TEST(FormFieldsScreen, TheFocusFrameFollowsTheCheckBoxThroughAZoom) {
  const CorpusFile* form = CorpusFileNamed("pysample/libreoffice-form.pdf");
  if (!form) GTEST_SKIP() << "the corpus has no pysample/libreoffice-form.pdf";
  ScratchDir dir{"mira-form-zoom-"};
  const fs::path home = dir.path / "tablet";
  fs::create_directories(home);
  fs::copy_file(form->path, home / "doc.pdf");
  std::ofstream(home / "session.txt") << "settle\ntap 109 527\nwait 500\nsettle\npinch 109 527 2\nwait 1500\nsettle\n"
                                      << "screenshot zoomed\n";
  const auto run = RunViewSession(home, "tablet", home / "doc.pdf");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto zoomed = platform::Image::imageWithContentsOfFile((home / "shots" / "zoomed.png").string());
  ASSERT_TRUE(zoomed);
  // The frame's left edge and top edge beside the zoomed box (the optional field's blue).
  EXPECT_EQ(FormColourAt(*zoomed, 190.6, 526.75, 2), 0x3366ffu);
  EXPECT_EQ(FormColourAt(*zoomed, 210.25, 507.1, 2), 0x3366ffu);
  const auto approved = platform::CompareWithApproved(
      *zoomed, (SourceDir() / "tests/tools/mira/approved/form-zoomed-tablet.png").string());
  EXPECT_TRUE(approved.matches) << approved.message;
}

// A text field of a real form edited while its page is being painted again: tapped, typed into,
// zoomed with its editor open and typed into at once, while the zoomed tiles are still coming in.
// The session then ends with the editor open, or after Return has moved on to the next field: the
// file saved with --save holds every typed key either way, and the input file is left as it was.
// The keys, the value and the next field's search pass between the UI thread and the document
// thread while it paints (the race check when the tests run under ThreadSanitizer).
TEST(FormFieldsScreen, AFieldEditedWhileThePagePaintsIsSavedWithEveryTypedKey) {
  const CorpusFile* form = CorpusFileNamed("pysample/libreoffice-form.pdf");
  if (!form) GTEST_SKIP() << "the corpus has no pysample/libreoffice-form.pdf";
  std::ifstream in(form->path, std::ios::binary);
  const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ScratchDir dir{"mira-form-painting-"};
  for (const char* ending : {"", "key Return\n"}) {
    SCOPED_TRACE(*ending ? "moved on with Return" : "ended with the editor open");
    const fs::path home = dir.path / (*ending ? "return" : "open");
    fs::create_directories(home);
    fs::copy_file(form->path, home / "doc.pdf");
    fs::permissions(home / "doc.pdf", fs::perms::owner_write, fs::perm_options::add);
    // The Birthday field's middle on the tablet with the bars shown.
    std::ofstream(home / "session.txt") << "settle\ntap 303 290\nwait 500\nsettle\ntype May\npinch 303 290 2 300\n"
                                        << "key Space\ntype 17\n" << ending;
    const fs::path saved = home / "saved.pdf";
    const auto run = RunViewSession(home, "tablet", home / "doc.pdf", {"--save", saved.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const nlohmann::json fields = QpdfFormFields(saved.string());
    EXPECT_EQ(QpdfFieldValue(fields, "Birthday"), "u:May 17") << fields.dump();
    EXPECT_EQ(QpdfFieldValue(fields, "First Name"), "u:Alice") << fields.dump();
    std::ifstream kept(home / "doc.pdf", std::ios::binary);
    EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()) == original)
        << "the input file was written";
  }
}

// A push button a person taps shows its pressed look, a grey veil over the button, for a moment
// after the tap is recognized, on both device profiles; then the button stands clear again.
TEST(FormFieldsScreen, ATappedPushButtonShowsItsPressedLookForAMoment) {
  // The button covers the upper half of the page, which both devices show at the opening.
  const std::string form = OneWidgetForm("/Rect [0 396 612 792] /FT /Btn /Ff 65536 /T (press)", false);
  const struct {
    const char* device;
    double scale, x, y;
  } rows[] = {
      {"phone", 2, 160, 150},
      {"tablet", 2, 512, 200},
  };
  ScratchDir dir{"mira-form-push-"};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.device);
    const fs::path home = dir.path / r.device;
    fs::create_directories(home);
    std::ofstream(home / "doc.pdf", std::ios::binary) << form;
    // A single tap is recognized once a double tap is out of the question, about 0.35 s after it;
    // the pressed look lasts 0.2 s from then.
    std::ofstream(home / "session.txt") << "settle\ntap " << r.x << " " << r.y << "\nwait 440\nscreenshot pressed\n"
                                        << "wait 500\nsettle\nscreenshot released\n";
    const auto run = RunViewSession(home, r.device, home / "doc.pdf");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    auto shot = [&](const char* name) {
      return platform::Image::imageWithContentsOfFile((home / "shots" / (std::string(name) + ".png")).string());
    };
    const auto pressed = shot("pressed"), released = shot("released");
    ASSERT_TRUE(pressed && released);
    // Half-transparent mid grey over white.
    EXPECT_EQ(FormColourAt(*pressed, r.x, r.y, r.scale), 0xbfbfbfu);
    EXPECT_EQ(FormColourAt(*released, r.x, r.y, r.scale), 0xffffffu);
    const auto approved = platform::CompareWithApproved(
        *pressed, (SourceDir() / "tests/tools/mira/approved" / ("form-pushed-" + std::string(r.device) + ".png")).string());
    EXPECT_TRUE(approved.matches) << approved.message;
  }
}

// The document-level script runs as the form opens, with the application's scripts loaded: it
// sets a combo box through the names document scripts use, and the saved file holds that value
// without a person touching the form.
TEST(FormFieldsScreen, TheDocumentOpenScriptRunsAsTheFormOpens) {
  ScratchDir dir{"mira-form-open-script-"};
  PdfBuilder b;
  const int catalog = b.Reserve(), tree = b.Reserve(), page = b.Reserve();
  const int name = b.Add("<< /Type /Annot /Subtype /Widget /Rect [20 600 300 630] /FT /Ch /Ff 131072 /T (choice) "
                         "/Opt [(a) (b) (opened)] /V (a) /DV (a) /DA (/Helv 18 Tf 0 g) /P " + std::to_string(page) +
                         " 0 R >>");
  const int open = b.Add("<< /S /JavaScript /JS (this.getField\\(\"choice\"\\).value = \"opened\";) >>");
  const int helv = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Annots [" +
                  std::to_string(name) + " 0 R] >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R /Names << /JavaScript << /Names [(open) " +
                     std::to_string(open) + " 0 R] >> >> /AcroForm << /Fields [" + std::to_string(name) +
                     " 0 R] /DR << /Font << /Helv " + std::to_string(helv) + " 0 R >> >> >> >>");
  const fs::path home = dir.path / "home";
  fs::create_directories(home);
  const fs::path doc = home / "form.pdf", saved = home / "saved.pdf";
  std::ofstream(doc, std::ios::binary) << b.Build(catalog);
  std::ofstream(home / "session.txt") << "settle\nwait 500\nsettle\nscreenshot opened\n";
  const auto run = RunViewSession(home, "tablet", doc, {"--save", saved.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json fields = QpdfFormFields(saved.string());
  const std::string found = QpdfFieldValue(fields, "choice");
  EXPECT_EQ(found, "u:opened") << fields.dump() << run.err;
}

// A date field of a real form on both devices: a tap shows the date picker (in a popover beside it
// on the tablet, in the keyboard's place under the toolbar on the phone) at the virtual clock's
// date, the field still empty; a tap on the row below the day and one below the month turn them
// and write the date; the editing ends (on the tablet two taps beside, the first closing the popover;
// on the phone the toolbar's Done), and the saved file holds the picked date in the field's pattern.
TEST(FormFieldsScreen, ADateFieldIsFilledWithThePicker) {
  const CorpusFile* form = CorpusFileNamed("pdfjs/dates.pdf");
  if (!form) GTEST_SKIP() << "the corpus has no pdfjs/dates.pdf";
  const struct {
    const char* device;
    // The first field ("dd-mmm-yy"), the rows below the picker's centre in its day and month
    // columns, and what ends the editing.
    const char* field;
    const char* day;
    const char* month;
    const char* end;
  } rows[] = {
      {"tablet", "218 139", "530 171", "423 171", "tap 512 500\nwait 600\nsettle\ntap 512 500\n"},
      {"phone", "68 88", "173 492", "67 492", "tap 292 330\n"},
  };
  ScratchDir dir{"mira-form-date-"};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.device);
    const fs::path home = dir.path / r.device;
    fs::create_directories(home);
    const fs::path doc = home / "dates.pdf", saved = home / "saved.pdf";
    fs::copy_file(form->path, doc);
    std::ofstream(home / "session.txt") << "settle\ntap " << r.field << "\nwait 2000\nsettle\ntap " << r.day
                                        << "\nwait 400\ntap " << r.month << "\nwait 400\nsettle\nscreenshot picked\n"
                                        << r.end << "wait 600\nsettle\n";
    const auto run = RunViewSession(home, r.device, doc, {"--save", saved.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto picked = platform::Image::imageWithContentsOfFile((home / "shots/picked.png").string());
    ASSERT_TRUE(picked);
    const auto approved = platform::CompareWithApproved(
        *picked,
        (SourceDir() / "tests/tools/mira/approved" / ("form-date-picker-" + std::string(r.device) + ".png")).string());
    EXPECT_TRUE(approved.matches) << approved.message;
    const nlohmann::json fields = QpdfFormFields(saved.string());
    const std::string found = QpdfFieldValue(fields, "Date1_af_date");
    EXPECT_EQ(found, "u:02-Feb-26") << fields.dump();
  }
}

// Keys typed into a text field pass its keystroke script one by one: the script here refuses "#",
// rewrites letters to capitals and leaves digits alone; the saved value holds what it let through.
TEST(FormFieldsScreen, TypedKeysPassTheFieldsKeystrokeScript) {
  const std::string form = OneWidgetForm(
      "/FT /Tx /T (code) /Rect [55 724 205 746] /DA (/Helv 12 Tf 0 g) "
      "/AA << /K << /S /JavaScript /JS (if \\(event.change == \"#\"\\) event.rc = false; "
      "else event.change = event.change.toUpperCase\\(\\);) >> >>",
      true);
  ScratchDir dir{"mira-form-keys-"};
  const fs::path home = dir.path / "home";
  fs::create_directories(home);
  const fs::path doc = home / "form.pdf", saved = home / "saved.pdf";
  std::ofstream(doc, std::ios::binary) << form;
  // The field at (218, 139) on the tablet; a tap beside ends the editing.
  std::ofstream(home / "session.txt") << "settle\ntap 218 139\nwait 800\nsettle\ntype a\ntype 1\ntype #\ntype b\n"
                                         "settle\ntap 512 500\nwait 600\nsettle\n";
  const auto run = RunViewSession(home, "tablet", doc, {"--save", saved.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json fields = QpdfFormFields(saved.string());
  const std::string found = QpdfFieldValue(fields, "code");
  EXPECT_EQ(found, "u:A1B") << fields.dump();
}

// The caret lands where the field was tapped: at the start of its text when tapped at its left edge,
// at the end when tapped past the text.
TEST(FormFieldsScreen, TheCaretLandsWhereTheFieldWasTapped) {
  const std::string form =
      OneWidgetForm("/FT /Tx /T (name) /V (abcdef) /Rect [55 724 205 746] /DA (/Helv 12 Tf 0 g)", false);
  const struct {
    double x;
    const char* value;
  } rows[] = {{96, "u:Xabcdef"}, {200, "u:abcdefX"}};
  ScratchDir dir{"mira-form-caret-"};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.x);
    const fs::path home = dir.path / std::to_string(int(r.x));
    fs::create_directories(home);
    const fs::path doc = home / "form.pdf", saved = home / "saved.pdf";
    std::ofstream(doc, std::ios::binary) << form;
    // The field spans x 92 to 343 and y 128 to 150 on the tablet.
    std::ofstream(home / "session.txt") << "settle\ntap " << r.x << " 139\nwait 800\nsettle\ntype X\nsettle\n"
                                        << "tap 512 500\nwait 600\nsettle\n";
    const auto run = RunViewSession(home, "tablet", doc, {"--save", saved.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const nlohmann::json fields = QpdfFormFields(saved.string());
    const std::string found = QpdfFieldValue(fields, "name");
    EXPECT_EQ(found, r.value) << fields.dump();
  }
}

// A comb field of a real form (ten cells) is edited in its comb view on either device: a tap in an
// empty cell puts the caret after the text, typed keys fill one cell each and Backspace clears the
// last; a tap in the first cell puts the caret before the text, and the toolbar's Done ends the
// editing. The half-filled comb with its caret matches its approved image and the saved value holds
// what was typed.
TEST(FormFieldsScreen, ACombFieldTakesTypedKeysCellByCell) {
  const CorpusFile* form = CorpusFileNamed("pdfjs/issue21068.pdf");
  if (!form) GTEST_SKIP() << "the corpus has no pdfjs/issue21068.pdf";
  // The third and the first cell of the "Text3" comb, in points.
  const struct {
    const char* device;
    double thirdX, firstX, y;
  } rows[] = {
      {"tablet", 278, 90, 151},
      {"phone", 88, 25, 159},
  };
  ScratchDir dir{"mira-form-comb-"};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.device);
    const auto [home, doc, saved] = FormHome(dir.path / r.device, form->path);
    std::ofstream(home / "session.txt") << "settle\nwait 1000\nsettle\ntap " << r.thirdX << " " << r.y
                                        << "\nwait 500\nsettle\ntype 12a3\nkey Backspace\ntype 4\nwait 1000\nsettle\n"
                                        << "screenshot comb\ntap " << r.firstX << " " << r.y
                                        << "\nwait 500\nsettle\ntype 0\nsettle\ntap-label Done\nwait 1000\nsettle\n";
    const auto run = RunViewSession(home, r.device, doc, {"--save", saved.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto shot = platform::Image::imageWithContentsOfFile((home / "shots" / "comb.png").string());
    ASSERT_TRUE(shot);
    const auto approved = platform::CompareWithApproved(
        *shot, (SourceDir() / "tests/tools/mira/approved" / ("form-comb-" + std::string(r.device) + ".png")).string());
    EXPECT_TRUE(approved.matches) << approved.message;
    const nlohmann::json fields = QpdfFormFields(saved.string());
    EXPECT_EQ(QpdfFieldValue(fields, "Text3"), "u:012a4") << fields.dump();
  }
}

// The national identification number of a real tax form is a thirteen-cell comb whose keystroke
// script takes only digits (its mask is thirteen "9"s): typed letters are refused one by one, the
// digits fill the cells, and a fourteenth digit finds no room; the saved file holds the digits. (The
// form's other fields with number keystroke scripts are hidden: no person reaches them.)
TEST(FormFieldsScreen, ARealFormsMaskedFieldTakesOnlyTheDigitsItsMaskAllows) {
  const CorpusFile* form = CorpusFileNamed("pdfjs/160F-2019.pdf");
  if (!form) GTEST_SKIP() << "the corpus has no pdfjs/160F-2019.pdf";
  ScratchDir dir{"mira-form-160f-"};
  const auto [home, doc, saved] = FormHome(dir.path / "home", form->path);
  // On the tablet the comb "F.1" stands at the top right of the page, the "nom" field below it. The
  // form's opening script gives the comb the focus; a tap on "nom" and one on the comb make it the
  // field being edited whatever that left. Each key is typed on its own, as a person types them; the
  // toolbar's Done ends the editing.
  std::ofstream session(home / "session.txt");
  session << "settle\nwait 1000\nsettle\ntap 565 208\nwait 800\nsettle\ntap 714 77\nwait 800\nsettle\n";
  for (const char key : std::string("12345x6789y01234")) session << "type " << key << "\n";
  session << "settle\ntap-label Done\nwait 1000\nsettle\n";
  session.close();
  const auto run = RunViewSession(home, "tablet", doc, {"--save", saved.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json fields = QpdfFormFields(saved.string());
  EXPECT_EQ(QpdfFieldValue(fields, "F.1"), "u:1234567890123") << fields.dump();
}

// A form of two text fields: "upper", one line whose keystroke script rewrites typed letters to
// capitals, and "lines", a multi-line field with `linesExtra` in its widget dictionary.
std::string TextFieldsForm(const std::string& linesExtra = "") {
  PdfBuilder b;
  const int catalog = b.Reserve(), tree = b.Reserve(), page = b.Reserve();
  const std::string onPage = " /P " + std::to_string(page) + " 0 R";
  const int upper = b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (upper) /Rect [40 740 300 770] "
                          "/DA (/Helv 14 Tf 0 g) /MK << /BG [0.9 0.9 0.9] >>" + onPage +
                          " /AA << /K << /S /JavaScript /JS (event.change = event.change.toUpperCase\\(\\);) >> >> >>");
  const int lines = b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 4096 /T (lines) /Rect [40 660 300 710] "
                          "/DA (/Helv 14 Tf 0 g)" + onPage + linesExtra + " >>");
  const int helv = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const std::string all = std::to_string(upper) + " 0 R " + std::to_string(lines) + " 0 R";
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Annots [" + all + "] >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R /AcroForm << /Fields [" + all +
                     "] /DR << /Font << /Helv " + std::to_string(helv) + " 0 R >> >> >> >>");
  return b.Build(catalog);
}

// Where "upper" and "lines" of TextFieldsForm stand on each device, in points.
const struct {
  const char* device;
  const char* upper;
  const char* lines;
} kTextFieldsAt[] = {
    {"tablet", "284 113", "284 230"},
    {"phone", "140 118", "140 155"},
};

// The text views on either device, each with the toolbar over the keyboard: a single-line field
// whose keystroke script rewrites typed letters to capitals shows the rewritten text, centred in the
// field as its appearance is; a multi-line field typed past its height has scrolled to its caret on
// the last line, in its focus frame where the page moved it for the keyboard.
TEST(FormFieldsScreen, TheTextViewsShowRewrittenAndScrolledText) {
  const std::string form = TextFieldsForm();
  ScratchDir dir{"mira-form-text-views-"};
  for (const auto& r : kTextFieldsAt) {
    SCOPED_TRACE(r.device);
    const fs::path home = dir.path / r.device;
    fs::create_directories(home);
    const fs::path doc = home / "form.pdf", saved = home / "saved.pdf";
    std::ofstream(doc, std::ios::binary) << form;
    std::ofstream(home / "session.txt")
        << "settle\nwait 1000\nsettle\ntap " << r.upper << "\nwait 500\nsettle\ntype mira 7\nwait 1000\nsettle\n"
        << "screenshot rewritten\ntap-label Done\nwait 1000\nsettle\ntap " << r.lines << "\nwait 500\nsettle\n"
        << "type one\nkey Return\ntype two\nkey Return\ntype three\nkey Return\ntype four\nwait 1000\nsettle\n"
        << "screenshot scrolled\ntap-label Done\nwait 1000\nsettle\n";
    const auto run = RunViewSession(home, r.device, doc, {"--save", saved.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    for (const char* shot : {"rewritten", "scrolled"}) {
      SCOPED_TRACE(shot);
      const auto image = platform::Image::imageWithContentsOfFile((home / "shots" / (std::string(shot) + ".png")).string());
      ASSERT_TRUE(image);
      const auto approved = platform::CompareWithApproved(
          *image, (SourceDir() / "tests/tools/mira/approved" /
                   ("form-text-" + std::string(shot) + "-" + std::string(r.device) + ".png"))
                      .string());
      EXPECT_TRUE(approved.matches) << approved.message;
    }
    const nlohmann::json fields = QpdfFormFields(saved.string());
    EXPECT_EQ(QpdfFieldValue(fields, "upper"), "u:MIRA 7") << fields.dump();
    EXPECT_EQ(QpdfFieldValue(fields, "lines"), "u:one\ntwo\nthree\nfour") << fields.dump();
  }
}

// The password field of a real form, on either device: its stored text and the keys typed after it
// show as bullets in the field view, and Done leaves the field's value as the file had it. The typed
// text lives only in the view: the saved file holds it nowhere, not even in a stream.
TEST(FormFieldsScreen, APasswordFieldShowsBulletsAndKeepsTheTypedTextOutOfTheFile) {
  const CorpusFile* form = CorpusFileNamed("pdfjs/issue19389.pdf");
  if (!form) GTEST_SKIP() << "the corpus has no pdfjs/issue19389.pdf";
  // The "Password" field, in points.
  const struct {
    const char* device;
    const char* at;
  } rows[] = {{"tablet", "400 106"}, {"phone", "200 98"}};
  ScratchDir dir{"mira-form-password-"};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.device);
    const auto [home, doc, saved] = FormHome(dir.path / r.device, form->path);
    std::ofstream(home / "session.txt") << "settle\nwait 1000\nsettle\ntap " << r.at
                                        << "\nwait 500\nsettle\ntype Qz-secret 7\nwait 1000\nsettle\n"
                                        << "screenshot password\ntap-label Done\nwait 1000\nsettle\n";
    const auto run = RunViewSession(home, r.device, doc, {"--save", saved.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto image = platform::Image::imageWithContentsOfFile((home / "shots" / "password.png").string());
    ASSERT_TRUE(image);
    const auto approved = platform::CompareWithApproved(
        *image, (SourceDir() / "tests/tools/mira/approved" / ("form-password-" + std::string(r.device) + ".png")).string());
    EXPECT_TRUE(approved.matches) << approved.message;
    if (!fs::exists(saved)) {  // nothing changed: the file is the original
      EXPECT_NE(run.out.find("save: not modified"), std::string::npos) << run.out;
      continue;
    }
    const nlohmann::json fields = QpdfFormFields(saved.string());
    EXPECT_EQ(QpdfFieldValue(fields, "Password"), "u:This should be hidden") << fields.dump();
    EXPECT_EQ(QpdfFieldValue(fields, "Text"), "u:This should be visible") << fields.dump();
    const auto plain = RunProcess({"qpdf", "--qdf", "--object-streams=disable", saved.string(), "-"}, 120);
    ASSERT_FALSE(plain.out.empty()) << plain.err;
    EXPECT_EQ(plain.out.find("Qz-secret"), std::string::npos);
  }
}

// Two thousand keys typed one by one into a multi-line field whose keystroke script rewrites them
// to capitals: letters, spaces, a line break every fortieth key and a Backspace now and then, on the
// phone. Every key passes the script and lands in the view; the saved value holds them all. Under
// the sanitizers the session ends without a memory fault or a leak (the program's exit code).
TEST(FormFieldsScreen, TwoThousandKeysTypedIntoAMultiLineFieldAreAllKept) {
  const std::string form =
      TextFieldsForm(" /AA << /K << /S /JavaScript /JS (event.change = event.change.toUpperCase\\(\\);) >> >>");
  ScratchDir dir{"mira-form-many-keys-"};
  const fs::path home = dir.path / "home";
  fs::create_directories(home);
  const fs::path doc = home / "form.pdf", saved = home / "saved.pdf";
  std::ofstream(doc, std::ios::binary) << form;
  std::ofstream session(home / "session.txt");
  session << "settle\nwait 1000\nsettle\ntap " << kTextFieldsAt[1].lines << "\nwait 500\nsettle\n";
  const std::string words = "the quick brown fox jumps over a lazy dog ";
  std::string expected;
  size_t next = 0;
  for (int n = 0; n < 2000; ++n) {
    if (n % 40 == 39) {
      session << "key Return\n";
      expected += '\n';
    } else if (n % 97 == 96) {
      session << "key Backspace\n";
      if (!expected.empty()) expected.pop_back();
    } else {
      const char c = words[next++ % words.size()];
      session << (c == ' ' ? std::string("key Space") : "type " + std::string(1, c)) << "\n";
      expected += char(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  session << "wait 1000\nsettle\ntap-label Done\nwait 1000\nsettle\n";
  session.close();
  const auto run = RunViewSession(home, kTextFieldsAt[1].device, doc, {"--save", saved.string()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const nlohmann::json fields = QpdfFormFields(saved.string());
  EXPECT_EQ(QpdfFieldValue(fields, "lines"), "u:" + expected);
}

}  // namespace
}  // namespace mira::testkit
