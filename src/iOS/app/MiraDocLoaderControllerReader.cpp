#include "app/MiraDocLoaderControllerReader.h"

#include "app/MiraDocumentViewControllerReader.h"
#include "app/MiraPortfolioViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "platform/foundation/ConsistencyFailure.h"

#include "BuildingBlocks/iOS/Categories/NSFileManager+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIViewController+BuildingBlocks.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "app/MiraDocumentNavigationController.h"
#include "platform/uikit/NavigationController.h"
#include "reader_ios_src/MiraDocLoaderManager.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorUtils.h"

using mira::platform::Ref;
using talvoreader::MiraDocLoaderManager;
using talvoreader::QorDocument;

std::string docOpenQSFAnalyticsValueForFilePath(const std::string& path, const std::string& assetID) {
  return QorAnalyticsReader::shared().docOpenQSFAnalyticsValueForFilePath(path, assetID);
}

MiraDocLoaderControllerReader::MiraDocLoaderControllerReader(const zq::String& documentPath, uint32_t openOptions,
                                                             std::string cobaltFenAssetID, int lastViewedPageOverride)
    : MiraDocLoaderControllerBase(documentPath, openOptions, std::move(cobaltFenAssetID), lastViewedPageOverride) {
  // The loading screen shows no title.
  setTitle(std::string());
}

Ref<MiraDocLoaderControllerReader> MiraDocLoaderControllerReader::initWithDocumentPath(const zq::String& documentPath) {
  return mira::platform::make<MiraDocLoaderControllerReader>(documentPath);
}

std::string MiraDocLoaderControllerReader::documentTypeNameFromDocument(QorDocument* document) {
  const QorConst_AnalyticsReader& k = QorAnalyticsReader::shared().constants();
  bool dynamic = false;
  if (document->isXfa(&dynamic)) return dynamic ? k.get_DOCUMENT_TYPE_DYNAMIC_XFA() : k.get_DOCUMENT_TYPE_STATIC_XFA();
  if (document->hasAcroFormFields()) return k.get_DOCUMENT_TYPE_ACROFORM();
  return k.get_DOCUMENT_TYPE_STANDARD();
}

std::string MiraDocLoaderControllerReader::securityHandlerNameFromDocument(QorDocument* document, int type) {
  const QorConst_AnalyticsReader& k = QorAnalyticsReader::shared().constants();
  if (type == 0) return k.get_SECURITY_HANDLER_TYPE_NONE();
  if (type != 1) return k.get_SECURITY_HANDLER_TYPE_UNKNOWN();
  const auto* loader = document ? document->getLoaderManager() : nullptr;
  return loader && loader->passwordRequested() ? k.get_SECURITY_HANDLER_TYPE_STANDARD_PASSWORD()
                                               : k.get_SECURITY_HANDLER_TYPE_STANDARD_NO_PASSWORD();
}

Ref<mira::ui::ViewController> MiraDocLoaderControllerReader::makeDocumentViewController(QorDocument* document,
                                                                                     MiraDocLoaderManager* manager) {
  return mira::platform::make<MiraDocumentViewControllerReader>(document, manager);
}

void MiraDocLoaderControllerReader::replaceLoadingScreenWith(mira::ui::ViewController* controller) {
  mira::ui::NavigationController* nav = navigationController();
  if (!nav) return;
  // On the split view's document stack the swap must not slide back to the file browser.
  if (auto* stack = dynamic_cast<MiraDocumentNavigationController*>(nav))
    stack->swapTopViewControllerWith(controller);
  else
    UINavigationController_BuildingBlocks::swapTopViewControllerWith(*nav, controller);
}

mira::ui::ViewController* MiraDocLoaderControllerReader::standardDocLoaded(QorDocument* document,
                                                                           MiraDocLoaderManager* manager) {
  Ref<mira::ui::ViewController> controller = makeDocumentViewController(document, manager);
  docViewController = controller;
  const std::string path(manager->getFilePath().view());
  const uint64_t size = NSFileManager_BuildingBlocks::fileSizeForPath(path);

  QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
  const QorConst_AnalyticsReader& k = analytics.constants();
  talvoreader::QorDocViewManager* vm = document->getDocViewManager();
  const int32_t pages = vm ? vm->getNumPages() : 0;
  const int securityType = vm ? vm->getSecurityHandlerType() : 0;
  const bool uniform = vm && vm->hasUniformPageSizeAndGeometry();
  QorAnalytics::Hit record{
      {k.get_EVENT_KEY_PAGENAME(), k.get_EVENT_DOCUMENT_OPENED()},
      {k.get_PROP_TOTAL_PAGES(), std::to_string(pages)},
      {k.get_PROP_DOCUMENT_TYPE(), documentTypeNameFromDocument(document)},
      {k.get_PROP_DOCUMENT_SECURITY_TYPE(), securityHandlerNameFromDocument(document, securityType)},
      {k.get_PROP_DOCUMENT_HAS_UNIFORM_PAGESIZE_AND_GEOMETRY(),
       uniform ? k.get_DOC_HAS_UNIQUE_PAGESIZE_AND_GEOMETRY() : k.get_DOC_DOES_NOT_HAVE_UNIQUE_PAGESIZE_AND_GEOMETRY()},
      {k.get_PROP_DOC_SIZE(), std::string(talvoreader::utils::getFileSizeBucket(static_cast<int64_t>(size)).view())},
      {k.get_PROP_QSF_DOC_OPEN(),
       docOpenQSFAnalyticsValueForFilePath(path, std::string(manager->getCobaltfenAssetID().view()))},
  };
  analytics.trackEventDataInDict(record);
  hideProgress();
  replaceLoadingScreenWith(controller.get());
  return controller.get();
}

mira::ui::ViewController* MiraDocLoaderControllerReader::portfolioLoaded(QorDocument* document,
                                                                         MiraDocLoaderManager* manager) {
  Ref<MiraPortfolioViewController> browser = MiraPortfolioViewController::initWithDocument(document, manager, false);
  portfolioViewController = browser;
  const std::string path(manager->getFilePath().view());
  const uint64_t size = NSFileManager_BuildingBlocks::fileSizeForPath(path);
  QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
  const QorConst_AnalyticsReader& k = analytics.constants();
  const int securityType = browser->portfolioViewManager()->getSecurityHandlerType();
  QorAnalytics::Hit record{
      {k.get_EVENT_KEY_PAGENAME(), k.get_EVENT_DOCUMENT_OPENED()},
      {k.get_PROP_DOCUMENT_TYPE(), k.get_DOCUMENT_TYPE_PORTFOLIO()},
      {k.get_PROP_DOCUMENT_SECURITY_TYPE(), securityHandlerNameFromDocument(document, securityType)},
      {k.get_PROP_DOC_SIZE(), std::string(talvoreader::utils::getFileSizeBucket(static_cast<int64_t>(size)).view())},
      {k.get_PROP_QSF_DOC_OPEN(),
       docOpenQSFAnalyticsValueForFilePath(path, std::string(manager->getCobaltfenAssetID().view()))},
  };
  analytics.trackEventDataInDict(record);
  // The browser owns the loader manager from here: it closes the document when it leaves the stack.
  if (mira::ui::NavigationController* nav = navigationController()) {
    if (!dynamic_cast<MiraBaseUINavigationController*>(nav)) MIRA_CONSISTENCY_FAILURE();
    replaceLoadingScreenWith(browser.get());
  }
  hideProgress();
  return browser.get();
}
