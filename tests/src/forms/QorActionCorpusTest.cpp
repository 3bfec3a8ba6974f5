// The reset buttons of a real form: "Reset few of them" (a Fields list with the exclude flag) resets
// every choice field but the listed one, "Reset All" (an empty list with the exclude flag) resets
// them all; the saved file holds each choice field's /DV as its value (read back with qpdf).
#include <filesystem>
#include <map>

#include "../ReaderDocumentSupport.h"
#include "forms/QorField.h"
#include "forms/QorWidgetHandler.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
TestApp& sharedApp();
namespace {

class QorActionCorpusTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
    ReaderClockTest::SetUp();
    sharedApp();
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

TEST_F(QorActionCorpusTest, ResetButtonsLeaveChoiceFieldsAtTheirDefaults) {
  const mira::testkit::CorpusFile* f = mira::testkit::CorpusFileNamed("pdfjs/resetform.pdf");
  if (!f) GTEST_SKIP() << "resetform.pdf absent";
  mira::testkit::ScratchDir dir{"mira-resetform-"};
  const std::filesystem::path copy = dir.path / "resetform.pdf";
  std::filesystem::copy_file(f->path, copy);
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
