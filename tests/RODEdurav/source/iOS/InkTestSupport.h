// Shared by the ink tests: a stand-in ink toolbar that records its buttons' states, a fixture that
// shows a document with the reader's handlers, a pages view in the window for the drawing view to
// lie on and a script driver, and the /Ink annotations of a saved file as `qpdf --json` reads them.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "RODEdurav/source/PVSaveModifiedDocument.h"
#include "RODEdurav/source/iOS/PVInkCommentHandlerIOS.h"
#include "StickyNoteTestSupport.h"
#include "platform/testing/ScriptPlayer.h"
#include "platform/testing/TestDriver.h"

namespace talvoreader::testing {

// What the toolbars were asked, kept by the fixture (the handler deletes its toolbar).
struct InkToolbarLog {
  int made = 0, pushes = 0, pops = 0;
  bool undoEnabled = false, redoEnabled = false;
};

class InkToolbarStandIn : public PVInkToolbarViewController {
 public:
  InkToolbarStandIn(QorDocViewManager* vm, InkToolbarLog* log) : PVInkToolbarViewController(vm), log_(log) {
    ++log_->made;
  }
  void push() override { ++log_->pushes; }
  void pop() override { ++log_->pops; }
  void setUndoButtonEnabled(bool e) override { log_->undoEnabled = e; }
  void setRedoButtonEnabled(bool e) override { log_->redoEnabled = e; }

 private:
  InkToolbarLog* log_;
};

// One /Ink annotation of a saved file.
struct SavedInk {
  std::string ref;  // "N 0 R", or "direct"
  int page = -1;
  std::vector<std::vector<double>> inkList;
  std::array<double, 4> rect{};
  std::vector<double> color;
  double opacity = -1, width = -1;
  std::optional<std::string> author;  // /T
};

inline std::vector<SavedInk> SavedInks(const std::string& file) {
  mira::testkit::CorpusFile f;
  f.path = file;
  std::vector<SavedInk> out;
  const auto q = mira::testkit::QpdfDocument::Load(f);
  if (!q) return out;
  auto number = [&](const nlohmann::json& v) { return q->Resolve(v).is_number() ? q->Resolve(v).get<double>() : 0.0; };
  for (int p = 0; p < q->pageCount(); ++p) {
    const nlohmann::json& annots = q->Get(q->Page(p), "/Annots");
    if (!annots.is_array()) continue;
    for (const auto& a : annots) {
      if (q->Get(a, "/Subtype") != "/Ink") continue;
      SavedInk ink;
      ink.ref = a.is_string() ? a.get<std::string>() : std::string("direct");
      ink.page = p;
      for (const auto& stroke : q->Get(a, "/InkList")) {
        std::vector<double> s;
        for (const auto& v : q->Resolve(stroke)) s.push_back(number(v));
        ink.inkList.push_back(s);
      }
      const nlohmann::json& r = q->Get(a, "/Rect");
      for (size_t i = 0; i < 4 && r.is_array() && i < r.size(); ++i) ink.rect[i] = number(r[i]);
      if (ink.rect[0] > ink.rect[2]) std::swap(ink.rect[0], ink.rect[2]);
      if (ink.rect[1] > ink.rect[3]) std::swap(ink.rect[1], ink.rect[3]);
      for (const auto& c : q->Get(a, "/C")) ink.color.push_back(number(c));
      if (!q->Get(a, "/T").is_null()) ink.author = mira::testkit::QpdfDocument::Text(q->Get(a, "/T"));
      if (q->Get(a, "/CA").is_number()) ink.opacity = q->Get(a, "/CA").get<double>();
      const nlohmann::json& bs = q->Get(a, "/BS");
      if (q->Get(bs, "/W").is_number()) ink.width = q->Get(bs, "/W").get<double>();
      out.push_back(ink);
    }
  }
  return out;
}

// The /Ink annotations of `saved` whose strokes the input did not have (the input's may be
// rewritten as other objects when the file is saved).
inline std::vector<SavedInk> NewInks(const std::string& input, const std::string& saved) {
  const std::vector<SavedInk> before = SavedInks(input);
  std::vector<SavedInk> out;
  for (const SavedInk& ink : SavedInks(saved)) {
    bool old = false;
    for (const SavedInk& b : before) {
      if (b.page != ink.page || b.inkList.size() != ink.inkList.size()) continue;
      bool same = true;
      for (size_t s = 0; same && s < b.inkList.size(); ++s) {
        same = b.inkList[s].size() == ink.inkList[s].size();
        for (size_t i = 0; same && i < b.inkList[s].size(); ++i) same = std::fabs(b.inkList[s][i] - ink.inkList[s][i]) < 1e-3;
      }
      old = old || same;
    }
    if (!old) out.push_back(ink);
  }
  return out;
}

// Distance from a point to a polyline.
inline double DistanceToPolyline(double x, double y, const std::vector<std::array<double, 2>>& line) {
  double best = 1e300;
  for (size_t i = 0; i < line.size(); ++i) {
    const auto& a = line[i];
    const auto& b = i + 1 < line.size() ? line[i + 1] : line[i];
    const double dx = b[0] - a[0], dy = b[1] - a[1], len = dx * dx + dy * dy;
    const double t = len > 0 ? std::clamp(((x - a[0]) * dx + (y - a[1]) * dy) / len, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(x - (a[0] + t * dx), y - (a[1] + t * dy)));
  }
  return best;
}

class InkFixture : public StickyNoteFixture {
 protected:
  void SetUp() override {
    StickyNoteFixture::SetUp();
    scale = zqdev::mainScreenScale();
    PVCommentUIServices s = commentUIServices();
    s.pagesView = [this](QorDocViewManager*) { return pages.get(); };
    s.createInkToolbarController = [this](QorDocViewManager* vm) {
      auto t = std::make_unique<InkToolbarStandIn>(vm, &toolbar);
      return std::unique_ptr<PVInkToolbarViewController>(std::move(t));
    };
    setCommentUIServices(std::move(s));
    QorPrefs& prefs = QorPrefs::shared();
    saved = {prefs.get_inkStrokeWidth(), prefs.get_inkOpacity(), prefs.get_inkColor()};
    prefs.set_inkStrokeWidth(4.0f);
    prefs.set_inkOpacity(0.5f);
    prefs.set_inkColor(QorColor{0, 0, 1, 1});
    driver = std::make_unique<mira::platform::TestDriver>(*window);
  }
  void TearDown() override {
    driver.reset();
    if (pages) pages->removeFromSuperview();
    pages = nullptr;
    QorPrefs& prefs = QorPrefs::shared();
    prefs.set_inkStrokeWidth(saved.width);
    prefs.set_inkOpacity(saved.opacity);
    prefs.set_inkColor(saved.color);
    StickyNoteFixture::TearDown();
  }
  // Shows the document with a pages view of the screen's size (points) at the window's origin.
  void showInk(const std::string& bytes, PDFViewMode mode = kViewModeSinglePage, int32_t width = 612,
               int32_t height = 792) {
    open(bytes, mode, width, height);
    attachPages(width, height);
  }
  void attachPages(int32_t width, int32_t height) {
    attachController();
    if (pages) pages->removeFromSuperview();
    pages = mira::platform::make<mira::ui::View>(mira::platform::Rect{{0, 0}, {width / scale, height / scale}});
    root->view()->addSubview(pages.get());
  }
  PVInkCommentHandlerIOS& ink() {
    return *static_cast<PVInkCommentHandlerIOS*>(cm().getToolHandlerForType(kCommentToolInk));
  }
  // The ink tool made active as the comments toolbar's ink button does.
  void startFreehand() {
    ASSERT_TRUE(cm().setActiveTool(kCommentToolInk));
    ASSERT_TRUE(ink().setCreationMode(kInkToolModeFreehand));
    ink().createInkComment();
    ASSERT_NE(ink().inkView(), nullptr);
    ink().inkView()->layoutIfNeeded();
  }
  void play(const std::string& script) {
    std::optional<mira::platform::ScriptError> error;
    const auto commands = mira::platform::ScriptPlayer::parse(script, window->bounds().size, error);
    ASSERT_FALSE(error) << error->describe();
    mira::platform::ScriptPlayer player(*driver, {});
    ASSERT_FALSE(player.run(commands));
  }
  // A window point (pages view points) in page space.
  zq::RealPoint toPage(double x, double y, QorPageNum page) { return view->viewPointToPage({x * scale, y * scale}, page); }
  std::string saveTo(const std::string& name) {
    settle();
    const std::string out = (dir.path / name).string();
    const PVSaveResult r = saveModifiedDocumentTo(doc.get(), out);
    return r == PVSaveResult::kSaved ? out : std::string();
  }

  struct SavedPrefs {
    float width, opacity;
    QorColor color;
  } saved{};
  double scale = 1;
  mira::platform::Ref<mira::ui::View> pages;
  InkToolbarLog toolbar;
  std::unique_ptr<mira::platform::TestDriver> driver;
};

}  // namespace talvoreader::testing
