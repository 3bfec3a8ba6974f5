// The application's services, in the test's own process, pointed at a reference services server as
// its preferences point them: the preferences `configure-app` wrote (the registered clients and
// their secrets) naming the server as the cloud store, the overridable constants read from them,
// and the keychain the sign-in keeps its tokens in; and the same handed back, signed out.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/SVServicesAuthManager.h"
#include "ScratchDir.h"
#include "ServicesServer.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/keychain/Keychain.h"

namespace mira::testkit {

// Reads the preferences at `defaultsPath` (configure-app has written them), names `server` in them
// as the cloud store, and gives them to the overridable constants and `keychain` to the sign-in.
// The preferences, which must stay until ReleaseServices.
inline std::unique_ptr<mira::platform::UserDefaults> PointServicesAt(const ServicesServer& server,
                                                                     const std::string& defaultsPath,
                                                                     mira::platform::Keychain& keychain) {
  auto defaults = std::make_unique<mira::platform::UserDefaults>(defaultsPath);
  defaults->SetString("cobaltFenServerName", server.base());
  bb::SetConstantsDefaults(defaults.get());
  SVServicesAuthManager::shared().setKeychain(&keychain);
  BBPrefs::shared().setKeychain(&keychain);
  return defaults;
}

// `configure-app` into `defaultsPath`, then PointServicesAt into `defaults`; a failure of the test
// when the server is not running or the command did not run.
inline void ConfigureAndPointServicesAt(ServicesServer& server, const std::string& defaultsPath,
                                        mira::platform::Keychain& keychain,
                                        std::unique_ptr<mira::platform::UserDefaults>& defaults) {
  ASSERT_TRUE(server.running());
  ASSERT_TRUE(server.configureApp(defaultsPath));
  defaults = PointServicesAt(server, defaultsPath, keychain);
}

// The fixture of a test of the services against the reference server of the whole program (the
// services keep the addresses of their first fetches for the whole run, as the application does):
// a scratch folder of the test's own holding the keychain the sign-in keeps its tokens in, the
// preferences once the test has pointed the services at the server, and the sign-in.
class ServicesServerTest : public ::testing::Test {
 protected:
  explicit ServicesServerTest(const std::string& scratchPrefix) : dir(scratchPrefix) {}
  static ServicesServer& ProgramServer() {
    static ServicesServer* const server = ServicesServer::LastingToExit();
    return *server;
  }

  ServicesServer& server = ProgramServer();
  ScratchDir dir;
  std::unique_ptr<mira::platform::UserDefaults> defaults;
  mira::platform::Keychain keychain{(dir.path / "data" / "keychain.items").string(),
                                    (dir.path / "config" / "keychain.key").string()};
  SVServicesAuthManager& auth = SVServicesAuthManager::shared();
};

// Signs out and takes the keychain and the preferences back from the services.
inline void ReleaseServices() {
  SVServicesAuthManager::shared().signOut();
  SVServicesAuthManager::shared().setKeychain(nullptr);
  BBPrefs::shared().setKeychain(nullptr);
  bb::SetConstantsDefaults(nullptr);
}

}  // namespace mira::testkit
