// The services' environment and the master addresses derived from it.
#include <atomic>
#include <cstdio>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "Services/SVServices.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesError.h"

// The setting is range-checked at its full 64 bits before it is narrowed to int, so callers get 0,
// 1 or 2 and nothing else; 3 or -1 ends as 0.
int SVServicesEnvironment() {
  const int64_t option = BBPrefs::shared().get_servicesServerOption();
  if (option >= 0 && option <= 2) return static_cast<int>(option);
  static std::atomic<bool> warned{false};
  // The exchange sets the flag and returns its earlier value in one atomic step, so the message is
  // printed once per process even when threads arrive together.
  if (!warned.exchange(true))
    std::fprintf(stderr, "mira: the setting servicesServerOption holds %lld, which names no environment; production (0) is used\n",
                 static_cast<long long>(option));
  return 0;
}

std::string SVServicesMasterBaseURI(const std::string& serverName, const std::string& host0, const std::string& host1,
                                    const std::string& host2, const std::string& pathBelowHost) {
  // A server name from the preferences is taken as the whole address: neither the scheme nor
  // `pathBelowHost` is added to it.
  if (!serverName.empty()) return serverName;
  const int environment = SVServicesEnvironment();
  const std::string& host = environment == 1 ? host1 : environment == 2 ? host2 : host0;
  return "https://" + host + pathBelowHost;
}

std::string SVServicesManager::cobaltFenMasterBaseURI() {
  using E = SVServicesEnvironmentConstants;
  return SVServicesMasterBaseURI(BBPrefs::shared().get_cobaltFenServerName(), E::cloudStoreHost0(), E::cloudStoreHost1(),
                                 E::cloudStoreHost2(), "/api/");
}

std::string SVMKFLServicesManager::mkflMasterBaseURI() {
  using E = SVServicesEnvironmentConstants;
  return SVServicesMasterBaseURI(BBPrefs::shared().get_mkflServerName(), E::conversionHost0(), E::conversionHost1(),
                                 E::conversionHost2(), "/makefolio/api/");
}
