// Watches one folder for entries created, deleted or renamed in it (through inotify, as a file
// descriptor of the creating thread's run loop). Changes inside existing files, to their
// attributes or inside subfolders are not reported. Everything the kernel reports until the loop
// gets to it folds into one call of `onChange`, made on that loop in the default mode. Nothing is
// called after the watcher is destroyed, also for changes that were pending.
#pragma once

#include <functional>
#include <string>

#include "platform/foundation/Object.h"

namespace mira::platform {

class FolderWatcher : public Object {
 public:
  // Starts at once. A folder that cannot be watched leaves the watcher without notifications
  // (watching() false, error() says why).
  FolderWatcher(std::string folderPath, std::function<void()> onChange);
  ~FolderWatcher() override;

  const std::string& folderPath() const { return path_; }
  bool watching() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

 private:
  void readEvents();
  void stop();

  std::string path_;
  std::function<void()> onChange_;
  std::string error_;
  int fd_ = -1;
  uint64_t source_ = 0;
  bool pending_ = false;
};

}  // namespace mira::platform
