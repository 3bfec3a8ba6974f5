// Every text field of the corpus forms (a copy of each file) committed through a text-based field
// object without a view, with the platform's generator and splitter, and saved: qpdf reads each
// value back, and the page's extracted text carries the Latin values.
#include <filesystem>
#include <map>
#include <set>

#include "../ReaderDocumentSupport.h"
#include "forms/QorLineSplitter.h"
#include "forms/QorTextBasedField.h"
#include "forms/QorWidgetHandler.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"

namespace talvoreader::testing {
// The program's shared application is defined beside the field base's corpus test.
TestApp& sharedApp();
namespace {

using mira::testkit::CorpusFile;
using nlohmann::json;

class CommittingTextField : public QorTextBasedField {
 public:
  CommittingTextField(std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm, QorWidgetHandler* h)
      : QorTextBasedField(std::move(f), p, vm, h) {}
  void resetValue() override {}
  void commit(const zq::String& value) override {
    setStringProperty("V", value);
    commitText(value);
  }
  zq::String getValue() const override { return getStringProperty("V", true); }
};

std::vector<const CorpusFile*> TextForms() {
  return mira::testkit::ReferenceSample(
      [](const CorpusFile& f) {
        const json& n = f.facts.value("acroform_fields", json());
        return f.facts.value("has_acroform", false) && n.is_number_integer() && n.get<int>() > 0 &&
               f.password().empty();
      },
      4);
}

// The values committed: Latin text, and Greek and CJK text the standard fonts cannot show.
std::string ValueFor(size_t index) {
  switch (index % 3) {
    case 1: return "\xce\x91\xce\xb8\xce\xae\xce\xbd\xce\xb1 " + std::to_string(index);
    case 2: return "\xe6\x9d\xb1\xe4\xba\xac" + std::to_string(index);
    default: return "Mira" + std::to_string(index);
  }
}

class QorTextFieldCorpusTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
    ReaderClockTest::SetUp();
    sharedApp();
    installQorLineSplitter();
  }
  void TearDown() override {
    vellodoc::setLineSplitterFactory(nullptr);
    ReaderClockTest::TearDown();
  }
};

TEST_F(QorTextFieldCorpusTest, CommittedTextFieldsAreSavedAndReadBack) {
  const auto files = TextForms();
  ASSERT_FALSE(files.empty());
  size_t committed = 0;
  for (const CorpusFile* f : files) {
    SCOPED_TRACE(f->rel);
    mira::testkit::ScratchDir dir("mira-textcorpus-");
    const auto copy = dir.path / "form.pdf";
    std::filesystem::copy_file(f->path, copy);
    auto doc = std::make_unique<QorDocument>(copy.string());
    OpenDocument(*doc);
    if (doc->getState() == kDocumentStateClosed) {
      DestroyDocument(doc);
      continue;
    }
    auto view = std::make_unique<QorDocViewManager>(doc.get());
    auto handler = std::make_unique<QorWidgetHandler>(view.get());
    handler->setFieldMaker("Tx", [](std::shared_ptr<zqdoc::Field> fl, const QorPoint& p, QorDocViewManager* vm,
                                    QorWidgetHandler* h) { return QorField::createOwned<CommittingTextField>(fl, p, vm, h); });
    std::vector<std::shared_ptr<zqdoc::Field>> texts;
    OnDocumentThread([&] {
      auto* pdf = dynamic_cast<vellodoc::PDFDocument*>(doc->GetDocument());
      if (!pdf) return;
      pdf->fieldManager()->forEachWidgetField([&](vellodoc::PDFField& w) {
        if (w.getFieldType() == zqdoc::kFieldText) texts.push_back(w.shared_from_this());
        return true;
      });
    });
    // One value per field (kid widgets share their field's).
    std::map<std::string, std::string> expected;
    // Names whose widget is shown with room for a line of its text: shorter ones clip it away.
    std::set<std::string> roomy;
    for (size_t i = 0; i < texts.size(); ++i) {
      auto made = handler->createField("Tx", texts[i], QorPoint{-1, -1}, false);
      ASSERT_NE(made, nullptr);
      const std::string name = made->getFullyQualifiedName();
      if (expected.count(name)) continue;
      expected[name] = ValueFor(expected.size());
      const QorRealRect rect = made->getFieldRect();
      if (rect.y1 - rect.y0 >= 14 && rect.x1 - rect.x0 >= 80 && made->getIntegerProperty("MaxLen", 0, true) == 0 &&
          (made->getIntegerProperty("F", 0, false) & 0x22) == 0)  // neither hidden nor without view
        roomy.insert(name);
      made->commit(zq::String(expected[name].data(), expected[name].size()));
      ++committed;
    }
    settle();
    bool saved = texts.empty();
    if (!texts.empty()) OnDocumentThread([&] { saved = doc->doSave(); });
    OnDocumentThread([&] { texts.clear(); });
    handler.reset();
    view.reset();
    DestroyDocument(doc);
    settle();
    EXPECT_TRUE(saved);
    if (expected.empty() || !saved) continue;
    const auto r = mira::testkit::RunProcess({"qpdf", "--json", "--json-key=acroform", copy.string()}, 120);
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 3) << r.err;
    const json j = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded());
    // Several fields may share a name (pages copied from one form): any of them holds the value.
    std::map<std::string, std::set<std::string>> found;
    for (const json& entry : j["acroform"].value("fields", json::array())) {
      std::string v = entry.value("value", json()).is_string() ? entry["value"].get<std::string>() : "";
      if (v.rfind("u:", 0) == 0) v.erase(0, 2);
      found[entry.value("fullname", "")].insert(v);
    }
    for (const auto& [name, value] : expected) EXPECT_EQ(found[name].count(value), 1u) << name << " " << value;
    if (mira::testkit::HaveTool("mutool")) {
      const auto text = mira::testkit::RunProcess({"mutool", "draw", "-F", "txt", "-o", "-", copy.string()}, 120);
      for (const auto& [name, value] : expected) {
        if (value.rfind("Mira", 0) == 0 && roomy.count(name)) {
          EXPECT_NE(text.out.find(value), std::string::npos) << name << " " << value;
        }
      }
    }
  }
  EXPECT_GT(committed, 0u);
}

}  // namespace
}  // namespace talvoreader::testing
