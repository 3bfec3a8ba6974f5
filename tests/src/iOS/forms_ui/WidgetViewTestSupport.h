// The form, the application object and the window the widget view tests share: a small form of
// buttons in a document view whose forms handler attaches its views to a view of a window, on the
// virtual clock, with every action script recorded; the forms of text widgets and the keystroke
// scripts the text views' tests type through; the field made current and its view.
#pragma once

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "../../PaintedTiles.h"
#include "../../ReaderDocumentSupport.h"
#include "../../ReaderTestSupport.h"
#include "forms/QorTabField.h"
#include "forms/QorWidgetHandler.h"
#include "forms_ui/QorFormWidgetViews.h"
#include "forms_ui/QorUIButtonView.h"
#include "forms/QorTextField.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "talvoreader/QorTileManager.h"
#include "talvoreader/iOS/MiraApp.h"
#include "testkit/Corpus.h"
#include "testkit/PdfBuilder.h"
#include "testkit/PrivatePlaces.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {

using mira::platform::Rect;
using mira::platform::Ref;

class FormsApp : public MiraApp {
 public:
  // The viewer's resource bundle as the sources hold it: its string table gives the bar its texts.
  FormsApp()
      : MiraApp(mira::platform::Bundle::bundleWithPath(
            (mira::testkit::SourceDir() / "resources/app/RODEduravResources.bundle").string())) {}
  std::string getAttachmentsDirectory() override { return "/data/attachments"; }
};
inline FormsApp* gApp = nullptr;
inline const bool kEnvironment = [] {
  mira::testkit::PrepareShippedBundlePlaces("forms-ui-tests");
  ::testing::AddGlobalTestEnvironment(new SharedAppEnvironment<FormsApp>(gApp));
  return true;
}();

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
inline std::vector<std::string> gRuns;
inline QorWidgetHandler* gHandler = nullptr;

inline std::string boxValue() {
  std::shared_ptr<QorField> f = gHandler->getFieldByName("box");
  const zq::String v = f ? f->getValue() : zq::String();
  return v.isNull() ? "<null>" : std::string(v.view());
}

// In tab order: a required check box, a push button, a push button highlighted "N" and an optional
// check box. Each widget's mouse-down, activate, focus and blur actions are scripts naming the
// event and the field ("D box"); the widgets are 40 x 20 units.
inline std::string FormPdf(bool single = false) {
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
    if (single && std::string(w.name) != "box") continue;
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

struct TextWidget {
  std::string name;
  int flags = 0;
  std::string extra;  // more entries of the widget dictionary
};

// One text widget per entry, 100 units wide and `height` high, down the page in tab order from
// the top at 760 with 10 units between them.
inline std::string TextFormPdf(const std::vector<TextWidget>& widgets, int height = 20) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int pages = b.Reserve();
  const int page = b.Reserve();
  std::string refs;
  double y = 760 - height;
  for (const TextWidget& w : widgets) {
    const std::string body = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + w.name + ") /Rect [50 " +
                             std::to_string(y) + " 150 " + std::to_string(y + height) + "] /P " +
                             std::to_string(page) + " 0 R /Ff " + std::to_string(w.flags) +
                             " /DA (/Helv 12 Tf 0 g) " + w.extra + " >>";
    refs += std::to_string(b.Add(body)) + " 0 R ";
    y -= height + 10;
  }
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Annots [" + refs +
                  "] >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /AcroForm << /Fields [" + refs +
                     "] /DA (/Helv 12 Tf 0 g) >> >>");
  return b.Build(catalog);
}

// The scripts the text views' tests name, as the forms' script runner runs them: "upper" rewrites
// the change to capitals, "triple" to three copies of it, "digits" refuses a change of anything but
// digits, "no bad" refuses the value "bad"; any other script does nothing.
inline void RunTextScript(const std::string& js, QorJSEvent& event) {
  const std::string change(event.getChange().view());
  if (js == "upper") {
    std::string up = change;
    for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
    event.setChange(zq::String(up.data(), up.size()));
  } else if (js == "triple") {
    const std::string three = change + change + change;
    event.setChange(zq::String(three.data(), three.size()));
  } else if (js == "no bad") {
    if (std::string(event.getValue().view()) == "bad") event.setRc(false);
  } else if (js == "digits") {
    for (char c : change)
      if (!std::isdigit(static_cast<unsigned char>(c))) event.setRc(false);
  }
}

class WidgetViewTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    savedProfile_ = mira::ui::Screen::mainScreen().profile();
    ReaderClockTest::SetUp();
    (void)kEnvironment;
    gRuns.clear();
    UsePaintedTiles();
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
    openForm(FormPdf());
  }
  void openForm(const std::string& bytes) {
    if (manager) closeForm();
    doc = std::make_unique<QorDocument>(WriteFile(dir.path / "form.pdf", bytes));
    OpenDocument(*doc);
    manager = std::make_unique<QorDocViewManager>(doc.get(), &loader, 800, 1200);
    manager->applyInitialPosition(QorLastViewedPosition{});
    handler = new QorWidgetHandler(manager.get());
    gHandler = handler;
    manager->addHandler(handler);
    manager->addHandler(new ViewHost(host.get()));
    settle();
  }
  void closeForm() {
    handler->docWillClose();
    settle();
    manager.reset();
    DestroyDocument(doc);
    settle();
  }
  void TearDown() override {
    closeForm();
    host->removeFromSuperview();
    window = nullptr;
    gHandler = nullptr;
    QorFormsEventHandler::setScriptRunner(nullptr);
    QorButtonField::setViewMaker(nullptr);
    QorTextField::setViewMaker(nullptr);
    QorDocViewManager::setTileManagerFactory(nullptr);
    ReaderClockTest::TearDown();
    mira::ui::Screen::mainScreen().setProfile(savedProfile_);
  }
  void useDevice(const char* device) {
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription(device));
  }

  // Makes the field named current as a script or the tab order does (no tap), and answers its view
  // as a `V` (null when it is none).
  template <class V>
  V* openField(const std::string& name, const char* type = "Tx") {
    std::shared_ptr<QorField> f = handler->getFieldByName(zq::String(name.data(), name.size()));
    EXPECT_TRUE(f) << name;
    if (!f) return nullptr;
    handler->setCurrentWidget(f->getField(), type, 0);
    settle();
    return currentView<V>();
  }
  template <class V>
  V* currentView() {
    std::shared_ptr<QorField> w = handler->getCurrentWidget();
    return w ? dynamic_cast<V*>(w->getPlatformView().get()) : nullptr;
  }
  std::string value(const std::string& name) {
    std::shared_ptr<QorField> f = handler->getFieldByName(zq::String(name.data(), name.size()));
    const zq::String v = f ? f->getValue() : zq::String();
    return v.isNull() ? "<null>" : std::string(v.view());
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

 private:
  mira::platform::DeviceProfile savedProfile_;
};

}  // namespace talvoreader::testing
