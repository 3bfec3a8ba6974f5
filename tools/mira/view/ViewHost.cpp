#include "view/ViewHost.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include "BuildingBlocks/iOS/Categories/UIViewController+BuildingBlocks.h"
#include "Command.h"
#include "hosting/FirstScreen.h"
#include "hosting/ScriptedScreens.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/PVSaveModifiedDocument.h"
#include "RODEdurav/source/iOS/PVCommentHandlersIOS.h"
#include "RODEdurav/source/iOS/PVTextSelectorIOS.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "BuildingBlocks/iOS/UIKit/PVModalViewController.h"
#include "app/MiraAppBundle.h"
#include "app/MiraAppDelegate.h"
#include "app/MiraDocLoaderControllerReader.h"
#include "app/QorCommentsToolbarViewController.h"
#include "app/MiraDocLoaderManagerReader.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "app/MiraSecurityTextField.h"
#include "app/MiraStandardSecurityViewController.h"
#include "app/QorDocViewManagerReader.h"
#include "forms/QorWidgetHandler.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/graphics/Image.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "platform/window/SdlWindow.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraDocLoaderControllerBase.h"
#include "reader_ios_src/MiraDocLoaderManager.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/iOS/MiraApp.h"

namespace mira::view {
namespace {

using platform::Ref;
using talvoreader::MiraDocLoaderManager;
using talvoreader::QorDocument;

const ViewOptions* gOptions = nullptr;
// How long a person's start waits for the document to open before it makes the window, which
// shows the loading screen meanwhile: about what making the window takes.
constexpr double kFirstScreenBudgetMs = 60;
QorDocument* gDocument = nullptr;  // the document shown, until it closes

class ViewRoot;
ViewRoot* gRoot = nullptr;

// The application object: the viewer's bundle, and the view mode and night mode asked for.
class ViewApp : public talvoreader::MiraApp {
 public:
  explicit ViewApp(Ref<platform::Bundle> bundle) : MiraApp(std::move(bundle)) {}
  int getPreferredViewMode() override { return gOptions->mode ? gOptions->mode : MiraApp::getPreferredViewMode(); }
  bool getNightMode() override { return gOptions->night || MiraApp::getNightMode(); }
  // Where the reader extracts attachments: the temporary folder's "attachments".
  std::string getAttachmentsDirectory() override {
    return (std::filesystem::temp_directory_path() / "attachments").string();
  }
};

// The document screen: the reader's document view controller (the pages under the document
// toolbar), in the view mode asked for.
class ViewDocumentController : public MiraDocumentViewControllerReader {
 public:
  using MiraDocumentViewControllerReader::MiraDocumentViewControllerReader;
  void viewDidAppearForFirstTime(bool animated) override {
    MiraDocumentViewControllerReader::viewDidAppearForFirstTime(animated);
    if (gOptions->mode && docViewManager()) docViewManager()->setViewMode(gOptions->mode);
  }
};

// The window's root: a navigation stack as the application's, with a stand-in for the file browser
// at its bottom; the loading screen is pushed onto it and gives its place to the document screen.
class ViewRoot : public MiraBaseUIViewController {
 public:
  ViewRoot() : library_(platform::make<ui::ViewController>()) {}
  void showLoading(ViewController* loading) {
    loading_ = Ref<ViewController>(loading);
    nav_ = platform::make<MiraBaseUINavigationController>(library_.get());
    UIViewController_BuildingBlocks::addChildViewAndController(*this, nav_.get());
    // The stack fills the window whichever way the screen is turned.
    nav_->view()->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    nav_->pushViewController(loading, false);
  }
  // Closes the document: its screen leaves the stack, as by the back button.
  void closeDocument() {
    if (!nav_) return;
    while (nav_->viewControllers().size() > 1) {
      nav_->popViewControllerAnimated(false);
      platform::Clock::shared().settle();
    }
    if (nav_->parentViewController()) UIViewController_BuildingBlocks::removeViewAndControllerFromParent(*nav_);
  }
  // The document screen on the stack, or null.
  MiraDocumentViewControllerBase* document() const {
    return nav_ ? dynamic_cast<MiraDocumentViewControllerBase*>(nav_->topViewController()) : nullptr;
  }
  ViewController* loading() const { return loading_.get(); }
  ui::NavigationController* nav() const { return nav_.get(); }
  void releaseLoading() { loading_ = nullptr; }
  bool portfolio = false;

 private:
  Ref<ViewController> library_;
  Ref<MiraBaseUINavigationController> nav_;
  Ref<ViewController> loading_;
};

void Settle() { platform::Clock::shared().settle(); }

// The reader's loading screen, which puts the reader's document screen in its place on the stack.
class ViewLoadingController : public MiraDocLoaderControllerReader {
 public:
  using MiraDocLoaderControllerReader::MiraDocLoaderControllerReader;
  ui::ViewController* portfolioLoaded(QorDocument* document, MiraDocLoaderManager* manager) override {
    gRoot->portfolio = true;
    return MiraDocLoaderControllerReader::portfolioLoaded(document, manager);
  }

 protected:
  Ref<ui::ViewController> makeDocumentViewController(QorDocument* document, MiraDocLoaderManager* manager) override {
    gDocument = document;
    return platform::make<ViewDocumentController>(document, manager);
  }
};

// The password prompt on screen: a modal child of the root on a tablet, presented on a phone.
MiraStandardSecurityViewController* VisiblePrompt() {
  if (!gRoot) return nullptr;
  for (ui::ViewController* host : std::initializer_list<ui::ViewController*>{gRoot, gRoot->nav()}) {
    if (!host) continue;
    if (auto* presented = dynamic_cast<MiraStandardSecurityViewController*>(host->presentedViewController()))
      return presented;
    for (ui::ViewController* child : host->childViewControllers())
      if (auto* curtain = dynamic_cast<PVModalViewController*>(child))
        if (auto* prompt = dynamic_cast<MiraStandardSecurityViewController*>(curtain->childController())) return prompt;
  }
  return nullptr;
}

// A scripted run answers the prompts itself: the first with --password, typed and opened, any
// other (or every one without --password) cancelled.
void AnswerPrompts() {
  // The prompt slides in and out: its animations run their course on the virtual clock. A document
  // asks at most three times.
  for (int prompts = 1; prompts <= 3; ++prompts) {
    if (!VisiblePrompt()) break;
    platform::Clock::shared().advance(1000);
    MiraStandardSecurityViewController* prompt = VisiblePrompt();
    if (!prompt || prompt->answered()) break;
    if (prompts == 1 && gOptions->password) {
      prompt->password()->insertText(*gOptions->password);
      prompt->doOpen(nullptr);
    } else {
      prompt->doCancel(nullptr);
    }
    platform::Clock::shared().advance(1000);
    Settle();
  }
}

// After the open has run: 0 when the document shows; otherwise the failure's status, its alert
// dismissed so that the load ends.
int Outcome(ViewLoadingController& loading) {
  if (gRoot->document()) return kExitOk;
  std::string why;
  for (int round = 0; round < 4 && !ui::AlertView::visibleAlerts().empty(); ++round) {
    for (ui::AlertView* alert : ui::AlertView::visibleAlerts()) {
      if (why.empty()) why = alert->message().empty() ? alert->title() : alert->message();
      alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    }
    Settle();
  }
  const std::string& file = gOptions->file;
  if (gRoot->portfolio) return Fail("view", kExitFailed, file + ": a portfolio, which this viewer does not show");
  MiraDocLoaderManager* loader = loading.docLoaderManager;
  if (loader && loader->passwordRequested())
    return Fail("view", kExitPassword,
                file + (gOptions->password ? ": the password is wrong" : ": a password is needed (--password)"));
  return Fail("view", kExitFailed, "cannot open " + file + (why.empty() ? "" : ": " + why));
}

// Writes the document to `path` as an incremental update when it was modified.
int Save(const std::string& path) {
  switch (talvoreader::saveModifiedDocumentTo(gDocument, path)) {
    case talvoreader::PVSaveResult::kNotModified:
      std::printf("save: not modified\n");
      break;
    case talvoreader::PVSaveResult::kSaved:
      std::printf("save: %s\n", path.c_str());
      break;
    case talvoreader::PVSaveResult::kFailed:
      return Fail("view", kExitFailed, "cannot save " + path);
  }
  std::fflush(stdout);
  return kExitOk;
}

}  // namespace

int RunView(const ViewOptions& options, const std::vector<platform::ScriptCommand>& commands) {
  gOptions = &options;
  if (!options.device.empty()) {
    ::setenv("MIRA_DEVICE", options.device.c_str(), 1);
    ui::Screen::mainScreen().setProfile(*platform::DeviceProfile::fromDescription(options.device));
  }
  const bool scripted = options.headless || !commands.empty();
  // A scripted run is on the virtual clock: the same script gives the same screens every time.
  if (scripted) platform::Clock::shared().useVirtualTime();
  app::UseBuiltBundleUnlessSet();
  hosting::ChooseRenderPath(options.renderPath, !options.headless);
  // The display connection starts while the document opens and its first screen is made, and the
  // first frame's memory is brought in meanwhile. Both start after the GPU check, whose drawing
  // they would only slow down.
  std::optional<hosting::FirstFrameMemory> firstFrame;
  const std::string title = "mira view - " + options.file;
  if (!options.headless) {
    hosting::ConnectWindowAhead(title);
    // The document's first frame takes a quarter of a screen of fresh heap: its bars' and labels'
    // contents (the tiles' images share the tiles' pixels). Whatever is brought in beyond that stays
    // free on the heap until the reader first comes to rest.
    firstFrame.emplace(hosting::ScreenBytes() / 4, hosting::ScreenBytes() / 4);
    hosting::WarmFirstPaintMemory();
  }
  auto application = std::make_unique<ViewApp>(app::ViewerResourceBundle());
  // The managers, the comment tools, the selection menu and the platform's text services, as the
  // application has them.
  installReaderApplicationServices();

  int status = kExitOk;
  {
    auto window = platform::make<ui::Window>();
    window->makeKeyAndVisible();
    auto root = platform::make<ViewRoot>();
    gRoot = root.get();
    ui::SetRootViewController(*window, root.get());
    auto loading = platform::make<ViewLoadingController>(zq::String(std::filesystem::absolute(options.file).string()),
                                                         0, "", options.page);
    // A person's start opens the document while the window is being made (the display's
    // connection and the desktop's services take tens of milliseconds); a script starts it in the
    // window, on its clock.
    const bool loadingFirst = !scripted;
    if (loadingFirst) {
      root->showLoading(loading.get());
      // A document that opens at once (most do in a few milliseconds) has its screen made and its
      // visible tiles asked for before the window: they are painted while the window is made.
      hosting::PrepareFirstScreen(
          [&root] {
            return root->document() || root->portfolio || VisiblePrompt() || !ui::AlertView::visibleAlerts().empty();
          },
          kFirstScreenBudgetMs);
    }
    std::unique_ptr<window::SdlWindow> sdl;
    if (!options.headless) {
      std::string error;
      sdl = window::SdlWindow::open(*window, title, error);
      if (!sdl) status = Fail("view", kExitFailed, "no window: " + error + " (use --headless)");
      else {
        if (loadingFirst) {
          hosting::HoldFirstFrameForTheScreen(*sdl, *window);
        }
        hosting::TraceFramesIfAsked(*sdl, *window);
        hosting::ReleaseMemoryAtRest(*sdl);
        sdl->afterFirstFrame(hosting::GiveBackFreedHeap);
      }
    }
    if (firstFrame) firstFrame->release();
    if (status == kExitOk) {
      if (!loadingFirst) root->showLoading(loading.get());
      if (scripted) {
        Settle();
        AnswerPrompts();
        status = Outcome(*loading);
      }
    }
    if (status == kExitOk && scripted) {
      if (const auto failed = hosting::PlayScript(*window, sdl.get(), options.screenshotDir, commands, Settle)) {
        status = Fail("view", kExitFailed, options.scriptPath + ": " + *failed);
      }
    } else if (status == kExitOk) {
      sdl->run(options.screenshotDir.empty() ? "." : options.screenshotDir);
      for (ui::AlertView* alert : ui::AlertView::visibleAlerts()) alert->forceDismiss();
      if (!root->document()) status = Outcome(*loading);
    }
    // The changes are saved while the document is still open; a comment still selected gives up
    // its selection first, so that a move or resize made with its box is in the save, and a form
    // field still being edited gives up its value as a tap beside it does.
    if (!options.savePath.empty() && gDocument && root->document()) {
      if (talvoreader::QorDocViewManager* vm = root->document()->docViewManager()) {
        if (talvoreader::PVCommentManager* cm = talvoreader::commentManagerOf(vm); cm && cm->isCommentActive())
          cm->deActivateComment();
        if (auto* forms = dynamic_cast<QorWidgetHandler*>(vm->getHandlerByPriority(QorWidgetHandler::kGesturePriority));
            forms && forms->getCurrentWidget())
          forms->deactivateWidget();
      }
      Settle();
      const int saved = Save(options.savePath);
      if (status == kExitOk) status = saved;
    }
    // A headless run is a tool's: without --save it leaves FILE as it found it. The reader saves a
    // changed document into its file as it closes; what the run changed (a script's comments, or
    // the appearances a form that asks for them is given at open) goes to a scratch copy instead,
    // which the close writes and which is removed.
    std::filesystem::path scratch;
    if (options.headless && options.savePath.empty() && gDocument && root->document()) {
      std::error_code ec;
      scratch = std::filesystem::temp_directory_path(ec) / ("mira-view-" + std::to_string(::getpid()) + "-unsaved.pdf");
      if (talvoreader::saveModifiedDocumentTo(gDocument, scratch.string()) != talvoreader::PVSaveResult::kSaved)
        scratch.clear();
    }
    // Closing the document stores where it was left.
    root->closeDocument();
    gDocument = nullptr;
    Settle();
    if (!scratch.empty()) {
      std::error_code ec;
      std::filesystem::remove(scratch, ec);
    }
    root->releaseLoading();
    loading = nullptr;
    Settle();
    sdl.reset();
    gRoot = nullptr;
  }
  Settle();
  // A reader in a window keeps its preferences for the next run (the answered author question, the
  // tips already shown), as the application does; a headless run is a tool's and leaves them.
  if (!options.headless) platform::UserDefaults::standardUserDefaults().synchronize();
  setCreateDocLoaderManager(nullptr);
  setCreateDocViewManager(nullptr);
  application.reset();
  if (scripted) platform::Clock::shared().useRealTime();
  gOptions = nullptr;
  return status;
}

}  // namespace mira::view
