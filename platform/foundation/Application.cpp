/*
 * Keeps one process-wide application object and moves it between the inactive, active and
 * background states. A state change is stored under m_ first, then told to the delegate, then
 * posted as a notification. The mutex is not recursive, so delegate calls, notifications and
 * stored callbacks run with it released and may call back into the object. The rest holds
 * background tasks, orientation, URL opening, and the hand-over of a file, which copies it into
 * the Inbox and gives the delegate the copy's URL.
 */
#include "platform/foundation/Application.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"

namespace mira::platform {

Application& Application::shared() {
  // Allocated once and not deleted, so code that runs during process exit can still use it.
  static Application* app = new Application;
  return *app;
}

void Application::setDelegate(ApplicationDelegate* delegate) {
  std::lock_guard<std::mutex> g(m_);
  delegate_ = delegate;
}

// The lock covers only the reading of the pointer. Callers use it after the lock is gone, so a
// delegate must outlive any call in progress, even once it has been replaced.
ApplicationDelegate* Application::delegate() const {
  std::lock_guard<std::mutex> g(m_);
  return delegate_;
}

ApplicationState Application::applicationState() const {
  std::lock_guard<std::mutex> g(m_);
  return state_;
}

// Call it with m_ free: an observer that runs within the post may ask for the state, which locks
// m_ again.
void Application::post(const char* name, Value userInfo) {
  NotificationCenter::defaultCenter().postNotificationName(name, this, std::move(userInfo));
}

// A delegate answering false does not stop the launch: the notification is posted and the
// application becomes active all the same, and the answer is only passed back. Without a delegate
// the result is true.
bool Application::launch(const Value& options) {
  {
    std::lock_guard<std::mutex> g(m_);
    state_ = ApplicationState::Inactive;
  }
  bool ok = true;
  if (ApplicationDelegate* d = delegate()) ok = d->didFinishLaunchingWithOptions(*this, options);
  post(kDidFinishLaunchingNotification, options);
  becomeActive();
  return ok;
}

void Application::becomeActive() {
  {
    std::lock_guard<std::mutex> g(m_);
    // Test and change share one lock, so of two simultaneous calls only one announces the change.
    if (state_ == ApplicationState::Active) return;
    state_ = ApplicationState::Active;
  }
  if (ApplicationDelegate* d = delegate()) d->applicationDidBecomeActive(*this);
  post(kDidBecomeActiveNotification);
}

void Application::resignActive() {
  {
    std::lock_guard<std::mutex> g(m_);
    if (state_ != ApplicationState::Active) return;
    // The state is already Inactive when the delegate hears that the application will resign.
    state_ = ApplicationState::Inactive;
  }
  if (ApplicationDelegate* d = delegate()) d->applicationWillResignActive(*this);
  post(kWillResignActiveNotification);
}

void Application::enterBackground() {
  // An active application passes through Inactive and announces that first. From Inactive this
  // call does nothing.
  resignActive();
  {
    std::lock_guard<std::mutex> g(m_);
    if (state_ == ApplicationState::Background) return;
    state_ = ApplicationState::Background;
  }
  if (ApplicationDelegate* d = delegate()) d->applicationDidEnterBackground(*this);
  post(kDidEnterBackgroundNotification);
}

void Application::enterForeground() {
  {
    std::lock_guard<std::mutex> g(m_);
    if (state_ != ApplicationState::Background) return;
    // Only a stop on the way: the delegate and observers see Inactive here, and becomeActive()
    // then makes the second step.
    state_ = ApplicationState::Inactive;
  }
  if (ApplicationDelegate* d = delegate()) d->applicationWillEnterForeground(*this);
  post(kWillEnterForegroundNotification);
  becomeActive();
}

void Application::receiveMemoryWarning() {
  if (ApplicationDelegate* d = delegate()) d->applicationDidReceiveMemoryWarning(*this);
  post(kDidReceiveMemoryWarningNotification);
}

// Only announces the end: the state stays as it was and open background tasks are not expired
// here.
void Application::terminate() {
  if (ApplicationDelegate* d = delegate()) d->applicationWillTerminate(*this);
  post(kWillTerminateNotification);
}

uint64_t Application::beginBackgroundTask(std::function<void()> expirationHandler) {
  std::lock_guard<std::mutex> g(m_);
  const uint64_t id = nextTask_++;
  tasks_.emplace(id, std::move(expirationHandler));
  return id;
}

void Application::endBackgroundTask(uint64_t identifier) {
  // Declared before the lock so that it is destroyed after the unlock: whatever the handler
  // captured may call back into this object from its destructor.
  std::function<void()> gone;
  std::lock_guard<std::mutex> g(m_);
  auto it = tasks_.find(identifier);
  // An unknown or already ended identifier is ignored, so a task may be ended twice.
  if (it == tasks_.end()) return;
  gone = std::move(it->second);
  tasks_.erase(it);
}

size_t Application::backgroundTaskCount() const {
  std::lock_guard<std::mutex> g(m_);
  return tasks_.size();
}

void Application::expireBackgroundTasks() {
  std::map<uint64_t, std::function<void()>> tasks;
  {
    std::lock_guard<std::mutex> g(m_);
    // Copied, not moved, so that a handler calling endBackgroundTask() still finds its entry. A
    // handler in the copy runs even if an earlier one has ended its task.
    tasks = tasks_;
  }
  // Each handler is expected to end its task; one that does not is ended afterwards.
  for (auto& [id, handler] : tasks) {
    if (handler) handler();
  }
  std::lock_guard<std::mutex> g(m_);
  // Only the identifiers copied above are erased. If tasks 3 and 4 expire and the handler of 3
  // begins task 5, task 5 stays.
  for (auto& [id, handler] : tasks) tasks_.erase(id);
}

bool Application::isIdleTimerDisabled() const {
  std::lock_guard<std::mutex> g(m_);
  return idleTimerDisabled_;
}

void Application::setIdleTimerDisabled(bool disabled) {
  std::lock_guard<std::mutex> g(m_);
  idleTimerDisabled_ = disabled;
}

InterfaceOrientation Application::statusBarOrientation() const {
  std::lock_guard<std::mutex> g(m_);
  return orientation_;
}

void Application::rotateTo(InterfaceOrientation orientation) {
  std::function<void(InterfaceOrientation)> driver;
  {
    std::lock_guard lock(m_);
    driver = rotationDriver_;
  }
  // With a driver set, orientation_ is not touched here; it changes only through
  // setStatusBarOrientation().
  if (driver) driver(orientation);
  else setStatusBarOrientation(orientation);
}

void Application::setRotationDriver(std::function<void(InterfaceOrientation)> driver) {
  std::lock_guard lock(m_);
  rotationDriver_ = std::move(driver);
}

void Application::setStatusBarOrientation(InterfaceOrientation orientation) {
  InterfaceOrientation old;
  {
    std::lock_guard<std::mutex> g(m_);
    old = orientation_;
    if (old == orientation) return;
  }
  // The first notification carries the new orientation and the second the old one: going from 1 to
  // 3 posts 3, then 1. Until the second lock below, statusBarOrientation() still returns the old
  // value.
  post(kWillChangeStatusBarOrientationNotification,
       Value::Dictionary{{kStatusBarOrientationUserInfoKey, static_cast<int>(orientation)}});
  {
    std::lock_guard<std::mutex> g(m_);
    orientation_ = orientation;
  }
  post(kDidChangeStatusBarOrientationNotification,
       Value::Dictionary{{kStatusBarOrientationUserInfoKey, static_cast<int>(old)}});
}

bool Application::openURL(const URL& url) {
  if (url.scheme().empty()) return false;
  std::function<bool(const URL&)> opener;
  {
    std::lock_guard<std::mutex> g(m_);
    // Recorded before the opener is asked, so a URL the opener turns down is listed too. With no
    // opener, recording it counts as success.
    opened_.push_back(url);
    opener = opener_;
  }
  return opener ? opener(url) : true;
}

std::vector<URL> Application::openedURLs() const {
  std::lock_guard<std::mutex> g(m_);
  return opened_;
}

void Application::setURLOpener(std::function<bool(const URL&)> opener) {
  std::lock_guard<std::mutex> g(m_);
  opener_ = std::move(opener);
}

bool Application::receiveURL(const URL& url, const std::string& sourceApplication) {
  ApplicationDelegate* d = delegate();
  if (!d || url.scheme().empty()) return false;
  return d->openURL(*this, url, sourceApplication, Value());
}

// Reads back the annotation that handOverFile() builds; keep the keys and value types of the two
// in step. A missing key or a wrong type gives nullopt, not a partly filled result.
std::optional<HandedOverFile> Application::handedOverFileFromAnnotation(const Value& annotation) {
  const Value::Dictionary* d = annotation.asDictionary();
  if (!d) return std::nullopt;
  auto at = [d](const char* key) -> const Value* {
    const auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
  };
  const Value* path = at(kHandOverSourcePathKey);
  const Value* size = at(kHandOverSizeKey);
  const Value* modified = at(kHandOverModifiedKey);
  if (!path || !path->asString() || !size || !size->asInteger() || !modified || !modified->asInteger())
    return std::nullopt;
  return HandedOverFile{*path->asString(), static_cast<uint64_t>(*size->asInteger()), *modified->asInteger()};
}

// Returns the URL of the Inbox copy, new or earlier, whatever the delegate's openURL answers. On
// refusal it returns nullopt and, if `why` is not null, stores the reason there.
std::optional<URL> Application::handOverFile(const std::string& path, const std::string& sourceApplication,
                                             std::string* why) {
  auto refuse = [why](const char* reason) -> std::optional<URL> {
    if (why) *why = reason;
    return std::nullopt;
  };
  // Only a regular file is handed over. A link is followed: the library gets the bytes of the file
  // it names, never a link. A folder, a device or a FIFO is refused before anything opens it (a
  // FIFO would wait for a writer for ever).
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return refuse(errno == ENOENT ? "no such file" : "cannot open the file");
  if (S_ISDIR(st.st_mode)) return refuse("is a folder, not a file");
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  std::error_code ec;
  // Resolves links and relative parts, so one file reached by different paths gives the same
  // sourcePath when the delegate looks for an earlier hand-over.
  const std::string source = std::filesystem::canonical(path, ec).string();
  if (ec || source.empty()) return refuse("cannot open the file");
  // Seconds are widened to 64 bits before the multiplication: 1700000000 s and 5 ns become
  // 1700000000000000005.
  const HandedOverFile handed{source, static_cast<uint64_t>(st.st_size),
                              static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  const Value annotation(Value::Dictionary{{kHandOverSourcePathKey, handed.sourcePath},
                                           {kHandOverSizeKey, static_cast<int64_t>(handed.size)},
                                           {kHandOverModifiedKey, handed.modifiedNanoseconds}});

  // The same file handed over again opens the copy made the first time, with what was done in it.
  if (ApplicationDelegate* d = delegate()) {
    if (const std::optional<URL> earlier = d->copyOfEarlierHandOver(*this, handed)) {
      d->openURL(*this, *earlier, sourceApplication, annotation);
      return earlier;
    }
  }

  const std::string inbox = FileManager::inboxDirectory();
  if (!FileManager::createDirectory(inbox, true)) return refuse("cannot create the Inbox folder");
  // The name comes from the path as given, not the resolved one: a link report.pdf to /data/a1 is
  // copied as report.pdf.
  std::string name = std::filesystem::path(path).filename().string();
  if (name.empty() || name == "." || name == "..") name = "file";
  // The copy is made under a hidden temporary name (the library's ".mira-tmp-" leftovers, cleared
  // at launch) and renamed into place, so a process killed mid-copy never leaves a truncated file in
  // the Inbox. Two hand-overs racing for one free name: the rename refuses an existing target, so
  // try again.
  static std::atomic<unsigned> counter{0};
  // The process id separates processes and the counter separates calls within one, as in
  // .mira-tmp-handover-812-0.
  const std::string temporary =
      inbox + "/.mira-tmp-handover-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  Error error;
  if (!FileManager::copyItem(source, temporary, &error)) {
    // A failed copy may have left part of the file behind.
    FileManager::removeItem(temporary);
    return refuse("cannot copy the file");
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Asked anew on each attempt, because the name given last time has since been taken.
    const std::string target = FileManager::availablePath(inbox, name);
    if (FileManager::moveItem(temporary, target, &error)) {
      const URL url = URL::fileURLWithPath(target);
      if (ApplicationDelegate* d = delegate()) d->openURL(*this, url, sourceApplication, annotation);
      return url;
    }
    // Only a taken name is worth another attempt. Any other error, or sixteen taken names, ends
    // with the temporary copy removed.
    if (error.code != EEXIST) break;
  }
  FileManager::removeItem(temporary);
  return refuse("cannot copy the file");
}

}  // namespace mira::platform
