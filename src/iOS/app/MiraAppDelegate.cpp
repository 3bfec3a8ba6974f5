#include "app/MiraAppDelegate.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "RODEdurav/source/iOS/PVCommentHandlersIOS.h"
#include "RODEdurav/source/iOS/PVTextSelectorIOS.h"
#include "Services/QorServicesManager.h"
#include "reader_ios_src/QorServicesLibraryRecords.h"
#include "Services/SVServicesAuthManager.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "app/MiraAppReader.h"
#include "app/MiraDocLoaderControllerReader.h"
#include "app/QorCommentsToolbarViewController.h"
#include "app/MiraDocLoaderManagerReader.h"
#include "app/QTWTouchVisualizer.h"
#include "crashclient/KVTCrashClientManager.h"
#include "RODEdurav/source/PVFreeTextCommentHandler.h"
#include "forms/QorBitmapAppearanceGenerator.h"
#include "forms/QorLineSplitter.h"
#include "app/QorDocViewManagerReader.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/uikit/Accessibility.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraBaseSourceRootFileInfo.h"
#include "reader_ios_src/MiraCobaltfenWebViewController.h"
#include "reader_ios_src/MiraLocalFileInfo.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"
#include "reader_ios_src/QorPasswordProtectedFilesManager.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/iOS/QorClipboardFileTransport.h"

BB_DEFINE_CONSTANTS_CLASS(MiraAppDelegateConstants)
#define BB_CONSTANTS_CLASS MiraAppDelegateConstants
MIRA_APP_DELEGATE_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Application;
using mira::platform::Ref;
using mira::platform::URL;
using mira::platform::Value;
using talvoreader::QorPrefs;

// One background task over the Documents folder, on a platform thread of its own. A request while
// the task runs makes it run once more when it ends, so passes of one task never overlap and every
// request is followed by a whole pass.
class MiraBackgroundPass {
 public:
  MiraBackgroundPass(std::string name, std::function<void()> work) : name_(std::move(name)), work_(std::move(work)) {}
  ~MiraBackgroundPass() { waitUntilIdle(); }

  void request() {
    std::lock_guard<std::mutex> g(m_);
    if (running_) {
      again_ = true;
      return;
    }
    running_ = true;
    // The previous thread has ended its work (running_ was false): joining it is immediate.
    thread_ = mira::platform::make<mira::platform::Thread>(name_, [this] { loop(); });
    thread_->start();
  }

  void waitUntilIdle() {
    std::unique_lock<std::mutex> g(m_);
    idle_.wait(g, [this] { return !running_; });
  }

 private:
  void loop() {
    for (;;) {
      work_();
      std::lock_guard<std::mutex> g(m_);
      if (!again_) {
        running_ = false;
        idle_.notify_all();
        return;
      }
      again_ = false;
    }
  }

  std::string name_;
  std::function<void()> work_;
  std::mutex m_;
  std::condition_variable idle_;
  bool running_ = false;
  bool again_ = false;
  Ref<mira::platform::Thread> thread_;
};

namespace {

bool EndsWithPdf(const std::string& path) {
  const std::string ext = FileOpenUtilsConstants::pdfFileExtension();
  if (path.size() < ext.size()) return false;
  for (size_t i = 0; i < ext.size(); ++i) {
    char c = path[path.size() - ext.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ext[i]) return false;
  }
  return true;
}

}  // namespace

void installReaderApplicationServices() {
  installReaderDocLoaderManagerFactory();
  installServicesLibraryRecords();
  installReaderDocViewManagerFactory();
  static const bool registered = [] {
    talvoreader::registerCommentHandlersIOS();
    talvoreader::registerTextSelectorMenuIOS();
    talvoreader::installReaderCommentUIServices();
    // Multi-line field text breaks where the platform's text stack breaks it, and free text that
    // the document's fonts cannot write is drawn by it.
    talvoreader::installQorLineSplitter();
    talvoreader::PVFreeTextCommentHandler::setBitmapGeneratorFactory(
        [] { return std::make_unique<talvoreader::QorBitmapAppearanceGenerator>(); });
    // A service call refused for want of a sign-in leads through the cloud sign-in page.
    SVServicesAuthManager::shared().setSignInPresenter(
        [](SVServicesAuthManager::Success signedIn, SVServicesAuthManager::Success cancelled) {
          MiraCobaltfenWebViewController::presentViewControllerWithBackButton(false, std::move(signedIn),
                                                                             std::move(cancelled));
        });
    return true;
  }();
  (void)registered;
}

// A handed-over document goes back to the Documents list, and its back button names that list as
// it does for a document opened from the list itself.
static std::string HandedOverBackButtonTitle() {
  return FileOpenUtils::shared()->displayNameForPath(BBDocumentsDirectoryPath());
}

bool MiraShowHandedOverDocument(const std::string& path, const std::string& backButtonTitle) {
  MiraFileBrowserProtocol* browser = MiraFileBrowserProtocol::applicationFileBrowser();
  if (!browser) return false;
  Ref<mira::ui::ViewController> screen;
  if (EndsWithPdf(path)) {
    screen = mira::platform::make<MiraDocLoaderControllerReader>(zq::String(path));
  } else if (const auto preview = MiraLocalFileInfo::registeredDestinations().preview) {
    screen = preview(path);
  }
  if (!screen) return false;
  browser->goDocument(screen.get(), backButtonTitle, false);
  return true;
}

MiraAppDelegate::MiraAppDelegate()
    : protectPass_(std::make_unique<MiraBackgroundPass>("documents-protection", [this] { protectDocumentsPass(); })),
      purgePass_(std::make_unique<MiraBackgroundPass>("password-register-purge", [this] { purgeOrphansPass(); })) {}

MiraAppDelegate::~MiraAppDelegate() {
  waitForDocumentsPasses();
  if (voiceOverObserver_) mira::platform::NotificationCenter::defaultCenter().removeObserver(voiceOverObserver_.get());
  if (preventEndObserver_) {
    mira::platform::RunLoop::main().cancelPerforms(preventEndObserver_.get());
    mira::platform::NotificationCenter::defaultCenter().removeObserver(preventEndObserver_.get());
  }
  folderWatcher_ = nullptr;
  if (window_) mira::ui::SetRootViewController(*window_, nullptr);
  window_ = nullptr;
}

std::unique_ptr<talvoreader::MiraApp> MiraAppDelegate::releaseApplicationObject() { return std::move(application_); }

// --- launch ---

void MiraAppDelegate::createApplicationObject() {
  if (talvoreader::QorApp::GetIfRegistered()) return;
  application_ = std::make_unique<talvoreader::MiraAppReader>();
}

bool MiraAppDelegate::didFinishLaunchingWithOptions(Application&, const Value& options) {
  logVoiceOverAnalytics();                                   // 1
  QorPrefs::updatePreviousVersionKeys();                     // 2
  installReaderApplicationServices();
  // The cloud cache of earlier versions moves before the cache is used, then the cached files
  // take the store's names, dates and pages.
  QorCobaltfenCacheManager::migrateOldCacheToNewCache();
  if (SVServicesAuthManager::shared().isSignedIn()) QorCobaltfenCacheManager::shared().refreshMetadataInCachedFiles();
  // The library's lists watch Documents from the moment the root view exists.
  mira::platform::FileManager::createDirectory(mira::platform::FileManager::documentsDirectory(), true);
  createApplicationObject();                                 // 3
  window_ = mira::platform::make<mira::ui::Window>(mira::ui::Screen::mainScreen().bounds());  // 4
  // The application's tint is known before the first screens are made: their lists take it when
  // their rows are made (a tint set later reached only rows made again, so the sources pane's
  // icons changed colour after the first reload).
  UIApplication_BuildingBlocks::setTintColor(MiraAppDelegateConstants::appTintColor());        // 6
  mira::ui::SetRootViewController(*window_, createRootViewController());                      // 5
  window_->setTintColor(MiraAppDelegateConstants::appTintColor());                             // 7
  window_->makeKeyAndVisible();                              // 8
  startDocumentsFolderWatcher();                             // 9
  // 10: device orientation reaches the screens through the application's rotations here.
  const Value::Dictionary* dict = options.asDictionary();
  const bool launchedWithURL = dict && dict->count(Application::kLaunchOptionsURLKey);
  handleFirstLaunch(launchedWithURL);                        // 11
  if (displayWhatsNew_) {                                    // 12
    selectHelp();
    displayWhatsNew_ = false;
  }
  handleDocumentsFolderMayHaveChanged();                     // 13
  startCrashClient();                                        // 14
  if (options.isNull() && UIApplication_QorUtils::isTablet()) {  // 15
    whenLibraryShows([] {
      QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
      analytics.track(analytics.constants().get_FILE_BROWSER_LEFT_PANE_VIEWED());
    });
  }
  if (QorPrefs::shared().get_visualizeTouches()) showTouchVisualizer();  // 16
  return true;                                               // 17
}

void MiraAppDelegate::startCrashClient() { KVTCrashClientManager::sharedCrashClientManager()->setDelegate(this); }

void MiraAppDelegate::showTouchVisualizer() { QTWTouchVisualizer::show(); }

void MiraAppDelegate::handleFirstLaunch(bool) {
  QorPrefs& prefs = QorPrefs::shared();
  if (prefs.get_didFirstLaunchScenario()) return;
  prefs.set_didFirstLaunchScenario(true);
  selectHelp();
  whenLibraryShows([] { SVServicesAuthManager::shared().signOut(); });
}

void MiraAppDelegate::whenLibraryShows(std::function<void()> step) {
  if (libraryDeferred_)
    libraryLaunchSteps_.push_back(std::move(step));
  else
    step();
}

void MiraAppDelegate::showLibrary() {
  if (!libraryDeferred_) return;
  libraryDeferred_ = false;
  for (const std::function<void()>& step : std::exchange(libraryLaunchSteps_, {})) step();
}

void MiraAppDelegate::handleFirstLaunchAfterUpdate() {
  QorPrefs& prefs = QorPrefs::shared();
  prefs.set_wasMakeFolioCoachmarkTapped(false);
  prefs.set_wasSendFolioCoachmarkTapped(false);
  displayWhatsNew_ = true;
  prefs.set_wasWhatsNewDisplayedOnFirstLaunch(false);
  prefs.set_activateQSFReminderTappedCount(0);
  prefs.set_activateQSFReminderTimeStamp(std::nullopt);
  prefs.set_qsfDelayedQueueSizeAnalyticsTimeStamp(std::nullopt);
}

// --- URLs handed over ---

bool MiraAppDelegate::openURL(Application&, const URL& url, const std::string& sourceApplication,
                              const Value& annotation) {
  if (url.scheme().empty() && url.path().empty()) return true;
  logVoiceOverAnalytics();
  UIApplication_QorUtils::forceDismissModals();
  // Schemes are compared exactly: the bundle's own only brings the application forward.
  const std::string& scheme = url.scheme();
  if (scheme == mira::platform::Bundle::main().bundleIdentifier()) return true;
  if (scheme == "file") {
    openHandedOverFile(url, annotation);
  } else if (scheme == talvoreader::QorClipboardFileTransport::shared().readerScheme()) {
    openPasteboardDocument(url, sourceApplication, annotation);
  }
  return true;
}

std::optional<URL> MiraAppDelegate::copyOfEarlierHandOver(Application&, const mira::platform::HandedOverFile& file) {
  const auto copy = QorRecentFilesManager::shared().libraryCopyOfHandedOverFile(
      {file.sourcePath, file.size, file.modifiedNanoseconds});
  if (!copy) return std::nullopt;
  return URL::fileURLWithPath(*copy);
}

void MiraAppDelegate::openHandedOverFile(const URL& url, const Value& annotation) {
  // The file is the user's: it goes into Documents even while a screen prevents opening (it is then
  // only listed there), and nothing handed over is ever deleted. moveFileToDocuments moves only
  // files of the Inbox and ClipboardTransport folders; any other path stays where it is.
  const URL moved = FileOpenUtils::shared()->moveFileToDocuments(url);
  // The copy is remembered for the file it was made of, so that the same file handed over again
  // opens this copy, with what was done in it.
  if (const auto handed = Application::handedOverFileFromAnnotation(annotation);
      handed && moved.path() != url.path() && FileOpenUtils::shared()->pathInDocumentsFolder(moved.path()))
    QorRecentFilesManager::shared().recordHandOver({handed->sourcePath, handed->size, handed->modifiedNanoseconds},
                                                   moved.path());
  if (MiraPreventExternalOpen::isPrevented()) {
    pendingHandOver_ = moved.path();
    if (!preventEndObserver_) {
      preventEndObserver_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
          MiraPreventExternalOpenConstents::notificationPreventExternalOpenEnd(), nullptr,
          [this](const mira::platform::Notification&) {
            // The screen that ended the prevention is still being taken down: the document opens
            // on the next turn, when nothing else has begun preventing meanwhile.
            mira::platform::RunLoop::main().perform([this] { openPendingHandOver(); }, preventEndObserver_.get());
          });
    }
    return;
  }
  pendingHandOver_.clear();
  selectDocuments();
  MiraShowHandedOverDocument(moved.path(), HandedOverBackButtonTitle());
}

void MiraAppDelegate::openPendingHandOver() {
  if (pendingHandOver_.empty() || MiraPreventExternalOpen::isPrevented()) return;
  const std::string path = std::exchange(pendingHandOver_, std::string());
  // Deleted or moved away from the library meanwhile: there is nothing left to open.
  if (!mira::platform::FileManager::fileExists(path)) return;
  selectDocuments();
  MiraShowHandedOverDocument(path, HandedOverBackButtonTitle());
}

void MiraAppDelegate::openPasteboardDocument(const URL& url, const std::string& sourceApplication,
                                             const Value& annotation) {
  // The file name comes from outside: the transport keeps only its base name, writes the data under
  // a temporary name and creates the file without replacing one. While opening is prevented the
  // document is still received and kept in Documents (the file hand-over then does not open it).
  auto& transport = talvoreader::QorClipboardFileTransport::shared();
  // A name that is not a plain file name (a path, a parent step, a hidden or empty name) is refused
  // whole rather than reduced: nothing is written and the pasteboard goes.
  const auto query = talvoreader::queryDictionary(url);
  const auto name = query.find(transport.filenameKey());
  if (name == query.end() || name->second.empty() || name->second == "." || name->second == ".." ||
      !FileOpenUtils::shared()->filenameHasValidCharacters(name->second)) {
    mira::platform::Pasteboard::removePasteboardWithName(transport.pdfPasteboardType());
    return;
  }
  talvoreader::QorClipboardFileTransport::ReceiveSteps steps;
  steps.isExternalOpenPrevented = [] { return false; };
  steps.clipboardTransportFolder = []() -> std::optional<std::string> {
    const std::string folder = FileOpenUtils::shared()->pathToClipboardTransportFolder();
    if (folder.empty()) return std::nullopt;
    return folder;
  };
  steps.moveFileToDocuments = [](const URL& written) -> std::optional<URL> {
    const URL moved = FileOpenUtils::shared()->moveFileToDocuments(written);
    if (moved.path() == written.path()) return std::nullopt;
    return moved;
  };
  steps.openURL = [&](const URL& moved) {
    openURL(Application::shared(), moved, sourceApplication, annotation);
  };
  transport.receiveDocument(url, steps);
}

// --- the Documents folder ---

void MiraAppDelegate::startDocumentsFolderWatcher() {
  const std::string documents = mira::platform::FileManager::documentsDirectory();
  if (documents.empty()) MIRA_CONSISTENCY_FAILURE();
  mira::platform::FileManager::createDirectory(documents, true);
  folderWatcher_ = MiraFolderWatcher::initWithDelegate(this, documents);
}

void MiraAppDelegate::folderContentChanged() { handleDocumentsFolderMayHaveChanged(); }

void MiraAppDelegate::handleDocumentsFolderMayHaveChanged() {
  protectPass_->request();
  purgePass_->request();
}

void MiraAppDelegate::waitForDocumentsPasses() {
  protectPass_->waitUntilIdle();
  purgePass_->waitUntilIdle();
}

void MiraAppDelegate::protectDocumentsPass() { FileOpenUtils::shared()->markAllDocsEncryptedWhenDeviceLocked(); }

void MiraAppDelegate::purgeOrphansPass() { QorPasswordProtectedFilesManager::shared().purgeOrphanFileInfo(); }

// --- VoiceOver and the life cycle ---

void MiraAppDelegate::logVoiceOverAnalytics() {
  if (!mira::ui::UIAccessibilityIsVoiceOverRunning()) return;
  QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
  analytics.track(analytics.constants().get_VOICE_OVER_ON());
}

void MiraAppDelegate::voiceOverStatusChanged() { logVoiceOverAnalytics(); }

void MiraAppDelegate::applicationDidBecomeActive(Application&) {
  QorAnalyticsReader::shared().checkAndUpdateOptInState();
  whenLibraryShows([] { QorServicesManager::shared().applicationDidBecomeActive(); });
  if (voiceOverObserver_) return;
  voiceOverObserver_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      mira::ui::kUIAccessibilityVoiceOverStatusChanged, nullptr,
      [this](const mira::platform::Notification&) { voiceOverStatusChanged(); });
}

void MiraAppDelegate::applicationWillResignActive(Application&) {
  if (!voiceOverObserver_) return;
  mira::platform::NotificationCenter::defaultCenter().removeObserver(voiceOverObserver_.get());
  voiceOverObserver_ = nullptr;
}

void MiraAppDelegate::applicationWillTerminate(Application& app) { applicationWillResignActive(app); }

void MiraAppDelegate::applicationWillEnterForeground(Application&) { logVoiceOverAnalytics(); }

void MiraAppDelegate::handleEventsForBackgroundURLSession(const std::string&, const std::function<void()>& completion) {
  if (completion) completion();
}

// --- the layout's operations ---

mira::ui::ViewController* MiraAppDelegate::createRootViewController() {
  MIRA_CONSISTENCY_FAILURE();
  return nullptr;
}
void MiraAppDelegate::selectDocuments() { MIRA_CONSISTENCY_FAILURE(); }
void MiraAppDelegate::selectCobaltfen() { MIRA_CONSISTENCY_FAILURE(); }
void MiraAppDelegate::selectOutbox() { MIRA_CONSISTENCY_FAILURE(); }
void MiraAppDelegate::selectServicesAccount() { MIRA_CONSISTENCY_FAILURE(); }
void MiraAppDelegate::selectHelp() { MIRA_CONSISTENCY_FAILURE(); }
void MiraAppDelegate::toggleFileBrowserLeftView() { MIRA_CONSISTENCY_FAILURE(); }
void MiraAppDelegate::hideFileBrowserLeftView() { MIRA_CONSISTENCY_FAILURE(); }
void MiraAppDelegate::showFileBrowserLeftView() { MIRA_CONSISTENCY_FAILURE(); }
