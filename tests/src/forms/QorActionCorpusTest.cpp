// The widget actions of real forms. Pressing every widget runs the scripts its mouse-down and
// activation actions hold, in that order, with the widget's field as the target, as qpdf reads
// them from the file. The reset buttons of a real form: "Reset few of them" (a Fields list with the
// exclude flag) resets every choice field but the listed one, "Reset All" (an empty list with the
// exclude flag) resets them all; the saved file holds each choice field's /DV as its value (read
// back with qpdf).
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "StandInTextField.h"
#include "TextFieldMaker.h"
#include "forms/QorField.h"
#include "forms/QorWidgetHandler.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/QpdfJson.h"
#include "testkit/ScratchCopy.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"

namespace talvoreader::testing {
TestApp& sharedApp();
namespace {

class QorActionCorpusTest : public ReaderAppTest {
 protected:
  void SetUp() override {
    if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
    ReaderAppTest::SetUp();
  }
};

// Each field's value as the saved file holds it.
std::map<std::string, std::string> SavedValues(const std::filesystem::path& file) {
  std::map<std::string, std::string> values;
  const auto r = mira::testkit::RunProcess({"qpdf", "--json", "--json-key=acroform", file.string()});
  if (r.exit_code != 0 && r.exit_code != 3) return values;
  const auto j = nlohmann::json::parse(r.out, nullptr, false);
  if (j.is_discarded()) return values;
  for (const auto& f : j["acroform"]["fields"]) {
    std::string v = f["value"].is_string() ? f["value"].get<std::string>() : "";
    if (v.rfind("u:", 0) == 0) v.erase(0, 2);
    values[f["fullname"]] = v;
  }
  return values;
}

// One script run: the event type, the target field's name and the script.
using ScriptRun = std::tuple<int, std::string, std::string>;

// What qpdf sees: for each widget, its mouse-down script, then its activation script (the JS of a
// JavaScript action, a string or a stream's text), with the widget's fully qualified name.
std::vector<std::vector<ScriptRun>> ExpectedPresses(const mira::testkit::QpdfDocument& q) {
  using mira::testkit::QpdfDocument;
  std::vector<std::vector<ScriptRun>> presses;
  for (int page = 0; page < q.pageCount(); ++page) {
    const nlohmann::json& annots = q.Get(q.Page(page), "/Annots");
    if (!annots.is_array()) continue;
    for (const auto& a : annots) {
      const nlohmann::json& widget = q.Resolve(a);
      if (q.Get(widget, "/Subtype") != "/Widget") continue;
      std::string name;
      for (const nlohmann::json* node = &widget; node->is_object(); node = &q.Get(*node, "/Parent")) {
        const nlohmann::json& t = q.Get(*node, "/T");
        if (t.is_string()) name = QpdfDocument::Text(t) + (name.empty() ? "" : "." + name);
      }
      std::vector<ScriptRun> press;
      const std::pair<int, const nlohmann::json*> actions[] = {
          {QorJSEvent::kMouseDown, &q.Get(q.Get(widget, "/AA"), "/D")}, {QorJSEvent::kActivation, &q.Get(widget, "/A")}};
      for (const auto& [type, action] : actions) {
        if (q.Get(*action, "/S") != "/JavaScript") continue;
        const nlohmann::json& js = q.Get(*action, "/JS");
        if (js.is_string()) press.emplace_back(type, name, QpdfDocument::Text(js));
      }
      presses.push_back(press);
    }
  }
  return presses;
}

TEST_F(QorActionCorpusTest, PressingEachWidgetRunsItsMouseDownThenActivationScripts) {
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  for (const char* rel : {"pdfjs/js-buttons.pdf", "pdfjs/doc_actions.pdf"}) {
    SCOPED_TRACE(rel);
    const mira::testkit::CorpusFile* f = mira::testkit::CorpusFileNamed(rel);
    if (!f) continue;
    const auto q = mira::testkit::QpdfDocument::Load(*f);
    ASSERT_TRUE(q.has_value());
    std::vector<std::vector<ScriptRun>> expected = ExpectedPresses(*q);

    mira::testkit::ScratchDir dir{"mira-widgetactions-"};
    const std::filesystem::path copy = mira::testkit::CopyToScratch(*f, dir.path);
    TestLoader loader;
    auto doc = std::make_unique<QorDocument>(copy.string(), &loader);
    OpenDocument(*doc);
    auto view = std::make_unique<QorDocViewManager>(doc.get(), &loader, 800, 600);
    auto handler = std::make_unique<QorWidgetHandler>(view.get());
    MakeTextFieldsAs<StandInTextField>(*handler);
    std::vector<ScriptRun> runs;
    QorFormsEventHandler::setScriptRunner([&](const zq::String& script, QorJSEvent& event) {
      runs.emplace_back(event.getType(), event.getTarget() ? event.getTarget()->getFullyQualifiedName() : "",
                        std::string(script.toVqtString().view()));
    });
    std::vector<std::pair<std::shared_ptr<zqdoc::Field>, zq::String>> widgets;
    OnDocumentThread([&] {
      auto* pdf = dynamic_cast<vellodoc::PDFDocument*>(doc->GetDocument());
      if (!pdf || !pdf->fieldManager()) return;
      pdf->fieldManager()->forEachWidgetField([&](vellodoc::PDFField& w) {
        widgets.emplace_back(w.shared_from_this(), w.getNameProperty("FT", true));
        return true;
      });
    });
    EXPECT_FALSE(widgets.empty());
    std::vector<std::vector<ScriptRun>> presses;
    for (auto& [widget, type] : widgets) {
      std::shared_ptr<QorField> field = handler->createField(type, widget, QorPoint{-1, -1}, false);
      ASSERT_NE(field, nullptr) << std::string(type.toVqtString().view());
      runs.clear();
      field->executeMouseDownAction();
      field->executeActivateAction();
      presses.push_back(runs);
    }
    QorFormsEventHandler::setScriptRunner(nullptr);
    std::sort(expected.begin(), expected.end());
    std::sort(presses.begin(), presses.end());
    EXPECT_EQ(presses, expected);

    OnDocumentThread([&] { widgets.clear(); });
    handler.reset();
    view.reset();
    DestroyDocument(doc);
    settle();
  }
}

TEST_F(QorActionCorpusTest, ResetButtonsLeaveChoiceFieldsAtTheirDefaults) {
  const mira::testkit::CorpusFile* f = mira::testkit::CorpusFileNamed("pdfjs/resetform.pdf");
  if (!f) GTEST_SKIP() << "resetform.pdf absent";
  mira::testkit::ScratchDir dir{"mira-resetform-"};
  const std::filesystem::path copy = mira::testkit::CopyToScratch(*f, dir.path, "resetform.pdf");
  TestLoader loader;
  auto doc = std::make_unique<QorDocument>(copy.string(), &loader);
  OpenDocument(*doc);
  auto view = std::make_unique<QorDocViewManager>(doc.get(), &loader, 800, 600);
  auto handler = std::make_unique<QorWidgetHandler>(view.get());

  std::map<std::string, std::shared_ptr<QorField>> fields;
  std::vector<std::pair<std::shared_ptr<zqdoc::Field>, zq::String>> found;
  OnDocumentThread([&] {
    zqdoc::FieldManager* manager = doc->GetDocument()->getFieldManager();
    for (const char* name : {"Dropdown12", "List Box13", "Button14", "Button15"}) {
      bool isWidget = false;
      std::shared_ptr<zqdoc::Field> e = manager->getFieldByName(name, &isWidget);
      if (e) found.emplace_back(e, e->getNameProperty("FT", true));
    }
  });
  for (auto& [engine, type] : found) {
    auto made = handler->createField(type, engine, QorPoint{-1, -1}, false);
    if (made) fields[made->getFullyQualifiedName()] = made;
  }
  OnDocumentThread([&] { found.clear(); });
  for (const char* name : {"Dropdown12", "List Box13", "Button14", "Button15"})
    ASSERT_TRUE(fields.count(name)) << name << " has no field object";
  auto value = [&](const char* name) { return std::string(fields[name]->getValue().toVqtString().view()); };
  auto press = [&](const char* name) {
    fields[name]->executeMouseDownAction();
    fields[name]->executeActivateAction();
  };

  fields["Dropdown12"]->commit("b");
  fields["List Box13"]->commit("e");
  ASSERT_EQ(value("Dropdown12"), "b");
  ASSERT_EQ(value("List Box13"), "e");
  press("Button15");  // every field but those listed, List Box13 among them
  EXPECT_EQ(value("Dropdown12"), "a");
  EXPECT_EQ(value("List Box13"), "e");
  press("Button14");  // every field
  EXPECT_EQ(value("List Box13"), "d");

  settle();
  bool saved = false;
  OnDocumentThread([&] { saved = doc->doSave(); });
  ASSERT_TRUE(saved);
  const auto values = SavedValues(copy);
  EXPECT_EQ(values.at("Dropdown12"), "a");
  EXPECT_EQ(values.at("List Box13"), "d");

  fields.clear();
  handler.reset();
  view.reset();
  DestroyDocument(doc);
  settle();
}

}  // namespace
}  // namespace talvoreader::testing
