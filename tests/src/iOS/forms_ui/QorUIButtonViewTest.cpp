// The button view and what every widget view shares, on a small form in a window on the virtual
// clock: window entry runs the focus action, sets the return key (Done on the last field), adds the
// hidden previous field and the focus frame (red for a required field, blue otherwise, following the
// view's frame), and leaving runs the blur action and takes them away; taps run mouse-down, the
// state change and activate in that order, push buttons blink their pressed look for highlightTime
// (an override of it counts, a string does not), presses light it until release, "N" never lights
// it, and the space, Return and Tab keys tap, end or move on.
#include "forms_ui/QorUIButtonView.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "../../ReaderDocumentSupport.h"
#include "../../ReaderTestSupport.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "forms/QorTabField.h"
#include "forms/QorWidgetHandler.h"
#include "forms_ui/QorFormWidgetViews.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Window.h"
#include "talvoreader/QorTileManager.h"
#include "talvoreader/iOS/MiraApp.h"
#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Color;
using mira::platform::Rect;
using mira::platform::Ref;

class FormsApp : public MiraApp {
 public:
  FormsApp() : MiraApp(nullptr) {}
  std::string getAttachmentsDirectory() override { return "/data/attachments"; }
};
FormsApp* gApp = nullptr;
const bool kEnvironment = [] {
  static const std::string dir =
      (std::filesystem::temp_directory_path() / ("forms-ui-tests-" + std::to_string(::getpid()))).string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/Bundle");
  std::ofstream(dir + "/Bundle/Info.json") << R"({"CFBundleShortVersionString": "3.1", "QorSupportsGPU": false})";
  ::setenv("MIRA_RESOURCES_DIR", (dir + "/Bundle").c_str(), 1);
  ::setenv("MIRA_DEFAULTS_FILE", (dir + "/defaults.json").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  std::atexit([] { std::filesystem::remove_all(dir); });
  ::testing::AddGlobalTestEnvironment(new SharedAppEnvironment<FormsApp>(gApp));
  return true;
}();

class PaintedTileManager : public QorTileManager {
 public:
  using QorTileManager::QorTileManager;
  bool isScreenPaintComplete(bool) override { return true; }
  int32_t isAreaPainted(const QorRect&, double, QorPageNum, PDFViewMode, bool) override { return kAreaComplete; }
  void preCacheTiles() override {}
  void clearCache() override {}
};

// Puts the platform views the forms handler attaches into a view of the window, as the page view
// does, and takes them out again.
class ViewHost : public QorDocViewHandler {
 public:
  explicit ViewHost(mira::ui::View* host) : host_(host) {}
  void attachPlatformView(mira::ui::View* view) override { host_->addSubview(view); }
  void detachPlatformView(mira::ui::View* view) override {
    view->resignFirstResponder();
    view->removeFromSuperview();
  }

 private:
  mira::ui::View* host_;
};

// Every script run, as "<script>" with the box's value at that moment.
std::vector<std::string> gRuns;
QorWidgetHandler* gHandler = nullptr;

std::string boxValue() {
  std::shared_ptr<QorField> f = gHandler->getFieldByName("box");
  const zq::String v = f ? f->getValue() : zq::String();
  return v.isNull() ? "<null>" : std::string(v.view());
}

// In tab order: a required check box, a push button, a push button highlighted "N" and an optional
// check box. Each widget's mouse-down, activate, focus and blur actions are scripts naming the
// event and the field ("D box"); the widgets are 40 x 20 units.
std::string FormPdf() {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int pages = b.Reserve();
  const int page = b.Reserve();
  const int on = b.Add("<< /Length 0 >>\nstream\n\nendstream");
  const struct {
    const char* name;
    int flags;
    const char* extra;
  } widgets[] = {{"box", 2, ""}, {"push", 65536, ""}, {"plain", 65536, "/H /N "}, {"last", 0, ""}};
  std::string refs;
  double y = 700;
  for (const auto& w : widgets) {
    const std::string n = w.name;
    auto js = [&](const char* ev) { return "<< /S /JavaScript /JS (" + std::string(ev) + " " + n + ") >>"; };
    std::string body = "<< /Type /Annot /Subtype /Widget /FT /Btn /T (" + n + ") /Rect [50 " + std::to_string(y) +
                       " 90 " + std::to_string(y + 20) + "] /P " + std::to_string(page) + " 0 R /Ff " +
                       std::to_string(w.flags) + " " + w.extra + "/A " + js("A") + " /AA << /D " + js("D") +
                       " /Fo " + js("Fo") + " /Bl " + js("Bl") + " >> ";
    if (w.flags == 0 || w.flags == 2)
      body += "/V /Off /AS /Off /AP << /N << /Yes " + std::to_string(on) + " 0 R /Off " + std::to_string(on) +
              " 0 R >> >> ";
    refs += std::to_string(b.Add(body + ">>")) + " 0 R ";
    y -= 60;
  }
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Annots [" + refs +
                  "] >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /AcroForm << /Fields [" + refs + "] >> >>");
  return b.Build(catalog);
}

class QorUIButtonViewTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    (void)kEnvironment;
    gRuns.clear();
    QorDocViewManager::setTileManagerFactory([](QorDocViewManager* m, int32_t w, int32_t h) {
      return std::unique_ptr<QorTileManager>(new PaintedTileManager(m, w, h));
    });
    QorFormWidgetViews::install();
    QorFormsEventHandler::setScriptRunner([](const zq::String& script, QorJSEvent&) {
      gRuns.push_back(std::string(script.view()) + " " + boxValue());
    });
    window = mira::platform::make<mira::ui::Window>(Rect::make(0, 0, 1600, 2400));
    window->makeKeyAndVisible();
    host = mira::platform::make<mira::ui::View>();
    host->setFrame(Rect::make(0, 0, 1600, 2400));
    window->addSubview(host.get());
    driver = std::make_unique<mira::platform::TestDriver>(*window);
    doc = std::make_unique<QorDocument>(WriteFile(dir.path / "form.pdf", FormPdf()));
    OpenDocument(*doc);
    manager = std::make_unique<QorDocViewManager>(doc.get(), &loader, 800, 1200);
    manager->applyInitialPosition(QorLastViewedPosition{});
    handler = new QorWidgetHandler(manager.get());
    gHandler = handler;
    manager->addHandler(handler);
    manager->addHandler(new ViewHost(host.get()));
    settle();
  }
  void TearDown() override {
    handler->docWillClose();
    settle();
    manager.reset();
    DestroyDocument(doc);
    settle();
    host->removeFromSuperview();
    window = nullptr;
    gHandler = nullptr;
    QorFormsEventHandler::setScriptRunner(nullptr);
    QorButtonField::setViewMaker(nullptr);
    QorDocViewManager::setTileManagerFactory(nullptr);
    ReaderClockTest::TearDown();
  }

  // Makes the field current as a script or the tab order does (no touch, so no toggle), and answers
  // its view in the window.
  QorUIButtonView* open(const char* name) {
    std::shared_ptr<QorField> f = handler->getFieldByName(name);
    handler->setCurrentWidget(f->getField(), "Btn", 0);
    settle();
    return view();
  }
  QorUIButtonView* view() {
    std::shared_ptr<QorField> w = handler->getCurrentWidget();
    return w ? dynamic_cast<QorUIButtonView*>(w->getPlatformView().get()) : nullptr;
  }
  mira::platform::Point centre(mira::ui::View* v) {
    const Rect b = v->bounds();
    return window->convertPointFromView({b.midX(), b.midY()}, v);
  }
  bool hosts(mira::ui::View* v) { return v && v->superview() == host.get(); }

  mira::testkit::ScratchDir dir{"mira-buttonview-"};
  TestLoader loader;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<QorDocViewManager> manager;
  QorWidgetHandler* handler = nullptr;
  Ref<mira::ui::Window> window;
  Ref<mira::ui::View> host;
  std::unique_ptr<mira::platform::TestDriver> driver;
};

TEST_F(QorUIButtonViewTest, WindowEntryAndExitAlongTheTabOrder) {
  const struct {
    const char* name;
    int returnKey;
    Color frame;
  } rows[] = {
      {"box", QorUIWidgetView::kReturnKeyNext, Color::rgba(1, 0, 0, 1)},
      {"push", QorUIWidgetView::kReturnKeyNext, Color::rgba(0.2, 0.4, 1, 1)},
      {"plain", QorUIWidgetView::kReturnKeyNext, Color::rgba(0.2, 0.4, 1, 1)},
      {"last", QorUIWidgetView::kReturnKeyDone, Color::rgba(0.2, 0.4, 1, 1)},
  };
  Ref<QorUIButtonView> previous;
  Ref<mira::ui::View> previousTab, previousFrame;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    gRuns.clear();
    if (previous) {
      handler->nextWidget();
      settle();
    } else {
      open(r.name);
    }
    Ref<QorUIButtonView> v(view());
    ASSERT_TRUE(v);
    ASSERT_TRUE(hosts(v.get()));
    EXPECT_EQ(v->accessibilityLabel, r.name);
    EXPECT_EQ(v->returnKeyType(), r.returnKey);
    EXPECT_TRUE(hosts(v->previousField()));
    ASSERT_TRUE(v->focusIndicator());
    EXPECT_TRUE(hosts(v->focusIndicator()));
    EXPECT_EQ(v->focusIndicator()->frameColor(), r.frame);
    // This one took the focus; the one before leaves the window on the next turn (the forms
    // handler removes a view it gave up then), blurs, and its tab field and frame go with it.
    std::vector<std::string> expected{"Fo " + std::string(r.name) + " " + boxValue()};
    if (previous) expected.push_back("Bl " + std::string(previous->accessibilityLabel) + " " + boxValue());
    EXPECT_EQ(gRuns, expected);
    if (previous) {
      EXPECT_FALSE(previous->superview());
      EXPECT_FALSE(previousTab->superview());
      EXPECT_FALSE(previousFrame->superview());
      EXPECT_FALSE(previous->focusIndicator());
    }
    previous = v;
    previousTab = Ref<mira::ui::View>(v->previousField());
    previousFrame = Ref<mira::ui::View>(v->focusIndicator());
  }
  // Done on the last field ends the editing: blur, and nothing of the view stays.
  gRuns.clear();
  handler->deactivateWidget();
  settle();
  EXPECT_EQ(gRuns, std::vector<std::string>{"Bl last " + boxValue()});
  EXPECT_EQ(host->subviews().size(), 0u);
}

TEST_F(QorUIButtonViewTest, TheFocusFrameStraddlesTheViewsEdgeAndFollowsItsFrame) {
  QorUIButtonView* v = open("push");
  ASSERT_TRUE(v);
  const struct {
    Rect view, frame;
  } rows[] = {
      {Rect::make(10, 20, 100, 30), Rect::make(9, 19, 102, 32)},
      // A zoom sets the view's frame from its field's rectangle again.
      {Rect::make(25, 40, 250, 75), Rect::make(24, 39, 252, 77)},
  };
  for (const auto& r : rows) {
    v->setFrame(r.view);
    EXPECT_EQ(v->focusIndicator()->frame(), r.frame);
  }
  EXPECT_FALSE(v->focusIndicator()->userInteractionEnabled);
}

TEST_F(QorUIButtonViewTest, TapsRunMouseDownTheStateChangeAndActivateInOrder) {
  QorUIButtonView* box = open("box");
  ASSERT_TRUE(box);
  gRuns.clear();
  driver->tap(centre(box));
  settle();
  // The box's value changed between its mouse-down and its activate action.
  EXPECT_EQ(gRuns, (std::vector<std::string>{"D box Off", "A box Yes"}));
  EXPECT_EQ(boxValue(), "Yes");
  gRuns.clear();
  driver->tap(centre(box));
  settle();
  EXPECT_EQ(gRuns, (std::vector<std::string>{"D box Yes", "A box Off"}));
}

TEST_F(QorUIButtonViewTest, APushButtonBlinksForTheHighlightTime) {
  auto& defaults = mira::platform::UserDefaults::standardUserDefaults();
  const struct {
    const char* field;
    std::optional<mira::platform::Value> stored;
    double litMs;  // 0: never lit
  } rows[] = {
      {"push", std::nullopt, 200},
      {"push", mira::platform::Value(0.5), 500},
      {"push", mira::platform::Value(std::string("0.5")), 200},
      {"plain", std::nullopt, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.field) + (r.stored ? " with an override" : ""));
    if (r.stored) defaults.setObject("QorUIButtonViewConstantshighlightTime", *r.stored);
    else defaults.removeObjectForKey("QorUIButtonViewConstantshighlightTime");
    Ref<QorUIButtonView> v(open(r.field));
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->pushButton());
    // Lit from the tap's mouse-down on (the tap itself takes a frame or two of the clock).
    v->handleTap(nullptr);
    EXPECT_EQ(v->isHighlighted(), r.litMs > 0);
    if (r.litMs > 0) {
      advance(r.litMs - 20);
      EXPECT_TRUE(v->isHighlighted());
    }
    advance(40);
    EXPECT_FALSE(v->isHighlighted());
  }
  defaults.removeObjectForKey("QorUIButtonViewConstantshighlightTime");
}

TEST_F(QorUIButtonViewTest, APressShowsThePressedLookUntilReleaseAndActsOnlyWhenReleasedInside) {
  const struct {
    double dragOut;  // points moved before release
    std::vector<std::string> runs;
  } rows[] = {
      {0, {"D push Off", "A push Off"}},
      {300, {"D push Off"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.dragOut);
    Ref<QorUIButtonView> v(open("push"));
    ASSERT_TRUE(v);
    gRuns.clear();
    const auto p = centre(v.get());
    driver->send({{1, mira::ui::TouchPhase::Began, p}});
    driver->wait(800);
    EXPECT_TRUE(v->isHighlighted());
    const mira::platform::Point end{p.x + r.dragOut, p.y};
    driver->send({{1, mira::ui::TouchPhase::Moved, end}});
    driver->wait(50);
    EXPECT_TRUE(v->isHighlighted());
    driver->send({{1, mira::ui::TouchPhase::Ended, end}});
    driver->settle();
    EXPECT_FALSE(v->isHighlighted());
    EXPECT_EQ(gRuns, r.runs);
  }
}

TEST_F(QorUIButtonViewTest, SpaceTapsReturnEndsOnTheLastFieldAndTabThereDoesNothing) {
  const struct {
    const char* field;
    const char* text;
    const char* currentAfter;  // "" : editing ended
    const char* boxAfter;
  } rows[] = {
      {"box", " ", "box", "Yes"},   {"box", "\n", "push", "Off"}, {"box", "\t", "push", "Off"},
      {"last", "\n", "", "Off"},    {"last", "\t", "last", "Off"}, {"last", "x", "last", "Off"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.field) + " " + (r.text[0] == '\n' ? "Return" : r.text[0] == '\t' ? "Tab" : r.text));
    Ref<QorUIButtonView> v(open(r.field));
    ASSERT_TRUE(v);
    v->insertText(r.text);
    settle();
    std::shared_ptr<QorField> now = handler->getCurrentWidget();
    EXPECT_EQ(now ? now->getFullyQualifiedName() : "", r.currentAfter);
    EXPECT_EQ(boxValue(), r.boxAfter);
    handler->deactivateWidget();
    settle();
    if (boxValue() != "Off") handler->getFieldByName("box")->commit(zq::String("Off"));
  }
}

}  // namespace
}  // namespace talvoreader::testing
