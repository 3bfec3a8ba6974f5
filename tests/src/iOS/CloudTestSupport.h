// The signed-in cloud world of the tests against the reference services server: the process's own
// places, the server with the preferences and keychain that point the application at it, started for
// a suite; a key window; a fresh account signed in with its system folders, uploads and the store's
// metadata; and the clean-up of what a test uploaded or cached, of the connection and the sign-in.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "Services/SVServices.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/keychain/Keychain.h"
#include "platform/foundation/Application.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"
#include "reader_ios_src/QorServicesOutboxQueueManager.h"
#include "testkit/MainLoop.h"
#include "testkit/ScratchDir.h"
#include "testkit/ServicesPointedAtServer.h"
#include "testkit/ServicesServer.h"

#include "OutboxTestSupport.h"

namespace cloud_test {

// Documents and Application Support of this process's own at `dir` (removed at exit), and no proxy
// between the application and the server on 127.0.0.1. Once per process, before anything reads them.
inline void PreparePlaces(const std::string& dir) {
  static const std::string place = dir;
  std::filesystem::remove_all(place);
  std::filesystem::create_directories(place + "/Documents");
  ::setenv("XDG_DATA_HOME", (place + "/data").c_str(), 1);
  ::setenv("MIRA_DOCUMENTS_DIR", (place + "/Documents").c_str(), 1);
  for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(v);
  std::atexit([] { std::filesystem::remove_all(place); });
}

// PreparePlaces at the folder NAME-PID of the temporary folder, the main bundle at `resources`
// unless that is empty; answers that folder.
inline std::string PrepareOwnPlaces(const std::string& name, const std::string& resources = "") {
  if (!resources.empty()) ::setenv("MIRA_RESOURCES_DIR", resources.c_str(), 1);
  const std::string dir = (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))).string();
  PreparePlaces(dir);
  return dir;
}

// Turns the main loop for the time, whatever happens.
inline void RunFor(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until)
    mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default, mira::platform::Clock::shared().now() + 0.005);
}

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The server, the preferences and the keychain of the whole program, and the requests sent.
struct ServicesWorld {
  explicit ServicesWorld(const std::string& scratchPrefix) : dir(scratchPrefix) {}

  // The world of the whole process: never deleted (the singletons keep its keychain and preferences
  // to the end), its folders and the server's removed at exit.
  static ServicesWorld* LastingToExit(const std::string& scratchPrefix) {
    auto* world = new ServicesWorld(scratchPrefix);
    mira::testkit::RemoveAtExit(world->dir.path);
    mira::testkit::RemoveAtExit(world->server.stateDir());
    return world;
  }

  // The world of a suite (see LastingToExit), started; once it points the application at the
  // server, `prepare` runs, then the application becomes active and every request is recorded (see
  // RecordRequests). Each test checks `defaults`: it stays empty when the server did not start.
  static ServicesWorld* StartedForSuite(const std::string& scratchPrefix, bool withMethod,
                                        const std::function<void(ServicesWorld&)>& prepare = nullptr) {
    auto* world = LastingToExit(scratchPrefix);
    if (!world->Start()) return world;
    if (prepare) prepare(*world);
    mira::platform::Application::shared().becomeActive();
    world->RecordRequests(withMethod);
    return world;
  }

  // Points the application at the server: its preferences and the keychain of the sign-in. False
  // when the server did not start (then `defaults` stays empty).
  bool Start() {
    if (!server.running() || !server.configureApp((dir.path / "defaults.json").string())) return false;
    defaults = mira::testkit::PointServicesAt(server, (dir.path / "defaults.json").string(), keychain);
    return true;
  }

  // Records every request: its url, or "METHOD url".
  void RecordRequests(bool withMethod) {
    mira::net::HTTPSessionManager::setRequestObserver([this, withMethod](const mira::net::URLRequest& r) {
      std::lock_guard guard(sentLock);
      sent.push_back(withMethod ? r.method + " " + r.url : r.url);
    });
  }
  // The requests sent so far that hold `part` (all of them for "").
  size_t SentCount(const std::string& part = "") {
    std::lock_guard guard(sentLock);
    size_t n = 0;
    for (const std::string& u : sent) n += u.find(part) != std::string::npos;
    return n;
  }

  mira::testkit::ServicesServer server;
  mira::testkit::ScratchDir dir;
  std::unique_ptr<mira::platform::UserDefaults> defaults;
  mira::platform::Keychain keychain{(dir.path / "keychain.items").string(), (dir.path / "keychain.key").string()};
  std::mutex sentLock;
  std::vector<std::string> sent;
};

// The error domains the queues and screens sort a failure by: the URL loading system's, the
// services' own answers and the services' network failures.
struct FailureDomains {
  std::string url = mira::net::kURLErrorDomain;
  std::string services = SVServicesConstants::servicesErrorDomain();
  std::string network = SVServicesConstants::servicesNetworkErrorDomain();
};

// A window made key, showing an empty screen: where the toasts and sheets of a test's work go.
struct KeyWindow {
  KeyWindow() : window(mira::platform::make<mira::ui::Window>()), root(mira::platform::make<mira::ui::ViewController>()) {
    window->makeKeyAndVisible();
    mira::ui::SetRootViewController(*window, root.get());
  }
  mira::platform::Ref<mira::ui::Window> window;
  mira::platform::Ref<mira::ui::ViewController> root;
};

// The application on a device ("phone", "tablet") for as long as this lives: the main screen in the
// device's profile, the application told its idiom, a key window over the whole screen, and
// `delegate` the application's delegate. At the end the delegate before comes back, the window
// goes, and the idiom and the profile before are given back.
class DeviceSession {
 public:
  DeviceSession(const std::string& device, mira::platform::ApplicationDelegate* delegate)
      : savedProfile_(mira::ui::Screen::mainScreen().profile()) {
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription(device));
    UIApplication_QorUtils::setTabletForTesting(device == "tablet");
    window = mira::platform::make<mira::ui::Window>(mira::ui::Screen::mainScreen().bounds());
    window->makeKeyAndVisible();
    previousDelegate_ = mira::platform::Application::shared().delegate();
    mira::platform::Application::shared().setDelegate(delegate);
  }
  ~DeviceSession() {
    mira::platform::Application::shared().setDelegate(previousDelegate_);
    window = nullptr;
    UIApplication_QorUtils::setTabletForTesting(std::nullopt);
    mira::ui::Screen::mainScreen().setProfile(savedProfile_);
  }
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  mira::platform::Ref<mira::ui::Window> window;

 private:
  mira::platform::DeviceProfile savedProfile_;
  mira::platform::ApplicationDelegate* previousDelegate_ = nullptr;
};

// No cloud file cached: the cache's list empty and stored, its folder gone.
inline void ForgetCachedCloudFiles() {
  QorCobaltfenCacheManager::shared().setCachedFilesList({});
  QorCobaltfenCacheManager::shared().commit();
  std::filesystem::remove_all(SVServices::pathToCobaltfenRootFolder());
}

// The connection as it was: the server's faults cleared, the reachability the system's own, the
// application active again.
inline void RestoreConnection(ServicesWorld& world) {
  world.server.clearFaults();
  mira::net::Reachability::setStatusForTesting(std::nullopt);
  mira::platform::Application::shared().becomeActive();
}

// Signed out, no toast shown, and the timers started so far run.
inline void SignOutAndSettle() {
  SVServicesAuthManager::shared().signOut();
  MiraToast::dismissActiveToastsOfAllStyles();
  mira::platform::Clock::shared().settle();
}

// Signs a new account of the server in; its system folders are asked for again. Use under
// ASSERT_NO_FATAL_FAILURE.
inline void SignInFreshUser(mira::testkit::ServicesServer& server, std::string* user = nullptr) {
  const std::string name = server.addUser();
  if (user) *user = name;
  bool done = false, ok = false;
  SVServicesAuthManager::shared().authorizeUsingUsername(name, mira::testkit::ServicesServer::kPassword,
                                                         [&] { done = ok = true; }, [&](const mira::platform::Error&) { done = true; });
  ASSERT_TRUE(mira::testkit::RunMainLoopUntil([&] { return done; }));
  ASSERT_TRUE(ok);
  SVServicesManager::shared().setRootID(std::nullopt);
  SVServicesManager::shared().setAutoUploadID(std::nullopt);
}

// Asks the store for the account's system folders and waits for the answer. Use under
// ASSERT_NO_FATAL_FAILURE.
inline void LoadSystemFolders() {
  bool done = false;
  SVServicesManager::shared().getSystemFoldersWithSuccess([&](const mira::platform::Value&) { done = true; },
                                                          [&](const mira::platform::Error&) { done = true; });
  ASSERT_TRUE(mira::testkit::RunMainLoopUntil([&] { return done; }));
}

// SignInFreshUser, then LoadSystemFolders: the account signed in with its root folder known. Use
// under ASSERT_NO_FATAL_FAILURE.
inline void SignInWithSystemFolders(mira::testkit::ServicesServer& server, std::string* user = nullptr) {
  ASSERT_NO_FATAL_FAILURE(SignInFreshUser(server, user));
  ASSERT_NO_FATAL_FAILURE(LoadSystemFolders());
  ASSERT_TRUE(SVServicesManager::shared().rootID());
}

// Writes `bytes` to the file at `path`, its folder made first; the path.
inline std::string WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

// Uploads the file into the folder and waits; the new asset's id ("" when the upload failed, after
// `failed` has seen the error).
inline std::string UploadFile(const std::string& path, const std::string& parent,
                              const std::function<void(const mira::platform::Error&)>& failed = nullptr) {
  std::string id;
  bool done = false;
  SVServicesManager::shared().uploadFile(
      path, parent, 0, "[]", std::nullopt, nullptr,
      [&](const std::string& got, const std::optional<std::string>&) {
        id = got;
        done = true;
      },
      [&](const mira::platform::Error& e) {
        if (failed) failed(e);
        done = true;
      });
  EXPECT_TRUE(mira::testkit::RunMainLoopUntil([&] { return done; }));
  return id;
}

// The store's answer to a metadata query of the keys of one asset: the list of its results (empty
// when the query failed).
inline mira::platform::Value::Array StoreMetadata(const std::string& id, const std::vector<std::string>& keys) {
  bool done = false;
  mira::platform::Value results;
  SVServicesManager::shared().getMetadata(keys, {id},
                                          [&](const mira::platform::Value& r) {
                                            results = r;
                                            done = true;
                                          },
                                          [&](const mira::platform::Error&) { done = true; });
  EXPECT_TRUE(mira::testkit::RunMainLoopUntil([&] { return done; }));
  const mira::platform::Value::Array* list = results.asArray();
  return list ? *list : mira::platform::Value::Array{};
}

// Takes what a test uploaded out of the Outbox: unfinished work first, then the entries themselves.
inline void ForgetUploads(const std::vector<std::string>& assetIDs) {
  for (const std::string& id : assetIDs) {
    outbox_test::SetUnfinished(false, id);
    QorServicesOutboxQueueManager::shared().dequeueFileWithAssetID(id, true);
  }
}

}  // namespace cloud_test
