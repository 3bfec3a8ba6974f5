// Choice fields over a small form, made through the widget handler's factory: the options and the
// selection read from "Opt", "I" and "V" (damaged entries among them), the "V" and "I" that each
// commit writes, resets to "DV", the editable rectangle, the values handed to scripts, and a
// recording view that is filled like the combo and list views and commits back as they do.
#include "forms/QorChoiceField.h"

#include <map>

#include "../ReaderDocumentSupport.h"
#include "FormSessionFixture.h"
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

using talvoreader::utils::combineKeys;

constexpr int kCombo = 0x20000;
constexpr int kEdit = 0x40000;
constexpr int kMultiSelect = 0x200000;
constexpr int kCommitOnSelChange = 0x4000000;

// A view that records what the field shows in it and commits as the combo and list views do.
class RecordingChoiceView : public mira::platform::Object, public QorChoiceView {
 public:
  explicit RecordingChoiceView(const QorChoiceField::ViewRequest& r) : request(r) {}
  void setEdit(bool e) override { calls.push_back(std::string("edit ") + (e ? "yes" : "no")); }
  void setMultiSelect(bool m) override { calls.push_back(std::string("multi ") + (m ? "yes" : "no")); }
  void setSpellCheckingType(int t) override { calls.push_back("spell " + std::to_string(t)); }
  void setCommitOnSelChange(bool c) override { calls.push_back(std::string("commit on change ") + (c ? "yes" : "no")); }
  void setOptions(const std::vector<std::string>& options) override {
    std::string line = "options";
    for (const std::string& o : options) line += " " + o;
    calls.push_back(line);
  }
  void setSelectedIndexes(const std::vector<unsigned>& indexes) override {
    selected = indexes;
    std::string line = "selected";
    for (unsigned i : indexes) line += " " + std::to_string(i);
    calls.push_back(line);
  }
  void setText(const std::string& text) override {
    typed = text;
    calls.push_back("text " + text);
  }
  std::string text() const override { return typed; }
  // The list view commits its selection; the combo view a chosen option, else its typed text.
  void commit() override {
    std::vector<int32_t> selection(selected.begin(), selected.end());
    if (!request.combo)
      request.field->commitSelections(selection);
    else if (!selection.empty())
      request.field->commitTextAndSelections(selection);
    else
      request.field->commit(zq::String(typed.data(), typed.size()));
  }

  QorChoiceField::ViewRequest request;
  std::vector<std::string> calls;
  std::vector<unsigned> selected;
  std::string typed;
};

std::string ChoiceFormPdf() {
  OnePageForm form;
  mira::testkit::PdfBuilder& b = form.b;
  const std::string combo = std::to_string(kCombo), edit = std::to_string(kCombo | kEdit);
  const std::string multi = std::to_string(kMultiSelect);
  const std::string widgets[] = {
      "/T (pair) /Rect [10 700 210 760] /Opt [[(e1) (One)] (Two)]",
      "/T (multi) /Ff " + multi + " /Rect [10 630 210 690] /Opt [(a) (b) (c)]",
      "/T (mixed) /Rect [10 560 210 620] /Opt [(plain) [(x) (Ex)] 7 [(onlyexport)] << /A 1 >> (last)] /V (onlyexport)",
      "/T (damaged) /Ff " + multi + " /Rect [10 490 210 550] /Opt [(a) (b) (c)] /I [99 -5 1] /V (a)",
      "/T (damagedonly) /Rect [10 420 210 480] /Opt [(a) (b) (c)] /I [99 -5] /V (c)",
      "/T (minusone) /Rect [10 350 210 410] /Opt [(a) (b) (c)] /I [-1 2]",
      "/T (badv) /Ff " + multi + " /Rect [10 280 210 340] /Opt [(a) (b)] /V [1 (b) null /a (zz) [(a)]]",
      "/T (compass) /Ff " + edit + " /Rect [250 700 450 720] /Opt [(North) (South)] /V (1) /DA (/Helv 10 Tf 0 g)",
      "/T (compasslist) /Rect [250 630 450 690] /Opt [(North) (South)] /V (1)",
      "/T (dvmatch) /Ff " + combo + " /Rect [250 600 450 620] /Opt [(North) (South)] /V (North) /DV (South)",
      "/T (dvarray) /Ff " + multi + " /Rect [250 530 450 590] /Opt [(a) (b) (c)] /V (b) /DV [(a) (c)]",
      "/T (nodv) /Rect [250 460 450 520] /Opt [(a) (b) (c)] /V (b) /I [1]",
      "/T (dvtext) /Ff " + edit + " /Rect [250 430 450 450] /Opt [(North) (South)] /DV (Custom)",
      "/T (onchange) /Ff " + std::to_string(kMultiSelect | kCommitOnSelChange) +
          " /Rect [250 360 450 420] /Opt [(a) (b) (c)] /V [(c) (a)]",
  };
  std::string annots;
  for (const std::string& w : widgets) annots += form.widget("/FT /Ch " + w);
  // A field of two widgets: the value is the parent's.
  const int parent = b.Reserve();
  std::string kids;
  for (const char* rect : {"[250 300 450 320]", "[250 270 450 290]"})
    kids += std::to_string(b.Add("<< /Type /Annot /Subtype /Widget /Parent " + std::to_string(parent) +
                                 " 0 R /Rect " + rect + form.onPage() + " >>")) +
            " 0 R ";
  b.Set(parent, "<< /T (shared) /FT /Ch /Ff " + combo + " /Opt [[(n) (North)] [(s) (South)]] /Kids [" + kids + "] >>");
  const std::string helv = form.helvetica();
  return form.build(annots + kids, "/AcroForm << /Fields [" + annots + OnePageForm::Ref(parent) +
                                       "] /DR << /Font << /Helv " + helv + ">> >> /DA (/Helv 0 Tf 0 g) >>");
}

// A stored entry as text: "-" absent, a string itself, an array as [e,e] with "?" for entries that
// are not strings (integers in decimal for "I").
std::string Stored(const QorField& f, const char* key) {
  switch (f.getPropertyType(key, true)) {
    case 0: return "-";
    case 5: return std::string(f.getStringProperty(key, true).view());
    case 6: {
      std::string out = "[";
      const int n = f.getArrayLength(key, true);
      for (int i = 0; i < n; ++i) {
        const std::string index = std::to_string(i);
        const zq::String k = combineKeys(2, key, index.c_str());
        if (i) out += ",";
        const int kind = f.getPropertyType(k, true);
        out += kind == 5 ? std::string(f.getStringProperty(k, true).view())
                         : kind == 2 ? std::to_string(f.getIntegerProperty(k, 0, true)) : "?";
      }
      return out + "]";
    }
    default: return "?";
  }
}

std::string Joined(const std::vector<zq::String>& list) {
  std::string out;
  for (const zq::String& s : list) out += (out.empty() ? "" : "|") + std::string(s.isNull() ? "(null)" : s.view());
  return out;
}

std::string Joined(const std::vector<int32_t>& list) {
  std::string out;
  for (int32_t i : list) out += (out.empty() ? "" : ",") + std::to_string(i);
  return out;
}

class QorChoiceFieldTest : public FormSessionTest {
 protected:
  QorChoiceFieldTest() : FormSessionTest("mira-choicefield-") {}
  // Opens the form with a view, a widget handler and its widgets.
  void Open(const std::string& path) {
    openFormFile(path);
    widgets = FormWidgets(*doc);
  }

  void SetUp() override {
    FormSessionTest::SetUp();
    sharedApp();
    Open(WriteFile(dir.path / "form.pdf", ChoiceFormPdf()));
  }
  void TearDown() override {
    QorChoiceField::setViewMaker(nullptr);
    made.clear();
    OnDocumentThread([&] { widgets.clear(); });
    FormSessionTest::TearDown();
  }
  // A new field object for the named widget (the nth of that name), made by the handler's factory.
  QorChoiceField& field(const std::string& name, bool createView = false, int nth = 0) {
    for (auto& w : widgets) {
      std::string fullName;
      OnDocumentThread([&] { fullName = w->getFullyQualifiedName(); });
      if (fullName != name || nth-- > 0) continue;
      auto f = std::dynamic_pointer_cast<QorChoiceField>(handler->createField("Ch", w, QorPoint{-1, -1}, createView));
      EXPECT_NE(f, nullptr);
      made.push_back(f);
      return *f;
    }
    ADD_FAILURE() << "no widget " << name;
    std::abort();
  }

  std::vector<std::shared_ptr<zqdoc::Field>> widgets;
  std::vector<std::shared_ptr<QorChoiceField>> made;
};

TEST_F(QorChoiceFieldTest, OptionsAndSelectionAreReadFromTheDocument) {
  const struct {
    const char* name;
    const char* texts;
    const char* exports;
    const char* selection;
    const char* value;
  } rows[] = {
      {"pair", "One|Two", "e1|(null)", "", ""},
      // Entries of other kinds are skipped; a pair without a text shows the empty string.
      {"mixed", "plain|Ex||last", "(null)|x|onlyexport|(null)", "2", "onlyexport"},
      // Indices naming no option are ignored, the valid one selects.
      {"damaged", "a|b|c", "(null)|(null)|(null)", "1", "a"},
      // An "I" that names no option leaves the selection to "V".
      {"damagedonly", "a|b|c", "(null)|(null)|(null)", "2", "c"},
      {"minusone", "a|b|c", "(null)|(null)|(null)", "2", ""},
      // Only the strings of a "V" array that name options select.
      {"badv", "a|b", "(null)|(null)", "1", "b,zz"},
      // "1" names no option of North and South: nothing selected, the value stays.
      {"compass", "North|South", "(null)|(null)", "", "1"},
      {"onchange", "a|b|c", "(null)|(null)|(null)", "2,0", "c,a"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    QorChoiceField& f = field(r.name);
    EXPECT_EQ(Joined(f.optionTexts()), r.texts);
    EXPECT_EQ(Joined(f.exportValues()), r.exports);
    EXPECT_EQ(Joined(f.selectedIndexes()), r.selection);
    EXPECT_EQ(std::string(f.getValue().view()), r.value);
  }
  EXPECT_TRUE(field("compass").isCombo());
  EXPECT_FALSE(field("pair").isCombo());
}

TEST_F(QorChoiceFieldTest, CommitsWriteTheValueAndTheIndexes) {
  enum Action { kSelect, kCommit, kType };
  const struct {
    const char* name;
    Action action;
    std::vector<int32_t> selection;
    const char* value;
    const char* v;
    const char* i;
    const char* selected;
  } steps[] = {
      // An export value is written when the option has one, else its text; "I" is always an array.
      {"pair", kSelect, {0}, nullptr, "e1", "[0]", "0"},
      {"pair", kSelect, {1}, nullptr, "Two", "[1]", "1"},
      // commit takes an export value, else a text, the way values are read and handed back.
      {"pair", kCommit, {}, "One", "e1", "[0]", "0"},
      {"pair", kCommit, {}, "Two", "Two", "[1]", "1"},
      {"pair", kCommit, {}, "e1", "e1", "[0]", "0"},
      // A value no option has empties a list box.
      {"pair", kCommit, {}, "West", "-", "-", ""},
      {"multi", kSelect, {0, 2}, nullptr, "[a,c]", "[0,2]", "0,2"},
      {"multi", kSelect, {2}, nullptr, "c", "[2]", "2"},
      {"multi", kSelect, {}, nullptr, "-", "-", ""},
      // Indices naming no option are dropped.
      {"multi", kSelect, {7, -1, 1}, nullptr, "b", "[1]", "1"},
      // A combo box takes a value no option has as typed text.
      {"compass", kCommit, {}, "West", "West", "-", ""},
      {"compass", kCommit, {}, "South", "South", "[1]", "1"},
      // Typing the current value changes nothing but the selection shown.
      {"compass", kType, {}, "South", "South", "[1]", ""},
      {"compass", kType, {}, "Mist", "Mist", "-", ""},
      {"compass", kType, {}, "", "-", "-", ""},
      {"compasslist", kCommit, {}, "West", "-", "-", ""},
      // A kid widget writes its field's value, which its sibling reads.
      {"shared", kCommit, {}, "South", "s", "[1]", "1"},
  };
  std::map<std::string, QorChoiceField*> fields;
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.name) + " " + (s.value ? s.value : Joined(s.selection)));
    if (!fields.count(s.name)) fields[s.name] = &field(s.name);
    QorChoiceField& f = *fields[s.name];
    switch (s.action) {
      case kSelect: f.commitSelections(s.selection); break;
      case kCommit: f.commit(s.value); break;
      case kType: f.commitText(s.value); break;
    }
    EXPECT_EQ(Stored(f, "V"), s.v);
    EXPECT_EQ(Stored(f, "I"), s.i);
    EXPECT_EQ(Joined(f.selectedIndexes()), s.selected);
  }
  QorChoiceField& sibling = field("shared", false, 1);
  EXPECT_EQ(std::string(sibling.getValue().view()), "s");
  EXPECT_EQ(Joined(sibling.selectedIndexes()), "1");
  EXPECT_EQ(sibling.getPropertyType("V", false), 0) << "the widget itself holds no value";
}

TEST_F(QorChoiceFieldTest, TheSameSelectionIsWrittenOnce) {
  QorChoiceField& f = field("multi");
  f.commitSelections({0, 2});
  f.deleteProperty("V");
  f.setStringProperty("V", "changed elsewhere");
  f.commitSelections({0, 2});
  EXPECT_EQ(Stored(f, "V"), "changed elsewhere");
  f.commitSelections({2, 0});
  EXPECT_EQ(Stored(f, "V"), "[c,a]") << "the order of the selection counts";
  EXPECT_EQ(Stored(f, "I"), "[2,0]");
  // A selection read from "V" alone is committed with its indices.
  QorChoiceField& g = field("dvarray");
  ASSERT_EQ(Joined(g.selectedIndexes()), "1");
  g.commitSelections({1});
  EXPECT_EQ(Stored(g, "V"), "b");
  EXPECT_EQ(Stored(g, "I"), "[1]");
}

TEST_F(QorChoiceFieldTest, ResetTakesTheDefaultValue) {
  const struct {
    const char* name;
    const char* v;
    const char* i;
    const char* selected;
  } rows[] = {
      {"dvmatch", "South", "[1]", "1"},
      {"dvarray", "[a,c]", "[0,2]", "0,2"},
      // Without "DV" the value and the indices go.
      {"nodv", "-", "-", ""},
      // A "DV" that names no option is committed as typed text.
      {"dvtext", "Custom", "-", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    QorChoiceField& f = field(r.name);
    f.resetValue();
    EXPECT_EQ(Stored(f, "V"), r.v);
    EXPECT_EQ(Stored(f, "I"), r.i);
    EXPECT_EQ(Joined(f.selectedIndexes()), r.selected);
  }
}

TEST_F(QorChoiceFieldTest, ValuesAsTextAndAsAList) {
  const struct {
    const char* name;
    std::vector<int32_t> selection;  // committed first unless empty
    const char* value;
    const char* values;
  } rows[] = {
      {"multi", {0, 2}, "a,c", "a|c"},
      {"multi", {1}, "b", "b"},
      {"badv", {}, "b,zz", "b|zz"},
      {"pair", {}, "", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    QorChoiceField& f = field(r.name);
    if (!r.selection.empty()) f.commitSelections(r.selection);
    EXPECT_EQ(std::string(f.getValue().view()), r.value);
    EXPECT_EQ(Joined(f.getValues()), r.values);
  }
  // A "V" array without strings reads as one empty value.
  QorChoiceField& f = field("pair");
  f.createArrayProperty("V");
  f.setIntegerProperty(combineKeys(2, "V", "0"), 3);
  EXPECT_EQ(std::string(f.getValue().view()), "");
  ASSERT_EQ(f.getValues().size(), 1u);
  EXPECT_EQ(std::string(f.getValues()[0].view()), "");
}

TEST_F(QorChoiceFieldTest, AComboBoxLeavesRoomForItsButton) {
  QorChoiceField& combo = field("compass");  // 200 × 20, border 1
  QorChoiceField& list = field("compasslist");
  const QorRealRect c = combo.getEditableFieldRect(), l = list.getEditableFieldRect();
  EXPECT_EQ(c, (QorRealRect{2, 1, 183, 19}));
  EXPECT_EQ(l, (QorRealRect{2, 1, 198, 59}));
  EXPECT_EQ(combo.getComboButtonWidth(false), 15);
  EXPECT_EQ(combo.getComboButtonWidth(true), view->docPointToView(zq::RealPoint{15, 0}).x);
}

TEST_F(QorChoiceFieldTest, TheViewIsFilledAndCommitsBack) {
  std::vector<mira::platform::Ref<RecordingChoiceView>> views;
  QorChoiceField::setViewMaker([&](const QorChoiceField::ViewRequest& r) {
    views.push_back(mira::platform::make<RecordingChoiceView>(r));
    return QorPlatformView(views.back());
  });
  QorChoiceField& combo = field("compass", true);
  ASSERT_EQ(views.size(), 1u);
  RecordingChoiceView& cv = *views[0];
  EXPECT_TRUE(cv.request.combo);
  EXPECT_EQ(cv.request.field, &combo);
  // Opened without a touch: from the middle of the widget's right edge.
  const mira::platform::Rect& frame = cv.request.frame;
  EXPECT_NEAR(cv.request.hitPoint.x, frame.origin.x + frame.size.width, 1e-6);
  EXPECT_NEAR(cv.request.hitPoint.y, frame.origin.y + frame.size.height / 2, 1.0);
  EXPECT_GT(frame.size.width, 0);
  EXPECT_EQ(cv.calls, (std::vector<std::string>{"options North South", "edit yes", "spell 2", "text 1", "selected"}));
  // Choosing an option commits it with its text; typed text with nothing chosen is the value.
  cv.selected = {1};
  combo.commitPlatformValue();
  EXPECT_EQ(Stored(combo, "V"), "South");
  EXPECT_EQ(Stored(combo, "I"), "[1]");
  cv.selected.clear();
  cv.typed = "Fog";
  combo.commitPlatformValue();
  EXPECT_EQ(Stored(combo, "V"), "Fog");
  EXPECT_EQ(Stored(combo, "I"), "-");

  QorChoiceField& list = field("onchange", true);
  ASSERT_EQ(views.size(), 2u);
  RecordingChoiceView& lv = *views[1];
  EXPECT_FALSE(lv.request.combo);
  EXPECT_EQ(lv.calls, (std::vector<std::string>{"options a b c", "multi yes", "commit on change yes", "selected 2 0"}));
  lv.selected = {1, 2};
  list.commitPlatformValue();
  EXPECT_EQ(Stored(list, "V"), "[b,c]");
  EXPECT_EQ(Stored(list, "I"), "[1,2]");
}

// The committed values reach the saved file, and a second open reads the same selection.
TEST_F(QorChoiceFieldTest, CommittedSelectionsAreSavedAndReadBack) {
  field("multi").commitSelections({0, 2});
  field("compass").commit("Fog");
  field("pair").commitSelections({0});
  settle();
  bool saved = false;
  OnDocumentThread([&] { saved = doc->doSave(); });
  ASSERT_TRUE(saved);
  made.clear();
  OnDocumentThread([&] { widgets.clear(); });
  closeForm();
  Open((dir.path / "form.pdf").string());
  EXPECT_EQ(Joined(field("multi").selectedIndexes()), "0,2");
  EXPECT_EQ(std::string(field("compass").getValue().view()), "Fog");
  EXPECT_EQ(Joined(field("pair").selectedIndexes()), "0");
  EXPECT_EQ(Stored(field("pair"), "V"), "e1");
}

}  // namespace
}  // namespace talvoreader::testing
