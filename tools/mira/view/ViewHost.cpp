#include "view/ViewHost.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "BuildingBlocks/iOS/Categories/UIViewController+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "Command.h"
#include "RODEdurav/source/PVCommentGestureHandler.h"
#include "RODEdurav/source/PVSaveModifiedDocument.h"
#include "RODEdurav/source/iOS/PV3DCommentHandlerIOS.h"
#include "RODEdurav/source/iOS/PVCommentManagerIOS.h"
#include "app/MiraAppBundle.h"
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
#include "reader_ios_src/MiraPDFLinkHandlerIOS.h"
#include "strings/PVString.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/iOS/MiraApp.h"
#include "talvoreader/iOS/QorUIGestureHandler.h"

namespace mira::view {
namespace {

using platform::Ref;
using talvoreader::MiraDocLoaderManager;
using talvoreader::QorDocument;

const ViewOptions* gOptions = nullptr;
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

// The viewer's document view: its comment manager (made with its tool handlers), the comment
// gesture handler and the link handler, left out for a view made with the no-interaction option.
class ViewDocViewManager : public talvoreader::QorDocViewManager {
 public:
  static constexpr uint32_t kViewOptionNoInteraction = 2;
  ViewDocViewManager(QorDocument* document, talvoreader::QorDocLoaderManager* loader, int32_t width,
                     int32_t height, uint32_t viewOptions)
      : QorDocViewManager(document, loader, width, height) {
    if (!(viewOptions & kViewOptionNoInteraction)) {
      talvoreader::PV3DCommentHandlerIOS::registerHandler();
      comments_.reset(talvoreader::PVCommentManagerIOS::create(this));
      comments_->initToolHandlers();
      addHandler(new talvoreader::PVCommentGestureHandler());
      addHandler(new talvoreader::MiraPDFLinkHandlerIOS());
    }
  }
  ~ViewDocViewManager() override { comments_.reset(); }
  void* getCommentManager() override { return static_cast<talvoreader::PVCommentManager*>(comments_.get()); }

 private:
  std::unique_ptr<talvoreader::PVCommentManagerIOS> comments_;
};

// Opens its file at once; a password request takes --password first, then (in the window) asks the
// person with a secure alert; headless, a request it cannot answer is cancelled.
class ViewLoaderManager : public MiraDocLoaderManager {
 public:
  ViewLoaderManager(const zq::String& path, const std::string& asset, MiraDocLoaderControllerBase* controller,
                    uint32_t options)
      : MiraDocLoaderManager(path, asset, controller, options) {
    requestOpen();
  }
  void requestDocumentPasswordFromUser(talvoreader::QorStandardSecurityCallback* callback) override {
    ++requests_;
    if (requests_ == 1 && gOptions->password) return answer(callback, *gOptions->password);
    if (gOptions->headless) return answer(callback, std::nullopt);
    auto alert = QorAlertView::initWithTitle(std::string(getFileName().view()), "This document is protected.");
    alert->setAlertViewStyle(QorAlertView::kStyleSecureTextInput);
    alert->addCancelButtonWithTitle(PVString::IDS_CANCEL_STR(), [callback](QorAlertView*) { answer(callback, std::nullopt); });
    alert->addButtonWithTitle(PVString::IDS_OPEN_STR(), [callback](QorAlertView* a) {
      answer(callback, a->textFieldAtIndex(0) ? a->textFieldAtIndex(0)->text() : std::string());
    });
    alert->show();
  }

 private:
  static void answer(talvoreader::QorStandardSecurityCallback* callback, const std::optional<std::string>& password) {
    if (password) {
      callback->setPassword(*password);
    } else {
      callback->cancelled = true;
    }
    talvoreader::QorThreadManager::notifyBackgroundThread();
  }
  int requests_ = 0;
};

// The document screen: the base controller as it stands, in the view mode asked for.
class ViewDocumentController : public MiraDocumentViewControllerBase {
 public:
  using MiraDocumentViewControllerBase::MiraDocumentViewControllerBase;
  void viewDidAppearForFirstTime(bool animated) override {
    MiraDocumentViewControllerBase::viewDidAppearForFirstTime(animated);
    if (gOptions->mode && docViewManager()) docViewManager()->setViewMode(gOptions->mode);
  }
};

// The window's root: the loading screen until the document is loaded, then the document screen.
class ViewRoot : public ui::ViewController {
 public:
  void showLoading(ViewController* loading) {
    loading_ = Ref<ViewController>(loading);
    UIViewController_BuildingBlocks::addChildViewAndController(*this, loading);
  }
  void showDocument(ViewController* document) {
    // The loading screen stays alive (it is the caller) until the session ends.
    if (loading_ && loading_->parentViewController())
      UIViewController_BuildingBlocks::removeViewAndControllerFromParent(*loading_);
    document_ = Ref<ViewController>(document);
    UIViewController_BuildingBlocks::addChildViewAndController(*this, document);
  }
  // Closes the document (the controller leaves its parent).
  void closeDocument() {
    if (document_ && document_->parentViewController())
      UIViewController_BuildingBlocks::removeViewAndControllerFromParent(*document_);
    document_ = nullptr;
    if (loading_ && loading_->parentViewController())
      UIViewController_BuildingBlocks::removeViewAndControllerFromParent(*loading_);
  }
  ViewController* document() const { return document_.get(); }
  ViewController* loading() const { return loading_.get(); }
  void releaseLoading() { loading_ = nullptr; }
  bool portfolio = false;

 private:
  Ref<ViewController> loading_;
  Ref<ViewController> document_;
};

class ViewLoadingController : public MiraDocLoaderControllerBase {
 public:
  using MiraDocLoaderControllerBase::MiraDocLoaderControllerBase;
  ui::ViewController* standardDocLoaded(QorDocument* document, MiraDocLoaderManager* manager) override {
    gDocument = document;
    auto controller = platform::make<ViewDocumentController>(document, manager);
    gRoot->showDocument(controller.get());
    return controller.get();
  }
  ui::ViewController* portfolioLoaded(QorDocument*, MiraDocLoaderManager*) override {
    gRoot->portfolio = true;
    shouldDestroyDocLoaderManager = true;
    return nullptr;
  }
};

void Settle() { platform::Clock::shared().settle(); }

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
  auto application = std::make_unique<ViewApp>(app::ViewerResourceBundle());
  setCreateDocLoaderManager([](const zq::String& path, const std::string& asset, MiraDocLoaderControllerBase* c,
                               uint32_t openOptions) -> MiraDocLoaderManager* {
    return new ViewLoaderManager(path, asset, c, openOptions);
  });
  setCreateDocViewManager([](QorDocument* document, talvoreader::QorDocLoaderManager* loader, int32_t width,
                             int32_t height) -> talvoreader::QorDocViewManager* {
    auto* manager = new ViewDocViewManager(document, loader, width, height, 0);
    manager->addHandler(new talvoreader::QorUIGestureHandler());
    return manager;
  });

  int status = kExitOk;
  {
    auto window = platform::make<ui::Window>();
    window->makeKeyAndVisible();
    auto root = platform::make<ViewRoot>();
    gRoot = root.get();
    ui::SetRootViewController(*window, root.get());
    std::unique_ptr<window::SdlWindow> sdl;
    if (!options.headless) {
      std::string error;
      sdl = window::SdlWindow::open(*window, "mira view - " + options.file, error);
      if (!sdl) status = Fail("view", kExitFailed, "no window: " + error + " (use --headless)");
    }
    auto loading = platform::make<ViewLoadingController>(zq::String(std::filesystem::absolute(options.file).string()),
                                                         0, "", options.page);
    if (status == kExitOk) {
      root->showLoading(loading.get());
      if (scripted) {
        Settle();
        status = Outcome(*loading);
      }
    }
    if (status == kExitOk && scripted) {
      std::error_code ec;
      std::filesystem::create_directories(options.screenshotDir, ec);
      platform::TestDriver driver(*window);
      // A frame after every command, as a display refreshes (drawing asks for the tiles it lacks),
      // headless as in the window, so that both runs request the same tiles at the same moments.
      const auto frame = [&]() -> Ref<platform::Image> {
        if (!sdl) return window->snapshot();
        sdl->drain();
        sdl->present();
        return sdl->shownFrame();
      };
      platform::ScriptPlayer player(driver, [&](const std::string& name) {
        // The screen once the tiles the last frame asked for are painted.
        Settle();
        frame();
        Settle();
        const auto shot = frame();
        const std::string path = (std::filesystem::path(options.screenshotDir) / (name + ".png")).string();
        if (!shot || !shot->writePNG(path)) return false;
        std::printf("screenshot: %s\n", path.c_str());
        std::fflush(stdout);
        return true;
      });
      if (const auto failed = player.run(commands, [&] { frame(); })) {
        status = Fail("view", kExitFailed, options.scriptPath + ": " + failed->describe());
      }
    } else if (status == kExitOk) {
      sdl->run(options.screenshotDir.empty() ? "." : options.screenshotDir);
      for (ui::AlertView* alert : ui::AlertView::visibleAlerts()) alert->forceDismiss();
      if (!root->document()) status = Outcome(*loading);
    }
    // The comments changed are saved while the document is still open.
    if (!options.savePath.empty() && gDocument && root->document()) {
      const int saved = Save(options.savePath);
      if (status == kExitOk) status = saved;
    }
    // Closing the document stores where it was left.
    root->closeDocument();
    gDocument = nullptr;
    Settle();
    root->releaseLoading();
    loading = nullptr;
    Settle();
    sdl.reset();
    gRoot = nullptr;
  }
  Settle();
  setCreateDocLoaderManager(nullptr);
  setCreateDocViewManager(nullptr);
  application.reset();
  if (scripted) platform::Clock::shared().useRealTime();
  gOptions = nullptr;
  return status;
}

}  // namespace mira::view
