// The services manager's tests against the reference services server: one server for the test
// program, a signed-in account per test, the requests sent recorded, and helpers that run the main
// loop until a call answers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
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
#include "Services/SVCobaltfenFileMetadata.h"
#include "Services/SVServicesAuthManager.h"
#include "Services/SVServicesManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/keychain/Keychain.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/net/Reachability.h"
#include "testkit/MainLoop.h"
#include "testkit/NoProxy.h"
#include "testkit/ScratchDir.h"
#include "testkit/ServicesPointedAtServer.h"
#include "testkit/ServicesServer.h"

namespace services_manager_test {

namespace fs = std::filesystem;
using mira::platform::Error;
using mira::platform::Ref;
using mira::platform::Value;
using mira::testkit::RunMainLoopUntil;
using Members = std::optional<std::vector<Ref<SVCobaltfenFileMetadata>>>;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts the posts of one notification while it lives.
struct Counter {
  explicit Counter(const std::string& name)
      : observer(mira::platform::NotificationCenter::defaultCenter().addObserverForName(
            name, nullptr, [this](const mira::platform::Notification&) { ++count; })) {}
  ~Counter() { mira::platform::NotificationCenter::defaultCenter().removeObserver(observer.get()); }
  int count = 0;
  Ref<mira::platform::Object> observer;
};

// Turns the main run loop for `seconds` of real time.
inline void RunFor(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until)
    mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default, mira::platform::Clock::shared().now() + 0.005);
}

class SVServicesManagerServerTest : public mira::testkit::ServicesServerTest {
 protected:
  SVServicesManagerServerTest() : ServicesServerTest("mira-services-manager-") {}
  void SetUp() override {
    mira::testkit::ForgetProxies();
    ::setenv("XDG_DATA_HOME", (dir.path / "data").c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(
        mira::testkit::ConfigureAndPointServicesAt(server, (dir.path / "defaults.json").string(), keychain, defaults));
    mira::net::HTTPSessionManager::setRequestObserver([this](const mira::net::URLRequest& r) {
      std::lock_guard guard(sentLock);
      sent.push_back(r);
    });
    manager = mira::platform::make<SVServicesManager>();
  }
  void TearDown() override {
    mira::net::Reachability::setStatusForTesting(std::nullopt);
    mira::net::HTTPSessionManager::setRequestObserver(nullptr);
    manager = nullptr;
    mira::testkit::ReleaseServices();
  }

  void SignIn() {
    const std::string user = server.addUser();
    signedInUser = user;
    bool done = false, ok = false;
    auth.authorizeUsingUsername(user, mira::testkit::ServicesServer::kPassword, [&] { done = ok = true; },
                                [&](const Error&) { done = true; });
    ASSERT_TRUE(RunMainLoopUntil([&] { return done; }));
    ASSERT_TRUE(ok);
  }

  // The requests sent since the last call whose address contains `part`.
  std::vector<mira::net::URLRequest> Sent(const std::string& part) {
    std::lock_guard guard(sentLock);
    std::vector<mira::net::URLRequest> out;
    for (const auto& r : sent)
      if (r.url.find(part) != std::string::npos) out.push_back(r);
    sent.clear();
    return out;
  }

  struct Listed {
    bool done = false;
    Members members;
    std::optional<std::string> etag;
    std::optional<Error> error;
  };
  Listed List(const std::string& id, const std::string& path, const std::optional<std::string>& etag) {
    Listed l;
    manager->listFolder(
        id, path, etag,
        [&](const Members& m, const std::optional<std::string>& e) {
          l.members = m;
          l.etag = e;
          l.done = true;
        },
        [&](const Error& e) {
          l.error = e;
          l.done = true;
        });
    EXPECT_TRUE(RunMainLoopUntil([&] { return l.done; }));
    return l;
  }

  std::optional<Error> Fails(const std::function<void(SVServicesManager::Failure)>& call) {
    bool done = false;
    std::optional<Error> error;
    call([&](const Error& e) {
      error = e;
      done = true;
    });
    EXPECT_TRUE(RunMainLoopUntil([&] { return done; }));
    return error;
  }

  Ref<SVServicesManager> manager;
  std::string signedInUser;  // the account of the last SignIn()
  std::mutex sentLock;
  std::vector<mira::net::URLRequest> sent;
};

}  // namespace services_manager_test
