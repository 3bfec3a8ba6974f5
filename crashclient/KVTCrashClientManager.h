// The crash client: keeps the report of a crash of an earlier run as a file in the caches folder
// "crashes/", waits until the collection service can be reached, asks once per run whether to send
// (or sends without asking when every kept report was approved before) and uploads each report as
// a multipart request from a detached thread.
//
// The collection host is the user-defaults setting "CrashCollectionHost" ("host[:port]" or an
// "https://" or loopback "http://" origin); empty by default, in which case reports stay on disk
// and the client never asks nor sends. Plain http is refused for any host but a loopback one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/ViewController.h"

// Optional operations; the client calls none of them.
class KVTCrashClientManagerDelegate {
 public:
  virtual ~KVTCrashClientManagerDelegate() = default;
  virtual std::string crashReportUserID() { return {}; }
  virtual std::string crashReportContact() { return {}; }
  virtual std::string crashReportDescription() { return {}; }
  virtual void connectionOpened() {}
  virtual void connectionClosed() {}
  virtual void willShowSubmitCrashReportAlert() {}
  virtual void userDidChooseSendAlways() {}
};

class KVTCrashClientManager : public mira::ui::ViewController, public mira::ui::AlertViewDelegate {
 public:
  static constexpr const char* kApprovedCrashReportsKey = "ApprovedCrashReports";
  static constexpr const char* kShowCrashDialogKey = "ShowCrashDialog";
  static constexpr const char* kSendCrashReportsKey = "SendCrashReports";
  static constexpr const char* kCrashCollectionHostKey = "CrashCollectionHost";
  static constexpr const char* kEndpointPath = "/vantorel/FileDataCaptureServlet";
  static constexpr const char* kBoundary = "---------------------------14737a09831d66499r82746t41449";

  // Creates the client once (the launch sequence's first use takes over an earlier crash's report)
  // and answers it.
  static KVTCrashClientManager* sharedCrashClientManager();

  // A client of its own (tests; the application uses the shared one). Main thread.
  KVTCrashClientManager();
  ~KVTCrashClientManager() override;

  // The endpoint for a collection host setting: "https://HOST/vantorel/FileDataCaptureServlet";
  // nullopt when the setting is empty or names plain http on a host that is not loopback.
  static std::optional<std::string> endpointForHost(const std::string& host);
  // Whether an upload may go to `url`: https, or http to a loopback host.
  static bool uploadAllowed(const std::string& url);

  // The reachability monitor's change handler.
  void startManager(const mira::platform::Notification& notification);
  bool hasPendingCrashReport();
  bool hasNonApprovedCrashReports() const;
  void handleCrashReport();
  void _sendCrashReports();
  void _performSendingCrashReports();
  void _cleanCrashReports();
  static std::string _getUUID();
  // Sends one report synchronously; answers whether it was received (a 2xx status).
  bool _postCrash(const std::string& text, const std::string& url, const std::string& sourceFile);
  // The last kept report that parses, as crash-log text with the product lines and an end line.
  std::string getCrashString();

  void didDismissWithButtonIndex(mira::ui::AlertView& alert, int index) override;

  KVTCrashClientManagerDelegate* delegate() const { return delegate_; }
  void setDelegate(KVTCrashClientManagerDelegate* d) { delegate_ = d; }
  const std::string& submissionURL() const { return submissionURL_; }
  void setSubmissionURL(std::string url) { submissionURL_ = std::move(url); }
  const std::string& productVersion();
  void setProductVersion(std::string v) { productVersion_ = std::move(v); }
  const std::string& productBuildNumber();
  void setProductBuildNumber(std::string v) { productBuildNumber_ = std::move(v); }
  uint64_t taskId() const { return taskId_; }
  void setTaskId(uint64_t id) { taskId_ = id; }

  const std::string& crashesDir() const { return crashesDir_; }
  const std::vector<std::string>& crashFiles() const { return crashFiles_; }
  int32_t statusCode() const { return statusCode_; }
  const std::string& responseData() const { return responseData_; }
  bool sendingInProgress() const { return sendingInProgress_; }
  // Whether the client stays inert for this run (both settings stored as NO).
  bool inert() const { return inert_; }
  mira::net::Reachability* hostReach() const { return hostReach_.get(); }
  mira::ui::AlertView* alert() const { return alert_.get(); }

  // Waits until every send started so far has finished (tests, and an orderly end of the process).
  void waitUntilSendingFinished();

 private:
  std::string submissionURL_;
  std::optional<std::string> productVersion_, productBuildNumber_;
  std::string crashesDir_;
  std::vector<std::string> crashFiles_;
  std::string responseData_;
  int32_t statusCode_ = 0;
  std::vector<uint8_t> crashData_;
  mira::platform::Ref<mira::net::Reachability> hostReach_;
  bool sendingInProgress_ = false;
  KVTCrashClientManagerDelegate* delegate_ = nullptr;
  uint64_t taskId_ = 0;

  bool inert_ = false;
  bool observing_ = false;
  std::optional<std::string> endpoint_;
  mira::platform::Ref<mira::ui::AlertView> alert_;
  std::mutex sendMutex_;
  std::condition_variable sendDone_;
  int sendsRunning_ = 0;
};
