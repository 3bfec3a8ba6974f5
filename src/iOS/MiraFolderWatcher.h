// Tells a delegate when entries of one folder are created, deleted or renamed (not changes inside
// files or subfolders), on the run loop of the thread that made the watcher, in its default mode;
// changes that arrive meanwhile fold into one call. The delegate is held weakly. A folder that
// cannot be watched is logged and the watcher lives on without calls. Nothing arrives after the
// watcher is released.
#pragma once

#include <string>

#include "platform/foundation/Object.h"

namespace mira::platform {
class FolderWatcher;
}

class MiraFolderWatcherDelegate {
 public:
  virtual ~MiraFolderWatcherDelegate() = default;
  virtual void folderContentChanged() {}
};

class MiraFolderWatcher : public mira::platform::Object {
 public:
  // `delegate` is held weakly when it is a platform object (as every client is), else as given.
  static mira::platform::Ref<MiraFolderWatcher> initWithDelegate(MiraFolderWatcherDelegate* delegate,
                                                                 const std::string& folderPath);
  MiraFolderWatcher(MiraFolderWatcherDelegate* delegate, std::string folderPath);
  ~MiraFolderWatcher() override;

  const std::string& folderPath() const { return folderPath_; }
  // Null once the delegate has gone.
  MiraFolderWatcherDelegate* delegate() const;
  // Whether the folder is watched (false when starting failed).
  bool watching() const;

 private:
  void startWatcher();
  void stopWatcher();

  MiraFolderWatcherDelegate* delegate_ = nullptr;
  mira::platform::Weak<mira::platform::Object> delegateObject_;
  bool delegateIsObject_ = false;
  std::string folderPath_;
  mira::platform::Ref<mira::platform::FolderWatcher> kqRef_;
};
