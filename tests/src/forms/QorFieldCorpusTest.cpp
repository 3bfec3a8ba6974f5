// The field objects of every widget of the corpus forms, made through the widget handler's factory
// without a view, against what `qpdf --json` says of the same widget: the kind, the fully
// qualified and partial names, the page, the rectangle in the widget's own frame and the flags.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "forms/QorField.h"
#include "forms/QorWidgetHandler.h"
#include "StandInTextField.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/QpdfJson.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "vellodoc/PDFFieldManager.h"
#include "velloria/objectstore/IndirectObject.h"

namespace talvoreader::testing {

MIRA_DEFINE_SHARED_TEST_APP(TestApp)

namespace {

using mira::testkit::CorpusFile;
using mira::testkit::QpdfDocument;
using nlohmann::json;

// What qpdf says of a document: its form section (one entry per widget) and its objects.
struct QpdfForm {
  json fields;
  json objects;

  static std::optional<QpdfForm> Load(const CorpusFile& f) {
    std::vector<std::string> argv{"qpdf", "--json", "--json-key=acroform", "--json-key=qpdf"};
    if (!f.password().empty()) argv.push_back("--password=" + f.password());
    argv.push_back(f.path.string());
    const auto r = mira::testkit::RunProcess(argv, 120);
    if (r.timed_out || (r.exit_code != 0 && r.exit_code != 3)) return std::nullopt;
    json j = json::parse(r.out, nullptr, false);
    if (j.is_discarded() || !j.contains("acroform") || !j.contains("qpdf") || j["qpdf"].size() < 2)
      return std::nullopt;
    return QpdfForm{j["acroform"].value("fields", json::array()), std::move(j["qpdf"][1])};
  }
  const json& Resolve(const json& v) const {
    static const json kNull;
    if (!QpdfDocument::IsReference(v)) return v;
    const auto it = objects.find("obj:" + v.get<std::string>());
    if (it == objects.end()) return kNull;
    if (it->contains("value")) return (*it)["value"];
    if (it->contains("stream")) return (*it)["stream"]["dict"];
    return kNull;
  }
  const json& Get(const json& dict, const std::string& key) const {
    static const json kNull;
    const json& d = Resolve(dict);
    if (!d.is_object() || !d.contains(key)) return kNull;
    return Resolve(d[key]);
  }
};

int ObjectNumber(const json& reference) {
  return reference.is_string() ? std::atoi(reference.get<std::string>().c_str()) : 0;
}

// The engine's kind for qpdf's field type and inherited flags.
int KindOf(const json& entry) {
  const std::string type = entry.value("fieldtype", "");
  const int flags = entry.value("fieldflags", 0);
  if (type == "/Tx") return zqdoc::kFieldText;
  if (type == "/Ch") return (flags & 0x20000) ? zqdoc::kFieldComboBox : zqdoc::kFieldListBox;
  if (type == "/Btn") {
    if (flags & 0x10000) return zqdoc::kFieldPushButton;
    if (flags & 0x8000) return zqdoc::kFieldRadioButton;
    return zqdoc::kFieldCheckBox;
  }
  return zqdoc::kFieldOther;
}

// The widget's /Rect normalised, with x and y trading places for a quarter or three-quarter turn
// of /MK /R; entries that are missing or not numbers count as 0.
QorRealRect ExpectedRect(const QpdfForm& form, const json& widget) {
  double v[4] = {0, 0, 0, 0};
  const json& rect = form.Get(widget, "/Rect");
  for (size_t i = 0; i < 4 && rect.is_array() && i < rect.size(); ++i) {
    const json& n = form.Resolve(rect[i]);
    if (n.is_number()) v[i] = static_cast<float>(n.get<double>());
  }
  const json& r = form.Get(form.Get(widget, "/MK"), "/R");
  int turn = r.is_number_integer() ? static_cast<int>(r.get<int64_t>() % 360) : 0;
  if (turn < 0) turn += 360;
  turn -= turn % 90;
  if (turn == 90 || turn == 270) {
    std::swap(v[0], v[1]);
    std::swap(v[2], v[3]);
  }
  return {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

std::string Show(const QorRealRect& r) {
  std::ostringstream s;
  s << "[" << r.x0 << " " << r.y0 << " " << r.x1 << " " << r.y1 << "]";
  return s.str();
}

bool Near(double a, double b) { return std::fabs(a - b) <= 1e-3 * std::max(1.0, std::fabs(b)); }

// Widgets qpdf places on a page that have no field object here, with the reason, by file and widget
// object number. None is left out now: a widget that names neither /Parent, /FT nor /T and is found
// only in a field's /Kids (qpdf/button-set.pdf, widgets 197 and 198) belongs to that field here as
// it does for qpdf.
struct LeftOut {
  std::string file;
  int widget;
  const char* reason;
};
const std::vector<LeftOut> kLeftOut = {};

const LeftOut* FindLeftOut(const std::string& file, int widget) {
  for (const LeftOut& l : kLeftOut)
    if (l.file == file && l.widget == widget) return &l;
  return nullptr;
}

// The 76 forms: files with at least one field in /AcroForm /Fields.
std::vector<const CorpusFile*> Forms() {
  return mira::testkit::ReferenceSample(
      [](const CorpusFile& f) {
        const json& n = f.facts.value("acroform_fields", json());
        return f.facts.value("has_acroform", false) && n.is_number_integer() && n.get<int>() > 0;
      },
      4);
}

class QorFieldCorpusTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
    ReaderClockTest::SetUp();
    (void)kSharedTestAppEnvironment;
  }
  void TearDown() override {
    close();
    ReaderClockTest::TearDown();
  }
  void open(const CorpusFile& f) {
    close();
    loader = std::make_unique<TestLoader>(std::vector<std::string>{f.password()});
    doc = std::make_unique<QorDocument>(f.path.string(), loader.get());
    OpenDocument(*doc);
    view = std::make_unique<QorDocViewManager>(doc.get());
    handler = std::make_unique<QorWidgetHandler>(view.get());
    InstallStandInFields(*handler);
  }
  void close() {
    handler.reset();
    view.reset();
    DestroyDocument(doc);
    loader.reset();
    settle();
  }
  std::unique_ptr<TestLoader> loader;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<QorDocViewManager> view;
  std::unique_ptr<QorWidgetHandler> handler;
};

TEST_F(QorFieldCorpusTest, EveryWidgetAgreesWithQpdf) {
  const auto files = Forms();
  ASSERT_FALSE(files.empty());
  size_t compared = 0;
  std::set<const LeftOut*> metLeftOut;
  for (const CorpusFile* f : files) {
    SCOPED_TRACE(f->rel);
    const auto form = QpdfForm::Load(*f);
    if (!form) continue;
    // qpdf's entry of each widget annotation, by object number.
    std::map<int, const json*> byWidget;
    for (const json& entry : form->fields) {
      const json& annotation = entry.value("annotation", json());
      if (annotation.is_object()) byWidget[ObjectNumber(annotation.value("object", json()))] = &entry;
    }
    open(*f);
    struct Widget {
      std::shared_ptr<zqdoc::Field> field;
      zq::String type;
      int number;
    };
    std::vector<Widget> widgets;
    EXPECT_NE(doc->getState(), kDocumentStateClosed);
    OnDocumentThread([&] {
      auto* pdf = dynamic_cast<vellodoc::PDFDocument*>(doc->GetDocument());
      if (!pdf) return;
      pdf->fieldManager()->forEachWidgetField([&](vellodoc::PDFField& w) {
        const auto dictionary = w.getFieldDictionary();
        const int number = dictionary.IsIndirect() ? dictionary.indirectObject()->number : 0;
        widgets.push_back({w.shared_from_this(), w.getNameProperty("FT", true), number});
        return true;
      });
    });
    // The pages each widget's field objects answer.
    std::map<int, std::set<int>> pages;
    for (Widget& w : widgets) {
      const auto it = byWidget.find(w.number);
      SCOPED_TRACE("widget " + std::to_string(w.number));
      ASSERT_NE(it, byWidget.end()) << "qpdf lists no such widget";
      const json& entry = *it->second;
      const std::shared_ptr<QorField> made = handler->createField(w.type, w.field, QorPoint{-1, -1}, false);
      ASSERT_NE(made, nullptr) << "no field object for " << w.type.view();
      const json& widget = form->Resolve(entry["annotation"]["object"]);
      EXPECT_EQ(made->getFieldType(), KindOf(entry));
      EXPECT_EQ(made->getFullyQualifiedName(), entry.value("fullname", ""));
      pages[w.number].insert(made->getPageNumber());
      const QorRealRect rect = made->getFieldRect();
      const QorRealRect expected = ExpectedRect(*form, widget);
      EXPECT_TRUE(Near(rect.x0, expected.x0) && Near(rect.y0, expected.y0) && Near(rect.x1, expected.x1) &&
                  Near(rect.y1, expected.y1))
          << Show(rect) << " vs " << Show(expected);
      const int flags = entry.value("fieldflags", 0);
      EXPECT_EQ(made->isRequired(), (flags & 0x2) != 0);
      EXPECT_EQ(made->isExportable(), (flags & 0x4) == 0);
      // A kid widget without a name of its own takes its parent's.
      const json& own = form->Get(widget, "/T");
      const std::string partial(made->getPartialFieldName().view());
      if (own.is_string()) {
        EXPECT_EQ(partial, QpdfDocument::Text(own));
      } else if (made->isKidWidget()) {
        // The field above: the widget's /Parent, or for a widget without one the field whose /Kids
        // list it, which qpdf gives as the widget's field.
        const json& parent = form->Get(widget, "/Parent");
        EXPECT_EQ(partial, QpdfDocument::Text(form->Get(parent.is_null() ? entry["object"] : parent, "/T")));
      }
      ++compared;
    }
    // Every text, choice and button widget qpdf places on a page is one of the engine's, on that
    // page. A widget listed by several pages has a field object for each; qpdf names one of them.
    for (const auto& [number, entry] : byWidget) {
      if (entry->value("pageposfrom1", 0) <= 0 || KindOf(*entry) == zqdoc::kFieldOther) continue;
      const auto found = pages.find(number);
      if (found == pages.end() && FindLeftOut(f->rel, number)) {
        metLeftOut.insert(FindLeftOut(f->rel, number));
        continue;
      }
      ASSERT_NE(found, pages.end()) << "widget " << number << " (" << entry->value("fullname", "") << ") missed";
      EXPECT_TRUE(found->second.count(entry->value("pageposfrom1", 0) - 1))
          << "widget " << number << " on page " << entry->value("pageposfrom1", 0) - 1 << ", ours from "
          << *found->second.begin();
    }
    OnDocumentThread([&] { widgets.clear(); });
    close();
  }
  // A widget the list names that now has a field object comes off the list.
  for (const LeftOut& l : kLeftOut) {
    const bool sampled = std::any_of(files.begin(), files.end(), [&](const CorpusFile* f) { return f->rel == l.file; });
    if (!sampled) continue;
    EXPECT_TRUE(metLeftOut.count(&l)) << l.file << " widget " << l.widget << " (" << l.reason
                                      << ") has a field object now";
  }
  std::printf("%zu widgets compared, %zu left out\n", compared, metLeftOut.size());
  EXPECT_GT(compared, 0u);
  EXPECT_EQ(QorField::engineFieldsReleasedOffDocumentThread(), 0);
}

}  // namespace
}  // namespace talvoreader::testing
