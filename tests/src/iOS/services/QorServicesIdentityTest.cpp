// The client identity of a new sign-in, the client secrets as settings, the file classes of paths
// and the services screens' small utilities.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/SVServices.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/View.h"
#include "services_app/QorServicesContants.h"
#include "services_app/QorServicesUtils.h"
#include "strings/QorString.h"
#include "testkit/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using mira::platform::Value;

// The process's Application Support folder, set before anything reads it.
const mira::testkit::ScratchDir& Home() {
  // Made on the first call, so the initializer of kHomeSet can use it before main without
  // depending on the order of the globals.
  static const mira::testkit::ScratchDir* home = mira::testkit::ScratchDir::LastingToExit("mira-services-app-home-");
  return *home;
}
// The initializer runs before main, ahead of the test bodies. The last argument of 1 replaces a
// value inherited from the environment, which would otherwise stay in force.
const bool kHomeSet = [] {
  ::setenv("XDG_DATA_HOME", Home().path.c_str(), 1);
  return true;
}();

// A settings store that lives for one test. The folder is declared before the store because the
// store's path is built from it; members are destroyed in reverse order, so the folder object
// outlives the store.
struct Defaults {
  mira::testkit::ScratchDir dir{"mira-services-identity-"};
  mira::platform::UserDefaults defaults{(dir.path / "defaults.json").string()};
  Defaults() { bb::SetConstantsDefaults(&defaults); }
  // This body runs before the members are destroyed, so the constants let go of the pointer while
  // the store still exists.
  ~Defaults() { bb::SetConstantsDefaults(nullptr); }
  void set(const std::string& key, const Value& value) {
    // Null stands for a preference that was never set. Removing the key keeps the value of an
    // earlier case from leaking into the next one.
    if (value.isNull()) defaults.Remove(key);
    else defaults.setObject(key, value);
  }
};

TEST(QorServicesIdentityTest, ClientIdentityByGenerationAndServer) {
  Defaults d;
  const char* secrets[] = {"kysClientSecret_Pre11_2", "kysClientSecret_Pre11_2_5", "kysClientSecret_Latest_Test",
                           "kysClientSecret_Latest_Stage", "kysClientSecret_Latest_Production"};
  // A settings key is the class name and the constant name joined without a separator. Each value
  // repeats its own constant's name, so a mismatch shows which secret was picked instead.
  for (const char* name : secrets) d.set(std::string("QorServicesContants") + name, Value(std::string("s-") + name));
  // The rows pin an order of decisions. Unless the 11_2 flag is true, the oldest identity wins
  // whatever else is set: false, true, 0 still gives PageWisp1. Then a missing 11_2_5 flag gives
  // PageWispiOS, and only with both flags true does the server option count, where an unset option
  // acts like 0.
  struct Case {
    Value after11_2, after11_2_5, option;
    const char* clientID;
    const char* secret;
  } cases[] = {
      {Value(), Value(), Value(2), "PageWisp1", "s-kysClientSecret_Pre11_2"},
      {Value(false), Value(true), Value(0), "PageWisp1", "s-kysClientSecret_Pre11_2"},
      {Value(true), Value(), Value(2), "PageWispiOS", "s-kysClientSecret_Pre11_2_5"},
      {Value(true), Value(true), Value(), "PageWispiOS_0001", "s-kysClientSecret_Latest_Production"},
      {Value(true), Value(true), Value(0), "PageWispiOS_0001", "s-kysClientSecret_Latest_Production"},
      {Value(true), Value(true), Value(1), "PageWispiOS_0001", "s-kysClientSecret_Latest_Stage"},
      {Value(true), Value(true), Value(2), "PageWispiOSTest_0001", "s-kysClientSecret_Latest_Test"},
      // An option that names no environment is read as production.
      {Value(true), Value(true), Value(7), "PageWispiOS_0001", "s-kysClientSecret_Latest_Production"},
      // A preference that holds no number is NO.
      {Value("YES"), Value(true), Value(2), "PageWisp1", "s-kysClientSecret_Pre11_2"},
  };
  for (const Case& c : cases) {
    // All three preferences are written for each case because the cases share one store.
    d.set("servicesUserSignedOutAfterUpdate11_2", c.after11_2);
    d.set("servicesUserSignedOutAfterUpdate11_2_5", c.after11_2_5);
    d.set("servicesServerOption", c.option);
    SCOPED_TRACE(std::string(c.clientID) + " " + c.secret);
    EXPECT_EQ(SVServices::latestKYSClientID(), c.clientID);
    EXPECT_EQ(SVServices::latestClientSecret(), c.secret);
  }
}

TEST(QorServicesIdentityTest, SecretsHaveNoCompiledValueAndAMissingOneIsNamedNotShown) {
  Defaults d;
  // The store is still empty here, so a value compiled into any of the five constants would show
  // up as a non-empty string.
  for (const std::string& secret :
       {QorServicesContants::kysClientSecret_Pre11_2(), QorServicesContants::kysClientSecret_Pre11_2_5(),
        QorServicesContants::kysClientSecret_Latest_Test(), QorServicesContants::kysClientSecret_Latest_Stage(),
        QorServicesContants::kysClientSecret_Latest_Production()})
    EXPECT_EQ(secret, "");
  d.set("servicesUserSignedOutAfterUpdate11_2", Value(true));
  d.set("servicesUserSignedOutAfterUpdate11_2_5", Value(true));
  d.set("servicesServerOption", Value(1));
  // Only the production secret is stored while option 1 selects stage. The lookup must therefore
  // end with no value rather than fall back to the secret of another environment.
  d.set("QorServicesContantskysClientSecret_Latest_Production", Value("0f0e0d0c-aaaa-bbbb-cccc-0123456789ab"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(SVServices::latestClientSecret(), std::nullopt);
  const std::string log = testing::internal::GetCapturedStderr();
  // The message has to carry the full settings key, which tells the reader what to set.
  EXPECT_NE(log.find("QorServicesContantskysClientSecret_Latest_Stage"), std::string::npos) << log;
  // Searching for the first group alone also catches a value that was logged in shortened form.
  EXPECT_EQ(log.find("0f0e0d0c"), std::string::npos) << log;
  // The client ID does not depend on the secret being present, and stage shares its ID with
  // production.
  EXPECT_EQ(SVServices::latestKYSClientID(), "PageWispiOS_0001");
}

TEST(QorServicesIdentityTest, FileClassesOfPaths) {
  ASSERT_TRUE(kHomeSet);
  const std::string root = SVServices::pathToCobaltfenRootFolder();
  // Class 3 lies inside the cloud class, and class 1 is a path outside the cloud root. The folder
  // .auto_upload counts as its own content, ".." is resolved before the test, and root + "x" is a
  // sibling that merely shares the prefix. No path belongs to no class.
  struct Case {
    std::optional<std::string> path;
    bool cloud, class3, class1;
  } cases[] = {
      {root + "/X1/a.pdf", true, false, false},
      {root + "/.auto_upload/b.pdf", true, true, false},
      {root + "/.auto_upload", true, true, false},
      {root + "/X1/../.auto_upload/c.pdf", true, true, false},
      {BBDocumentsDirectoryPath() + "/d.pdf", false, false, true},
      {BBDocumentsDirectoryPath() + "/Skelderhub/e.pdf", false, false, true},
      {root + "x/f.pdf", false, false, true},
      {std::nullopt, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.value_or("nil"));
    EXPECT_EQ(SVServices::isCobaltfenFile(c.path), c.cloud);
    EXPECT_EQ(SVServices::isCobaltfenClass3File(c.path), c.class3);
    EXPECT_EQ(SVServices::isClass1File(c.path), c.class1);
  }
}

TEST(QorServicesIdentityTest, ServicesScreensUtilities) {
  const QorServicesUtils& utils = QorServicesUtils::shared();
  // The whole part after the hyphen goes to upper case, so a script code such as hans becomes
  // HANS, and a code without a hyphen is unchanged.
  for (const auto& [code, id] : std::vector<std::pair<std::string, std::string>>{
           {"en-gb", "en_GB"}, {"pt-br", "pt_BR"}, {"fr", "fr"}, {"zh-hans", "zh_HANS"}}) {
    EXPECT_EQ(QorServicesUtils::localeIdentifierForCode(code), id) << code;
  }
  // Each name is written in the language of the locale itself, hence the lower-case "français".
  EXPECT_EQ(utils.displayNameForLocale("en-gb"), "English (United Kingdom)");
  EXPECT_EQ(utils.displayNameForLocale("fr-fr"), "français (France)");
  EXPECT_EQ((std::vector<std::string>{utils.titleForService(0), utils.titleForService(1), utils.titleForService(2)}),
            (std::vector<std::string>{QorString::IDS_COBALT_FEN_LABEL(), QorString::IDS_SEND_FOLIO_SERVICE(),
                                      QorString::IDS_MAKE_FOLIO_SERVICE()}));
  EXPECT_EQ(SVServicesUtilsConstants::servicesProductScheme(), "pagewisp");
  EXPECT_EQ(SVServicesConstants::productAPIClientID(), "api_page_wisp_ios");

  const mira::platform::Color blue = QorServicesContants::initiateServiceButtonBackgroundColor();
  // The tolerance absorbs the rounding of the colour components.
  EXPECT_NEAR(blue.red, 65 / 255.0, 1e-6);
  EXPECT_NEAR(blue.blue, 240 / 255.0, 1e-6);
  EXPECT_EQ(QorServicesContants::servicesActionButtonCornerRadius(), 6.0f);
  auto view = QorServicesUtils::roundedButtonViewWithBackgroundColor(blue);
  EXPECT_EQ(view->layer()->cornerRadius(), 6.0);
  EXPECT_EQ(view->backgroundColor(), blue);
}

}  // namespace
