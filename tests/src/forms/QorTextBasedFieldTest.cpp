// The text-based field over a small form: what it reads from each widget's default appearance, the
// colour it writes back, the script steps of an edit and a commit (through a scripted stand-in of
// the script engine), the automatic size and the committed appearance in the saved file.
#include "forms/QorTextBasedField.h"

#include <atomic>
#include <map>
#include <nlohmann/json.hpp>

#include "../ReaderDocumentSupport.h"
#include "FormSessionFixture.h"
#include "forms/QorBitmapAppearanceGenerator.h"
#include "forms/QorLineSplitter.h"
#include "forms/QorWidgetHandler.h"
#include "talvoreader/QorUtils.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"

namespace talvoreader::testing {
// The program's shared application is defined beside the field base's tests.
TestApp& sharedApp();
namespace {

// A text field that stores its value and records what reaches its (absent) text view.
class RecordingTextField : public QorTextBasedField {
 public:
  RecordingTextField(std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm, QorWidgetHandler* h)
      : QorTextBasedField(std::move(f), p, vm, h) {}
  void resetValue() override {}
  // The value is stored before commitText runs, so getValue already gives the new text during that
  // call. Both steps use the widget's own "V"; the form built here has no parent fields.
  void commit(const zq::String& value) override {
    setStringProperty("V", value);
    commitText(value);
  }
  zq::String getValue() const override { return getStringProperty("V", true); }
  // The size is logged in hundredths as a whole number, 12 becoming "1200", so the expected calls
  // can be compared as plain strings.
  void setPlatformFont(const zq::String& name, float size) override {
    calls.push_back("font " + std::string(name.view()) + " " + std::to_string(int(size * 100)));
  }
  // std::to_string writes six decimals, so 0.25 is logged as "0.250000"; the expected strings in
  // the tables depend on that form.
  void setPlatformTextColor(float r, float g, float b) override {
    calls.push_back("rgb " + std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b));
  }
  void setPlatformTextGray(float g) override { calls.push_back("gray " + std::to_string(g)); }
  void setPlatformText(const zq::String& text) override { calls.push_back("text " + std::string(text.view())); }
  // Stands in for the view the editing screens will make.
  void showView() { mPlatformView = mira::platform::make<mira::platform::Object>(); }
  // Calls in the order they came, over the object's whole life. A test that cares about one step
  // either clears the list first or looks at its last entry.
  std::vector<std::string> calls;
};

std::string TextFormPdf() {
  OnePageForm form;
  // Each row differs in one point of parsing: operators in either order, a zero size, newlines and
  // tabs as separators, a red of 1.5 outside the range 0 to 1, a "Tf" with no operands before it,
  // no "/DA" at all, and two colour operators. Under "/AA", K, V and F are the keystroke, validate
  // and format actions. The backslashes keep the script's parentheses from ending the PDF string,
  // and "/Ff 4096" is the multi-line flag.
  const char* widgets[] = {
      "/T (plain) /Rect [10 700 210 720] /DA (0 g /Helv 12 Tf)",
      "/T (auto) /Rect [10 660 110 680] /DA (/Helv 0 Tf 0 g)",
      "/T (lines) /Rect [10 620 210 640] /DA (/Helv\n9\tTf\r\n1.5 0.25 1 rg)",
      "/T (early) /Rect [10 580 210 600] /DA (Tf /Helv 12 Tf)",
      "/T (none) /Rect [10 540 210 560]",
      "/T (both) /Rect [10 500 210 520] /DA (/Helv 10 Tf 0.5 g 1 0 0 rg)",
      "/T (scripted) /Rect [10 460 210 480] /DA (/Helv 10 Tf 0 g) /AA << /K << /S /JavaScript /JS (upper) >> "
      "/V << /S /JavaScript /JS (accept) >> /F << /S /JavaScript /JS (AFDate_FormatEx\\(\"mm/dd/yyyy\"\\);) >> >>",
      "/T (keyonly) /Rect [10 420 210 440] /DA (/Helv 10 Tf 0 g) /AA << /K << /S /JavaScript "
      "/JS (AFDate_KeystrokeEx\\(\"dd-mmm-yyyy HH:MM\"\\);) >> >>",
      "/T (notes) /Ff 4096 /Rect [300 600 400 700] /DA (/Helv 9 Tf 0 g)",
  };
  std::string annots;
  for (const char* w : widgets) annots += form.widget(std::string("/FT /Tx ") + w);
  const std::string helv = form.helvetica();
  // The same list serves as the page's annotations and the form's fields, so each widget is also a
  // top-level field. The form's own "/DA" has size 0, which is what "none" falls back to.
  return form.build(annots, "/AcroForm << /Fields [" + annots + "] /DR << /Font << /Helv " + helv +
                                ">> >> /DA (/Helv 0 Tf 0 g) >>");
}

class QorTextBasedFieldTest : public FormSessionTest {
 protected:
  QorTextBasedFieldTest() : FormSessionTest("mira-textfield-") {}
  void SetUp() override {
    FormSessionTest::SetUp();
    // The renderer takes the screen's resolution when the document opens.
    sharedApp().dpiOverride = 144;
    openForm("form.pdf", TextFormPdf());
    // This must come before the createField calls below: their static_pointer_cast checks nothing
    // at run time and holds only if the handler makes RecordingTextField objects.
    makeTextFieldsAs<RecordingTextField>();
    std::vector<std::shared_ptr<zqdoc::Field>> found = FormWidgets(*doc);
    for (auto& f : found) {
      auto made = std::static_pointer_cast<RecordingTextField>(handler->createField("Tx", f, QorPoint{-1, -1}, false));
      fields[made->getFullyQualifiedName()] = made;
    }
    // The document's field objects were gathered for this set-up only, and these references to
    // them are let go on the document thread. The call waits for its function, so capturing the
    // local by reference is sound.
    OnDocumentThread([&] { found.clear(); });
  }
  void TearDown() override {
    // The runner may hold references to locals of a test body that has already returned, so it
    // goes before anything that could still run a script.
    QorFormsEventHandler::setScriptRunner(nullptr);
    // The fields were made with pointers to the view manager and the handler, so they are released
    // before the form is closed.
    fields.clear();
    closeForm();
    // The application object is shared by the tests of the program, so the resolution must not
    // carry over into the next one.
    sharedApp().dpiOverride = 0;
    ReaderClockTest::TearDown();
  }
  // at() throws for a name the form does not have, where operator[] would add an empty pointer and
  // the dereference would be undefined.
  RecordingTextField& field(const std::string& name) { return *fields.at(name); }

  std::map<std::string, std::shared_ptr<RecordingTextField>> fields;
};

TEST_F(QorTextBasedFieldTest, DefaultAppearanceGivesFontSizeAndColour) {
  const struct {
    const char* name;
    float size;
    bool automatic;
    const char* fontName;  // nullptr: none
    // The expected calls follow the operators' order in the string: "plain" sets its grey before
    // its font, "lines" the reverse. The red of 1.5 in "lines" arrives as 0, not as 1. "early"
    // names no colour, so none is passed on, and "both" passes on each of its two.
    std::vector<std::string> calls;
  } rows[] = {
      {"plain", 12, false, "Helvetica", {"gray 0.000000", "font Helvetica 1200"}},
      {"lines", 9, false, "Helvetica", {"font Helvetica 900", "rgb 0.000000 0.250000 1.000000"}},
      {"early", 12, false, "Helvetica", {"font Helvetica 1200"}},
      {"both", 10, false, "Helvetica", {"font Helvetica 1000", "gray 0.500000", "rgb 1.000000 0.000000 0.000000"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    RecordingTextField& f = field(r.name);
    f.showView();
    f.applyDefaultAppearance();
    EXPECT_EQ(f.fontSize(), r.size);
    EXPECT_EQ(f.autoFontSize(), r.automatic);
    EXPECT_EQ(std::string(f.fontName().view()), r.fontName);
    EXPECT_EQ(f.calls, r.calls);
  }
  // Both come out with a size of 0, "none" through the form's default, so a fitted size takes its
  // place. It lies between the floor of 4 and about the 20-point height of the two rectangles.
  for (const char* name : {"auto", "none"}) {
    RecordingTextField& f = field(name);
    f.applyDefaultAppearance();
    EXPECT_TRUE(f.autoFontSize()) << name;
    EXPECT_GE(f.fontSize(), 4) << name;
    EXPECT_LE(f.fontSize(), 20.02) << name;
  }
}

TEST_F(QorTextBasedFieldTest, ScriptColourChangesRewriteTheDefaultAppearance) {
  RecordingTextField& plain = field("plain");
  // PDF numbers have no exponent form, so this must be written as 0.00001 and not as 1e-05. The
  // operator keeps its place ahead of the font.
  plain.setTextGray(0.00001f);
  EXPECT_EQ(std::string(plain.getStringProperty("DA", false).view()), "0.00001 g /Helv 12 Tf");
  RecordingTextField& none = field("none");
  // The widget starts without a "DA" of its own; the result is the form's default string with its
  // grey replaced.
  none.setTextGray(0.5f);
  EXPECT_EQ(std::string(none.getStringProperty("DA", false).view()), "/Helv 0 Tf 0.5 g");
  RecordingTextField& lines = field("lines");
  // The rewrite joins the tokens with single spaces, dropping the newlines and the tab, and a
  // component that is not a number is written as 0.
  lines.setTextColor(0, 0.5f, NAN);
  EXPECT_EQ(std::string(lines.getStringProperty("DA", false).view()), "/Helv 9 Tf 0 0.5 0 rg");
  RecordingTextField& both = field("both");
  // Only the operator of the same kind is replaced: the "0.5 g" before it stays, and the later
  // "rg" gives the colour in force.
  both.setTextColor(0, 0, 1);
  EXPECT_EQ(std::string(both.getStringProperty("DA", false).view()), "/Helv 10 Tf 0.5 g 0 0 1 rg");
}

TEST_F(QorTextBasedFieldTest, ScriptStepsOfAnEditAndACommit) {
  // The stand-in engine: "upper" rewrites the value at commit and the change while typing; "accept"
  // accepts without assigning; "refuse" refuses.
  std::vector<std::string> ran;
  // Captured by reference, so changing it alters the answer of the runner already installed.
  bool refuse = false;
  QorFormsEventHandler::setScriptRunner([&](const zq::String& script, QorJSEvent& event) {
    ran.push_back(std::string(script.view()));
    if (script.view() == "upper") {
      if (event.getWillCommit()) event.setValue("REWRITTEN");
      event.setChange("X");
    }
    if (refuse) event.setRc(false);
  });
  RecordingTextField& scripted = field("scripted");
  zq::String change;
  // The script's "X" comes back through the last argument in place of the typed "c".
  EXPECT_TRUE(scripted.onTextWillChange("ab", "c", 2, 2, change));
  EXPECT_EQ(std::string(change.view()), "X");
  // A validate script that accepts without assigning keeps the value passed in.
  EXPECT_TRUE(scripted.acceptValue("typed"));
  EXPECT_EQ(scripted.calls.back(), "text typed");
  refuse = true;
  // Emptied so that the check below sees only what the refused attempt does.
  scripted.calls.clear();
  EXPECT_FALSE(scripted.acceptValue("typed"));
  EXPECT_TRUE(scripted.calls.empty()) << "a refused value leaves the text as it was";
  refuse = false;
  EXPECT_EQ(scripted.getFormatType(), kFormatDate);
  // Months and minutes swap case between the two notations: the script's "mm" for months becomes
  // "MM", and its "MM" for minutes becomes "mm", as "keyonly" shows. That field has no format
  // script, so its pattern is taken from the keystroke script.
  EXPECT_EQ(scripted.getDateFormatString(), "MM/dd/yyyy");
  EXPECT_EQ(field("keyonly").getDateFormatString(), "dd-MMM-yyyy HH:mm");
  EXPECT_EQ(field("plain").getDateFormatString(), "");
  EXPECT_EQ(field("plain").getFormatType(), kFormatNone);
  // Without a validate script the keystroke rewrite stands.
  QorFormsEventHandler::setScriptRunner([](const zq::String&, QorJSEvent& event) {
    if (event.getWillCommit()) event.setValue("REWRITTEN");
  });
  RecordingTextField& keyonly = field("keyonly");
  EXPECT_TRUE(keyonly.acceptValue("typed"));
  EXPECT_EQ(keyonly.calls.back(), "text REWRITTEN");
}

TEST_F(QorTextBasedFieldTest, AutomaticSizeStaysWithinItsBounds) {
  RecordingTextField& f = field("auto");  // 100 × 20, border 1: 96 × 18 editable
  // A Helvetica W is a little under 4 points wide at size 4, so 400 of them need about 1,500
  // points. That fits neither one line of 96 nor the few lines that 18 points of height allow, and
  // both long rows end at the floor of 4.
  const std::string longText(400, 'W');
  const struct {
    std::string text;
    bool multiline;
    float low, high;
  } rows[] = {
      {"", false, 17.95f, 18.03f},
      {"W", false, 15, 18.03f},
      {longText, false, 4, 4},
      {"", true, 11.9f, 12},
      {longText, true, 4, 4},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text.size());
    const float size = f.computeAutoFontSize("Helvetica", zq::String(r.text.data(), r.text.size()), r.multiline);
    EXPECT_GE(size, r.low);
    EXPECT_LE(size, r.high);
    // The table's upper limits are inclusive; for multi-line text 12 itself is ruled out as well.
    if (r.multiline) {
      EXPECT_LT(size, 12);
    }
  }
}

// A field whose default appearance asks for the automatic size draws its appearance at the size
// fitted to the text, not at a size the engine guesses from the widget's height.
TEST_F(QorTextBasedFieldTest, AppearanceOfAnAutomaticSizeUsesTheFittedSize) {
  RecordingTextField& f = field("auto");  // /Helv 0 Tf, 100 × 20
  // Fitted to the height, then to the width.
  for (const char* text : {"Filled 12", "Longer text, a smaller size"}) {
    SCOPED_TRACE(text);
    f.commit(text);
    // The stream read below has to be the one drawn for this commit, so pending work is finished
    // first.
    settle();
    ASSERT_TRUE(f.autoFontSize());
    const float fitted = f.fontSize();
    // A size at the floor would not show that the text was really fitted.
    ASSERT_GT(fitted, 4);
    std::vector<char> content;
    ASSERT_TRUE(f.getCharacterStreamProperty(talvoreader::utils::combineKeys(2, "AP", "N"), content, false));
    const std::string stream(content.begin(), content.end());
    // The operand is cut out between two spaces. In "/Helv 12.5 Tf" the match is at 10 and the
    // space before the number at 5, so four characters from 6 give "12.5".
    const size_t tf = stream.find(" Tf");
    ASSERT_NE(tf, std::string::npos) << stream;
    const size_t operand = stream.rfind(' ', tf - 1);
    ASSERT_NE(operand, std::string::npos) << stream;
    EXPECT_NEAR(std::stof(stream.substr(operand + 1, tf - operand - 1)), fitted, 0.001) << stream;
  }
}

TEST_F(QorTextBasedFieldTest, ScaledFontSizeFollowsTheZoomAtTheScreenResolution) {
  // Only "plain" gets its size this way; "none" is left without one, which is why its rows without
  // a usable argument expect 0.
  field("plain").applyDefaultAppearance();  // 12 points
  const struct {
    const char* name;
    float size;
    double zoom;
    // Size times zoom times 144/72: 10 at zoom 2.5 gives 50. A size of zero, below zero or not a
    // number is replaced by the field's own, so -3 at zoom 4 gives 12 × 4 × 2 = 96.
    float expected;  // device pixels at 144 dots per inch
  } rows[] = {
      {"plain", 10, 1, 20},   {"plain", 10, 2.5, 50},  {"plain", 0, 1, 24},   {"plain", -3, 4, 96},
      {"plain", NAN, 1, 24},  {"none", 0, 2, 0},       {"none", -3, 2, 0},    {"none", 7, 2, 28},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.size) + " at " + std::to_string(r.zoom));
    view->setZoomAndScrollOffset(r.zoom, 0, 0);
    settle();
    // Had the view limited the zoom, the expected sizes would rest on a factor that was never
    // applied.
    ASSERT_EQ(view->getZoomLevel(), r.zoom);
    EXPECT_FLOAT_EQ(field(r.name).getScaledFontSize(r.size), r.expected);
  }
  // The views ask from the UI thread only.
  bool stopped = false;
  // The stop is thrown on the document thread, so it is caught inside the function and only the
  // flag is carried back.
  OnDocumentThread([&] {
    try {
      field("plain").getScaledFontSize(10);
    } catch (const ConsistencyStop&) {
      stopped = true;
    }
  });
  EXPECT_TRUE(stopped);
}

// The document thread draws field appearances (images of Greek text through the generator, a
// multi-line field through the splitter) while the UI thread measures for the automatic size: each
// thread's answers are those it gets alone.
TEST_F(QorTextBasedFieldTest, DocumentThreadDrawsWhileTheUIThreadMeasures) {
  // The splitter factory is global state; the last line of this test takes it out again.
  installQorLineSplitter();
  const zq::String greek("\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1 \xce\xb8\xce\xae");
  const zq::String notes("several words for the notes field to wrap over its lines");
  const auto split = [&] {
    QorLineSplitter splitter;
    splitter.setFont("Helvetica", 9);
    splitter.setText(notes);
    std::vector<zq::String> lines;
    splitter.splitTextIntoLines(96, true, lines);
    std::vector<std::string> out;
    for (const auto& l : lines) out.emplace_back(l.view());
    return out;
  };
  const auto draw = [&] {
    QorBitmapAppearanceGenerator g;
    g.setFont("Helvetica", 10);
    g.setText(greek);
    g.generateBitmap(400, 60, 144, true, false);
    const uint8_t* mask = g.getAlphaData();
    // No mask gives an empty vector, which the check on maskAlone rejects, so two missing masks
    // can't pass as equal.
    return mask ? std::vector<uint8_t>(mask, mask + g.getAlphaDataLength()) : std::vector<uint8_t>();
  };
  RecordingTextField& plain = field("plain");
  const zq::String measured("Measured 0123456789");
  // The reference answers are taken before any work overlaps, each on the thread that repeats it
  // later.
  const QorRealSize alone = plain.getPlatformTextMetrics("Helvetica", 11, measured, false);
  ASSERT_GT(alone.width, 0);
  std::vector<std::string> linesAlone;
  std::vector<uint8_t> maskAlone;
  OnDocumentThread([&] {
    linesAlone = split();
    maskAlone = draw();
  });
  ASSERT_GE(linesAlone.size(), 2u);
  ASSERT_FALSE(maskAlone.empty());

  std::atomic<bool> drawn{false};
  std::atomic<int> differing{0};
  for (int i = 0; i < 4; ++i) {
    field("lines").generateAppearances(greek, QorField::UpdateThisWidgetOnly);
    field("notes").generateAppearances(notes, QorField::UpdateThisWidgetOnly);
  }
  // The function refers to this test's locals, so the test may not return before it ends. The loop
  // below waits for "drawn", and its checks are EXPECT rather than ASSERT, which would leave
  // early. Mismatches are counted here and judged on the UI thread.
  QorThreadManager::postFunctionToBackgroundThread(doc.get(), [&] {
    for (int i = 0; i < 8; ++i)
      if (split() != linesAlone || draw() != maskAlone) ++differing;
    drawn = true;
  });
  // At least 40 measurements, and more for as long as the document thread is still drawing.
  for (int i = 0; i < 40 || !drawn; ++i) {
    const QorRealSize size = plain.getPlatformTextMetrics("Helvetica", 11, measured, false);
    EXPECT_EQ(size.width, alone.width);
    EXPECT_EQ(size.height, alone.height);
  }
  settle();
  EXPECT_EQ(differing.load(), 0);
  vellodoc::setLineSplitterFactory(nullptr);
}

TEST_F(QorTextBasedFieldTest, CommittedTextIsSavedWithItsAppearance) {
  for (const char* name : {"plain", "auto"}) field(name).commit("Filled 12");
  field("lines").commit("\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1");
  // The save must find the committed values and their appearances already in the document.
  settle();
  bool saved = false;
  OnDocumentThread([&] { saved = doc->doSave(); });
  ASSERT_TRUE(saved);
  const auto r = mira::testkit::RunProcess({"qpdf", "--json", "--json-key=acroform", (dir.path / "form.pdf").string()});
  // qpdf exits with 3 when it only has warnings, so a file it merely warns about fails here too.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  std::map<std::string, std::string> values;
  for (const auto& f : j["acroform"]["fields"]) {
    std::string v = f["value"].is_string() ? f["value"].get<std::string>() : "";
    if (v.rfind("u:", 0) == 0) v.erase(0, 2);  // qpdf's mark of a text string
    values[f["fullname"]] = v;
  }
  EXPECT_EQ(values["plain"], "Filled 12");
  EXPECT_EQ(values["auto"], "Filled 12");
  EXPECT_EQ(values["lines"], "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1");
  // This reads the text drawn on the page rather than the stored values. The Greek value is
  // compared only through qpdf above.
  const auto text = mira::testkit::RunProcess({"pdftotext", "-layout", (dir.path / "form.pdf").string(), "-"});
  EXPECT_NE(text.out.find("Filled 12"), std::string::npos) << text.out;
}

}  // namespace
}  // namespace talvoreader::testing
