// The master addresses of the two services over the server option, the replacement addresses and
// the environment hosts, all read from the user defaults.
#include <gtest/gtest.h>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/SVServices.h"
#include "platform/defaults/UserDefaults.h"
#include "testkit/ScratchDir.h"

namespace {

using mira::platform::Value;

// For each service a stored replacement address is used whole, path included. Otherwise the host
// stored for the chosen option gets the service's path, and without such a host the production
// address is used.
TEST(SVServicesEnvironmentTest, MasterAddressesOverOptionsAndReplacements) {
  mira::testkit::ScratchDir dir("mira-services-environment-");
  mira::platform::UserDefaults defaults((dir.path / "defaults.json").string());
  // The address methods are static and take no defaults, so they read from whatever is set here.
  bb::SetConstantsDefaults(&defaults);
  // The digit at the end of a key is the server option it belongs to. No conversion host is stored
  // for option 2, so there the store address changes to store.test.example while the conversion
  // address stays at production.
  defaults.SetString("SVServicesEnvironmentConstantscloudStoreHost1", "store.stage.example");
  defaults.SetString("SVServicesEnvironmentConstantsconversionHost1", "convert.stage.example");
  defaults.SetString("SVServicesEnvironmentConstantscloudStoreHost2", "store.test.example");
  struct Case {
    Value option;  // null: none stored
    Value storeName, conversionName;
    const char* store;
    const char* conversion;
  } cases[] = {
      {Value(), Value(), Value(), "https://localhost:8443/api/", "https://localhost:8443/makefolio/api/"},
      {Value(0), Value(), Value(), "https://localhost:8443/api/", "https://localhost:8443/makefolio/api/"},
      {Value(1), Value(), Value(), "https://store.stage.example/api/", "https://convert.stage.example/makefolio/api/"},
      {Value(2), Value(), Value(), "https://store.test.example/api/", "https://localhost:8443/makefolio/api/"},
      {Value(1), Value(), Value("https://c.example/x/"), "https://store.stage.example/api/", "https://c.example/x/"},
      {Value(2), Value(""), Value(), "https://store.test.example/api/", "https://localhost:8443/makefolio/api/"},
      {Value(1), Value("https://s.example/api/"), Value(""), "https://s.example/api/",
       "https://convert.stage.example/makefolio/api/"},
      // An option stored as text, or naming no environment, reads as production.
      {Value("1"), Value(), Value(), "https://localhost:8443/api/", "https://localhost:8443/makefolio/api/"},
      {Value(7), Value(), Value(), "https://localhost:8443/api/", "https://localhost:8443/makefolio/api/"},
      {Value(-1), Value(), Value(), "https://localhost:8443/api/", "https://localhost:8443/makefolio/api/"},
  };
  for (const Case& c : cases) {
    // All three keys are written or removed in each round, so a replacement address from one case
    // cannot reach the next.
    for (const auto& [key, value] : {std::pair{"servicesServerOption", c.option}, std::pair{"cobaltFenServerName", c.storeName},
                                     std::pair{"mkflServerName", c.conversionName}}) {
      if (value.isNull()) defaults.Remove(key);
      else defaults.setObject(key, value);
    }
    SCOPED_TRACE(c.store);
    EXPECT_EQ(SVServicesManager::cobaltFenMasterBaseURI(), c.store);
    EXPECT_EQ(SVMKFLServicesManager::mkflMasterBaseURI(), c.conversion);
  }
  // The defaults object is local to this test, so the shared pointer to it is cleared before it
  // goes out of scope.
  bb::SetConstantsDefaults(nullptr);
}

}  // namespace
