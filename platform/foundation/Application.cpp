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
  static Application* app = new Application;
  return *app;
}

void Application::setDelegate(ApplicationDelegate* delegate) {
  std::lock_guard<std::mutex> g(m_);
  delegate_ = delegate;
}

ApplicationDelegate* Application::delegate() const {
  std::lock_guard<std::mutex> g(m_);
  return delegate_;
}

ApplicationState Application::applicationState() const {
  std::lock_guard<std::mutex> g(m_);
  return state_;
}

void Application::post(const char* name, Value userInfo) {
  NotificationCenter::defaultCenter().postNotificationName(name, this, std::move(userInfo));
}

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
    state_ = ApplicationState::Inactive;
  }
  if (ApplicationDelegate* d = delegate()) d->applicationWillResignActive(*this);
  post(kWillResignActiveNotification);
}

void Application::enterBackground() {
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
  std::function<void()> gone;
  std::lock_guard<std::mutex> g(m_);
  auto it = tasks_.find(identifier);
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
    tasks = tasks_;
  }
  // Each handler is expected to end its task; one that does not is ended afterwards.
  for (auto& [id, handler] : tasks) {
    if (handler) handler();
  }
  std::lock_guard<std::mutex> g(m_);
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

std::optional<URL> Application::handOverFile(const std::string& path, const std::string& sourceApplication) {
  bool isDir = false;
  if (!FileManager::fileExists(path, &isDir) || isDir) return std::nullopt;
  const std::string inbox = FileManager::inboxDirectory();
  if (!FileManager::createDirectory(inbox, true)) return std::nullopt;
  std::string name = std::filesystem::path(path).filename().string();
  if (name.empty() || name == "." || name == "..") name = "file";
  // The copy is made under a hidden temporary name (the library's ".mira-tmp-" leftovers, cleared
  // at launch) and renamed into place, so a process killed mid-copy never leaves a truncated file in
  // the Inbox. Two hand-overs racing for one free name: the rename refuses an existing target, so
  // try again.
  static std::atomic<unsigned> counter{0};
  const std::string temporary =
      inbox + "/.mira-tmp-handover-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  Error error;
  if (!FileManager::copyItem(path, temporary, &error)) {
    FileManager::removeItem(temporary);
    return std::nullopt;
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string target = FileManager::availablePath(inbox, name);
    if (FileManager::moveItem(temporary, target, &error)) {
      const URL url = URL::fileURLWithPath(target);
      if (ApplicationDelegate* d = delegate()) d->openURL(*this, url, sourceApplication, Value());
      return url;
    }
    if (error.code != EEXIST) break;
  }
  FileManager::removeItem(temporary);
  return std::nullopt;
}

}  // namespace mira::platform
