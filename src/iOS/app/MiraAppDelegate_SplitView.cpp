#include "app/MiraAppDelegate_SplitView.h"
#include "app/MiraCobaltfenProgressNavigationItems.h"

#include <utility>

#include "BuildingBlocks/iOS/Categories/UIView+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "app/MiraAppDelegate_SplitViewConstants.h"
#include "app/MiraDocLoaderControllerReader.h"
#include "app/MiraDocLoaderManagerReader.h"
#include "app/MiraDocPreviewController.h"
#include "app/MiraDocumentNavigationController.h"
#include "app/MiraHelpViewController.h"
#include "app/MiraRootViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraProgressViewController.h"
#include "Services/QorServicesManager.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "reader_ios_src/MiraDocumentsFileListViewController.h"
#include "reader_ios_src/MiraLocalFileInfo.h"
#include "reader_ios_src/MiraServicesAccountViewController.h"

BB_DEFINE_CONSTANTS_CLASS(MiraAppDelegate_SplitViewConstants)
#define BB_CONSTANTS_CLASS MiraAppDelegate_SplitViewConstants
MIRA_APP_DELEGATE_SPLIT_VIEW_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Ref;
using mira::ui::ViewController;

namespace {

// Whether a destination retitles the document stack's back button (on a tablet).
bool Retitles(uint32_t destination) { return destination != 3 && destination != 4 && destination != 5; }

// Selects a destination's item in the sources list (0 Documents, 1 cloud storage, 2 outbox, 6 help).
void SelectSource(MiraSourcesListSelection& sources, uint32_t destination) {
  switch (destination) {
    case 0: sources.selectDocuments(); break;
    case 1: sources.selectCobaltfen(); break;
    case 2: sources.selectOutbox(); break;
    case 6: sources.selectHelp(); break;
    default: break;
  }
}

// Makes the bar take its items' current titles.
void Redraw(mira::ui::NavigationBar& bar) {
  bar.setItems(std::vector<Ref<mira::ui::NavigationItem>>(bar.items()));
  bar.setNeedsDisplay();
}

}  // namespace

MiraAppDelegate_SplitView::MiraAppDelegate_SplitView()
    : self_(std::make_shared<MiraAppDelegate_SplitView*>(this)) {}

MiraAppDelegate_SplitView::~MiraAppDelegate_SplitView() {
  *self_ = nullptr;
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  if (signOutObserver_) center.removeObserver(signOutObserver_.get());
  if (migrationObserver_) center.removeObserver(migrationObserver_.get());
}

bool MiraAppDelegate_SplitView::didFinishLaunchingWithOptions(mira::platform::Application& app,
                                                             const mira::platform::Value& options) {
  const bool result = MiraAppDelegate::didFinishLaunchingWithOptions(app, options);
  // The observer stays for the life of the delegate (the process).
  signOutObserver_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      SVServicesAuthManager::notificationNBXSignedOut(), nullptr, [this](const mira::platform::Notification&) {
        insertFileBrowserItem(3);
        removeFileBrowserItem(2);
      });
  if (mira::ui::Window* w = window()) w->setBackgroundColor(MiraAppDelegate_SplitViewConstants::rightPaneBackgroundColor());
  return result;
}

void MiraAppDelegate_SplitView::handleFirstLaunchAfterUpdate() {
  MiraAppDelegate::handleFirstLaunchAfterUpdate();
  // Launch is still running: the block runs once it has returned and the root view exists.
  std::weak_ptr<MiraAppDelegate_SplitView*> weak = self_;
  mira::platform::MainQueue::async([weak] {
    const auto alive = weak.lock();
    MiraAppDelegate_SplitView* self = alive ? *alive : nullptr;
    if (!self || !self->rootViewController_) return;
    MiraRootViewController* root = self->rootViewController_.get();
    self->migrationProgress_ = mira::platform::make<MiraProgressViewController>(root, root->view());
    self->migrationProgress_->showProgressViewShowingBackground(true, 0.0);
    auto& center = mira::platform::NotificationCenter::defaultCenter();
    if (self->migrationObserver_) center.removeObserver(self->migrationObserver_.get());
    self->migrationObserver_ = center.addObserverForName(
        QorRecentFilesManagerConstants::recentsMigratedToDatabaseNotification(), nullptr,
        [weak](const mira::platform::Notification&) {
          const auto still = weak.lock();
          MiraAppDelegate_SplitView* me = still ? *still : nullptr;
          if (!me || !me->migrationProgress_) return;
          // The cloud cache has nothing to migrate until its client exists.
          me->migrationProgress_->dismissProgressView();
          me->migrationProgress_ = nullptr;
        });
    QorRecentFilesManager::shared().migrateRecentsToDatabase();
  });
}

void installReaderFileDestinations() {
  MiraLocalFileInfo::Destinations d;
  d.documentsList = [](Ref<MiraFolder> folder) -> Ref<ViewController> {
    return mira::platform::make<MiraDocumentsFileListViewController>(std::move(folder), mira::ui::TableViewStyle::Plain);
  };
  d.loadingScreen = [](const std::string& path) -> Ref<ViewController> {
    return mira::platform::make<MiraDocLoaderControllerReader>(zq::String(path));
  };
  d.preview = [](const std::string& path) -> Ref<ViewController> {
    return mira::platform::make<MiraDocPreviewController>(path, std::nullopt);
  };
  MiraLocalFileInfo::setDestinations(std::move(d));
  // Cloud files open on the same screens, with their asset id and the store's page.
  QorServicesManager::DocumentScreens cloud;
  cloud.reader = [](const std::string& path, const std::string& assetID, int page) -> Ref<ViewController> {
    return mira::platform::make<MiraDocLoaderControllerReader>(zq::String(path), 0, assetID, page);
  };
  cloud.preview = [](const std::string& path, const std::string& assetID) -> Ref<ViewController> {
    return mira::platform::make<MiraDocPreviewController>(path, assetID);
  };
  // The modal upload moves an open document onto its cloud copy and a public link stores its view
  // state; only a loader manager still open is touched.
  auto openReader = [](talvoreader::QorDocLoaderManager* loader) -> talvoreader::MiraDocLoaderManagerReader* {
    for (talvoreader::MiraDocLoaderManagerReader* open : talvoreader::MiraDocLoaderManagerReader::openDocumentRegistry())
      if (open == loader) return open;
    return nullptr;
  };
  cloud.swapOpenDocument = [openReader](talvoreader::QorDocLoaderManager* loader, const std::string& path,
                                        const std::string& assetID) {
    if (!loader) return;
    auto* manager = dynamic_cast<talvoreader::MiraDocLoaderManager*>(loader);
    if (!manager) MIRA_CONSISTENCY_FAILURE();
    if (openReader(loader)) manager->swapCobaltfenFilePath(zq::String(path), zq::String(assetID));
  };
  cloud.syncDocumentInfo = [openReader](talvoreader::QorDocLoaderManager* loader) {
    if (auto* reader = openReader(loader)) reader->storeViewState(talvoreader::kDocumentStateActive);
  };
  // A sign-out writes the open cloud documents' changes into their cached files before the cache
  // goes (with a spare copy of each), and moves them onto the kept copies, else the spare ones.
  cloud.saveOpenCloudDocuments = [] {
    for (talvoreader::MiraDocLoaderManagerReader* open : talvoreader::MiraDocLoaderManagerReader::openDocumentRegistry())
      if (SVServices::isCobaltfenFile(std::string(open->getFilePath().view()))) {
        open->saveDocument(false);
        open->makeSpareCopyBeforeSignOut();
      }
  };
  cloud.moveOpenDocumentsOntoKeptCopies = [](const std::vector<QorKeptCopy>& kept) {
    // A copy of the list: a move tells the screens, which may change the registry.
    const std::vector<talvoreader::MiraDocLoaderManagerReader*> open =
        talvoreader::MiraDocLoaderManagerReader::openDocumentRegistry();
    for (talvoreader::MiraDocLoaderManagerReader* reader : open) {
      const std::string path(reader->getFilePath().view());
      std::optional<std::string> copy;
      for (const QorKeptCopy& k : kept)
        if (k.cached == path) copy = k.kept;
      reader->moveAfterSignOut(copy);
    }
  };
  QorServicesManager::setDocumentScreens(std::move(cloud));
  installCobaltfenDownloadPageDecorations();
  registerHelpStoryboard();
  registerServicesAccountStoryboard();
}

MiraRootViewController* MiraAppDelegate_SplitView::createRootViewController() {
  rootViewController_ = mira::platform::make<MiraRootViewController>();
  if (libraryDeferred()) rootViewController_->deferFileBrowserPanes();
  installReaderFileDestinations();
  return rootViewController_.get();
}

void MiraAppDelegate_SplitView::setActiveSourceController(ViewController* controller) {
  MiraRootViewController* root = rootViewController_.get();
  if (!root) return;
  if (controller != root->fileBrowserRight()) {
    mira::ui::View* pane = root->fileBrowserViewRight();
    // The right pane's controllers are not contained: the one leaving and the one coming are told
    // so here while the file browser is on screen.
    const bool shown = !root->fileBrowserView()->isHidden();
    const bool onScreen = root->isAppeared() && shown;
    // Coming back on screen (a screen presented over it is going away, the source chosen from
    // there): the one coming appears with the root, whose didAppear ends its appearance.
    const bool appearing = root->isAppearing() && shown;
    Ref<ViewController> old(root->fileBrowserRight());
    if (old) {
      if (onScreen || appearing) old->beginAppearanceTransition(false, false);
      UIView_BuildingBlocks::removeAllSubviews(*pane);
      if (onScreen || appearing) old->endAppearanceTransition();
    }
    if (controller) {
      controller->view()->setFrame(pane ? pane->bounds() : mira::platform::Rect{});
      controller->view()->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
      if (onScreen || appearing) controller->beginAppearanceTransition(true, false);
      pane->addSubview(controller->view());
      if (onScreen) controller->endAppearanceTransition();
    }
    root->setFileBrowserRight(controller);
  }
  root->hideFileBrowserLeftView();
}

void MiraAppDelegate_SplitView::goFileBrowserAnimated(bool animated) {
  if (rootViewController_) rootViewController_->document()->popToRootViewControllerAnimated(animated);
}

void MiraAppDelegate_SplitView::goDocument(ViewController* controller, const std::string& backButtonTitle,
                                           bool animated) {
  MiraRootViewController* root = rootViewController_.get();
  if (!root || !controller) return;
  Ref<ViewController> keep(controller);
  MiraDocumentNavigationController* stack = root->document();
  if (stack->viewControllers().size() > 1) {
    // The open document (or loading screen) closes without the slide to the file browser.
    root->suppressTransitions = true;
    stack->popToRootViewControllerAnimated(false);
    root->suppressTransitions = false;
  }
  if (UIApplication_QorUtils::isTablet()) {
    if (ViewController* top = stack->topViewController())
      if (mira::ui::BarButtonItem* back = top->navigationItem()->backBarButtonItem.get()) back->setTitle(backButtonTitle);
  }
  stack->pushViewController(controller, animated);
}

void MiraAppDelegate_SplitView::selectFileBrowserDestination(uint32_t destination, bool transition) {
  if (destination == 7) MIRA_CONSISTENCY_FAILURE();
  MiraRootViewController* root = rootViewController_.get();
  if (!root) return;
  if (MiraSourcesListSelection* sources = root->sourcesList()) {
    SelectSource(*sources, destination);
  } else if (libraryDeferred() && (destination <= 2 || destination == 6)) {
    deferredDestination_ = destination;
  }
  if (transition) goFileBrowserAnimated(false);
  if (Retitles(destination) && UIApplication_QorUtils::isTablet()) retitleDocumentBackButton();
}

void MiraAppDelegate_SplitView::showLibrary() {
  if (!libraryDeferred()) return;
  MiraAppDelegate::showLibrary();
  if (!rootViewController_) return;
  rootViewController_->addFileBrowserPanes();
  // Its list is made now, with the screen of the source it selects, rather than when the file
  // browser next shows.
  if (ViewController* list = rootViewController_->sourcesTableController()) list->view();
  // The pane then shows the last destination chosen meanwhile (Documents where none was), as it
  // would have since then; the slide and the retitling that went with that choice were done.
  if (MiraSourcesListSelection* sources = rootViewController_->sourcesList())
    SelectSource(*sources, std::exchange(deferredDestination_, 0));
}

void MiraAppDelegate_SplitView::retitleDocumentBackButton() {
  MiraDocumentNavigationController* stack = rootViewController_->document();
  mira::ui::NavigationBar* bar = stack->navigationBar();
  if (mira::ui::NavigationItem* back = bar->backItem())
    if (back->backBarButtonItem) back->backBarButtonItem->setTitle(activeFileBrowserDestination());
  // A blank title and back forces the bar to lay the new back title out at once.
  ViewController* top = stack->topViewController();
  if (!top) return;
  const std::string title = top->title();
  top->setTitle(" ");
  Redraw(*bar);
  top->setTitle(title);
  Redraw(*bar);
}

bool MiraAppDelegate_SplitView::isDocumentViewOpen() {
  return rootViewController_ && rootViewController_->activeView() == 1;
}

std::string MiraAppDelegate_SplitView::activeFileBrowserDestination() {
  MiraSourcesListSelection* sources = rootViewController_ ? rootViewController_->sourcesList() : nullptr;
  return sources ? sources->activeFileBrowserDestination() : std::string();
}

void MiraAppDelegate_SplitView::insertFileBrowserItem(uint32_t item) {
  if (MiraSourcesListSelection* sources = rootViewController_ ? rootViewController_->sourcesList() : nullptr)
    sources->insertItemIfAbsent(item);
}

void MiraAppDelegate_SplitView::removeFileBrowserItem(uint32_t item) {
  if (MiraSourcesListSelection* sources = rootViewController_ ? rootViewController_->sourcesList() : nullptr)
    sources->removeItemIfPresent(item);
}

void MiraAppDelegate_SplitView::toggleFileBrowserLeftView() {
  if (rootViewController_) rootViewController_->toggleFileBrowserLeftView();
}

void MiraAppDelegate_SplitView::hideFileBrowserLeftView() {
  if (rootViewController_) rootViewController_->hideFileBrowserLeftView();
}

void MiraAppDelegate_SplitView::showFileBrowserLeftView() {
  if (rootViewController_) rootViewController_->showFileBrowserLeftView();
}
