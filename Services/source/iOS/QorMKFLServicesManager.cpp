/*
 * Carries exports and PDF creations from the user's command to the converted file in the local
 * cloud folder. The initiate methods check the file, ask for options or formats and fill the
 * conversion queue; startConversionForFileInfo uploads the source if needed, convert sends the
 * request, and the answer ends in conversionSuccessfulForFileInfo or conversionFailedForFileInfo.
 * Progress is kept in the entry and committed to the Outbox between steps, so a later run can look
 * up the result by the stored working name. While a request runs, a timed probe checks that the
 * service still answers.
 */
#include "Services/QorMKFLServicesManager.h"

#include <cmath>

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/UIKit/MiraModalProgressHUD.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "Services/QorServicesManager.h"
#include "Services/SVCobaltfenCacheManager.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/Window.h"
#include "strings/LocalizedString.h"
#include "strings/StringPlaceholders.h"

using mira::platform::Date;
using mira::platform::Error;
using mira::platform::Object;
using mira::platform::Ref;
using mira::platform::Value;
using K = QorMKFLServicesManagerConstants;

BB_DEFINE_CONSTANTS_CLASS(QorMKFLServicesManagerConstants)
#define BB_CONSTANTS_CLASS QorMKFLServicesManagerConstants
QOR_MKFL_SERVICES_MANAGER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

// Values of transferType(): an entry of another type is refused by startConversionForFileInfo as a
// consistency failure.
constexpr int32_t ConvkExport = 3;
constexpr int32_t ConvkCreate = 4;
// Values of conversionStatus(): the probe goes on only in the first, and the answer of the name
// search is taken in either.
constexpr int32_t ConvkInProgress = 1;
constexpr int32_t ConvkFinishingInterrupted = 6;

std::string ConvText(const char* key) { return talvoreader::QorGetLocalizedString(key); }

// The installed hooks live in objects allocated on first use and never deleted, so no destructor
// runs at exit and a late callback still finds them. Until a setter is called they are empty,
// which the callers test before use.
QorMKFLServicesManager::Screens& ConvInstalledScreens() {
  static auto* screens = new QorMKFLServicesManager::Screens;
  return *screens;
}
std::function<std::optional<QorMKFLServicesManager::FileItem>(Object*)>& ConvFileItemReader() {
  static auto* reader = new std::function<std::optional<QorMKFLServicesManager::FileItem>(Object*)>;
  return *reader;
}
std::function<void(QorMKFLServicesManager::ConversionEvent)>& ConvEventTracker() {
  static auto* tracker = new std::function<void(QorMKFLServicesManager::ConversionEvent)>;
  return *tracker;
}
std::pair<std::function<std::string()>, std::function<void()>>& ConvCapturedImages() {
  static auto* captured = new std::pair<std::function<std::string()>, std::function<void()>>;
  return *captured;
}

void ConvTrack(QorMKFLServicesManager::ConversionEvent event) {
  if (ConvEventTracker()) ConvEventTracker()(event);
}

// A directory at the path counts as no file.
bool ConvFileExists(const std::string& path) {
  bool isDirectory = false;
  return mira::platform::FileManager::fileExists(path, &isDirectory) && !isDirectory;
}

// Two sources count as a network failure: the services' own network error, matched by domain and
// code, and the URL-loading domain, matched by domain alone whatever its code.
bool ConvIsNetworkFailure(const Error& error) {
  return (error.domain == SVServicesConstants::servicesNetworkErrorDomain() &&
          error.code == SVServicesConstants::servicesErrorCode_networkFailure()) ||
         error.domain == mira::net::kURLErrorDomain;
}

std::string ConvLastComponent(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/b.pdf" gives "/a"; a bare "b.pdf" gives an empty string.
std::string ConvFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// "report.tar.gz" gives "gz". A name whose only dot comes first, such as ".notes", has no
// extension.
std::string ConvExtensionOf(const std::string& name) {
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

std::optional<Date> ConvLocalDate(const std::string& path) {
  auto attributes = mira::platform::FileManager::attributesOfItem(path);
  if (!attributes) return std::nullopt;
  return attributes->modificationDate;
}

// The view of the key window's root screen, or null when there is no key window or its root is of
// another type. The create workflow then runs without an overlay.
mira::ui::View* ConvHostView() {
  mira::ui::Window* window = mira::ui::Window::keyWindow();
  auto* root = window ? dynamic_cast<mira::ui::ViewController*>(window->rootViewController.get()) : nullptr;
  return root ? root->view() : nullptr;
}

// The error of a converted file whose name or id the store answered cannot be stored locally.
Error ConvUnusableResultError() {
  return Error{SVServicesConstants::servicesErrorDomain(), SVServicesConstants::servicesErrorCode_JSONParsingFailure(), {}};
}

}  // namespace

void QorMKFLServicesManager::setScreens(Screens screens) { ConvInstalledScreens() = std::move(screens); }
// The code that posts the options and the screen that reads them must use the same key, so both
// ask here instead of spelling it out. The plain text serves while no screens are installed.
std::string QorMKFLServicesManager::exportOptionsLocalesKey() {
  return ConvInstalledScreens().exportOptionsLocalesKey ? ConvInstalledScreens().exportOptionsLocalesKey() : "localesKey";
}
std::string QorMKFLServicesManager::exportOptionsFormatsKey() {
  return ConvInstalledScreens().exportOptionsFormatsKey ? ConvInstalledScreens().exportOptionsFormatsKey() : "formatsKey";
}
void QorMKFLServicesManager::setFileItemReader(std::function<std::optional<FileItem>(Object*)> reader) {
  ConvFileItemReader() = std::move(reader);
}
void QorMKFLServicesManager::setConversionEventTracker(std::function<void(ConversionEvent)> tracker) {
  ConvEventTracker() = std::move(tracker);
}
void QorMKFLServicesManager::setCapturedImagesFolder(std::function<std::string()> path, std::function<void()> remove) {
  ConvCapturedImages() = {std::move(path), std::move(remove)};
}

// Takes the place of the service's own format list when that cannot be fetched. Each localized
// name has its $EXTENSION$ token replaced by the extension of its row, so the order of the rows is
// the order of the offered formats.
std::vector<std::string> QorMKFLServicesManager::defaultExportFormatNames() {
  const std::pair<const char*, std::string> names[] = {
      {"IDS_MICROSOFT_WORD_DOCX_STR", SVMKFLServicesManager::kExtensionDocx()},
      {"IDS_MICROSOFT_WORD_DOC_STR", SVMKFLServicesManager::kExtensionDoc()},
      {"IDS_RICH_TEXT_FORMAT_DOC_STR", SVMKFLServicesManager::kExtensionRtf()},
      {"IDS_MICROSOFT_EXCEL_DOC_STR", SVMKFLServicesManager::kExtensionXlsx()},
  };
  std::vector<std::string> out;
  for (const auto& [key, extension] : names) out.push_back(talvoreader::ReplaceStringToken(ConvText(key), "$EXTENSION$", extension));
  return out;
}

// ---- Export options ----

void QorMKFLServicesManager::executeSendFolioWithOptionsController(mira::ui::ViewController* controller) {
  // Callbacks below hold the manager as a plain pointer together with this weak token. They test
  // expired() before they touch a member, because the manager may be gone when a request answers.
  std::weak_ptr<int> alive = this->alive();
  // Fetches the locales, then the formats, and posts both in one notification. It is a separate
  // block because it serves three times: as the action behind the sign-in gate, as the retry of
  // the error page and as the action handed to handleAuthFailure.
  auto load = [this, alive] {
    if (alive.expired()) return;
    mkflRestClient().getSendFolioLocalesWithCompletion([this, alive](bool fetched) {
      if (alive.expired()) return;
      // Shared, because the formats arrive after this callback has returned and must go into the
      // same dictionary as the locales.
      auto info = std::make_shared<Value::Dictionary>();
      // When the locales could not be fetched the key is left out, and not set to an empty list,
      // so a receiver can tell "no news" from "no locales".
      if (fetched) {
        Value::Array locales;
        for (const std::string& l : mkflRestClient().supportedExportLocales()) locales.push_back(Value(l));
        (*info)[exportOptionsLocalesKey()] = Value(locales);
      }
      getSendFolioFormatsWithSuccess(
          [info](const std::vector<std::string>& names) {
            Value::Array formats;
            for (const std::string& n : names) formats.push_back(Value(n));
            (*info)[exportOptionsFormatsKey()] = Value(formats);
            mira::platform::NotificationCenter::defaultCenter().postNotificationName(
                K::notificationExportOptionsReceived(), nullptr, Value(*info));
          },
          [](const Error&) {
            // The built-in names are posted when the service gives none, so the open options
            // screen still receives formats to choose from.
            Value::Array formats;
            for (const std::string& n : defaultExportFormatNames()) formats.push_back(Value(n));
            mira::platform::NotificationCenter::defaultCenter().postNotificationName(
                K::notificationExportOptionsReceived(), nullptr,
                Value(Value::Dictionary{{exportOptionsFormatsKey(), Value(formats)}}));
          });
    });
  };
  // The user may close the options screen before the gate answers. Held weakly, it is then gone,
  // and a network failure opens no error page.
  mira::platform::Weak<mira::ui::ViewController> screen(controller);
  // The number passed to the gate goes to handleAuthFailure as well and has to be the same in both
  // calls; the export path uses 1 and the create path 2.
  SVServicesAuthManager::shared().executeForService(1, load, [this, alive, load, screen](const Error& error) {
    if (alive.expired()) return;
    if (ConvIsNetworkFailure(error)) {
      auto page = screen.lock();
      if (!page) return;
      const std::string title = ConvText("IDS_SENDFOLIO_COMMAND_LABEL");
      showErrorPageInController(page.get(), title, title, load);
      return;
    }
    SVServicesAuthManager::shared().handleAuthFailure(error, 1, load, nullptr);
  });
}

// Opens the options screen for one file and queues the export once the user confirms. Nothing is
// queued before that, and the completion runs after the queueing, so it is not called when the
// file is gone, when no presenter is installed or when the screen never confirms.
void QorMKFLServicesManager::initiateSendfolioWorkflowForFile(const std::string& path,
                                                              const std::optional<std::string>& assetID,
                                                              const Completion& completion) {
  if (!ConvFileExists(path)) {
    QorAlertView::showAlertWithTitle("", ConvText("IDS_EXPORT_FAILED_FILE_NOT_FOUND"));
    return;
  }
  std::weak_ptr<int> alive = this->alive();
  // Captures its values by copy, since it runs long after this method has returned.
  auto confirm = [this, alive, path, assetID, completion](const std::string& format, const std::string& language) {
    if (alive.expired()) return;
    QorServicesConversionQueue::shared().queueConversion(path, assetID, ConvkExport, format, language);
    showToast(ConvText("IDS_CONVERT_SERVICE_STARTED"));
    if (completion) completion();
  };
  const auto& present = ConvInstalledScreens().presentExportOptions;
  if (!present) return;
  // The screen opens at once with the locales known so far, and the fetch starts after it. The
  // order matters: a screen that observes the options notification must be registered before that
  // is posted, or it would miss its formats.
  Ref<mira::ui::ViewController> screen = present(mkflRestClient().supportedExportLocales(), {ConvLastComponent(path)}, confirm);
  executeSendFolioWithOptionsController(screen.get());
}

// Offers one options screen for several files and applies the chosen format and language to each
// of them. Files the installed reader cannot turn into an item are left out, and without a reader
// none remain. The completion runs once after the loop, even for an empty list.
void QorMKFLServicesManager::initiateSendfolioWorkflowForFiles(const std::vector<Ref<Object>>& files,
                                                               const Completion& completion) {
  std::vector<FileItem> items;
  for (const auto& file : files) {
    std::optional<FileItem> item = ConvFileItemReader() ? ConvFileItemReader()(file.get()) : std::nullopt;
    if (item) items.push_back(*item);
  }
  std::vector<std::string> names;
  for (const FileItem& item : items) names.push_back(ConvLastComponent(item.path));
  std::weak_ptr<int> alive = this->alive();
  auto confirm = [this, alive, items, completion](const std::string& format, const std::string& language) {
    if (alive.expired()) return;
    for (const FileItem& item : items) {
      // Only a cloud item that lies in the local cloud folder converts its asset; any other is
      // uploaded first.
      std::optional<std::string> assetID;
      // Both conditions are needed: a file inside the cloud folder without an id, or one with an
      // id that lies elsewhere, is queued with no asset id.
      if (SVServices::isCobaltfenFile(item.path) && item.cloudAssetID && !item.cloudAssetID->empty())
        assetID = item.cloudAssetID;
      QorServicesConversionQueue::shared().queueConversion(item.path, assetID, ConvkExport, format, language);
      showToast(ConvText("IDS_CONVERT_SERVICE_STARTED"));
    }
    if (completion) completion();
  };
  const auto& present = ConvInstalledScreens().presentExportOptions;
  if (!present) return;
  Ref<mira::ui::ViewController> screen = present(mkflRestClient().supportedExportLocales(), names, confirm);
  executeSendFolioWithOptionsController(screen.get());
}

// ---- Create ----

void QorMKFLServicesManager::initiateMakefolioWorkflowForFile(const std::string& path,
                                                              const std::optional<std::string>& assetID,
                                                              const Completion& completion) {
  if (!ConvFileExists(path)) {
    QorAlertView::showAlertWithTitle("", ConvText("IDS_CREATE_FAILED_FILE_NOT_FOUND"));
    return;
  }
  // The flag belongs to the manager and not to the request, so a cancel left over from an earlier
  // creation has to be cleared before this one starts.
  makeFolioCanceled_ = false;
  // State shared by the blocks below, which outlive this call. The view and the overlay are held
  // weakly, so a pending request does not keep a closed screen alive.
  struct Request {
    bool overlayShown = false;
    mira::platform::Weak<mira::ui::View> host;
    mira::platform::Weak<MiraModalProgressHUD> overlay;
  };
  auto request = std::make_shared<Request>();
  request->host = mira::platform::Weak<mira::ui::View>(ConvHostView());
  std::weak_ptr<int> alive = this->alive();
  auto showOverlay = [this, request] {
    auto host = request->host.lock();
    // Set even when there is no view to show the overlay on, so that check does not try a second
    // time.
    request->overlayShown = true;
    if (!host) return;
    auto hud = mira::platform::make<MiraModalProgressHUD>(host.get());
    hud->setLabelText(ConvText("IDS_CREATE_SERVICE_PREPARE_STR"));
    hud->setDetailsLabelText(ConvText("IDS_TAP_TO_CANCEL_STR"));
    hud->graceTime = 1.0;
    auto tap = mira::platform::make<mira::ui::TapGestureRecognizer>(
        nullptr, [this](mira::ui::GestureRecognizer* recognizer) { hudWasCanceled(recognizer); });
    hud->addGestureRecognizer(tap.get());
    hud->showHUDAddedTo(host.get(), true);
    request->overlay = mira::platform::Weak<MiraModalProgressHUD>(hud.get());
  };
  auto hideOverlay = [request] {
    if (auto hud = request->overlay.lock()) hud->hide(true);
  };
  // Runs once the gate lets the request through. It fetches the list of convertible formats, and
  // then either queues the file, reports an unsupported type or, after a cancel, does neither. The
  // overlay is hidden in all three cases.
  auto check = [this, alive, request, showOverlay, hideOverlay, path, assetID, completion] {
    if (alive.expired()) return;
    if (!request->overlayShown) showOverlay();
    mkflRestClient().getMakeFolioFileFormatsWithCompletion([this, alive, hideOverlay, path, assetID, completion] {
      if (alive.expired()) return;
      // Cancelling does not stop the format request; it takes effect here, when the answer is in.
      // A cancelled creation is not queued, shows no alert and does not call the completion.
      if (!makeFolioCanceled_) {
        // The extension is tested after the format request has answered, not before, so the test
        // can use what that request brought. A file without an extension is tested as an empty
        // string.
        const std::string extension = ConvExtensionOf(ConvLastComponent(path));
        if (mkflRestClient().supportsFileExtension(extension)) {
          // A creation has no format or language to choose; convert() uses "pdf" as the target for
          // this type.
          QorServicesConversionQueue::shared().queueConversion(path, assetID, ConvkCreate, std::nullopt, std::nullopt);
          if (completion) completion();
        } else {
          QorAlertView::showAlertWithTitle("", ConvText("IDS_CREATE_FAILED_UNSUPPORTED_TYPE"));
        }
      }
      hideOverlay();
    });
  };
  SVServicesAuthManager& auth = SVServicesAuthManager::shared();
  // Signed in and online, the overlay appears at once. Signed in and offline with the formats
  // cached, it waits until check runs. Signed out, it waits too, so that it does not cover the
  // sign-in.
  if (auth.isSignedIn() && (auth.networkReachable() || !mkflRestClient().makeFolioFileFormatsCached())) showOverlay();
  auth.executeForService(2, check, [this, alive, request, check, hideOverlay](const Error& error) {
    if (alive.expired()) return;
    if (ConvIsNetworkFailure(error)) {
      // A user who has already cancelled the overlay is not told that the service is offline; in
      // the other cases the alert appears.
      if (!(request->overlayShown && makeFolioCanceled_))
        QorAlertView::showAlertWithTitle(ConvText("IDS_NETWORK_UNAVAILABLE_ERROR"), ConvText("IDS_CREATE_SERVICE_OFFLINE"));
    } else {
      SVServicesAuthManager::shared().handleAuthFailure(error, 2, check, nullptr);
    }
    hideOverlay();
  });
}

// The tap handler of the overlay. It finds the overlay through the recognizer and ignores the tap
// when that is no overlay, when the overlay has already left its parent or when the point lies
// outside it. Otherwise it hides the overlay and sets the flag that the format callback reads.
void QorMKFLServicesManager::hudWasCanceled(mira::ui::GestureRecognizer* recognizer) {
  auto* hud = recognizer ? dynamic_cast<MiraModalProgressHUD*>(recognizer->view()) : nullptr;
  if (!hud) return;
  mira::ui::View* reference = hud->superview();
  if (!reference) return;
  // The point and the test must use one coordinate system, here that of the parent view.
  if (!hud->containsPoint(recognizer->locationInView(reference), reference)) return;
  hud->hide(true);
  makeFolioCanceled_ = true;
}

void QorMKFLServicesManager::showToast(const std::string& text) { MiraToast::initWithText(text)->show(); }

// Without a controller or an installed page function nothing is shown, and the block is dropped
// without being run.
void QorMKFLServicesManager::showErrorPageInController(mira::ui::ViewController* controller, const std::string& title,
                                                       const std::string& hint, std::function<void()> networkAvailableBlock) {
  if (!controller) return;
  if (ConvInstalledScreens().showNetworkErrorPage)
    ConvInstalledScreens().showNetworkErrorPage(controller, title, hint, std::move(networkAvailableBlock));
}

// ---- Outbox entries ----

std::string QorMKFLServicesManager::workingName(const std::string& sourcePath, const std::string& assetID,
                                                const std::optional<int64_t>& millis, const std::string& target) {
  // "/x/Report.docx" with asset A1, time 1700000000000 and target pdf gives
  // "Report.A11700000000000.pdf"; without a time it gives "Report.A1.pdf". The id and the time
  // stand together with no separator. A leading dot belongs to the stem, so ".notes" stays whole.
  const std::string name = ConvLastComponent(sourcePath);
  const auto dot = name.find_last_of('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  return stem + "." + assetID + (millis ? std::to_string(*millis) : std::string()) + "." + target;
}

// Entry point for callers that hold the entry as a plain object: it casts and forwards to the
// typed overload. Null or an object of another type ends in the consistency failure.
void QorMKFLServicesManager::startConversionForFileInfo(Object* fileInfo) {
  auto* entry = dynamic_cast<QorServicesConversionEntry*>(fileInfo);
  if (!entry) MIRA_CONSISTENCY_FAILURE();
  startConversionForFileInfo(*entry);
}

void QorMKFLServicesManager::finishInterruptedConversionForFileInfo(Object* fileInfo) {
  auto* entry = dynamic_cast<QorServicesConversionEntry*>(fileInfo);
  if (!entry) MIRA_CONSISTENCY_FAILURE();
  finishInterruptedConversionForFileInfo(*entry);
}

// Decides what a failed upload or conversion request means for the entry: one fresh start when the
// uploaded source has vanished, otherwise the ordinary failure. The probe is stopped first, so it
// cannot report a second failure for the same request.
void QorMKFLServicesManager::failureSteps(QorServicesConversionEntry& entry, const Error& error) {
  cancelNetworkTimeoutTest(entry);
  // The address of the transfer object identifies the entry in this map and in that of the probes.
  const void* key = &entry.conversionTransfer().transferObject();
  // State 1 means the source was uploaded by startConversionForFileInfo. A 404 in state 4, where
  // the asset was in the cloud beforehand, is therefore an ordinary failure, and so is a second
  // 404 after the restart.
  if (error.domain == SVServicesConstants::servicesErrorDomain() && error.code == 404 &&
      entry.conversionIntermediateState() == 1 && !restartedAfterNotFound_[key]) {
    // The source uploaded in this run is gone: it is uploaded again on the next run, once; a
    // second loss ends the entry instead of uploading for ever.
    restartedAfterNotFound_[key] = true;
    // The reset is committed before the queue runs, because the queue may take up the entry at
    // once and must find it restarted.
    entry.restartConversion();
    QorServicesOutbox::shared().commit();
    QorServicesConversionQueue::shared().executePendingQueue();
    return;
  }
  conversionFailedForFileInfo(entry, error);
}

// Takes a queued entry one step on: to the failure path when an export lacks its options, to the
// name search when a request was already sent, to convert() when the source has an asset id, or to
// an upload followed by convert(). The name search is tested before the asset id, since such an
// entry may have both and would otherwise be converted twice.
void QorMKFLServicesManager::startConversionForFileInfo(QorServicesConversionEntry& entry) {
  QorServicesQueuedTransfer& transfer = entry.conversionTransfer();
  // The callbacks use the entry through a plain pointer; capturing this reference beside it holds
  // the transfer object until the last callback is released.
  Ref<Object> keep(&transfer.transferObject());
  const int32_t type = transfer.transferType();
  if (type != ConvkExport && type != ConvkCreate) MIRA_CONSISTENCY_FAILURE();
  if (type == ConvkExport && (!entry.conversionExportFormat() || !entry.conversionExportLanguage())) {
    // A stored entry that lost its format cannot be sent: it ends failed with the default reason.
    return conversionFailedForFileInfo(entry, Error{SVServicesConstants::servicesErrorDomain(), 0, {}});
  }
  if (entry.conversionWorkingName() && entry.conversionTimestamp()) {
    // Its request went out before (the answer was lost on the way): the result is looked up, the
    // conversion is not sent again.
    return finishInterruptedConversionForFileInfo(entry);
  }
  const std::string assetID = transfer.transferMetadata().assetID();
  if (!assetID.empty()) {
    // The states set here are 4 for a source that already had an asset id, 1 after an upload, 2
    // once the converted file is recorded and 3 once it is downloaded. State 4 also makes
    // convert() put the time into the working name.
    entry.setConversionIntermediateState(4);
    QorServicesOutbox::shared().commit();
    return convert(entry, assetID);
  }
  std::weak_ptr<int> alive = this->alive();
  QorServicesConversionEntry* e = &entry;
  SVServicesManager::shared().postUnmanagedFile(
      transfer.transferPath(),
      [this, alive, keep, e](const std::string& uploaded) {
        if (alive.expired()) return;
        // The id and the state are committed before the conversion is sent, so that a failure can
        // be judged by state 1 and the stored id matches the request.
        e->conversionTransfer().setTransferAssetID(uploaded);
        e->setConversionIntermediateState(1);
        QorServicesOutbox::shared().commit();
        convert(*e, uploaded);
      },
      [this, alive, keep, e](const Error& error) {
        if (!alive.expired()) failureSteps(*e, error);
      });
}

// Names the result, stores that name and sends the request of the entry's type. Both requests
// share the two callbacks, which lead to conversionSuccessfulForFileInfo and failureSteps.
void QorMKFLServicesManager::convert(QorServicesConversionEntry& entry, const std::string& assetID) {
  QorServicesQueuedTransfer& transfer = entry.conversionTransfer();
  Ref<Object> keep(&transfer.transferObject());
  const bool isExport = transfer.transferType() == ConvkExport;
  // An asset already in the cloud can be converted more than once, and the milliseconds keep the
  // result names apart. After an upload in this run the id alone is used.
  std::optional<int64_t> millis;
  if (entry.conversionIntermediateState() == 4)
    millis = static_cast<int64_t>(std::floor(Date::now().timeIntervalSince1970() * 1000.0));
  // The format, and the language further down, are read without a test: startConversionForFileInfo
  // has already failed an export that lacks either.
  const std::string target = isExport ? *entry.conversionExportFormat() : std::string("pdf");
  const std::string name = workingName(transfer.transferPath(), assetID, millis, target);
  // The name and the time are stored before the request leaves: a process ended while it runs
  // finds its result by this name.
  entry.setConversionTimestamp(Date::now());
  entry.setConversionWorkingName(name);
  QorServicesOutbox::shared().commit();
  std::weak_ptr<int> alive = this->alive();
  QorServicesConversionEntry* e = &entry;
  auto success = [this, alive, keep, e](const Ref<SVCobaltfenFileMetadata>& converted) {
    if (!alive.expired()) conversionSuccessfulForFileInfo(*e, converted);
  };
  auto failure = [this, alive, keep, e](const Error& error) {
    if (!alive.expired()) failureSteps(*e, error);
  };
  if (isExport) {
    postSendfolioWithAssetID(assetID, name, *entry.conversionExportFormat(), *entry.conversionExportLanguage(), success,
                             failure);
  } else {
    postMakefolioWithAssetID(assetID, name, success, failure);
  }
  // The request may have failed at once (a gate failure): arm the probe only while it runs.
  if (entry.conversionStatus() == ConvkInProgress && entry.conversionWorkingName() == name) armProbe(entry);
}

// Starts a chain of probes for one request. Each chain has a new generation number, and a timer
// left from an older chain ends when it finds another number in the map: armed twice, the entry
// holds 2, so the timer of generation 1 does nothing.
void QorMKFLServicesManager::armProbe(QorServicesConversionEntry& entry) {
  cancelNetworkTimeoutTest(entry);
  const void* key = &entry.conversionTransfer().transferObject();
  const uint64_t generation = ++nextGeneration_;
  probeGenerations_[key] = generation;
  Ref<Object> keep(&entry.conversionTransfer().transferObject());
  std::weak_ptr<int> alive = this->alive();
  QorServicesConversionEntry* e = &entry;
  mira::platform::Timer::scheduledTimerWithTimeInterval(K::timeoutTestInterval(), false,
                                                        [this, alive, keep, e, generation](mira::platform::Timer&) {
                                                          if (!alive.expired()) testNetworkTimeout(*e, generation);
                                                        });
}

// True while this chain is the entry's latest and the conversion still runs. Cancelling erases the
// number, so an entry without one is not current either.
bool QorMKFLServicesManager::probeCurrent(QorServicesConversionEntry& entry, uint64_t generation) const {
  auto it = probeGenerations_.find(&entry.conversionTransfer().transferObject());
  return it != probeGenerations_.end() && it->second == generation && entry.conversionStatus() == ConvkInProgress;
}

// One round of the probe: a small request to the service. If it succeeds, the next round is
// scheduled after the same interval; if it fails, the conversion is ended with that error without
// waiting for its own answer. The check is repeated in the callbacks, since the conversion may
// have finished meanwhile.
void QorMKFLServicesManager::testNetworkTimeout(QorServicesConversionEntry& entry, uint64_t generation) {
  if (!probeCurrent(entry, generation)) return;
  Ref<Object> keep(&entry.conversionTransfer().transferObject());
  std::weak_ptr<int> alive = this->alive();
  QorServicesConversionEntry* e = &entry;
  mkflRestClient().dummyGetBaseURLsWithSuccess(
      [this, alive, keep, e, generation] {
        if (alive.expired() || !probeCurrent(*e, generation)) return;
        mira::platform::Timer::scheduledTimerWithTimeInterval(K::timeoutTestInterval(), false,
                                                              [this, alive, keep, e, generation](mira::platform::Timer&) {
                                                                if (!alive.expired()) testNetworkTimeout(*e, generation);
                                                              });
      },
      [this, alive, keep, e, generation](const Error& error) {
        // A probe cancelled or outlived by its conversion reports nothing.
        if (alive.expired() || !probeCurrent(*e, generation)) return;
        // Erased before the failure is handled: conversionFailedForFileInfo stops the probe too,
        // and would otherwise cancel base-address requests for a probe that has already ended.
        probeGenerations_.erase(&e->conversionTransfer().transferObject());
        conversionFailedForFileInfo(*e, error);
      });
}

// The number is erased before the requests are cancelled, so an error reported by the cancelling
// finds the probe no longer current and is ignored. Without a probe nothing is cancelled, which
// leaves requests of others alone.
void QorMKFLServicesManager::cancelNetworkTimeoutTest(QorServicesConversionEntry& entry) {
  const bool had = probeGenerations_.erase(&entry.conversionTransfer().transferObject()) > 0;
  if (had) mkflRestClient().cancelBaseURIRequests();
}

// Records the converted file in the entry, tells the user, starts the download and reports the
// transfer as done. An answer without metadata, or one that yields no local path, goes to the
// failure path before anything is recorded or tracked as a success.
void QorMKFLServicesManager::conversionSuccessfulForFileInfo(QorServicesConversionEntry& entry,
                                                             const Ref<SVCobaltfenFileMetadata>& converted) {
  QorServicesQueuedTransfer& transfer = entry.conversionTransfer();
  Ref<Object> keep(&transfer.transferObject());
  const bool isExport = transfer.transferType() == ConvkExport;
  cancelNetworkTimeoutTest(entry);
  if (!converted) return conversionFailedForFileInfo(entry, ConvUnusableResultError());
  // A name or id of the store's answer that builds no path inside the local cloud folder is never
  // written anywhere.
  const std::optional<std::string> newPath =
      SVServices::cobaltFenFilePathForAssetID(converted->assetID(), converted->name(), true);
  if (!newPath) return conversionFailedForFileInfo(entry, ConvUnusableResultError());
  ConvTrack(isExport ? ConversionEvent::kExportSuccess : ConversionEvent::kCreateSuccess);
  // Read before setConvertedFile puts the result into the entry, because the captured-images test
  // at the end needs the folder of the source.
  const std::string sourcePath = transfer.transferPath();
  entry.setConversionIntermediateState(2);
  entry.setConvertedFile(converted, *newPath);
  QorServicesOutbox::shared().commit();

  MiraFileBrowserProtocol* browser = MiraFileBrowserProtocol::applicationFileBrowser();
  // The toast is left out while the Outbox list itself is on screen with no document open over it,
  // since the user is already looking at the entry.
  const bool outboxShown =
      browser && !browser->isDocumentViewOpen() && browser->activeFileBrowserDestination() == ConvText("IDS_OUTBOX_LABEL");
  if (SVServicesAuthManager::shared().isSignedIn() && !outboxShown) {
    showToast(talvoreader::ReplaceStringToken(
        ConvText(isExport ? "IDS_EXPORT_SERVICE_COMPLETED" : "IDS_CREATE_SERVICE_COMPLETED"), "$NEW_FILENAME$",
        converted->name()));
  }
  std::weak_ptr<int> alive = this->alive();
  QorServicesConversionEntry* e = &entry;
  // The transfer counts as done without waiting for this download. A failed download is not
  // reported, and the step to state 3 is then not taken here.
  SVServicesManager::shared().downloadAsset(
      converted->assetID(), *newPath, false, nullptr,
      [this, alive, keep, e] {
        if (!alive.expired()) downloadSucceeded(*e);
      },
      [](const Error&) {});
  QorServicesOutbox::shared().successfulTransferForFile(transfer);
  // The captured images are removed only if the source lay directly in their folder and no
  // conversion is pending or running, since another one may still need an image from there. For a
  // folder "/c/img", "/c/img/1.jpg" matches and "/c/img/a/1.jpg" does not.
  if (ConvCapturedImages().first && ConvCapturedImages().second && ConvFolder(sourcePath) == ConvCapturedImages().first() &&
      QorServicesConversionQueue::shared().numberOfPendingAndInProgressFiles() == 0)
    ConvCapturedImages().second();
}

// Marks the entry as downloaded and enters the file in the cloud cache. The date, last page and
// parent folder come from a metadata request; if that fails, the file is cached with its local
// date.
void QorMKFLServicesManager::downloadSucceeded(QorServicesConversionEntry& entry) {
  QorServicesQueuedTransfer& transfer = entry.conversionTransfer();
  Ref<Object> keep(&transfer.transferObject());
  const std::string assetID = transfer.transferMetadata().assetID();
  const std::string name = transfer.transferMetadata().name();
  const std::string path = transfer.transferPath();
  entry.setConversionIntermediateState(3);
  QorServicesOutbox::shared().commit();
  // The fallback passes true in the last place, where the metadata path passes the computed rooted
  // value.
  auto cacheWithLocalDate = [assetID, name, path] {
    std::optional<Date> date = ConvLocalDate(path);
    SVServices::setCloudModifiedDate(date, path);
    SVCobaltfenCacheManager::shared().addFileToCacheWithFilename(name, assetID, date, false, false, false, true);
  };
  SVServicesManager::shared().getMetadata(
      {SVCobaltfenFileMetadata::lastPageNumKey(), SVCobaltfenFileMetadata::modified(), SVCobaltfenFileMetadata::parentIDKey()},
      {assetID},
      [keep, assetID, name, path, cacheWithLocalDate](const Value& results) {
        const Value::Array* list = results.asArray();
        if (!list || list->empty() || !(*list)[0].asDictionary()) return;
        const Value& first = (*list)[0];
        // The last page is taken over only when the store sent a number and the library has
        // installed its setter.
        if (auto page = first[SVCobaltfenFileMetadata::lastPageNumKey()].numberValue()) {
          if (const auto& set = QorServicesManager::libraryRecords().setLastViewedPage) set(static_cast<int>(*page), path);
        }
        std::optional<Date> date;
        if (const std::string* modified = first[SVCobaltfenFileMetadata::modified()].asString(); modified && !modified->empty())
          date = NSDate_BuildingBlocks::dateWithUTCDateString(*modified);
        // An empty or unreadable date is the local file's.
        if (!date) date = ConvLocalDate(path);
        SVServices::setCloudModifiedDate(date, path);
        const std::string* parent = first[SVCobaltfenFileMetadata::parentIDKey()].asString();
        const auto& autoUpload = SVServicesManager::shared().autoUploadID();
        // Rooted means the parent is known and is not the auto-upload folder. With auto-upload
        // folder U1, parent P1 gives true and U1 gives false; without an auto-upload folder a
        // known parent is enough, and without a parent the result is false.
        const bool rooted = parent && (!autoUpload || *parent != *autoUpload);
        SVCobaltfenCacheManager::shared().addFileToCacheWithFilename(name, assetID, date, false, false, false, rooted);
      },
      [keep, cacheWithLocalDate](const Error&) { cacheWithLocalDate(); });
}

// Ends the entry as failed: stops the probe, stores a readable reason for errors of the services
// domain and hands the error to the Outbox. Errors of other domains get no reason text here and
// are not tracked.
void QorMKFLServicesManager::conversionFailedForFileInfo(QorServicesConversionEntry& entry, const Error& error) {
  QorServicesQueuedTransfer& transfer = entry.conversionTransfer();
  Ref<Object> keep(&transfer.transferObject());
  cancelNetworkTimeoutTest(entry);
  const bool cancelled = error.domain == mira::net::kURLErrorDomain && error.code == -999;
  if (!cancelled && error.domain == SVServicesConstants::servicesErrorDomain()) {
    std::optional<std::string> code;
    // The service's code is read from an answer shaped like {"error": {"code": "X"}}. Any other
    // shape leaves the code unset, which selects the general reason.
    const Value& member = error.userInfo["error"];
    if (member.asDictionary())
      if (const std::string* text = member["code"].asString()) code = *text;
    const bool isExport = transfer.transferType() == ConvkExport;
    const std::string key = isExport ? sendFolioErrorReasonKeyFromCode(code) : makeFolioErrorReasonKeyFromCode(code);
    std::string reason = isExport ? sendFolioErrorReasonFromCode(code) : makeFolioErrorReasonFromCode(code);
    // A code the service's table has no text of its own for: the general text names the answer.
    if (key == (isExport ? sendFolioErrorReasonKeyFromCode(std::nullopt) : makeFolioErrorReasonKeyFromCode(std::nullopt)))
      reason = sv::WithServerAnswer(std::move(reason), error);
    entry.setConversionErrorReason(reason);
    ConvTrack(isExport ? ConversionEvent::kExportFailure : ConversionEvent::kCreateFailure);
  }
  // A transport failure after the request left may still have a result in the store: the working
  // name and the time stay, so the entry is finished by name search and never converted twice. (The
  // gate's own network failure means nothing was sent.)
  const std::optional<std::string> name = entry.conversionWorkingName();
  const std::optional<Date> sent = entry.conversionTimestamp();
  const bool maySurvive = name && sent && error.domain == mira::net::kURLErrorDomain && !cancelled;
  QorServicesOutbox::shared().transferFailedForFile(transfer, error);
  // The name and time were copied before the Outbox handled the failure. They are written back
  // only if that removed the name, and a commit follows so the next run finds them.
  if (maySurvive && !entry.conversionWorkingName()) {
    entry.setConversionWorkingName(name);
    entry.setConversionTimestamp(sent);
    QorServicesOutbox::shared().commit();
  }
}

// Looks for the result of a request whose answer was lost, by the working name stored before it
// was sent. A match is renamed and treated as a success. Without a match the entry goes back to
// the queue as interrupted, or fails once the time allowed for its type has passed.
void QorMKFLServicesManager::finishInterruptedConversionForFileInfo(QorServicesConversionEntry& entry) {
  QorServicesQueuedTransfer& transfer = entry.conversionTransfer();
  Ref<Object> keep(&transfer.transferObject());
  QorServicesConversionEntry* e = &entry;
  auto interrupted = [keep, e] { QorServicesConversionQueue::shared().fileTransferInterruptedForFileInfo(*e); };
  std::weak_ptr<int> alive = this->alive();
  // Code 0 without details gives the general failure reason.
  auto giveUp = [this, alive, keep, e] {
    if (!alive.expired()) conversionFailedForFileInfo(*e, Error{SVServicesConstants::servicesErrorDomain(), 0, {}});
  };
  const std::optional<std::string> name = entry.conversionWorkingName();
  if (!name) return giveUp();
  std::string pattern = *name;
  // Spaces become wildcards in the query: "My file.A1.pdf" is searched as "My*file.A1.pdf". The
  // pattern can match other names too, so each result is compared with the full name below.
  for (char& c : pattern)
    if (c == ' ') c = '*';
  Value::Dictionary q{{"name", Value(pattern)}};
  Value query(Value::Dictionary{
      {"q", Value(q)},
      {"metadata", Value(Value::Array{Value(std::string("name")), Value(std::string("size")), Value(std::string("modified"))})}});
  SVServicesManager::shared().searchWithJSONQuery(
      query,
      [this, alive, keep, e, name, interrupted, giveUp](const Value& results) {
        if (alive.expired()) return;
        // Only while the Outbox still waits for this answer.
        const int32_t status = e->conversionStatus();
        if (status != ConvkFinishingInterrupted && status != ConvkInProgress) return;
        if (const Value::Array* list = results.asArray()) {
          for (const Value& result : *list) {
            const Value::Dictionary* attributes = result.asDictionary();
            const std::string* found = attributes ? result["name"].asString() : nullptr;
            if (!found || *found != *name) continue;
            Ref<SVCobaltfenFileMetadata> metadata = SVCobaltfenFileMetadata::initWithAttributes(*attributes);
            // A match without an id could be neither renamed nor downloaded, so the search goes on
            // with the next result.
            if (!metadata || metadata->assetID().empty()) continue;
            // The first usable match ends the search. The success path starts when the rename
            // answers, and a rename that gives no metadata is failed there.
            renameFileWithOldFilename(metadata->name(), metadata->assetID(), metadata->parentID(), metadata->size(),
                                      [this, alive, keep, e](const Ref<SVCobaltfenFileMetadata>& renamed) {
                                        if (!alive.expired()) conversionSuccessfulForFileInfo(*e, renamed);
                                      });
            return;
          }
        }
        const std::optional<Date> sent = e->conversionTimestamp();
        const double seconds = sent ? Date::now().timeIntervalSinceDate(*sent) : 0.0;
        const bool isExport = e->conversionTransfer().transferType() == ConvkExport;
        // Exports and creations have different limits. If the limit were 300 seconds, an entry
        // sent 200 seconds ago would be returned as interrupted and one sent 301 seconds ago would
        // be given up.
        const double limit = isExport ? SVMKFLRestClient::kSNFLTimeoutValue() : SVMKFLRestClient::kMKFLTimeoutValue();
        // An entry without the time its request left can never be found by waiting longer.
        if (!sent || seconds > limit) return giveUp();
        interrupted();
      },
      [this, alive, keep, e, interrupted](const Error& error) {
        if (alive.expired()) return;
        // A search that failed on the network goes through the failure path, which keeps the name
        // and time after a URL-loading error other than a cancel. With other errors the entry is
        // handed back as interrupted.
        if (error.domain == mira::net::kURLErrorDomain || error.domain == SVServicesConstants::servicesNetworkErrorDomain())
          return conversionFailedForFileInfo(*e, error);
        interrupted();
      });
}
