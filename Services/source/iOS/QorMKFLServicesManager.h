// The application's conversion manager, made by the services manager: the user's two conversion
// requests from the moment they are asked for until they wait in the Outbox (export: an options
// screen, then one Outbox entry per file; create: a check that the create service takes the file's
// extension behind a progress overlay, then one entry), and the carrying out of those entries when
// the Outbox starts them (the source uploaded when it has no asset yet, the request sent under a
// working name, a network probe while it runs, the result renamed, downloaded and cached) and the
// finishing of interrupted conversions by searching the store for the working name.
//
// What lies above the services (the options screen and the network-error page, the library's file
// items, usage analytics) reaches it through the hooks the application installs. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/QorServicesConversionOutbox.h"
#include "Services/SVServices.h"
#include "platform/foundation/Object.h"
#include "platform/uikit/ViewController.h"

namespace mira::ui {
class GestureRecognizer;
class View;
}  // namespace mira::ui

#define QOR_MKFL_SERVICES_MANAGER_CONSTANTS(X)                                        \
  X(string, notificationExportOptionsReceived, "notificationExportOptionsReceived")    \
  X(double, timeoutTestInterval, 60.0)
BB_DECLARE_CONSTANTS(QorMKFLServicesManagerConstants, QOR_MKFL_SERVICES_MANAGER_CONSTANTS);

class QorMKFLServicesManager : public SVMKFLServicesManager {
 public:
  using Completion = std::function<void()>;
  using Error = mira::platform::Error;

  // The keys of the export options notification's user information: the options screen's, once
  // the application has given its screens ("localesKey" and "formatsKey" before).
  static std::string exportOptionsLocalesKey();
  static std::string exportOptionsFormatsKey();
  // The four names the options screen gets when the formats cannot be fetched.
  static std::vector<std::string> defaultExportFormatNames();

  // ---- What the application gives the conversion manager ----
  struct Screens {
    // Presents the export options screen for the file names; `confirm` gets the chosen format's
    // extension and language. Answers the presented screen (nullptr: nothing presented).
    std::function<mira::platform::Ref<mira::ui::ViewController>(
        const std::vector<std::string>& locales, const std::vector<std::string>& filenames,
        std::function<void(const std::string& format, const std::string& language)> confirm)>
        presentExportOptions;
    // Pushes the network-error page on the controller's navigation controller; the page runs
    // `networkAvailable` once the network is back.
    std::function<void(mira::ui::ViewController* controller, const std::string& title, const std::string& hint,
                       std::function<void()> networkAvailable)>
        showNetworkErrorPage;
    // The options screen's keys of the notification's languages and formats.
    std::function<std::string()> exportOptionsLocalesKey, exportOptionsFormatsKey;
  };
  // Without a screen nothing is presented (and no options are fetched), and the error page is not
  // shown.
  static void setScreens(Screens screens);
  // A file-list item of an export of several files: its path and, for a cloud item, its asset id.
  struct FileItem {
    std::string path;
    std::optional<std::string> cloudAssetID;
  };
  static void setFileItemReader(std::function<std::optional<FileItem>(mira::platform::Object*)> reader);
  enum class ConversionEvent { kExportSuccess, kExportFailure, kCreateSuccess, kCreateFailure };
  static void setConversionEventTracker(std::function<void(ConversionEvent)> tracker);
  // The folder of captured pictures of the image-to-PDF screen, and its removal.
  static void setCapturedImagesFolder(std::function<std::string()> path, std::function<void()> remove);

  // ---- Requests (the workflows) ----
  // An export of the file to another format; the completion runs once its entry is queued.
  virtual void initiateSendfolioWorkflowForFile(const std::string& path, const std::optional<std::string>& assetID,
                                                const Completion& completion);
  virtual void initiateSendfolioWorkflowForFiles(const std::vector<mira::platform::Ref<mira::platform::Object>>& files,
                                                 const Completion& completion);
  // A PDF made from the file.
  virtual void initiateMakefolioWorkflowForFile(const std::string& path, const std::optional<std::string>& assetID,
                                                const Completion& completion);
  // Loads the export options for the presented options screen (posts the notification).
  void executeSendFolioWithOptionsController(mira::ui::ViewController* controller);
  // The tap recognizer of the create overlay: a tap inside the overlay's box cancels.
  void hudWasCanceled(mira::ui::GestureRecognizer* recognizer);
  void showToast(const std::string& text);
  void showErrorPageInController(mira::ui::ViewController* controller, const std::string& title,
                                 const std::string& hint, std::function<void()> networkAvailableBlock);
  bool makeFolioCanceled() const { return makeFolioCanceled_; }

  // ---- Outbox entries ----
  // The Outbox's start of an export or create entry, and of an interrupted one.
  virtual void startConversionForFileInfo(QorServicesConversionEntry& entry);
  virtual void finishInterruptedConversionForFileInfo(QorServicesConversionEntry& entry);
  // Forwarders for an object that is an Outbox entry (another object is a consistency stop).
  virtual void startConversionForFileInfo(mira::platform::Object* fileInfo);
  virtual void finishInterruptedConversionForFileInfo(mira::platform::Object* fileInfo);
  void conversionSuccessfulForFileInfo(QorServicesConversionEntry& entry,
                                       const mira::platform::Ref<SVCobaltfenFileMetadata>& converted);
  void conversionFailedForFileInfo(QorServicesConversionEntry& entry, const Error& error);
  // The network probe of a running conversion. Each arming of an entry's probe has its own
  // generation; a report of an older generation, or for an entry no longer converting, is dropped.
  void testNetworkTimeout(QorServicesConversionEntry& entry, uint64_t generation);
  void cancelNetworkTimeoutTest(QorServicesConversionEntry& entry);
  // The working name of a conversion of `sourcePath` with `assetID` into `target`.
  static std::string workingName(const std::string& sourcePath, const std::string& assetID,
                                 const std::optional<int64_t>& millis, const std::string& target);

 private:
  void convert(QorServicesConversionEntry& entry, const std::string& assetID);
  void failureSteps(QorServicesConversionEntry& entry, const Error& error);
  void armProbe(QorServicesConversionEntry& entry);
  void downloadSucceeded(QorServicesConversionEntry& entry);
  bool probeCurrent(QorServicesConversionEntry& entry, uint64_t generation) const;

  bool makeFolioCanceled_ = false;
  // Per entry (by its object): the current probe generation.
  std::map<const void*, uint64_t> probeGenerations_;
  uint64_t nextGeneration_ = 0;
  // Entries whose uploaded source was already asked for again after a 404 (this run).
  std::map<const void*, bool> restartedAfterNotFound_;
};
