// The application delegate common to the reader's layouts: it owns the window and the launch
// sequence, opens what other applications hand over (files and pasteboard documents), watches the
// Documents folder and runs its background passes, records the VoiceOver state and answers the
// life-cycle events. The layout (the root view and the file-browser destinations) is the
// subclass's: calling one of those operations on this class is a consistency failure.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Object.h"
#include "crashclient/KVTCrashClientManager.h"
#include "reader_ios_src/MiraFolderWatcher.h"

namespace mira::ui {
class ViewController;
class Window;
}  // namespace mira::ui

namespace talvoreader {
class MiraApp;
}

class MiraBackgroundPass;

#define MIRA_APP_DELEGATE_CONSTANTS(X)                             \
  X(string, attachmentsDownloadSubDir, "attachment_extracted_docs") \
  X(color, appTintColor, 1.0, 0.45, 0.45, 1.0)
BB_DECLARE_CONSTANTS(MiraAppDelegateConstants, MIRA_APP_DELEGATE_CONSTANTS);

class MiraAppDelegate : public mira::platform::ApplicationDelegate,
                        public MiraFolderWatcherDelegate,
                        public KVTCrashClientManagerDelegate {
 public:
  MiraAppDelegate();
  ~MiraAppDelegate() override;

  // The launch sequence; answers true.
  bool didFinishLaunchingWithOptions(mira::platform::Application& app, const mira::platform::Value& options) override;
  // Opens what a URL hands over (see the .cpp); always answers true.
  // The library copy of an earlier hand-over of the same file, kept with the recent files.
  std::optional<mira::platform::URL> copyOfEarlierHandOver(mira::platform::Application& app,
                                                           const mira::platform::HandedOverFile& file) override;
  bool openURL(mira::platform::Application& app, const mira::platform::URL& url, const std::string& sourceApplication,
               const mira::platform::Value& annotation) override;

  void applicationWillResignActive(mira::platform::Application&) override;
  void applicationDidBecomeActive(mira::platform::Application&) override;
  void applicationDidEnterBackground(mira::platform::Application&) override {}
  void applicationWillEnterForeground(mira::platform::Application&) override;
  void applicationDidReceiveMemoryWarning(mira::platform::Application&) override {}
  void applicationWillTerminate(mira::platform::Application&) override;
  // Calls the completion handler at once, when one is given.
  void handleEventsForBackgroundURLSession(const std::string& identifier, const std::function<void()>& completion);

  // The help screen and the services sign-out, once in the application's life.
  void handleFirstLaunch(bool launchedWithURL);
  // Resets the per-version preferences and asks for the what's-new screen.
  virtual void handleFirstLaunchAfterUpdate();

  void startDocumentsFolderWatcher();
  void folderContentChanged() override;
  // Asks for one pass of each background task over Documents: a pass running already runs once
  // more when it ends, so that no two passes of one kind ever overlap.
  void handleDocumentsFolderMayHaveChanged();

  void logVoiceOverAnalytics();
  void voiceOverStatusChanged();
  // Whether the VoiceOver-status observer is registered (while the application is active).
  bool observesVoiceOverStatus() const { return voiceOverObserver_ != nullptr; }

  // A start that hands a document over shows it before the library. Asked before launch: the
  // library's part of the launch and of the first activation (the first start's services sign-out,
  // the left pane's analytics, the services' housekeeping, and in a layout its panes) waits for
  // showLibrary, which the host calls once the document's first frame is shown.
  void deferLibrary() { libraryDeferred_ = true; }
  bool libraryDeferred() const { return libraryDeferred_; }
  // Runs what deferLibrary held back, in the order it was asked for; nothing when none was.
  virtual void showLibrary();
  // Runs `step` now, or in showLibrary while the library is held back.
  void whenLibraryShows(std::function<void()> step);

  // The layout's operations (consistency failures here).
  virtual mira::ui::ViewController* createRootViewController();
  virtual void selectDocuments();
  virtual void selectCobaltfen();
  virtual void selectOutbox();
  virtual void selectServicesAccount();
  virtual void selectHelp();
  virtual void toggleFileBrowserLeftView();
  virtual void hideFileBrowserLeftView();
  virtual void showFileBrowserLeftView();

  mira::ui::Window* window() const { return window_.get(); }
  MiraFolderWatcher* folderWatcher() const { return folderWatcher_.get(); }
  bool displayWhatsNew() const { return displayWhatsNew_; }
  void setDisplayWhatsNew(bool on) { displayWhatsNew_ = on; }

  // Waits until no background pass runs (the end of the process, tests).
  void waitForDocumentsPasses();
  // Hands the application object to the end of the process, which releases it after the main
  // loop's last turns: an answer or timer still due then may reach a screen that asks it.
  std::unique_ptr<talvoreader::MiraApp> releaseApplicationObject();

 protected:
  // The two background passes, each on a thread of its own: the lock-time protection of every file
  // below Documents, and the purge of the password register's entries whose files are gone.
  virtual void protectDocumentsPass();
  virtual void purgeOrphansPass();
  // The application object of launch step 3 (the reader's, unless one is registered already).
  virtual void createApplicationObject();
  // Launch step 14: the crash client, which handles a report left by an earlier crash.
  virtual void startCrashClient();
  // Launch step 16: the touch markers, when the preference asks for them.
  virtual void showTouchVisualizer();

 private:
  // Moves a handed-over file into Documents and opens it. While opening is prevented (a question
  // on screen, such as the first start's), the file is only listed and opens once the last
  // preventing screen has gone; of several files handed over meanwhile, the last one opens.
  void openHandedOverFile(const mira::platform::URL& url, const mira::platform::Value& annotation);
  void openPendingHandOver();
  void openPasteboardDocument(const mira::platform::URL& url, const std::string& sourceApplication,
                              const mira::platform::Value& annotation);

  mira::platform::Ref<mira::ui::Window> window_;
  mira::platform::Ref<MiraFolderWatcher> folderWatcher_;
  bool displayWhatsNew_ = false;
  mira::platform::Ref<mira::platform::Object> voiceOverObserver_;
  std::string pendingHandOver_;
  mira::platform::Ref<mira::platform::Object> preventEndObserver_;
  std::unique_ptr<talvoreader::MiraApp> application_;
  std::unique_ptr<MiraBackgroundPass> protectPass_;
  std::unique_ptr<MiraBackgroundPass> purgePass_;
  bool libraryDeferred_ = false;
  std::vector<std::function<void()>> libraryLaunchSteps_;
};

// Opens the screen of a handed-over document in the document stack: the reader's loading screen for
// a PDF, the registered non-PDF preview for anything else (nothing when none is registered).
// Answers whether a screen was shown.
bool MiraShowHandedOverDocument(const std::string& path, const std::string& backButtonTitle);

// Gives the reader's screens to the document layer: the loader and view managers, the comment tools
// and the selection menu, and the platform's line splitter and free-text bitmap generator. Once per
// process, before the first document opens.
void installReaderApplicationServices();
