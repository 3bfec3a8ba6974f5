// The button field over small forms: the on-state found among the appearance keys, the kinds and
// flags, toggling check boxes and radio groups with their siblings, values by export-value position,
// commits and resets that name another widget's state (the group's /V follows them into the saved
// file), push buttons, and the view's part (a recording view).
#include "forms/QorButtonField.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "../ReaderDocumentSupport.h"
#include "FormSessionFixture.h"
#include "forms/QorWidgetHandler.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"

namespace talvoreader::testing {
// The program's shared application is defined beside the field base's tests.
TestApp& sharedApp();
namespace {

using Log = std::shared_ptr<std::vector<std::string>>;

// Notes every message that reaches it; its commit hands the value back to the field.
class RecordingButtonView : public mira::platform::Object, public QorButtonView {
 public:
  RecordingButtonView(QorButtonField* field, Log log) : field_(field), log_(std::move(log)) {}
  void setPushButton(bool on) override { log_->push_back(std::string("push ") + (on ? "yes" : "no")); }
  void setHighlight(int mode) override { log_->push_back("highlight " + std::to_string(mode)); }
  void commit() override {
    log_->push_back("commit");
    field_->commitValue();
  }
  void blinkHighlight() override { log_->push_back("blink"); }
  void beginHighlight() override { log_->push_back("begin"); }
  void clearHighlight() override { log_->push_back("clear"); }

 private:
  QorButtonField* field_;
  Log log_;
};

class RecordingButtonField : public QorButtonField {
 public:
  RecordingButtonField(std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm, QorWidgetHandler* h,
                       Log log)
      : QorButtonField(std::move(f), p, vm, h), log_(std::move(log)) {}

 protected:
  QorPlatformView makeButtonView(QorRealRect, bool required) override {
    log_->push_back(std::string("view") + (required ? " required" : ""));
    return mira::platform::make<RecordingButtonView>(this, log_);
  }

 private:
  Log log_;
};

// One widget of a form: its normal appearance keys, its /AS ("" for none), entries of its own, and
// whether its parent lists it among the /Kids.
struct Widget {
  std::vector<std::string> keys;
  std::string as;
  std::string extra = "";
  bool listed = true;
  // Under a field of its own without /T, which the group lists in its place.
  bool nested = false;
};

// A button field: a lone widget (one entry, lone) or a parent with kid widgets. `extra` goes into
// the field's dictionary (/Opt, /V, /DV, /H ...); kids may repeat /FT as many producers write them.
struct Button {
  std::string name;
  int flags = 0;
  std::string extra;
  std::vector<Widget> widgets;
  bool lone = false;
  bool kidsRepeatType = false;
};

std::string ButtonForm(const std::vector<Button>& buttons) {
  OnePageForm form;
  mira::testkit::PdfBuilder& b = form.b;
  const int look = b.AddStream("/BBox [0 0 10 10]", "0 0 10 10 re f");
  const std::string p = form.onPage();
  auto widgetBody = [&](const Widget& w, int n) {
    std::string keys;
    for (const std::string& k : w.keys) keys += "/" + k + " " + std::to_string(look) + " 0 R ";
    std::string body = "/Type /Annot /Subtype /Widget /Rect [" + std::to_string(10 + 20 * n) + " 10 " +
                       std::to_string(25 + 20 * n) + " 25]" + p + " /AP << /N << " + keys + ">> >>";
    if (!w.as.empty()) body += " /AS /" + w.as;
    return body + " " + w.extra;
  };
  std::string annots, fields;
  int n = 0;
  for (const Button& button : buttons) {
    const std::string head = "/FT /Btn /T (" + button.name + ") /Ff " + std::to_string(button.flags) + " " + button.extra;
    if (button.lone) {
      const int w = b.Add("<< " + head + " " + widgetBody(button.widgets.at(0), n++) + " >>");
      annots += std::to_string(w) + " 0 R ";
      fields += std::to_string(w) + " 0 R ";
      continue;
    }
    const int parent = b.Reserve();
    std::string kids;
    for (const Widget& w : button.widgets) {
      const int holder = w.nested ? b.Reserve() : parent;
      const int kid = b.Add("<< " + widgetBody(w, n++) + " /Parent " + std::to_string(holder) + " 0 R" +
                            (button.kidsRepeatType ? " /FT /Btn" : "") + " >>");
      annots += std::to_string(kid) + " 0 R ";
      if (w.nested) b.Set(holder, "<< /Parent " + std::to_string(parent) + " 0 R /Kids [" + std::to_string(kid) + " 0 R] >>");
      if (w.listed) kids += std::to_string(w.nested ? holder : kid) + " 0 R ";
    }
    b.Set(parent, "<< " + head + " /Kids [" + kids + "] >>");
    fields += std::to_string(parent) + " 0 R ";
  }
  return form.build(annots, "/AcroForm << /Fields [" + fields + "] >>");
}

constexpr int kRadio = 0x8000;
constexpr int kNoToggleToOff = 0x4000;
constexpr int kPushButton = 0x10000;
constexpr int kRadiosInUnison = 0x2000000;

// Three radio kids with the on-states a, b and c.
std::vector<Widget> Abc(const std::string& a, const std::string& b, const std::string& c) {
  return {{{"a", "Off"}, a}, {{"b", "Off"}, b}, {{"c", "Off"}, c}};
}

class QorButtonFieldTest : public FormSessionTest {
 protected:
  QorButtonFieldTest() : FormSessionTest("mira-buttonfield-") {}
  void SetUp() override {
    FormSessionTest::SetUp();
    sharedApp();
  }
  void TearDown() override {
    made.clear();
    OnDocumentThread([&] { widgets.clear(); });
    FormSessionTest::TearDown();
  }
  // The document-thread side of a view alone.
  std::unique_ptr<QorDocViewManager> makeView() override { return std::make_unique<QorDocViewManager>(doc.get()); }
  void open(const std::vector<Button>& buttons) {
    openForm("form.pdf", ButtonForm(buttons));
    widgets = FormWidgets(*doc);
  }
  // The field object of widget i, made by the handler's own factory.
  QorButtonField& field(size_t i) {
    auto f = std::dynamic_pointer_cast<QorButtonField>(handler->createField("Btn", widgets.at(i), QorPoint{-1, -1}, false));
    EXPECT_NE(f, nullptr);
    made.push_back(f);
    return *f;
  }
  // The field object of widget i with a recording view, as a touch at `point` makes it current.
  RecordingButtonField& touched(size_t i, QorPoint point) {
    handler->setFieldMaker("Btn", [this](std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm,
                                         QorWidgetHandler* h) {
      return QorField::createOwned<RecordingButtonField>(f, p, vm, h, log);
    });
    auto f = std::static_pointer_cast<RecordingButtonField>(handler->createField("Btn", widgets.at(i), point, true));
    made.push_back(f);
    return *f;
  }
  static std::string text(const zq::String& s) { return s.isNull() ? "<null>" : std::string(s.view()); }
  // The /AS of every widget, in page order, and the /V widget i sees (its own or its parent's).
  std::vector<std::string> states() {
    std::vector<std::string> out;
    OnDocumentThread([&] {
      for (auto& w : widgets) out.push_back(text(w->getNameProperty("AS", false)));
    });
    return out;
  }
  std::string value(size_t i) {
    std::string v;
    OnDocumentThread([&] { v = text(widgets.at(i)->getNameProperty("V", true)); });
    return v;
  }
  // The saved form as qpdf reads it: field name to value, and each widget's appearance state.
  std::pair<std::map<std::string, std::string>, std::vector<std::string>> savedForm() {
    bool saved = false;
    OnDocumentThread([&] { saved = doc->doSave(); });
    EXPECT_TRUE(saved);
    const auto r = mira::testkit::RunProcess({"qpdf", "--json", "--json-key=acroform", (dir.path / "form.pdf").string()}, 60);
    EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 3) << r.err;  // 3: warnings, as for a widget left out of /Kids
    const auto j = nlohmann::json::parse(r.out, nullptr, false);
    std::map<std::string, std::string> values;
    std::vector<std::string> appearance;
    for (const auto& f : j["acroform"]["fields"]) {
      values[f.value("fullname", "")] = f.contains("value") && f["value"].is_string() ? f["value"].get<std::string>() : "<none>";
      appearance.push_back(f["annotation"].value("appearancestate", "<none>"));
    }
    return {values, appearance};
  }

  std::vector<std::shared_ptr<zqdoc::Field>> widgets;
  std::vector<std::shared_ptr<QorButtonField>> made;
  Log log = std::make_shared<std::vector<std::string>>();
};

using Strings = std::vector<std::string>;

TEST_F(QorButtonFieldTest, OnStateAndStartingStateFromTheAppearanceKeys) {
  const struct {
    Strings keys;
    std::string as, on, current;
  } rows[] = {
      {{"Off", "Yes"}, "Off", "Yes", "Off"},
      {{"Off", "Choice1"}, "Off", "Choice1", "Off"},
      {{"Choice1", "Yes2"}, "Off", "Yes2", "Off"},  // three bytes "Yes" win wherever they stand
      {{"Off"}, "Off", "", "Off"},
      {{"Offset", "B"}, "B", "B", "B"},             // Offset counts as off
      {{"Offset"}, "", "", ""},                      // no /AS: the on-state (none here)
      {{"A", "B", "Off"}, "", "B", "B"},             // the last key not off; no /AS starts on
  };
  std::vector<Button> buttons;
  for (size_t i = 0; i < std::size(rows); ++i)
    buttons.push_back({"b" + std::to_string(i), 0, "", {{rows[i].keys, rows[i].as}}, true});
  open(buttons);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    QorButtonField& f = field(i);
    EXPECT_EQ(text(f.onState()), rows[i].on);
    EXPECT_EQ(text(f.currentState()), rows[i].current);
  }
}

TEST_F(QorButtonFieldTest, KindAndRadioFlagsFromFf) {
  const struct {
    int flags;
    bool check, radio, push, noToggle, unison;
  } rows[] = {
      {0, true, false, false, false, false},
      {kNoToggleToOff, true, false, false, false, false},  // radio flags mean nothing on a check box
      {kRadio, false, true, false, false, false},
      {kRadio | kNoToggleToOff | kRadiosInUnison, false, true, false, true, true},
      {kPushButton | kRadio, false, false, true, false, false},
  };
  std::vector<Button> buttons;
  for (size_t i = 0; i < std::size(rows); ++i)
    buttons.push_back({"k" + std::to_string(i), rows[i].flags, "", {{{"Yes", "Off"}, "Off"}}, true});
  open(buttons);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    QorButtonField& f = field(i);
    EXPECT_EQ(f.isCheckBox(), rows[i].check);
    EXPECT_EQ(f.isRadioButton(), rows[i].radio);
    EXPECT_EQ(f.isPushButton(), rows[i].push);
    EXPECT_EQ(f.noToggleToOff(), rows[i].noToggle);
    EXPECT_EQ(f.radiosInUnison(), rows[i].unison);
  }
}

TEST_F(QorButtonFieldTest, ALoneCheckBoxTurnsOnWithItsValueAndOffWithout) {
  open({{"ok", 0, "", {{{"Off", "Sure"}, "Off"}}, true}});
  QorButtonField& f = field(0);
  f.update();
  EXPECT_EQ(states(), Strings{"Sure"});
  EXPECT_EQ(value(0), "Sure");
  f.update();
  EXPECT_EQ(states(), Strings{"Off"});
  EXPECT_EQ(value(0), "<null>");
  EXPECT_EQ(text(f.getValue()), "Off");
}

TEST_F(QorButtonFieldTest, TappingRadioKids) {
  const struct {
    const char* name;
    int flags;
    std::vector<Widget> kids;
    size_t tapped;
    Strings once;
    std::string v1;
    Strings twice;
    std::string v2;
  } rows[] = {
      {"third of three", kRadio, Abc("Off", "b", "Off"), 2, {"Off", "Off", "c"}, "c", {"Off", "Off", "Off"}, "<null>"},
      {"no toggle to off", kRadio | kNoToggleToOff, Abc("Off", "b", "Off"), 2, {"Off", "Off", "c"}, "c",
       {"Off", "Off", "c"}, "c"},
      {"in unison", kRadio | kRadiosInUnison, {{{"a", "Off"}, "Off"}, {{"a", "Off"}, "Off"}, {{"b", "Off"}, "b"}}, 0,
       {"a", "a", "Off"}, "a", {"Off", "Off", "Off"}, "<null>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    open({{"g", row.flags, "", row.kids}});
    QorButtonField& f = field(row.tapped);
    EXPECT_TRUE(f.isKidWidget());
    f.update();
    EXPECT_EQ(states(), row.once);
    EXPECT_EQ(value(0), row.v1);
    f.update();
    EXPECT_EQ(states(), row.twice);
    EXPECT_EQ(value(0), row.v2);
  }
}

TEST_F(QorButtonFieldTest, CheckBoxKidsSharingAnOnStateSwitchTogether) {
  // Kids that repeat /FT without a name of their own are kids all the same.
  open({{"cb", 0, "", {{{"Yes", "Off"}, "Off"}, {{"Yes", "Off"}, "Off"}, {{"No", "Off"}, "No"}}, false, true}});
  QorButtonField& f = field(0);
  EXPECT_TRUE(f.isKidWidget());
  f.update();
  EXPECT_EQ(states(), (Strings{"Yes", "Yes", "Off"}));
  EXPECT_EQ(value(2), "Yes");
}

TEST_F(QorButtonFieldTest, ValuesByExportValuePosition) {
  const struct {
    std::string v;
    std::string value;
  } rows[] = {{"/V /1", "South"}, {"/V /0", "North"}, {"/V /5", "5"},     {"/V /x", "x"},
              {"", "Off"},        {"/V /-1", "-1"},   {"/V /01x", "01x"}, {"/V /+1", "+1"}};
  std::vector<Button> buttons;
  for (size_t i = 0; i < std::size(rows); ++i)
    buttons.push_back({"r" + std::to_string(i), kRadio, "/Opt [(North) 7 (South)] " + rows[i].v,
                       {{{"0", "Off"}, "Off"}, {{"1", "Off"}, "Off"}}});
  open(buttons);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].v);
    QorButtonField& f = field(2 * i);
    // The number is skipped: the later string moves up.
    EXPECT_EQ(f.exportValues().size(), 2u);
    EXPECT_EQ(text(f.getValue()), rows[i].value);
  }
}

TEST_F(QorButtonFieldTest, CommittedValuesSwitchTheGroupAndWriteItsValue) {
  const struct {
    const char* name;
    Button button;
    size_t through;  // the widget whose field object commits
    const char* committed;
    Strings states;
    std::string v;
  } rows[] = {
      {"another widget's state", {"g", kRadio, "", Abc("a", "Off", "Off")}, 0, "b", {"Off", "b", "Off"}, "b"},
      {"its own state", {"g", kRadio, "", Abc("a", "Off", "Off")}, 2, "c", {"Off", "Off", "c"}, "c"},
      {"off", {"g", kRadio, "/V /a", Abc("a", "Off", "Off")}, 1, "Off", {"Off", "Off", "Off"}, "<null>"},
      {"an export value", {"g", kRadio, "/Opt [(North) (South)]", {{{"0", "Off"}, "0"}, {{"1", "Off"}, "Off"}}}, 0,
       "South", {"Off", "1"}, "1"},
      {"no export value", {"g", kRadio, "/Opt [(North) (South)] /V /0", {{{"0", "Off"}, "0"}, {{"1", "Off"}, "Off"}}},
       0, "West", {"Off", "Off"}, "<null>"},
      {"a check box kid's other state", {"c", 0, "", {{{"Yes", "Off"}, "Off"}, {{"No", "Off"}, "Off"}}}, 0, "No",
       {"Off", "No"}, "No"},
      // A file that lights every kid, with a value naming another: the state shown is shown alone.
      {"the state shown, among others lit", {"g", kRadio, "/V /b", Abc("a", "b", "c")}, 0, "a", {"a", "Off", "Off"}, "a"},
      {"off, onto an off check box with /V /Off", {"c", 0, "/V /Off", {{{"Yes", "Off"}, "Off"}}, true}, 0, "Off",
       {"Off"}, "<null>"},
      // Kids holding a value of their own lose it to the group's, which readers would not see else.
      {"kids with values of their own", {"c", 0, "", {{{"S", "Off"}, "Off", "/V /Off"}, {{"MJ", "Off"}, "Off", "/V /Off"}}},
       0, "S", {"S", "Off"}, "S"},
      {"a widget its parent does not list", {"g", kRadio, "/V /b", {{{"a", "Off"}, "Off", "", false}, {{"b", "Off"}, "b"}}},
       0, "a", {"a", "Off"}, "a"},
      // A kid under an unnamed field between it and the group: the group's value and siblings all the
      // same, whichever of them commits.
      {"to a widget under an unnamed field", {"g", kRadio, "/V /a", {{{"a", "Off"}, "a"}, {{"b", "Off"}, "Off", "", true, true}}},
       0, "b", {"Off", "b"}, "b"},
      {"through a widget under an unnamed field", {"g", kRadio, "/V /b", {{{"a", "Off"}, "Off"}, {{"b", "Off"}, "b", "", true, true}}},
       1, "a", {"a", "Off"}, "a"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    open({row.button});
    field(row.through).commit(row.committed);
    EXPECT_EQ(states(), row.states);
    EXPECT_EQ(value(0), row.v);
    // The saved file carries the same value and states.
    const auto [values, appearance] = savedForm();
    EXPECT_EQ(values.at(row.button.name), row.v == "<null>" ? "<none>" : "/" + row.v);
    Strings expected;
    for (const std::string& s : row.states) expected.push_back("/" + s);
    auto shown = appearance;  // qpdf lists a widget its parent leaves out in an order of its own
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    // Every widget of the group reads the same value.
    if (widgets.size() > 1) {
      EXPECT_EQ(value(1), row.v);
    }
  }
}

TEST_F(QorButtonFieldTest, ResetsToTheDefaultValue) {
  const struct {
    const char* name;
    Button button;
    size_t through;
    Strings states;
    std::string v;
  } rows[] = {
      {"no default", {"g", kRadio, "/V /b", Abc("Off", "b", "Off")}, 0, {"Off", "Off", "Off"}, "<null>"},
      {"another widget's", {"g", kRadio, "/V /b /DV /c", Abc("Off", "b", "Off")}, 0, {"Off", "Off", "c"}, "c"},
      {"its own", {"g", kRadio, "/V /b /DV /a", Abc("Off", "b", "Off")}, 0, {"a", "Off", "Off"}, "a"},
      {"the state it shows", {"g", kRadio, "/V /b /DV /b", Abc("Off", "b", "Off")}, 1, {"Off", "b", "Off"}, "b"},
      {"a check box on", {"c", 0, "/V /Yes /DV /Yes", {{{"Yes", "Off"}, "Yes"}}, true}, 0, {"Yes"}, "Yes"},
      {"a check box off", {"c", 0, "/V /Yes", {{{"Yes", "Off"}, "Yes"}}, true}, 0, {"Off"}, "<null>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    open({row.button});
    field(row.through).resetValue();
    EXPECT_EQ(states(), row.states);
    EXPECT_EQ(value(0), row.v);
  }
}

TEST_F(QorButtonFieldTest, PushButtonsKeepNoValue) {
  open({{"go", kPushButton, "/V (x)", {{{"Off"}, ""}}, true}});
  QorButtonField& f = field(0);
  f.update();
  f.commit("Yes");
  EXPECT_EQ(states(), Strings{"<null>"});
  EXPECT_EQ(text(f.getValue()), "<null>");  // a name reads nothing from a string /V
  f.resetValue();
  bool has = true;
  OnDocumentThread([&] { has = widgets[0]->getPropertyType("V", false) != 0; });
  EXPECT_FALSE(has);
}

TEST_F(QorButtonFieldTest, TheViewOfATouchedButton) {
  open({{"g", kRadio | 0x2, "/H /P", Abc("Off", "b", "Off")}, {"go", kPushButton, "/H /O", {{{"Off"}, ""}}, true}});
  // The touch that makes a radio button current selects it; its view hears its highlight, which is
  // the widget's own (the group's /H is not inherited: invert).
  RecordingButtonField& radio = touched(0, QorPoint{5, 5});
  EXPECT_EQ(*log, (Strings{"view required", "highlight 1"}));
  EXPECT_EQ(states(), (Strings{"a", "Off", "Off", "<null>"}));
  EXPECT_EQ(text(radio.getPlatformValue()), "a");
  log->clear();
  radio.commitIfEditing();
  EXPECT_EQ(*log, Strings{"commit"});
  EXPECT_EQ(value(0), "a");
  // Activated from the keyboard toolbar: no toggle.
  log->clear();
  touched(2, QorPoint{-1, -1});
  EXPECT_EQ(states(), (Strings{"a", "Off", "Off", "<null>"}));
  // A push button's view is told so, and the highlight messages reach it.
  log->clear();
  RecordingButtonField& push = touched(3, QorPoint{5, 5});
  push.blinkHighlight();
  push.beginHighlight();
  push.clearHighlight();
  EXPECT_EQ(*log, (Strings{"view", "highlight 2", "push yes", "blink", "begin", "clear"}));
}

}  // namespace
}  // namespace talvoreader::testing
