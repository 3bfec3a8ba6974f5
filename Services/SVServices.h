// The services' file-kind checks and the services facade. With no services client there are no
// cloud files: no path is a cloud file, every file is a class 1 (local) file, streaming is off and
// what the facade would store for a cloud asset is dropped.
#pragma once

#include <string>

struct SVServices {
  static bool isCobaltfenFile(const std::string&) { return false; }
  static bool isClass1File(const std::string&) { return true; }
  // Removes the mark that ties a local file to a cloud asset (the extended attribute "cloudName");
  // a failure is ignored.
  static void removeCloudXAttrsForFile(const std::string& path);
};

struct SVServicesConstants {
  // The most files one services action takes at once.
  static int servicesBatchUploadMaxCount() { return 6; }
};

class SVServicesManager {
 public:
  enum QsfStreamingState : int { EnablingInProgress = 0, Enabled = 1, DisablingInProgress = 2, Disabled = 3 };

  static SVServicesManager& shared();
  static std::string notificationDocumentsStreamingStatusChanged() {
    return "SVServicesManagernotificationDocumentsStreamingStatusChanged";
  }
  static std::string notificationQsfVisibilityChanged() { return "SVServicesManagernotificationQsfVisibilityChanged"; }

  int qsfDocumentsStreamingEnabledState() const { return streamingState_; }
  // Where streaming stands while it is switched on or off (the streaming workflow sets it; off here).
  void setQsfDocumentsStreamingEnabledState(int state) { streamingState_ = state; }
  void saveBookmarksJSONString(const std::string&, const std::string&) {}
  void saveLastViewedPageNum(int, const std::string&) {}

 private:
  SVServicesManager() = default;
  int streamingState_ = Disabled;
};
