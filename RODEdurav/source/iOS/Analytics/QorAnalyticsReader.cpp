/*
 * Supplies the generic front end with this application's answers: the two creation hooks, the host
 * of the consent screen and the list of allowed dictionary events. shared() and constants() return
 * the generic front end's single objects under their application types. The document-open value is
 * put together here from the file and the current state of the browser, the sign-in and the
 * services.
 */
#include "analytics_bridge/QorAnalyticsReader.h"

#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "Services/QorServicesManager.h"
#include "Services/SVCobaltfenCacheManager.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/ViewController.h"
#include "strings/LocalizedString.h"
#include "talvoreader/iOS/MiraApp.h"

QorAnalytics* createAnalyticsInstance() {
  auto* front = new QorAnalyticsReader;
  // Only after the constructor has finished do the virtual calls in init reach this class, so the
  // wrapper gets this application's report suite.
  front->init();
  return front;
}

QorConst_Analytics* createAnalyticsConstantsInstance() { return new QorConst_AnalyticsReader; }

QorAnalyticsReader& QorAnalyticsReader::shared() {
  // The same object that QorAnalytics::shared() returns. A front end of another class stops the
  // program here instead of being used under the wrong type.
  auto* front = dynamic_cast<QorAnalyticsReader*>(&QorAnalytics::shared());
  if (!front) MIRA_CONSISTENCY_FAILURE();
  return *front;
}

// Hides the base's method and does not override it: a call through a QorAnalytics reference gets
// the same table under its general type, without this application's own keys.
const QorConst_AnalyticsReader& QorAnalyticsReader::constants() const {
  const auto* table = dynamic_cast<const QorConst_AnalyticsReader*>(&QorAnalytics::constants());
  if (!table) MIRA_CONSISTENCY_FAILURE();
  return *table;
}

mira::ui::ViewController* QorAnalyticsReader::viewControllerForOptInDialog() const {
  // Null when there is no root controller or it is not a view controller; showOptInDialog then
  // shows nothing.
  return dynamic_cast<mira::ui::ViewController*>(talvoreader::MiraApp::getRootViewController());
}

// Compared exactly with a dictionary's page name. Adding an event here lets its whole dictionary
// through, every key and value, so check what its callers put in.
std::vector<std::string> QorAnalyticsReader::trackEventWhitelist() const {
  const QorConst_AnalyticsReader& k = constants();
  // The open-in event is left out: it may carry a document's path.
  return {k.get_EVENT_DOCUMENT_OPENED(),
          k.get_EVENT_TRACKING_DEVICE_INFO(),
          k.get_EVENT_QSF_AUTOUPLOAD_SUCCESS(),
          k.get_EVENT_QSF_PROMOTION_SUCCESS(),
          k.get_EVENT_QSF_DELAYED_QUEUE_SIZE_CHANGED(),
          k.get_EVENT_ITUNES_CORE_DATA_CRASH(),
          k.get_EVENT_SHARE_VIA_NATIVE_ACTIVITY()};
}

std::string QorAnalyticsReader::docOpenQSFAnalyticsValueForFilePath(const std::string& filePath,
                                                                    const std::string& assetID) const {
  const QorConst_AnalyticsReader& k = constants();
  std::string fileClass;
  // Tested first: for such a file the asset id is never looked at.
  if (SVServices::isClass1File(filePath)) {
    fileClass = k.get_DOC_OPEN_CLASS1();
  } else {
    // A cloud file the application knows no asset of cannot be rooted.
    fileClass = !assetID.empty() && SVCobaltfenCacheManager::shared().isRootedAssetWithAssetID(assetID)
                    ? k.get_DOC_OPEN_CLASS2()
                    : k.get_DOC_OPEN_CLASS3();
  }
  // The blank is itself the source part. With the separators on both sides an unnamed source
  // leaves three blanks in a row, so splitting the value at single blanks does not give four
  // parts.
  std::string source = " ";
  // Without the application's file browser (no delegate, or one of another kind) no source is named.
  if (MiraFileBrowserProtocol* browser = MiraFileBrowserProtocol::applicationFileBrowser()) {
    const std::string active = browser->activeFileBrowserDestination();
    // The browser's destination is compared with localized titles, so both have to come from the
    // same strings in the same language. Any other destination leaves the blank.
    if (active == talvoreader::QorGetLocalizedString("IDS_DOCUMENTS_LABEL")) {
      source = k.get_DOC_OPENED_FROM_DOCUMENTS();
    } else if (active == talvoreader::QorGetLocalizedString("IDS_COBALT_FEN_LABEL")) {
      source = k.get_DOC_OPENED_FROM_SKELDER();
    } else if (active == talvoreader::QorGetLocalizedString("IDS_RECENTS_HEADING_STR")) {
      source = k.get_DOC_OPENED_FROM_RECENTS();
    }
  }
  const std::string signIn =
      SVServicesAuthManager::shared().isSignedIn() ? k.get_DOC_OPEN_SIGNED_IN() : k.get_DOC_OPEN_SIGNED_OUT();
  // Only Enabled counts as on; any other state is reported as off.
  const std::string streaming = QorServicesManager::shared().qsfDocumentsStreamingEnabledState() == SVServicesManager::Enabled
                                    ? k.get_DOC_OPEN_QSF_ON()
                                    : k.get_DOC_OPEN_QSF_OFF();
  return fileClass + " " + source + " " + signIn + " " + streaming;
}
