// Taps on the corpus forms: in a document view with the forms handler, a tap (or, for every other
// widget, a long press) at the centre of each widget that `qpdf --json` lists makes that field the
// current one with the kind its field type names, and nothing for read-only, hidden and no-view
// widgets, for other field types, for widgets without a field type and in XFA forms; a tap beside
// every widget then closes the field and hands the gestures back.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../ShowFromStart.h"
#include "TextFieldMaker.h"
#include "../PaintedTiles.h"
#include "../ReaderDocumentSupport.h"
#include "../ReaderTestSupport.h"
#include "forms/QorButtonField.h"
#include "forms/QorChoiceField.h"
#include "forms/QorTextBasedField.h"
#include "forms/QorWidgetHandler.h"
#include "talvoreader/QorTileManager.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/QpdfJson.h"
#include "testkit/ScratchCopy.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
TestApp& sharedApp();
namespace {

using mira::testkit::CorpusFile;
using mira::testkit::QpdfDocument;
using nlohmann::json;

// Text fields are not edited here: the kind only has to stand current.
class SweepTextField : public QorTextBasedField {
 public:
  SweepTextField(std::shared_ptr<zqdoc::Field> f, const QorPoint& p, QorDocViewManager* vm, QorWidgetHandler* h)
      : QorTextBasedField(std::move(f), p, vm, h) {}
  void resetValue() override {}
  bool acceptPlatformValue() override { return true; }
  void commit(const zq::String&) override {}
  zq::String getValue() const override { return getStringProperty("V", true); }
};

// One widget as qpdf lists it.
struct ListedWidget {
  int object = 0;
  int page = 0;  // zero-based
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string kind;  // "Tx", "Ch", "Btn" or what else the field type is ("" when none)
  bool editable = false;
};

std::vector<ListedWidget> ListWidgets(const CorpusFile& f) {
  std::vector<std::string> argv{"qpdf", "--json", "--json-key=acroform", "--json-key=qpdf"};
  if (!f.password().empty()) argv.push_back("--password=" + f.password());
  argv.push_back(f.path.string());
  const auto r = mira::testkit::RunProcess(argv, 120);
  if (r.timed_out || (r.exit_code != 0 && r.exit_code != 3)) return {};
  json j = json::parse(r.out, nullptr, false);
  if (j.is_discarded() || !j.contains("acroform") || !j.contains("qpdf") || j["qpdf"].size() < 2) return {};
  const json& objects = j["qpdf"][1];
  auto resolve = [&](const json& v) -> json {
    if (!QpdfDocument::IsReference(v)) return v;
    const auto it = objects.find("obj:" + v.get<std::string>());
    if (it == objects.end()) return json();
    if (it->contains("value")) return (*it)["value"];
    if (it->contains("stream")) return (*it)["stream"]["dict"];
    return json();
  };
  std::vector<ListedWidget> widgets;
  for (const json& entry : j["acroform"].value("fields", json::array())) {
    const json& annotation = entry.value("annotation", json());
    if (!annotation.is_object() || !annotation.contains("object")) continue;
    ListedWidget w;
    w.object = std::atoi(annotation["object"].get<std::string>().c_str());
    w.page = entry.value("pageposfrom1", 0) - 1;
    if (w.page < 0) continue;
    const json widget = resolve(annotation["object"]);
    const json rect = widget.is_object() && widget.contains("/Rect") ? resolve(widget["/Rect"]) : json();
    if (!rect.is_array() || rect.size() != 4) continue;
    double v[4];
    bool numbers = true;
    for (size_t i = 0; i < 4; ++i) {
      const json n = resolve(rect[i]);
      numbers = numbers && n.is_number();
      v[i] = n.is_number() ? n.get<double>() : 0;
    }
    if (!numbers) continue;
    w.x0 = std::min(v[0], v[2]), w.x1 = std::max(v[0], v[2]);
    w.y0 = std::min(v[1], v[3]), w.y1 = std::max(v[1], v[3]);
    const std::string type = entry.value("fieldtype", "");
    w.kind = type.empty() ? "" : type.substr(1);
    const int annotationFlags = annotation.value("annotationflags", 0);
    w.editable = (entry.value("fieldflags", 0) & 1) == 0 && (annotationFlags & (2 | 32)) == 0;
    widgets.push_back(w);
  }
  return widgets;
}

bool Contains(const ListedWidget& w, double x, double y, double margin = 0) {
  return w.x0 - margin <= x && x <= w.x1 + margin && w.y0 - margin <= y && y <= w.y1 + margin;
}

class QorWidgetHandlerCorpusTest : public ReaderAppTest {
 protected:
  void SetUp() override {
    if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
    ReaderAppTest::SetUp();
    UsePaintedTiles();
  }
  void TearDown() override {
    close();
    QorDocViewManager::setTileManagerFactory(nullptr);
    ReaderAppTest::TearDown();
  }
  // With `standInText`, text fields are of the sweep's own kind; without it, of the form's.
  bool open(const CorpusFile& f, bool standInText = true) {
    close();
    const std::filesystem::path copy = mira::testkit::CopyToScratch(f, dir.path, "form.pdf");
    loader = std::make_unique<TestLoader>(std::vector<std::string>{f.password()});
    doc = std::make_unique<QorDocument>(copy.string(), loader.get());
    OpenDocument(*doc);
    if (doc->getLoadState() != kLoadStateLoaded) return false;
    manager = std::make_unique<QorDocViewManager>(doc.get(), loader.get(), 640, 1136);
    ShowFromStart(*manager, kViewModeSinglePage);
    handler = new QorWidgetHandler(manager.get());
    if (standInText)
      MakeTextFieldsAs<SweepTextField>(*handler);
    manager->addHandler(handler);
    settle();
    return true;
  }
  void close() {
    CloseHandledDocument(handler, manager, doc);
    loader.reset();
  }
  std::string kind() { return CurrentKind<SweepTextField>(*handler); }
  // The galley point of a page point, when the view puts it on that page.
  std::optional<QorPoint> galley(double x, double y, int page) {
    const zq::RealPoint g = manager->pagePointToGalley({x, y}, page);
    const QorPoint p{static_cast<int32_t>(std::lround(g.x)), static_cast<int32_t>(std::lround(g.y))};
    QorPageNum on = -1;
    QorPoint view = p;
    manager->galleyToViewPoint(view);
    if (!manager->getPageAtViewPoint(view, &on) || on != page) return std::nullopt;
    return p;
  }

  mira::testkit::ScratchDir dir{"mira-widgettaps-"};
  std::unique_ptr<TestLoader> loader;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<QorDocViewManager> manager;
  QorWidgetHandler* handler = nullptr;
};

TEST_F(QorWidgetHandlerCorpusTest, TapsAtWidgetCentresOpenTheirFieldAndATapBesideClosesIt) {
  size_t files = 0, opened = 0, refused = 0, skipped = 0;
  std::map<std::string, size_t> kinds;
  for (const CorpusFile* f : mira::testkit::CorpusSweep([](const CorpusFile& c) { return c.facts.value("has_acroform", false); })) {
    SCOPED_TRACE(f->rel);
    const std::vector<ListedWidget> widgets = ListWidgets(*f);
    if (widgets.empty() || !open(*f)) continue;
    ++files;
    const bool permitted = manager->isOperationPermitted(2, 6, false);
    // The engine finds no widget under a point of an XFA form: its fields are the XFA form's.
    const bool xfa = f->facts.value("has_xfa", false);
    constexpr size_t kMaxPerFile = 40;
    const size_t step = widgets.size() > kMaxPerFile ? widgets.size() / kMaxPerFile : 1;
    for (size_t i = 0; i < widgets.size(); i += step) {
      const ListedWidget& w = widgets[i];
      const double cx = (w.x0 + w.x1) / 2, cy = (w.y0 + w.y1) / 2;
      // A centre that another widget covers too is left out (the first in the page's order wins),
      // and so are widgets too small to tell from the catch area around them.
      const bool shared = std::count_if(widgets.begin(), widgets.end(), [&](const ListedWidget& o) {
                            return o.page == w.page && Contains(o, cx, cy);
                          }) > 1;
      if (shared || w.x1 - w.x0 < 2 || w.y1 - w.y0 < 2) {
        ++skipped;
        continue;
      }
      SCOPED_TRACE("widget " + std::to_string(w.object) + " of page " + std::to_string(w.page + 1));
      manager->goToPage(w.page, false);
      settle();
      const auto centre = galley(cx, cy, w.page);
      if (!centre) {
        ++skipped;
        continue;
      }
      const bool supported = !xfa && (w.kind == "Tx" || w.kind == "Ch" || w.kind == "Btn");
      const std::string expected = supported && w.editable && permitted ? w.kind : "";
      const GestureID gesture = QorDocViewManager::nextGestureID();
      if (i % 2 == 0) {
        EXPECT_EQ(manager->wantsTapGesture(gesture, *centre), supported);
        manager->handleTapGesture(gesture, *centre);
      } else {
        EXPECT_EQ(manager->wantsLongPressGesture(gesture, *centre), supported);
        manager->handleLongPressGestureBegan(gesture, *centre);
        manager->handleLongPressGestureEnded(gesture, *centre);
      }
      EXPECT_EQ(kind(), expected) << (i % 2 ? "long press" : "tap");
      EXPECT_EQ(manager->getActiveHandler(), expected.empty() ? nullptr : handler);
      if (expected.empty()) {
        ++refused;
        continue;
      }
      ++opened;
      ++kinds[expected];
      // Beside: a point of the page out of every widget's catch area (18 screen units, so more page
      // units the smaller the zoom) and at least 20 units from each.
      const double zoom = manager->getZoomLevel();
      const double margin = std::max(20.0, 18.0 / (zoom > 0 ? zoom : 1.0) + 2);
      std::optional<QorPoint> beside;
      for (double y = cy; !beside && y > cy - 400; y -= 25)
        for (double x : {cx - 150.0, cx + 150.0, cx})
          if (std::none_of(widgets.begin(), widgets.end(),
                           [&](const ListedWidget& o) { return o.page == w.page && Contains(o, x, y, margin); }))
            if ((beside = galley(x, y, w.page))) break;
      if (beside) {
        const GestureID away = QorDocViewManager::nextGestureID();
        EXPECT_TRUE(manager->wantsTapGesture(away, *beside));
        manager->handleTapGesture(away, *beside);
      } else {
        handler->deactivateWidget();
      }
      settle();
      EXPECT_EQ(kind(), "");
      EXPECT_EQ(manager->getActiveHandler(), nullptr);
    }
  }
  std::printf("widget taps: %zu files, %zu fields opened (%zu Tx, %zu Ch, %zu Btn), %zu left closed, %zu skipped\n",
              files, opened, kinds["Tx"], kinds["Ch"], kinds["Btn"], refused, skipped);
  EXPECT_GT(opened, 0u);
}

// The text, choice and button fields of filled corpus forms (text fields, a radio group, check
// boxes, a list box away from their defaults), reset as a whole, hold their defaults in the saved
// file as qpdf reads it. A value left out stands for the button's off state and the text's and the
// choice's empty text.
TEST_F(QorWidgetHandlerCorpusTest, AResetFormHoldsEveryDefaultInTheSavedFile) {
  size_t compared = 0, texts = 0;
  for (const char* rel : {"qpdf/form-filled-with-atril.pdf", "qpdf/sample-form.pdf"}) {
    SCOPED_TRACE(rel);
    const CorpusFile* f = mira::testkit::CorpusFileNamed(rel);
    if (!f) continue;
    ASSERT_TRUE(open(*f, /*standInText=*/false));
    handler->resetForm(nullptr, false);
    settle();
    bool saved = false;
    OnDocumentThread([&] { saved = doc->doSave(); });
    ASSERT_TRUE(saved);
    const auto r = mira::testkit::RunProcess({"qpdf", "--json", "--json-key=acroform", (dir.path / "form.pdf").string()});
    ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 3) << r.err;
    const json j = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded());
    for (const json& field : j["acroform"]["fields"]) {
      const std::string type = field.value("fieldtype", "");
      if (type != "/Tx" && type != "/Ch" && type != "/Btn") continue;
      if ((field.value("fieldflags", 0) & 0x10000) != 0) continue;  // push buttons keep no value
      const json& dv = field["defaultvalue"];
      if (!dv.is_string()) continue;
      const std::string expected = dv.get<std::string>();
      const std::string value =
          field["value"].is_string() ? field["value"].get<std::string>() : (type == "/Btn" ? "/Off" : "u:");
      EXPECT_EQ(value, expected) << field.value("fullname", "");
      ++compared;
      texts += type == "/Tx";
    }
  }
  if (compared == 0) GTEST_SKIP() << "none of the forms is in the corpus";
  EXPECT_GT(texts, 0u);
}

}  // namespace
}  // namespace talvoreader::testing
