// The application object: its delegate and life-cycle events with their notifications, background
// tasks, the idle-timer switch, the status-bar orientation, URL opening and files handed in from
// outside. The events are driven by the window build (or by tests); the delegate is called first,
// then the notification is posted, on the calling (main) thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace mira::platform {

class Application;

enum class ApplicationState { Active, Inactive, Background };

// UIKit's values.
enum class InterfaceOrientation : int { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

// A file handed in from outside as it was when handed over: the path it was given by (its links
// followed) with its size and modification time, which together say whether it is still the same
// file.
struct HandedOverFile {
  std::string sourcePath;
  uint64_t size = 0;
  int64_t modifiedNanoseconds = 0;
};

// Every method has the answer the platform gives for a delegate that lacks it.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool didFinishLaunchingWithOptions(Application&, const Value& /*options*/) { return true; }
  virtual bool openURL(Application&, const URL&, const std::string& /*sourceApplication*/, const Value& /*annotation*/) {
    return false;
  }
  virtual void applicationWillResignActive(Application&) {}
  virtual void applicationDidBecomeActive(Application&) {}
  virtual void applicationDidEnterBackground(Application&) {}
  virtual void applicationWillEnterForeground(Application&) {}
  virtual void applicationDidReceiveMemoryWarning(Application&) {}
  virtual void applicationWillTerminate(Application&) {}
  // The copy kept from an earlier hand-over of this same file, when there is one: handOverFile then
  // opens it instead of making another copy.
  virtual std::optional<URL> copyOfEarlierHandOver(Application&, const HandedOverFile&) { return std::nullopt; }
};

class Application : public Object {
 public:
  static constexpr const char* kDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
  static constexpr const char* kWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
  static constexpr const char* kDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
  static constexpr const char* kDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
  static constexpr const char* kWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
  static constexpr const char* kDidReceiveMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";
  static constexpr const char* kWillTerminateNotification = "UIApplicationWillTerminateNotification";
  static constexpr const char* kWillChangeStatusBarOrientationNotification =
      "UIApplicationWillChangeStatusBarOrientationNotification";
  static constexpr const char* kDidChangeStatusBarOrientationNotification =
      "UIApplicationDidChangeStatusBarOrientationNotification";
  static constexpr const char* kStatusBarOrientationUserInfoKey = "UIApplicationStatusBarOrientationUserInfoKey";
  static constexpr const char* kLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";
  static constexpr uint64_t kBackgroundTaskInvalid = 0;

  static Application& shared();

  // Not owned: the delegate lives as long as the process.
  void setDelegate(ApplicationDelegate* delegate);
  ApplicationDelegate* delegate() const;
  ApplicationState applicationState() const;

  // Life-cycle events.
  bool launch(const Value& options = Value());
  void becomeActive();
  void resignActive();
  void enterBackground();  // resigns first when active
  void enterForeground();  // becomes active afterwards
  void receiveMemoryWarning();
  void terminate();

  // Background tasks: an identifier (never kBackgroundTaskInvalid) until ended; the handler runs
  // when the time runs out (expireBackgroundTasks).
  uint64_t beginBackgroundTask(std::function<void()> expirationHandler = {});
  void endBackgroundTask(uint64_t identifier);
  size_t backgroundTaskCount() const;
  void expireBackgroundTasks();

  bool isIdleTimerDisabled() const;
  void setIdleTimerDisabled(bool disabled);

  InterfaceOrientation statusBarOrientation() const;
  // Posts the will-change notification (user info: the new orientation) and the did-change one
  // (user info: the old orientation); nothing when unchanged.
  void setStatusBarOrientation(InterfaceOrientation orientation);
  // Turns the interface: through the driver the view layer installs (controller callbacks, new
  // bounds, then the status-bar change), else only the status-bar change.
  void rotateTo(InterfaceOrientation orientation);
  void setRotationDriver(std::function<void(InterfaceOrientation)> driver);

  // URLs the application asked to open, in order. The window build hands them to the desktop
  // through an opener; without one they are only recorded. False for a URL without a scheme.
  bool openURL(const URL& url);
  std::vector<URL> openedURLs() const;
  void setURLOpener(std::function<bool(const URL&)> opener);

  // A URL another application asks this one to open, given to the delegate's openURL as the system
  // gives it (no annotation). False, and no delegate call, without a delegate or for a URL without a
  // scheme; else the delegate's answer.
  bool receiveURL(const URL& url, const std::string& sourceApplication = {});

  // A file handed in from outside: copied into Documents/Inbox under a free name, then given to the
  // delegate's openURL with the HandedOverFile as annotation (the keys below). When the delegate
  // knows a copy from an earlier hand-over of the same file, that copy is opened instead and nothing
  // is copied. Only regular files are handed over: a link is followed and the file it names copied.
  // Answers the URL opened; nullopt (and no delegate call) when the file cannot be handed over, with
  // the reason in `why` when given ("not a regular file", "no such file", ...).
  std::optional<URL> handOverFile(const std::string& path, const std::string& sourceApplication = {},
                                  std::string* why = nullptr);
  static constexpr const char* kHandOverSourcePathKey = "handOverSourcePath";
  static constexpr const char* kHandOverSizeKey = "handOverSize";
  static constexpr const char* kHandOverModifiedKey = "handOverModifiedNanoseconds";
  // The HandedOverFile an openURL annotation carries, when it carries one.
  static std::optional<HandedOverFile> handedOverFileFromAnnotation(const Value& annotation);

 private:
  Application() = default;
  void post(const char* name, Value userInfo = Value());

  mutable std::mutex m_;
  ApplicationDelegate* delegate_ = nullptr;
  ApplicationState state_ = ApplicationState::Inactive;
  bool idleTimerDisabled_ = false;
  InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
  uint64_t nextTask_ = 1;
  std::map<uint64_t, std::function<void()>> tasks_;
  std::vector<URL> opened_;
  std::function<bool(const URL&)> opener_;
  std::function<void(InterfaceOrientation)> rotationDriver_;
};

}  // namespace mira::platform
