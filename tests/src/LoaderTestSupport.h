// Shared by the loader manager's tests: a manager that records its hooks and answers prompts from
// a list, a view manager that records the loader's calls, the fixture that opens a document through
// them, and making a file unwritable.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ReaderDocumentSupport.h"
#include "talvoreader/QorDocLoaderManager.h"

namespace talvoreader::testing {

class RecordingLoaderManager : public QorDocLoaderManager {
 public:
  RecordingLoaderManager(const std::string& path, uint32_t options, std::vector<std::string>* log,
                         std::vector<std::string> answers = {})
      : QorDocLoaderManager(zq::String(path), zq::String(""), options), log_(log), answers_(std::move(answers)) {}
  void standardDocLoaded(QorDocument*) override { log_->push_back("standardDocLoaded"); }
  void portfolioLoaded(QorDocument*) override { log_->push_back("portfolioLoaded"); }
  void documentLoadFailed(QorDocument*) override { log_->push_back("documentLoadFailed"); }
  void storeLastViewedPosition(const QorLastViewedPosition& p) override {
    log_->push_back("store page " + std::to_string(p.page) + " mode " + std::to_string(p.viewMode));
  }
  void requestDocumentPasswordFromUser(QorStandardSecurityCallback* callback) override {
    log_->push_back("prompt");
    if (prompts < answers_.size()) {
      callback->setPassword(answers_[prompts]);
    } else {
      callback->cancelled = true;
    }
    ++prompts;
    QorThreadManager::notifyBackgroundThread();
  }
  void documentWillClose() override { log_->push_back("documentWillClose"); }
  size_t prompts = 0;

 private:
  std::vector<std::string>* log_;
  std::vector<std::string> answers_;
};

class LoaderViewManager : public QorDocViewManager {
 public:
  LoaderViewManager(QorDocument* d, std::vector<std::string>* log) : QorDocViewManager(d), log_(log) {}
  void docWillSave() override { log_->push_back("docWillSave"); }
  void docDidSave() override { log_->push_back("docDidSave"); }
  void docWillClose() override { log_->push_back("docWillClose"); }
  void docFilePathChanged() override { log_->push_back("docFilePathChanged"); }
  void getLastViewedPosition(QorLastViewedPosition& p) override {
    p.page = page;
    p.viewMode = 1;
  }
  void clearCaches(int flags) override { log_->push_back("clearCaches " + std::to_string(flags)); }
  void releaseOffscreenTiles(bool wait) override { log_->push_back("releaseOffscreenTiles " + std::to_string(wait)); }
  int32_t page = 5;

 private:
  std::vector<std::string>* log_;
};

// A loader manager's test: one document at a time opened through a recording manager, with a
// recording view manager attached once it loaded; both write into `log`.
class LoaderManagerTest : public ReaderClockTest {
 protected:
  // Makes the manager for `path` and opens its document, with a view manager once it loaded.
  QorDocument& openThroughManager(const std::string& path, uint32_t options, std::vector<std::string> answers) {
    manager = std::make_unique<RecordingLoaderManager>(path, options, &log, std::move(answers));
    manager->requestOpen();
    settle();
    QorDocument& d = *manager->getDocument();
    if (d.getLoadState() == kLoadStateLoaded) {
      viewManager = std::make_unique<LoaderViewManager>(&d, &log);
      d.setDocViewManager(viewManager.get());
    }
    return d;
  }
  // Closes the open document and lets its manager and view manager go.
  void closeManager() {
    if (!manager) return;
    manager->setDocumentState(kDocumentStateClosed);
    manager.reset();
    viewManager.reset();
  }
  std::vector<std::string> log;
  std::unique_ptr<RecordingLoaderManager> manager;
  std::unique_ptr<LoaderViewManager> viewManager;
};

// Takes away the right to write the file, also from a process that ignores file modes (the
// immutable attribute); false when neither works here. Undone by the returned object's reset.
class Unwritable {
 public:
  explicit Unwritable(std::string path) : path_(std::move(path)) {
    ::chmod(path_.c_str(), 0444);
    if (::access(path_.c_str(), W_OK) != 0) {
      ok_ = true;
      return;
    }
    const int fd = ::open(path_.c_str(), O_RDONLY);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) ::close(fd);
    ok_ = ::access(path_.c_str(), W_OK) != 0;
  }
  ~Unwritable() {
    if (immutable_) {
      const int fd = ::open(path_.c_str(), O_RDONLY);
      int flags = 0;
      if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) ::close(fd);
    }
    ::chmod(path_.c_str(), 0644);
  }
  Unwritable(const Unwritable&) = delete;
  Unwritable& operator=(const Unwritable&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_ = false;
  bool immutable_ = false;
};

}  // namespace talvoreader::testing
