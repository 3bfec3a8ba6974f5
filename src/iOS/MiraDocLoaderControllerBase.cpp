/*
 * Runs the loading screen's side of opening a document: progress goes up when the view loads, and
 * the first appearance creates the loader manager through a registered factory. The factory must
 * be set before any such screen appears. A page override is written as the file's last viewed
 * position right after the manager is made. The manager is deleted with the screen only if it has
 * been marked for that, which the manager itself does when a load fails.
 */
#include "reader_ios_src/MiraDocLoaderControllerBase.h"

#include "platform/foundation/ConsistencyFailure.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraDocLoaderManager.h"

namespace {
CreateDocLoaderManagerFunction& factory() {
  // Allocated on first use and never deleted, so the factory can be registered or called during
  // static initialisation and at exit, whatever the order.
  static auto* f = new CreateDocLoaderManagerFunction;
  return *f;
}
}  // namespace

void setCreateDocLoaderManager(CreateDocLoaderManagerFunction f) { factory() = std::move(f); }

talvoreader::MiraDocLoaderManager* createDocLoaderManager(const zq::String& filePath,
                                                          const std::string& cobaltFenAssetID,
                                                          MiraDocLoaderControllerBase* controller,
                                                          uint32_t openOptions) {
  if (!factory()) MIRA_CONSISTENCY_FAILURE();
  return factory()(filePath, cobaltFenAssetID, controller, openOptions);
}

MiraDocLoaderControllerBase::MiraDocLoaderControllerBase(const zq::String& documentPath, uint32_t options,
                                                         std::string assetID, int lastViewedPageOverride)
    : filePath(std::string(documentPath.view())),
      openOptions(options),
      cobaltFenAssetID(std::move(assetID)),
      pageNumOverride(lastViewedPageOverride) {
  const size_t slash = filePath.rfind('/');
  // The title is what follows the last slash: "/docs/a.pdf" has it at 5 and gives "a.pdf". A path
  // without a slash is used whole.
  setTitle(slash == std::string::npos ? filePath : filePath.substr(slash + 1));
}

MiraDocLoaderControllerBase::~MiraDocLoaderControllerBase() {
  // Without the mark the manager belongs to someone else and must be left alone. When it is owned
  // here, the closed state is set before the delete, while the manager can still act on it.
  if (shouldDestroyDocLoaderManager && docLoaderManager) {
    docLoaderManager->setDocumentState(talvoreader::kDocumentStateClosed);
    delete docLoaderManager;
    docLoaderManager = nullptr;
  }
  hideProgress();
}

void MiraDocLoaderControllerBase::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  showProgress();
}

void MiraDocLoaderControllerBase::showProgress() {
  // Removes an earlier progress view first, so repeated calls leave one on screen.
  hideProgress();
  progressController = mira::platform::make<MiraProgressViewController>(this, progressControllerParentView());
  progressController->showProgressViewShowingBackground(progressControllerShowsBackground(), 0);
}

void MiraDocLoaderControllerBase::hideProgress() {
  if (!progressController) return;
  progressController->dismissProgressView();
  progressController = nullptr;
}

void MiraDocLoaderControllerBase::viewDidAppear(bool animated) {
  MiraBaseUIViewController::viewDidAppear(animated);
  // The view can appear again, for example after a screen above it is popped, and must not open
  // the document a second time.
  if (alreadyPushed) return;
  docLoaderManager = createDocLoaderManager(zq::String(filePath), cobaltFenAssetID, this, openOptions);
  if (pageNumOverride != -1 && docLoaderManager) {
    FileOpenUtils* utils = FileOpenUtils::shared();
    talvoreader::QorLastViewedPosition stored;
    stored.viewMode = 0;  // all zero without the shared utilities
    if (utils) stored = utils->lastViewedPositionForFile(filePath);
    // Storing replaces the whole position, so it is done only when the page differs. With page 3
    // stored, an override of 3 keeps the saved zoom and scroll, while an override of 7 writes page
    // 7 with the other fields reset.
    if (stored.page != pageNumOverride) {
      talvoreader::QorLastViewedPosition position;  // every other field 0, view mode 4
      position.page = pageNumOverride;
      docLoaderManager->storeLastViewedPosition(position);
    }
  }
  // Set even when the factory returned null, so a later appearance does not try again.
  alreadyPushed = true;
}

mira::ui::ViewController* MiraDocLoaderControllerBase::standardDocLoaded(talvoreader::QorDocument*,
                                                                         talvoreader::MiraDocLoaderManager*) {
  // A concrete controller must override this and must not call it, as reaching the base is a
  // programming error. The same holds for portfolioLoaded.
  MIRA_CONSISTENCY_FAILURE();
  return nullptr;
}

mira::ui::ViewController* MiraDocLoaderControllerBase::portfolioLoaded(talvoreader::QorDocument*,
                                                                       talvoreader::MiraDocLoaderManager*) {
  MIRA_CONSISTENCY_FAILURE();
  return nullptr;
}
