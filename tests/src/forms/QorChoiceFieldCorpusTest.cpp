// Every combo and list box of the corpus forms (a copy of each file) committed through the choice
// field the widget handler makes: a list box takes its last option (its first when the last is
// selected), one that allows several takes its first and last, a combo box that allows typing takes
// a text of its own and any other combo box an option as a list box does. After a save and a second open each field reads back the value and indices
// written ("V" the export value or text, or an array of them; "I" the indices, gone for typed
// text), and `mira fields` and `qpdf --json` show the same value.
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "../ReaderDocumentSupport.h"
#include "forms/QorChoiceField.h"
#include "forms/QorWidgetHandler.h"
#include "talvoreader/QorUtils.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchCopy.h"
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

constexpr int kCombo = 0x20000;
constexpr int kEdit = 0x40000;
constexpr int kMultiSelect = 0x200000;

// What one field should hold after its commit.
struct Expected {
  std::vector<std::string> values;  // "V": one string, or an array when several
  bool array = false;
  std::vector<int32_t> indexes;     // "I"; empty when it must be absent
  std::string value;                // getValue
};

std::vector<const CorpusFile*> ChoiceForms() {
  return mira::testkit::ReferenceSample(
      [](const CorpusFile& f) {
        const json& n = f.facts.value("acroform_fields", json());
        return f.facts.value("has_acroform", false) && n.is_number_integer() && n.get<int>() > 0 &&
               f.password().empty();
      },
      1);
}

// An open copy of a form with a widget handler and its choice widgets.
struct OpenForm {
  explicit OpenForm(const std::filesystem::path& path) {
    doc = std::make_unique<QorDocument>(path.string());
    OpenDocument(*doc);
    if (doc->getState() == kDocumentStateClosed) return;
    view = std::make_unique<QorDocViewManager>(doc.get());
    handler = std::make_unique<QorWidgetHandler>(view.get());
    OnDocumentThread([&] {
      auto* pdf = dynamic_cast<vellodoc::PDFDocument*>(doc->GetDocument());
      if (!pdf) return;
      pdf->fieldManager()->forEachWidgetField([&](vellodoc::PDFField& w) {
        const int kind = w.getFieldType();
        if (kind == zqdoc::kFieldComboBox || kind == zqdoc::kFieldListBox) widgets.push_back(w.shared_from_this());
        return true;
      });
    });
  }
  ~OpenForm() {
    fields.clear();
    OnDocumentThread([&] { widgets.clear(); });
    handler.reset();
    view.reset();
    DestroyDocument(doc);
    mira::platform::Clock::shared().settle();
  }
  // One field object per field name (its first widget).
  std::map<std::string, std::shared_ptr<QorChoiceField>> byName() {
    std::map<std::string, std::shared_ptr<QorChoiceField>> out;
    for (auto& w : widgets) {
      auto made = std::dynamic_pointer_cast<QorChoiceField>(handler->createField("Ch", w, QorPoint{-1, -1}, false));
      EXPECT_NE(made, nullptr);
      if (!made) continue;
      fields.push_back(made);
      out.emplace(made->getFullyQualifiedName(), made);
    }
    return out;
  }

  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<QorDocViewManager> view;
  std::unique_ptr<QorWidgetHandler> handler;
  std::vector<std::shared_ptr<zqdoc::Field>> widgets;
  std::vector<std::shared_ptr<QorChoiceField>> fields;
};

std::string Text(const zq::String& s) { return std::string(s.view()); }

// mira's text of a string value in `mira fields` (quoted, with \" \\ and \xNN escapes).
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string QpdfText(const json& v) {
  std::string s = v.is_string() ? v.get<std::string>() : "";
  if (s.rfind("u:", 0) == 0) s.erase(0, 2);
  return s;
}

class QorChoiceFieldCorpusTest : public ReaderAppTest {
 protected:
  void SetUp() override {
    if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
    ReaderAppTest::SetUp();
  }
};

TEST_F(QorChoiceFieldCorpusTest, EveryChoiceFieldIsCommittedSavedAndReadBack) {
  const bool haveMira = std::filesystem::exists(mira::testkit::MiraPath());
  size_t committed = 0, files = 0;
  for (const CorpusFile* f : ChoiceForms()) {
    SCOPED_TRACE(f->rel);
    mira::testkit::ScratchDir dir("mira-choicecorpus-");
    const auto copy = mira::testkit::CopyToScratch(*f, dir.path, "form.pdf");
    std::map<std::string, Expected> expected;
    {
      OpenForm form(copy);
      if (form.widgets.empty()) continue;
      size_t typed = 0;
      for (auto& entry : form.byName()) {
        const std::string& name = entry.first;
        const std::shared_ptr<QorChoiceField> field = entry.second;
        SCOPED_TRACE(name);
        const int flags = field->getIntegerProperty("Ff", 0, true);
        const size_t n = field->optionTexts().size();
        ASSERT_EQ(field->exportValues().size(), n);
        Expected e;
        const auto stored = [&](size_t i) {
          const zq::String& v = field->exportValues()[i];
          return Text(v.isNull() ? field->optionTexts()[i] : v);
        };
        if ((flags & kCombo) && (flags & kEdit)) {
          e.value = "Mira typed " + std::to_string(typed++);
          e.values = {e.value};
          field->commit(zq::String(e.value.data(), e.value.size()));
        } else if (n == 0) {
          continue;
        } else if (!(flags & kCombo) && (flags & kMultiSelect) && n >= 2 &&
                   field->selectedIndexes() != std::vector<int32_t>{0, int32_t(n - 1)}) {
          e.indexes = {0, int32_t(n - 1)};
          e.values = {stored(0), stored(n - 1)};
          e.array = true;
          e.value = stored(0) + "," + stored(n - 1);
          field->commitSelections(e.indexes);
        } else {
          // The last option, or the first when the last is selected already.
          const size_t pick = field->selectedIndexes() == std::vector<int32_t>{int32_t(n - 1)} ? 0 : n - 1;
          if (field->selectedIndexes() == std::vector<int32_t>{int32_t(pick)}) continue;
          e.indexes = {int32_t(pick)};
          e.values = {stored(pick)};
          e.value = e.values[0];
          if (flags & kCombo)
            field->commitTextAndSelections(e.indexes);
          else
            field->commitSelections(e.indexes);
        }
        expected[name] = e;
        ++committed;
      }
      settle();
      if (expected.empty()) continue;
      bool saved = false;
      OnDocumentThread([&] { saved = form.doc->doSave(); });
      ASSERT_TRUE(saved);
    }
    if (expected.empty()) continue;
    ++files;
    // The second open reads what was written.
    {
      OpenForm form(copy);
      auto fields = form.byName();
      for (const auto& [name, e] : expected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fields.count(name));
        QorChoiceField& field = *fields[name];
        EXPECT_EQ(Text(field.getValue()), e.value);
        EXPECT_EQ(field.selectedIndexes(), e.indexes);
        EXPECT_EQ(field.getPropertyType("V", true), e.array ? 6 : 5);
        if (e.indexes.empty()) {
          EXPECT_EQ(field.getPropertyType("I", true), 0) << "typed text leaves no indices";
        } else {
          std::vector<int32_t> indexes;
          const int count = field.getArrayLength("I", true);
          for (int i = 0; i < count; ++i)
            indexes.push_back(field.getIntegerProperty(
                talvoreader::utils::combineKeys(2, "I", std::to_string(i).c_str()), -1, true));
          EXPECT_EQ(indexes, e.indexes);
        }
      }
    }
    // qpdf and `mira fields` show the value written.
    const auto q = mira::testkit::RunProcess({"qpdf", "--json", "--json-key=acroform", copy.string()}, 120);
    ASSERT_TRUE(q.exit_code == 0 || q.exit_code == 3) << q.err;
    const json j = json::parse(q.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded());
    std::map<std::string, json> qpdfValues;
    for (const json& entry : j["acroform"].value("fields", json::array()))
      qpdfValues.emplace(entry.value("fullname", ""), entry.value("value", json()));
    std::map<std::string, std::string> miraValues;
    if (haveMira) {
      const auto m = mira::testkit::RunProcess({mira::testkit::MiraPath(), "fields", copy.string()}, 120);
      std::istringstream lines(m.out);
      for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cols;
        std::istringstream in(line);
        for (std::string col; std::getline(in, col, '\t');) cols.push_back(col);
        if (cols.size() >= 4) miraValues.emplace(cols[1], cols[3]);
      }
    }
    for (const auto& [name, e] : expected) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(qpdfValues.count(name));
      const json& v = qpdfValues[name];
      std::vector<std::string> seen;
      if (v.is_array())
        for (const json& element : v) seen.push_back(QpdfText(element));
      else
        seen.push_back(QpdfText(v));
      EXPECT_EQ(v.is_array(), e.array);
      EXPECT_EQ(seen, e.values);
      if (!haveMira) continue;
      const std::string shown = e.array ? "[" + std::to_string(e.values.size()) + "]" : Quoted(e.values[0]);
      EXPECT_EQ(miraValues[Quoted(name)], shown);
    }
  }
  std::printf("%zu choice fields committed in %zu files\n", committed, files);
  EXPECT_GT(committed, 0u);
  EXPECT_EQ(QorField::engineFieldsReleasedOffDocumentThread(), 0);
}

}  // namespace
}  // namespace talvoreader::testing
