// The account screen, the documents-streaming settings and the streaming banners as a person meets
// them, on a tablet and a phone, against the reference services server on 127.0.0.1: the account
// reached from the sources pane's account item, signed out and signed in through the identity
// service's form, its first validation behind the progress page, sign-out confirmed and cancelled;
// the settings reached from the streaming row, switched on and off with the server's answers and
// faults; and the banners above the Documents list with their show rules on the virtual clock.
// Shots are compared with approved/NAME-DEVICE.png beside this test.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../AppSessionSupport.h"
#include "../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "../library/SourcesTestSupport.h"
#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/QorServicesManager.h"
#include "Services/SVServicesAuthManager.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/keychain/Keychain.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/ExternalActions.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TextField.h"
#include "reader_ios_src/MiraDocumentsFileListViewController.h"
#include "reader_ios_src/MiraMarketingBannerView.h"
#include "reader_ios_src/MiraServicesAccountViewController.h"
#include "reader_ios_src/MiraServicesQSFSettingsViewController.h"
#include "reader_ios_src/MiraServicesSignInWebViewController.h"
#include "reader_ios_src/QorServicesQSFQueueFileInfo.h"
#include "reader_ios_src/QorServicesQSFQueueManager.h"
#include "platform/net/Reachability.h"
#include "strings/QorString.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/iOS/MiraApp.h"
#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"
#include "testkit/ServicesPointedAtServer.h"
#include "testkit/ServicesServer.h"
#include "testkit/TopAlert.h"

namespace services_account_test {
namespace {

namespace fs = std::filesystem;
using mira::platform::Ref;
using mira::testkit::ServicesServer;
using mira::ui::IndexPath;
using S = SVServicesManager;

// The account whose e-mail address the shots show: the name typed at the sign-in is stored as it;
// the identity query answers the server's address of the account.
constexpr const char* kUser = "alice@example.com";
constexpr const char* kIdentityEmail = "alice@example.com@example.com";
constexpr const char* kPrefs = "PUT /makefolio/users/me/prefs/qsf";

// A person who answered the usage-figures question before: no consent screen over the screens.
const std::string gDir = app_session_test::PrepareAppSession("services-account-tests", [] {
  mira::platform::UserDefaults::Standard().setObject("org.mira.reader.analytics.optin", mira::platform::Value(0));
});

// One server for the process (the auth manager keeps the addresses of its first fetch), with the
// account of the shots.
ServicesServer& Server() {
  static auto* server = [] {
    auto* s = ServicesServer::LastingToExit();
    const std::string add = "printf '%s\\n' '" + std::string(ServicesServer::kPassword) + "' | '" +
                            (mira::testkit::SourceDir() / "scripts/services-server").string() + "' user add " + kUser +
                            " --state '" + s->stateDir() + "' >/dev/null";
    EXPECT_EQ(std::system(add.c_str()), 0);
    return s;
  }();
  return *server;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string AlertMessage() { return mira::testkit::TopAlertMessage(); }
size_t AlertCount() { return mira::ui::AlertView::visibleAlerts().size(); }
void Press(const std::string& title) { mira::testkit::PressTopAlertButton(title); }

int Count(const std::vector<std::string>& events, const std::string& event) {
  return int(std::count(events.begin(), events.end(), event));
}

class ServicesAccountSession : public ::testing::TestWithParam<const char*> {
 public:
  static std::string DeviceName(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(mira::testkit::ConfigureAndPointServicesAt(server, gDir + "/defaults.json", keychain, defaults));
    auth.signOut();
    services().setQsfUIVisible(false);
    services().setQsfGoldenTicket(false);
    BBPrefs::shared().set_qsfDocumentsStreamingEnabledEver(false);
    talvoreader::QorPrefs& prefs = talvoreader::QorPrefs::shared();
    prefs.set_activateQSFReminderTappedCount(0);
    prefs.set_activateQSFReminderTimeStamp(std::nullopt);
    prefs.set_qsfMarketingBannerShownAnalyticsLogged(false);
    MiraMarketingBannerView::resetDismissalForTesting();
    mira::ui::ExternalActions::clearRecorded();
    QorAnalyticsReader::shared().clearTracked();
    saved_ = mira::ui::Screen::mainScreen().profile();
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription(GetParam()));
    screen_.emplace(tablet());
    library_test::ForgetRootItemScreens();
    browser_.emplace(*screen_, tablet());
  }
  void TearDown() override {
    server.clearFaults();
    mira::testkit::CancelLeftAlerts(6);
    if (browser_->root->presentedViewController()) browser_->root->dismissViewControllerAnimated(false);
    pumpFor(0.5);
    browser_.reset();
    library_test::ForgetRootItemScreens();
    screen_.reset();
    mira::ui::Screen::mainScreen().setProfile(saved_);
    auth.signOut();
    services().setQsfUIVisible(false);
    services().setQsfGoldenTicket(false);
    auth.setKeychain(nullptr);
    BBPrefs::shared().setKeychain(nullptr);
    bb::SetConstantsDefaults(nullptr);
  }

  static QorServicesManager& services() { return QorServicesManager::shared(); }
  bool tablet() const { return std::string(GetParam()) == "tablet"; }
  mira::ui::Window& window() { return *screen_->window; }

  bool pump(const std::function<bool()>& done) { return app_session_test::PumpUntil(done); }
  void pumpFor(double seconds) { app_session_test::PumpFor(seconds); }
  void settle() { app_session_test::Settle(window()); }

  void shot(const std::string& name) {
    // Signed in and validated, the account screen lists the conversion service's formats once it
    // has fetched them: the picture waits for the list (so it never depends on the machine's load).
    if (MiraServicesAccountViewController* a = account(); a && auth.isSignedIn() && !a->progressController())
      pump([&] { return a->detailTextForService(1) != QorString::IDS_SNFL_SERVICE_DESCRIPTION(); });
    app_session_test::ExpectShot(window(), "servicesaccount", name, GetParam());
  }

  static mira::platform::Point Centre(mira::ui::View* view) { return app_session_test::Centre(view); }
  void tapView(mira::ui::View* view) { mira::platform::TestDriver(window()).tap(Centre(view)); }

  // Taps a row of a table as a finger would.
  void tapRow(mira::ui::TableView& table, IndexPath ip) {
    table.scrollToRowAtIndexPath(ip, mira::ui::TableViewScrollPosition::None, false);
    for (mira::ui::Window* w : mira::ui::Window::windows()) w->layoutIfNeeded();
    const mira::platform::Rect r = table.rectForRowAtIndexPath(ip);
    mira::platform::TestDriver(window()).tap(
        table.convertPointToView({r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}, nullptr));
  }

  // The sources pane's account item, tapped; the account navigation it shows.
  mira::ui::NavigationController* openAccount() {
    if (!tablet() && browser_->right->frame().origin.x == 0) browser_->toggleFileBrowserLeftView();
    tapRow(*browser_->pane->tableView(), MiraAccountRootFileInfo::indexPathInSourceListOfClass());
    settle();
    return dynamic_cast<mira::ui::NavigationController*>(browser_->active.get());
  }
  MiraServicesAccountViewController* account() {
    auto* nav = dynamic_cast<mira::ui::NavigationController*>(browser_->active.get());
    if (!nav || nav->viewControllers().empty()) return nullptr;
    mira::ui::ViewController* root = nav->viewControllers().front();
    if (auto* container = dynamic_cast<MiraServicesAccountContainerViewController*>(root)) return container->accountViewController();
    return dynamic_cast<MiraServicesAccountViewController*>(root);
  }
  mira::ui::ViewController* top() {
    auto* nav = dynamic_cast<mira::ui::NavigationController*>(browser_->active.get());
    return nav ? nav->topViewController() : nullptr;
  }
  mira::ui::TableView& accountTable() { return *account()->tableView(); }
  std::vector<int> rowsPerSection() {
    std::vector<int> rows;
    for (int s = 0; s < accountTable().numberOfSections(); ++s) rows.push_back(accountTable().numberOfRowsInSection(s));
    return rows;
  }

  // Fills the identity service's form of the sign-in page on top and sends it.
  void signInThroughForm(MiraServicesBaseWebViewController* page, const std::string& user) {
    ASSERT_NE(page, nullptr);
    mira::ui::WebView* web = page->webView();
    ASSERT_TRUE(pump([&] { return !web->isLoading() && web->forms().size() == 1; })) << "the sign-in form";
    settle();
    const auto& form = web->forms().at(0);
    std::vector<mira::ui::TextField*> shown;
    for (const auto& f : form.fields)
      if (f) shown.push_back(f.get());
    ASSERT_EQ(shown.size(), 2u);
    mira::platform::TestDriver driver(window());
    driver.tap(Centre(shown[0]));
    driver.type(user);
    driver.tap(Centre(shown[1]));
    driver.type(ServicesServer::kPassword);
    driver.tap(Centre(form.submit.get()));
    ASSERT_TRUE(pump([&] { return auth.isSignedIn(); })) << "the sign-in did not complete";
  }
  void signInDirectly(const std::string& user = kUser) {
    bool done = false;
    auth.authorizeUsingUsername(user, ServicesServer::kPassword, [&] { done = true; },
                                [&](const mira::platform::Error&) { done = true; });
    ASSERT_TRUE(pump([&] { return done; }));
    ASSERT_TRUE(auth.isSignedIn());
  }
  // The streaming preference the server holds for the account.
  std::optional<bool> serverStreaming() {
    for (const auto& entry : fs::directory_iterator(server.stateDir())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("qsf-prefs-", 0) != 0 || entry.path().extension() != ".json") continue;
      const std::string text = ReadFile(entry.path());
      if (text.find("\"enabled\": 1") != std::string::npos) return true;
      if (text.find("\"enabled\": 0") != std::string::npos) return false;
    }
    return std::nullopt;
  }
  // Settles the streaming state at `enabled` through the server (signed in).
  void setStreaming(bool enabled) {
    ASSERT_NO_FATAL_FAILURE(untilAccepted("the streaming update", [&](auto ok, auto failed) {
      services().updateDocumentsStreamingStatus(enabled, ok, failed);
    }));
    ASSERT_EQ(services().qsfDocumentsStreamingEnabledState(), enabled ? S::Enabled : S::Disabled);
  }
  // Sends a request until the server accepts it: a loaded machine may drop a connection, which
  // would otherwise read as the wrong state. Three refusals fail with the last error.
  template <typename Send>
  void untilAccepted(const char* what, Send send) {
    std::string last;
    for (int attempt = 0; attempt < 3; ++attempt) {
      bool done = false, accepted = false;
      send([&] { done = accepted = true; }, [&](const mira::platform::Error& e) {
        last = e.domain + " " + std::to_string(e.code) + ": " + e.localizedDescription();
        done = true;
      });
      ASSERT_TRUE(pump([&] { return done; })) << what << " did not end";
      if (accepted) return;
    }
    FAIL() << what << " was refused three times; last: " << last;
  }

  // Stores the streaming interface's visibility on the server for the account (signed in). The
  // device's own show of the interface for the cohort, which a sign-in may start, can go out after
  // this update and stay the last write: the update is then sent again.
  void setServerVisibility(bool visible) {
    for (int attempt = 0; attempt < 3 && (attempt == 0 || services().qsfUIVisible() != visible); ++attempt) {
      ASSERT_NO_FATAL_FAILURE(untilAccepted("the visibility update", [&](auto ok, auto failed) {
        services().updateUIVisibleStatus(visible, ok, failed);
      }));
    }
    ASSERT_EQ(services().qsfUIVisible(), visible);
  }
  // The account holds streaming on and its interface shown; this device, signed out since, knows
  // neither (sign-out forgot them).
  void accountStreamingOnAndShownThenSignedOut() {
    ASSERT_NO_FATAL_FAILURE(signInDirectly());
    ASSERT_NO_FATAL_FAILURE(setServerVisibility(true));
    ASSERT_NO_FATAL_FAILURE(setStreaming(true));
    auth.signOut();
    ASSERT_EQ(services().qsfDocumentsStreamingEnabledState(), S::Disabled);
    ASSERT_FALSE(services().qsfUIVisible());
  }
  // Puts the account back as the other tests expect it: streaming off, its interface hidden.
  void resetAccountStreaming() {
    if (!auth.isSignedIn()) {
      ASSERT_NO_FATAL_FAILURE(signInDirectly());
    }
    ASSERT_NO_FATAL_FAILURE(setStreaming(false));
    ASSERT_NO_FATAL_FAILURE(setServerVisibility(false));
  }

  ServicesServer& server = Server();
  std::unique_ptr<mira::platform::UserDefaults> defaults;
  mira::testkit::ScratchDir keys{"mira-services-account-keys-"};
  mira::platform::Keychain keychain{(keys.path / "keychain.items").string(), (keys.path / "keychain.key").string()};
  SVServicesAuthManager& auth = SVServicesAuthManager::shared();
  std::optional<toolkit_test::Screen> screen_;
  std::optional<library_test::SplitBrowser> browser_;
  mira::platform::DeviceProfile saved_;
};

// --- the account screen ---

// Signed out the table shows the services (the cloud row leading on), the sign-in row with its
// footer and the two empty gaps; the sign-in row pushes the sign-in page, the form signs in, and
// the screen comes back behind its progress page into the signed-in layout with the e-mail
// address the identity query answered.
TEST_P(ServicesAccountSession, SignedOutThenSignedInThroughTheSignInRow) {
  auto* nav = openAccount();
  ASSERT_NE(nav, nullptr);
  ASSERT_NE(account(), nullptr);
  EXPECT_EQ(dynamic_cast<MiraServicesAccountContainerViewController*>(nav->viewControllers().front()) != nullptr, tablet());
  EXPECT_TRUE(account()->viewAppearedOnce());
  ASSERT_TRUE(pump([&] { return account()->progressController() == nullptr; })) << "the validation ends";
  EXPECT_TRUE(accountTable().scrollEnabled());
  EXPECT_EQ(rowsPerSection(), (std::vector<int>{3, 0, 1, 0, 0}));
  auto* cloud = accountTable().cellForRowAtIndexPath(IndexPath::indexPathForRow(0, 0));
  ASSERT_NE(cloud, nullptr);
  EXPECT_EQ(cloud->accessoryType(), mira::ui::TableViewCellAccessoryType::DisclosureIndicator);
  EXPECT_EQ(accountTable().rectForHeaderInSection(3).size.height, 24);
  EXPECT_EQ(accountTable().rectForHeaderInSection(4).size.height, 24);
  EXPECT_EQ(accountTable().rectForFooterInSection(2).size.height, 36);
  shot("account-signed-out");

  tapRow(accountTable(), IndexPath::indexPathForRow(0, 2));
  settle();
  auto* page = dynamic_cast<MiraServicesSignInWebViewController*>(top());
  ASSERT_NE(page, nullptr) << "the sign-in page is pushed";
  ASSERT_NO_FATAL_FAILURE(signInThroughForm(page, kUser));
  ASSERT_TRUE(pump([&] { return top() != page; })) << "the page pops itself";
  ASSERT_TRUE(pump([&] { return account()->progressController() == nullptr && auth.get_userTalvoID().has_value(); }));
  EXPECT_EQ(*auth.get_userTalvoID(), kUser);
  EXPECT_EQ(rowsPerSection(), (std::vector<int>{3, 0, 0, 1, 1}));
  EXPECT_LT(accountTable().rectForHeaderInSection(2).size.height, 0.001) << "the sign-in section takes no space";
  auto* id = accountTable().cellForRowAtIndexPath(IndexPath::indexPathForRow(0, 3));
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->detailTextLabel()->text(), kUser);
  for (int r = 0; r < 3; ++r) {
    auto* cell = accountTable().cellForRowAtIndexPath(IndexPath::indexPathForRow(r, 0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->accessoryType(), mira::ui::TableViewCellAccessoryType::None);
    EXPECT_FALSE(account()->shouldHighlightRowAtIndexPath(accountTable(), IndexPath::indexPathForRow(r, 0)));
  }
  shot("account-signed-in");
}

// The first appearance covers the screen at once and the table cannot scroll until the validation
// ends; a later appearance validates again without the page.
TEST_P(ServicesAccountSession, TheProgressPageCoversOnlyTheFirstValidation) {
  ASSERT_NO_FATAL_FAILURE(signInDirectly());
  auth.set_userTalvoID(std::nullopt);
  ASSERT_TRUE(server.addFault("GET /makefolio/users/me/identity", "delay", {"--seconds", "2", "--count", "1"}));
  openAccount();
  ASSERT_NE(account(), nullptr);
  ASSERT_NE(account()->progressController(), nullptr);
  EXPECT_TRUE(account()->progressController()->visible());
  EXPECT_FALSE(accountTable().scrollEnabled());
  shot("account-validating");
  ASSERT_TRUE(pump([&] { return account()->progressController() == nullptr; }));
  EXPECT_TRUE(accountTable().scrollEnabled());
  EXPECT_EQ(auth.get_userTalvoID().value_or(""), kIdentityEmail);

  // Away to Help and back: validated again (the identity is asked again), no page.
  auth.set_userTalvoID(std::nullopt);
  if (!tablet()) browser_->toggleFileBrowserLeftView();
  tapRow(*browser_->pane->tableView(), MiraHelpRootFileInfo::indexPathInSourceListOfClass());
  settle();
  const size_t asked = server.requestLog().size();
  openAccount();
  EXPECT_EQ(account()->progressController(), nullptr);
  ASSERT_TRUE(pump([&] { return auth.get_userTalvoID().has_value(); }));
  EXPECT_NE(server.requestLog().find("/makefolio/users/me/identity", asked), std::string::npos) << "the identity asked again";
}

// The rows that do nothing, the sign-out confirmation cancelled and then confirmed (one event, the
// signed-out layout through the notification), and a validation that finds the sign-in refused.
TEST_P(ServicesAccountSession, SignOutIsConfirmedAndRowsWithoutActionDoNothing) {
  ASSERT_NO_FATAL_FAILURE(signInDirectly());
  openAccount();
  ASSERT_TRUE(pump([&] { return account()->progressController() == nullptr; }));
  mira::ui::ViewController* before = top();
  for (IndexPath ip : {IndexPath::indexPathForRow(0, 3), IndexPath::indexPathForRow(1, 0), IndexPath::indexPathForRow(2, 0),
                       IndexPath::indexPathForRow(0, 0)}) {
    tapRow(accountTable(), ip);
    settle();
    EXPECT_EQ(top(), before) << "row " << ip.row << " of section " << ip.section;
    EXPECT_EQ(AlertCount(), 0u);
    EXPECT_TRUE(accountTable().indexPathsForSelectedRows().empty());
  }
  EXPECT_FALSE(account()->shouldHighlightRowAtIndexPath(accountTable(), IndexPath::indexPathForRow(0, 3)));
  EXPECT_TRUE(account()->shouldHighlightRowAtIndexPath(accountTable(), IndexPath::indexPathForRow(0, 4)));

  const std::string event = QorAnalyticsReader::shared().constants().get_SKELDER_DOT_COM_SIGN_OUT_SUCCESS();
  tapRow(accountTable(), IndexPath::indexPathForRow(0, 4));
  settle();
  ASSERT_EQ(AlertCount(), 1u);
  EXPECT_NE(AlertMessage().find("Changes not yet sent are kept in the Documents folder"), std::string::npos) << AlertMessage();
  shot("account-sign-out-confirmation");
  Press(QorString::IDS_CANCEL_STR());
  settle();
  EXPECT_TRUE(auth.isSignedIn());
  EXPECT_EQ(Count(QorAnalyticsReader::shared().tracked(), event), 0);

  QorAnalyticsReader::shared().clearTracked();
  tapRow(accountTable(), IndexPath::indexPathForRow(0, 4));
  settle();
  Press(QorString::IDS_SIGN_OUT_STR());
  settle();
  EXPECT_FALSE(auth.isSignedIn());
  EXPECT_EQ(Count(QorAnalyticsReader::shared().tracked(), event), 1);
  EXPECT_EQ(rowsPerSection(), (std::vector<int>{3, 0, 1, 0, 0}));

}

// The tablet's header view and its own separator lines under the first two service rows, the
// phone's header title; the footer texts inset by device.
TEST_P(ServicesAccountSession, HeaderSeparatorsAndFooterInsetsByDevice) {
  openAccount();
  ASSERT_TRUE(pump([&] { return account()->progressController() == nullptr; }));
  mira::ui::TableView& table = accountTable();
  EXPECT_EQ(account()->titleForHeaderInSection(table, 0).has_value(), !tablet());
  EXPECT_EQ(account()->viewForHeaderInSection(table, 0) != nullptr, tablet());
  EXPECT_EQ(table.separatorStyle == mira::ui::TableViewCellSeparatorStyle::None, tablet());
  for (int r = 0; r < 3; ++r) {
    auto* cell = dynamic_cast<MiraMyAccountCellView*>(table.cellForRowAtIndexPath(IndexPath::indexPathForRow(r, 0)));
    ASSERT_NE(cell, nullptr);
    const bool line = tablet() && r < 2;
    ASSERT_EQ(cell->separatorLine() != nullptr, line) << "row " << r;
    if (line) {
      EXPECT_EQ(cell->separatorLine()->frame().origin.x, 50);
      EXPECT_EQ(cell->separatorLine()->frame().origin.y, 79);
    }
  }
  // A reload gives the cells their rows again; no row gathers a second line.
  table.reloadData();
  for (int r = 0; r < 3; ++r) {
    auto* cell = dynamic_cast<MiraMyAccountCellView*>(table.cellForRowAtIndexPath(IndexPath::indexPathForRow(r, 0)));
    int lines = 0;
    for (const auto& v : cell->contentView()->subviews()) lines += v.get() == cell->separatorLine();
    EXPECT_EQ(lines, tablet() && r < 2 ? 1 : 0);
  }
  Ref<mira::ui::View> footer = account()->viewForFooterInSection(table, 2);
  ASSERT_NE(footer, nullptr);
  ASSERT_EQ(footer->subviews().size(), 1u);
  const double inset = tablet() ? 0 : 14;
  EXPECT_EQ(footer->subviews()[0]->frame().origin.x, inset);
  EXPECT_EQ(footer->subviews()[0]->frame().size.width, table.frame().size.width - 2 * inset);
}

// --- the streaming settings ---

// The streaming row follows the state (on while switching off, off while switching on) and leads
// to the settings; there the switch goes on through the server with the indicator turning, the
// cellular row appears, the cellular switch stores the device preference, and off again empties
// the cellular row; each change records its event once.
TEST_P(ServicesAccountSession, TheSettingsSwitchStreamingOnAndOffThroughTheServer) {
  ASSERT_NO_FATAL_FAILURE(signInDirectly());
  services().setQsfUIVisible(true);
  openAccount();
  ASSERT_TRUE(pump([&] { return account()->progressController() == nullptr; }));
  EXPECT_EQ(rowsPerSection(), (std::vector<int>{3, 1, 0, 1, 1}));
  auto* row = dynamic_cast<MiraServicesAccountQSFCellView*>(accountTable().cellForRowAtIndexPath(IndexPath::indexPathForRow(0, 1)));
  ASSERT_NE(row, nullptr);
  struct StateWord {
    int state;
    std::string word;
  };
  for (const StateWord& s : {StateWord{S::EnablingInProgress, QorString::IDS_SEAM_LINK_OFF_STR()},
                             StateWord{S::Enabled, QorString::IDS_SEAM_LINK_ON_STR()},
                             StateWord{S::DisablingInProgress, QorString::IDS_SEAM_LINK_ON_STR()},
                             StateWord{S::Disabled, QorString::IDS_SEAM_LINK_OFF_STR()}}) {
    services().setQsfDocumentsStreamingEnabledState(s.state);
    EXPECT_EQ(row->documentsStreamStatusLabel()->text(), s.word) << "state " << s.state;
  }
  shot("account-streaming-row");

  tapRow(accountTable(), IndexPath::indexPathForRow(0, 1));
  settle();
  auto* settings = dynamic_cast<MiraServicesQSFSettingsViewController*>(top());
  ASSERT_NE(settings, nullptr) << "the segue shows the settings";
  mira::ui::TableView& table = *settings->tableView();
  EXPECT_EQ(table.numberOfRowsInSection(1), 0);
  EXPECT_EQ(table.rectForHeaderInSection(1).size.height, 0);
  auto streamingCell = [&] {
    return dynamic_cast<MiraServicesQSFSettingsCellView*>(table.cellForRowAtIndexPath(IndexPath::indexPathForRow(0, 0)));
  };
  ASSERT_NE(streamingCell(), nullptr);
  EXPECT_FALSE(streamingCell()->documentsStreamingSettingsSwitch()->isOn());
  shot("settings-off");

  const auto& keys = QorAnalyticsReader::shared().constants();
  QorAnalyticsReader::shared().clearTracked();
  ASSERT_TRUE(server.addFault(kPrefs, "delay", {"--seconds", "1.5", "--count", "1"}));
  tapView(streamingCell()->documentsStreamingSettingsSwitch());
  EXPECT_EQ(services().qsfDocumentsStreamingEnabledState(), S::EnablingInProgress);
  EXPECT_FALSE(streamingCell()->documentsStreamingSettingsSwitch()->isEnabled());
  EXPECT_TRUE(streamingCell()->documentsStreamingActivityIndicator()->isAnimating());
  shot("settings-switching-on");
  ASSERT_TRUE(pump([&] { return services().qsfDocumentsStreamingEnabledState() == S::Enabled; }));
  settle();
  EXPECT_TRUE(streamingCell()->documentsStreamingSettingsSwitch()->isOn());
  EXPECT_TRUE(streamingCell()->documentsStreamingSettingsSwitch()->isEnabled());
  EXPECT_EQ(table.numberOfRowsInSection(1), 1);
  EXPECT_EQ(table.rectForHeaderInSection(1).size.height, 20);
  EXPECT_EQ(serverStreaming(), std::optional<bool>(true));
  EXPECT_EQ(Count(QorAnalyticsReader::shared().tracked(), keys.get_QSF_ENABLED_FROM_ACCOUNTS_VIEW()), 1);
  shot("settings-on");
  // Footers inset by device.
  Ref<mira::ui::View> footer = settings->viewForFooterInSection(table, 1);
  ASSERT_NE(footer, nullptr);
  EXPECT_EQ(footer->subviews()[0]->frame().origin.x, tablet() ? 0 : 20);
  EXPECT_EQ(footer->subviews()[0]->frame().size.width, table.frame().size.width - (tablet() ? 0 : 35));

  // The cellular switch: the device's preference with its events, and turned on, the automatic
  // upload that waited on the cellular network starts.
  auto* cellular = dynamic_cast<MiraServicesQSFSettingsCellView*>(table.cellForRowAtIndexPath(IndexPath::indexPathForRow(0, 1)));
  ASSERT_NE(cellular, nullptr);
  QorServicesQSFQueueManager& queue = QorServicesQSFQueueManager::shared();
  queue.clearQueue();
  mira::net::Reachability::setStatusForTesting(mira::net::ReachableViaWWAN);
  BBPrefs::shared().set_qsfAutoUploadNotAllowedTimeStamp(std::nullopt);
  services().setQsfAutoUploadAllowed(true);
  const std::string waiting = gDir + "/tmp/Waiting.pdf";
  std::ofstream(waiting) << "%PDF-1.4 waiting";
  queue.insertObjectInFileInfoArray(
      QorServicesQSFQueueFileInfo::initWithLocalFilePath(waiting, std::nullopt, QorServicesQueueFileInfo::kUpload, 0, "[]", false, false), 0);
  ASSERT_EQ(queue.filesInQueue().size(), 1u);
  EXPECT_EQ(queue.filesInQueue()[0]->fileTransferStatus(), QorServicesQueueFileInfo::kPending) << "waits for Wi-Fi";
  const size_t before = server.requestLog().size();
  tapView(cellular->documentsStreamingSettingsSwitch());
  EXPECT_TRUE(services().qsfCellularDataEnabled());
  ASSERT_FALSE(queue.filesInQueue().empty());
  EXPECT_EQ(queue.filesInQueue()[0]->fileTransferStatus(), QorServicesQueueFileInfo::kInProgress) << "started at once";
  mira::net::Reachability::setStatusForTesting(std::nullopt);
  tapView(cellular->documentsStreamingSettingsSwitch());
  EXPECT_FALSE(services().qsfCellularDataEnabled());
  EXPECT_EQ(Count(QorAnalyticsReader::shared().tracked(), keys.get_QSF_ENABLED_OVER_DATA_PLAN()), 1);
  EXPECT_EQ(Count(QorAnalyticsReader::shared().tracked(), keys.get_QSF_DISABLED_OVER_DATA_PLAN()), 1);
  EXPECT_EQ(server.requestLog().find("/makefolio/users/me/prefs/qsf", before), std::string::npos) << "no preference is sent";
  queue.insertObjectInFileInfoArray(
      QorServicesQSFQueueFileInfo::initWithLocalFilePath(waiting, std::nullopt, QorServicesQueueFileInfo::kUpload, 0, "[]", false, false), 0);

  // Off: while disabling the cellular row stays; settled, it goes.
  ASSERT_TRUE(server.addFault(kPrefs, "delay", {"--seconds", "1", "--count", "1"}));
  tapView(streamingCell()->documentsStreamingSettingsSwitch());
  EXPECT_EQ(services().qsfDocumentsStreamingEnabledState(), S::DisablingInProgress);
  EXPECT_EQ(table.numberOfRowsInSection(1), 1);
  EXPECT_FALSE(streamingCell()->documentsStreamingSettingsSwitch()->isEnabled());
  ASSERT_TRUE(pump([&] { return services().qsfDocumentsStreamingEnabledState() == S::Disabled; }));
  settle();
  EXPECT_EQ(table.numberOfRowsInSection(1), 0);
  EXPECT_TRUE(queue.filesInQueue().empty()) << "the streaming queue is emptied";
  EXPECT_EQ(serverStreaming(), std::optional<bool>(false));
  EXPECT_EQ(Count(QorAnalyticsReader::shared().tracked(), keys.get_QSF_DISABLED_FROM_ACCOUNTS_VIEW()), 1);
}

// Failures of the switching request: offline (the switch back off, the offline text), a refusal
// naming the failed direction, and a sign-in needed whose repeated request fails again: one alert,
// no second sign-in page.
TEST_P(ServicesAccountSession, TheSettingsReportFailuresAndSignInOnceBeforeTheRepeat) {
  ASSERT_NO_FATAL_FAILURE(signInDirectly());
  services().setQsfUIVisible(true);
  openAccount();
  ASSERT_TRUE(pump([&] { return account()->progressController() == nullptr; }));
  tapRow(accountTable(), IndexPath::indexPathForRow(0, 1));
  settle();
  auto* settings = dynamic_cast<MiraServicesQSFSettingsViewController*>(top());
  ASSERT_NE(settings, nullptr);
  mira::ui::TableView& table = *settings->tableView();
  auto streamingSwitch = [&] {
    return dynamic_cast<MiraServicesQSFSettingsCellView*>(table.cellForRowAtIndexPath(IndexPath::indexPathForRow(0, 0)))
        ->documentsStreamingSettingsSwitch();
  };
  struct Case {
    const char* what;
    std::vector<std::string> fault;
    bool turningOn;
    std::string message;
  };
  const Case cases[] = {
      {"the connection dropped", {"reset"}, true, QorString::IDS_CLOUD_OFFLINE()},
      {"switching on refused", {"status", "--status", "500", "--code", "InternalError"}, true,
       QorString::IDS_CLOUD_QSF_ACTIVATION_FAILED_ERROR()},
      {"switching off refused", {"status", "--status", "500", "--code", "InternalError"}, false,
       QorString::IDS_CLOUD_QSF_DEACTIVATION_FAILED_ERROR()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(setStreaming(!c.turningOn));
    settle();
    // A dropped connection is tried again by the transport: every attempt drops until cleared.
    std::vector<std::string> extra(c.fault.begin() + 1, c.fault.end());
    if (c.fault[0] != "reset") extra.insert(extra.end(), {"--count", "1"});
    ASSERT_TRUE(server.addFault(kPrefs, c.fault[0], extra));
    tapView(streamingSwitch());
    ASSERT_TRUE(pump([&] { return AlertCount() > 0; }));
    EXPECT_EQ(AlertMessage(), c.message);
    ASSERT_TRUE(server.clearFaults());
    settle();
    EXPECT_EQ(streamingSwitch()->isOn(), !c.turningOn) << "back where it was";
    EXPECT_EQ(services().qsfDocumentsStreamingEnabledState(), c.turningOn ? S::Disabled : S::Enabled);
    if (c.turningOn && c.fault[0] == "reset") shot("settings-offline-alert");
    Press(QorString::IDS_OK_STR());
  }

  // The service refuses the token once: the sign-in page is pushed; after the form, the repeated
  // request fails with a refusal: its alert, and the settings on top again.
  ASSERT_NO_FATAL_FAILURE(setStreaming(false));
  settle();
  ASSERT_TRUE(server.addFault(kPrefs, "status", {"--status", "401", "--code", "InvalidToken", "--count", "1"}));
  ASSERT_TRUE(server.addFault(kPrefs, "status", {"--status", "500", "--code", "InternalError", "--count", "1"}));
  tapView(streamingSwitch());
  ASSERT_TRUE(pump([&] { return dynamic_cast<MiraServicesSignInWebViewController*>(top()) != nullptr; }));
  EXPECT_EQ(AlertCount(), 0u);
  auto* page = dynamic_cast<MiraServicesSignInWebViewController*>(top());
  ASSERT_NO_FATAL_FAILURE(signInThroughForm(page, kUser));
  ASSERT_TRUE(pump([&] { return AlertCount() > 0; }));
  pumpFor(0.5);
  EXPECT_EQ(AlertCount(), 1u);
  EXPECT_EQ(AlertMessage(), QorString::IDS_CLOUD_QSF_ACTIVATION_FAILED_ERROR());
  EXPECT_EQ(top(), settings) << "no second sign-in page";
  EXPECT_EQ(services().qsfDocumentsStreamingEnabledState(), S::Disabled);
}

// Opened while a change is under way: the switch shows off (on only when enabled), enabled, the
// indicator still, no cellular row, until the next status notification.
TEST_P(ServicesAccountSession, TheSettingsOpenedDuringAChangeWaitForTheNextNotification) {
  ASSERT_NO_FATAL_FAILURE(signInDirectly());
  services().setQsfUIVisible(true);
  for (const int state : {int(S::EnablingInProgress), int(S::DisablingInProgress)}) {
    SCOPED_TRACE(state);
    services().setQsfDocumentsStreamingEnabledState(state);
    // The application registers the storyboard at its start; this test opens the settings alone.
    registerServicesAccountStoryboard();
    auto settings = mira::ui::Storyboard::storyboardWithName("MiraServicesAccount")
                        ->instantiateViewControllerWithIdentifier("MiraServicesQSFSettingsViewController");
    auto nav = mira::platform::make<MiraBaseUINavigationController>(settings.get());
    browser_->setActiveSourceController(nav.get());
    settle();
    auto* table = dynamic_cast<MiraServicesQSFSettingsViewController*>(settings.get())->tableView();
    auto* cell = dynamic_cast<MiraServicesQSFSettingsCellView*>(table->cellForRowAtIndexPath(IndexPath::indexPathForRow(0, 0)));
    ASSERT_NE(cell, nullptr);
    EXPECT_FALSE(cell->documentsStreamingSettingsSwitch()->isOn());
    EXPECT_TRUE(cell->documentsStreamingSettingsSwitch()->isEnabled());
    EXPECT_FALSE(cell->documentsStreamingActivityIndicator()->isAnimating());
    EXPECT_EQ(table->numberOfRowsInSection(1), 0);
    services().setQsfDocumentsStreamingEnabledState(S::Enabled);
    EXPECT_TRUE(cell->documentsStreamingSettingsSwitch()->isOn()) << "the settled state reloads the table";
    EXPECT_EQ(table->numberOfRowsInSection(1), 1);
    services().setQsfDocumentsStreamingEnabledState(S::Disabled);
    browser_->setActiveSourceController(nullptr);
  }
}

// Every sign-in brings this device the account's streaming information before it reports the
// sign-in: through the sign-in row's form, and when a gated request refreshes an expired token.
TEST_P(ServicesAccountSession, EverySignInFetchesTheStreamingInformation) {
  ASSERT_NO_FATAL_FAILURE(accountStreamingOnAndShownThenSignedOut());
  openAccount();
  ASSERT_NE(account(), nullptr);
  ASSERT_TRUE(pump([&] { return account()->progressController() == nullptr; }));
  const size_t before = server.requestLog().size();
  tapRow(accountTable(), IndexPath::indexPathForRow(0, 2));
  settle();
  auto* page = dynamic_cast<MiraServicesSignInWebViewController*>(top());
  ASSERT_NE(page, nullptr);
  ASSERT_NO_FATAL_FAILURE(signInThroughForm(page, kUser));
  ASSERT_TRUE(pump([&] { return top() != page; })) << "the page pops itself";
  pumpFor(0.5);
  EXPECT_NE(server.requestLog().find("\"GET\", \"path\": \"/makefolio/users/me/prefs/qsf\"", before), std::string::npos)
      << "the streaming preferences asked after the sign-in";
  EXPECT_EQ(services().qsfDocumentsStreamingEnabledState(), S::Enabled);
  EXPECT_TRUE(services().qsfUIVisible());

  // The token expires; this device forgets the streaming state meanwhile. The next gated request
  // refreshes the token, and its caller goes on only once the information is back.
  services().setQsfDocumentsStreamingEnabledState(S::Disabled);
  BBPrefs::shared().set_cobaltFenTokenExpiration(mira::platform::Date::now().dateByAddingTimeInterval(-1));
  int stateAtSuccess = -1;
  bool done = false;
  auth.executeForService(0, [&] {
    stateAtSuccess = services().qsfDocumentsStreamingEnabledState();
    done = true;
  }, [&](const mira::platform::Error&) { done = true; });
  ASSERT_TRUE(pump([&] { return done; }));
  EXPECT_TRUE(auth.hasValidAuthToken()) << "refreshed";
  EXPECT_EQ(stateAtSuccess, int(S::Enabled));
  ASSERT_NO_FATAL_FAILURE(resetAccountStreaming());
}

// The streaming information asked (as at a sign-in or an activation) is answered by the server with
// what it held then, and that answer arrives only after the switch has been turned the other way:
// the switch stays where it was turned, on this device and on the server.
TEST_P(ServicesAccountSession, AnAnswerMadeBeforeTheSwitchWasTurnedDoesNotTurnItBack) {
  ASSERT_NO_FATAL_FAILURE(signInDirectly());
  ASSERT_NO_FATAL_FAILURE(setServerVisibility(true));
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "turned on" : "turned off");
    ASSERT_NO_FATAL_FAILURE(setStreaming(!on));
    const size_t logged = server.requestLog().size();
    ASSERT_TRUE(server.addFault("GET /makefolio/users/me/prefs/qsf", "hold-answer", {"--count", "1"}));
    bool told = false;
    services().updateQSFInfoWithCompletion([&] { told = true; });
    ASSERT_TRUE(pump([&] { return server.requestLog().find("\"fault\": \"hold-answer\"", logged) != std::string::npos; }))
        << "the server made its answer";
    ASSERT_NO_FATAL_FAILURE(setStreaming(on));
    ASSERT_TRUE(server.clearFaults());
    ASSERT_TRUE(pump([&] { return told; }));
    settle();
    EXPECT_EQ(services().qsfDocumentsStreamingEnabledState(), on ? S::Enabled : S::Disabled);
    EXPECT_EQ(serverStreaming(), std::optional<bool>(on));
  }
  ASSERT_NO_FATAL_FAILURE(resetAccountStreaming());
}

// --- the banners ---

// The Documents list of the sources pane and its banner.
class BannerSession : public ServicesAccountSession {
 protected:
  MiraDocumentsFileListViewController* documents() {
    auto* nav = dynamic_cast<mira::ui::NavigationController*>(browser_->active.get());
    return nav ? dynamic_cast<MiraDocumentsFileListViewController*>(nav->viewControllers().front()) : nullptr;
  }
  // The Documents item tapped (a fresh list each time: the item forgets its screen first).
  void openDocuments() {
    MiraDocumentsRootFileInfo::shared()->setController(nullptr);
    browser_->setActiveSourceController(nullptr);
    if (!tablet() && browser_->right->frame().origin.x == 0) browser_->toggleFileBrowserLeftView();
    tapRow(*browser_->pane->tableView(), MiraDocumentsRootFileInfo::indexPathInSourceListOfClass());
    settle();
  }
  template <class T>
  T* banner() {
    return documents() ? dynamic_cast<T*>(documents()->bannerView()) : nullptr;
  }
  std::vector<std::string> tracked() { return QorAnalyticsReader::shared().tracked(); }
  const QorConst_AnalyticsReader& keys() { return QorAnalyticsReader::shared().constants(); }
  // The sign-in page presented over the browser (on a navigation controller) once it is there;
  // nullptr when it never comes.
  MiraServicesSignInWebViewController* presentedSignInPage() {
    MiraServicesSignInWebViewController* page = nullptr;
    pump([&] {
      auto* nav = dynamic_cast<mira::ui::NavigationController*>(browser_->root->presentedViewController());
      page = nav ? dynamic_cast<MiraServicesSignInWebViewController*>(nav->topViewController()) : nullptr;
      return page != nullptr;
    });
    return page;
  }
};

// First start signed out in the anonymous cohort: the promotion shows (its first showing recorded
// once); closing it shows the status banner for the rest of the run; a new run within seven days
// shows none, after seven days the promotion again; the third close is recorded, the fourth is
// final.
TEST_P(BannerSession, ThePromotionShowsClosesAndReturnsAfterSevenDays) {
  services().setQsfGoldenTicket(true);
  openDocuments();
  ASSERT_NE(documents(), nullptr);
  auto* promotion = banner<MiraMarketingBannerView>();
  ASSERT_NE(promotion, nullptr);
  EXPECT_EQ(Count(tracked(), keys().get_QSF_MARKETING_BANNER_SHOWN()), 1);
  { auto again = mira::platform::make<MiraMarketingBannerView>(); }
  EXPECT_EQ(Count(tracked(), keys().get_QSF_MARKETING_BANNER_SHOWN()), 1) << "once per installation";
  EXPECT_TRUE(promotion->activateButton()->isEnabled());
  shot("banner-promotion");

  tapView(promotion->reminderButton());
  settle();
  EXPECT_TRUE(MiraMarketingBannerView::dismissedInThisRun());
  EXPECT_EQ(talvoreader::QorPrefs::shared().get_activateQSFReminderTappedCount(), 1);
  auto* status = banner<MiraSeamLinkStatusBannerView>();
  ASSERT_NE(status, nullptr) << "the status banner takes its place";
  EXPECT_EQ(status->statusButton()->statusWord(), QorString::IDS_SEAM_LINK_OFF_STR());
  EXPECT_TRUE(status->statusButton()->userInteractionEnabled);
  shot("banner-status-off");
  // The Recents list, opened after the close, shows no promotion either.
  MiraRecentFilesEverywhereRootFileInfo::shared()->setController(nullptr);
  if (!tablet() && browser_->right->frame().origin.x == 0) browser_->toggleFileBrowserLeftView();
  tapRow(*browser_->pane->tableView(), MiraRecentFilesEverywhereRootFileInfo::indexPathInSourceListOfClass());
  settle();
  {
    auto* nav = dynamic_cast<mira::ui::NavigationController*>(browser_->active.get());
    ASSERT_NE(nav, nullptr);
    auto* recents = dynamic_cast<MiraFileListViewController*>(nav->viewControllers().front());
    ASSERT_NE(recents, nullptr);
    EXPECT_NE(dynamic_cast<MiraSeamLinkStatusBannerView*>(recents->bannerView()), nullptr);
  }

  struct Run {
    const char* what;
    double daysSinceClose;
    bool promotion;
  };
  talvoreader::QorPrefs& prefs = talvoreader::QorPrefs::shared();
  for (const Run& run : {Run{"a day later", 1, false}, Run{"eight days later", 8, true}}) {
    SCOPED_TRACE(run.what);
    MiraMarketingBannerView::resetDismissalForTesting();
    prefs.set_activateQSFReminderTimeStamp(mira::platform::Date::now().dateByAddingTimeInterval(-run.daysSinceClose * 86400));
    EXPECT_EQ(MiraMarketingBannerView::shouldShow(), run.promotion);
  }
  // The second and third closes (each after seven days); the third is recorded.
  for (int close = 2; close <= 4; ++close) {
    SCOPED_TRACE(close);
    MiraMarketingBannerView::resetDismissalForTesting();
    prefs.set_activateQSFReminderTimeStamp(mira::platform::Date::now().dateByAddingTimeInterval(-8 * 86400));
    ASSERT_TRUE(MiraMarketingBannerView::shouldShow());
    QorAnalyticsReader::shared().clearTracked();
    openDocuments();
    ASSERT_NE(banner<MiraMarketingBannerView>(), nullptr);
    tapView(banner<MiraMarketingBannerView>()->reminderButton());
    settle();
    EXPECT_EQ(Count(tracked(), keys().get_QSF_BANNER_MAX_DISMISSED()), close == 3 ? 1 : 0);
  }
  MiraMarketingBannerView::resetDismissalForTesting();
  prefs.set_activateQSFReminderTimeStamp(mira::platform::Date::now().dateByAddingTimeInterval(-80 * 86400));
  EXPECT_FALSE(MiraMarketingBannerView::shouldShow()) << "never after the fourth close";
}

// Activate: the button disabled and the spinner turning while enabling; on success the promotion
// is gone for good and the status banner says on. Offline the state returns and a promotion with
// an enabled button is shown again.
TEST_P(BannerSession, ActivateSwitchesStreamingOnOrReportsOffline) {
  ASSERT_NO_FATAL_FAILURE(signInDirectly());
  ASSERT_NO_FATAL_FAILURE(setStreaming(false));
  services().setQsfUIVisible(true);
  openDocuments();
  ASSERT_NE(banner<MiraMarketingBannerView>(), nullptr);
  ASSERT_TRUE(server.addFault(kPrefs, "reset"));
  tapView(banner<MiraMarketingBannerView>()->activateButton());
  ASSERT_TRUE(pump([&] { return AlertCount() > 0; }));
  EXPECT_EQ(AlertMessage(), QorString::IDS_CLOUD_OFFLINE());
  ASSERT_TRUE(server.clearFaults());
  Press(QorString::IDS_OK_STR());
  settle();
  EXPECT_EQ(services().qsfDocumentsStreamingEnabledState(), S::Disabled);
  ASSERT_NE(banner<MiraMarketingBannerView>(), nullptr);
  EXPECT_TRUE(banner<MiraMarketingBannerView>()->activateButton()->isEnabled());

  ASSERT_TRUE(server.addFault(kPrefs, "delay", {"--seconds", "1.5", "--count", "1"}));
  QorAnalyticsReader::shared().clearTracked();
  auto* promotion = banner<MiraMarketingBannerView>();
  tapView(promotion->activateButton());
  EXPECT_FALSE(promotion->activateButton()->isEnabled());
  EXPECT_TRUE(promotion->qsfActivityIndicator()->isAnimating());
  EXPECT_EQ(banner<MiraMarketingBannerView>(), promotion) << "kept while the state is changing";
  shot("banner-activating");
  ASSERT_TRUE(pump([&] { return services().qsfDocumentsStreamingEnabledState() == S::Enabled; }));
  settle();
  EXPECT_EQ(Count(tracked(), keys().get_QSF_ENABLED_FROM_BANNER()), 1);
  EXPECT_FALSE(MiraMarketingBannerView::shouldShow()) << "the device has had streaming on";
  auto* status = banner<MiraSeamLinkStatusBannerView>();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->statusButton()->statusWord(), QorString::IDS_SEAM_LINK_ON_STR());
  shot("banner-status-on");
  ASSERT_NO_FATAL_FAILURE(setStreaming(false));
}

// Signed out, activate needs a sign-in: the sign-in page is presented, and after the form the
// request is sent again and streaming is on.
TEST_P(BannerSession, ActivateSignedOutSignsInAndThenSwitchesOn) {
  services().setQsfGoldenTicket(true);
  openDocuments();
  ASSERT_NE(banner<MiraMarketingBannerView>(), nullptr);
  tapView(banner<MiraMarketingBannerView>()->activateButton());
  auto* page = presentedSignInPage();
  ASSERT_NE(page, nullptr);
  ASSERT_NO_FATAL_FAILURE(signInThroughForm(page, kUser));
  ASSERT_TRUE(pump([&] { return services().qsfDocumentsStreamingEnabledState() == S::Enabled; }));
  EXPECT_EQ(serverStreaming(), std::optional<bool>(true));
  EXPECT_EQ(Count(tracked(), keys().get_QSF_ENABLED_FROM_BANNER()), 1);
  ASSERT_NO_FATAL_FAILURE(setStreaming(false));
}

// The status banner while streaming is on: a tap sends off, the button dimmed and deaf meanwhile,
// the event on success. A switch-off that first needs a sign-in still ends with streaming off.
TEST_P(BannerSession, TheStatusBannerSwitchesOffEvenAfterASignIn) {
  ASSERT_NO_FATAL_FAILURE(signInDirectly());
  services().setQsfUIVisible(true);
  BBPrefs::shared().set_qsfDocumentsStreamingEnabledEver(true);
  for (const bool needsSignIn : {false, true}) {
    SCOPED_TRACE(needsSignIn ? "after a sign-in" : "signed in");
    ASSERT_NO_FATAL_FAILURE(setStreaming(true));
    openDocuments();
    auto* status = banner<MiraSeamLinkStatusBannerView>();
    ASSERT_NE(status, nullptr);
    QorAnalyticsReader::shared().clearTracked();
    if (needsSignIn) {
      ASSERT_TRUE(server.addFault(kPrefs, "status", {"--status", "401", "--code", "InvalidToken", "--count", "1"}));
    } else {
      ASSERT_TRUE(server.addFault(kPrefs, "delay", {"--seconds", "1.5", "--count", "1"}));
    }
    tapView(status->statusButton());
    if (!needsSignIn) {
      EXPECT_EQ(services().qsfDocumentsStreamingEnabledState(), S::DisablingInProgress);
      EXPECT_NEAR(status->statusButton()->alpha(), 0.4, 1e-6);
      EXPECT_FALSE(status->statusButton()->userInteractionEnabled);
      EXPECT_EQ(banner<MiraSeamLinkStatusBannerView>(), status) << "kept while the state is changing";
      shot("banner-status-switching-off");
    } else {
      auto* page = presentedSignInPage();
      ASSERT_NE(page, nullptr);
      ASSERT_NO_FATAL_FAILURE(signInThroughForm(page, kUser));
    }
    ASSERT_TRUE(pump([&] {
      return services().qsfDocumentsStreamingEnabledState() == S::Disabled &&
             Count(tracked(), keys().get_QSF_DISABLED_FROM_SMALL_BANNER()) == 1;
    }));
    pumpFor(0.3);
    EXPECT_EQ(services().qsfDocumentsStreamingEnabledState(), S::Disabled) << "a switch-off stays a switch-off";
    EXPECT_EQ(serverStreaming(), std::optional<bool>(false));
    // The refused token signed the account out; the sign-in brought back the account's streaming
    // information, whose interface only this device had shown: no banner then. Signed in all
    // along, the banner stays and reads Off.
    if (needsSignIn) continue;
    auto* after = banner<MiraSeamLinkStatusBannerView>();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->statusButton()->statusWord(), QorString::IDS_SEAM_LINK_OFF_STR());
    EXPECT_NEAR(after->statusButton()->alpha(), 1.0, 1e-6);
  }
}

// A 401 answer to a switch-off from the status banner signs the account out: the banners then
// follow the signed-out rule at once (the anonymous cohort: the status banner reading Off, streaming
// being off signed out; outside the cohort none), and after the sign-in that the switch asks for
// they follow the account again (its interface shown: the status banner, Off once the switch-off
// is repeated).
TEST_P(BannerSession, AfterA401SignOutTheBannersFollowTheSignedOutRuleThenTheAccountAgain) {
  for (const bool cohort : {true, false}) {
    SCOPED_TRACE(cohort ? "in the anonymous cohort" : "outside the anonymous cohort");
    ASSERT_NO_FATAL_FAILURE(signInDirectly());
    ASSERT_NO_FATAL_FAILURE(setServerVisibility(true));
    ASSERT_NO_FATAL_FAILURE(setStreaming(true));
    BBPrefs::shared().set_qsfDocumentsStreamingEnabledEver(true);
    services().setQsfGoldenTicket(cohort);
    BBPrefs::shared().set_qsfGoldenTicketTimeStamp(mira::platform::Date::now());
    openDocuments();
    auto* status = banner<MiraSeamLinkStatusBannerView>();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->statusButton()->statusWord(), QorString::IDS_SEAM_LINK_ON_STR());
    QorAnalyticsReader::shared().clearTracked();
    ASSERT_TRUE(server.addFault(kPrefs, "status", {"--status", "401", "--code", "InvalidToken", "--count", "1"}));
    tapView(status->statusButton());
    auto* page = presentedSignInPage();
    ASSERT_NE(page, nullptr);
    settle();
    EXPECT_FALSE(auth.isSignedIn());
    EXPECT_EQ(services().qsfDocumentsStreamingEnabledState(), S::Disabled) << "signed out, streaming is off";
    auto* signedOut = banner<MiraSeamLinkStatusBannerView>();
    if (cohort) {
      ASSERT_NE(signedOut, nullptr) << "the cohort's status banner";
      EXPECT_EQ(signedOut->statusButton()->statusWord(), QorString::IDS_SEAM_LINK_OFF_STR());
      EXPECT_NEAR(signedOut->statusButton()->alpha(), 1.0, 1e-6);
      EXPECT_TRUE(signedOut->statusButton()->userInteractionEnabled);
    } else {
      EXPECT_EQ(documents()->bannerView(), nullptr) << "no banner outside the cohort";
    }

    ASSERT_NO_FATAL_FAILURE(signInThroughForm(page, kUser));
    ASSERT_TRUE(pump([&] {
      return services().qsfDocumentsStreamingEnabledState() == S::Disabled &&
             Count(tracked(), keys().get_QSF_DISABLED_FROM_SMALL_BANNER()) == 1;
    }));
    pumpFor(0.3);
    settle();
    EXPECT_TRUE(services().qsfUIVisible()) << "the account's visibility, fetched at the sign-in";
    auto* after = banner<MiraSeamLinkStatusBannerView>();
    ASSERT_NE(after, nullptr) << "the account's status banner";
    EXPECT_EQ(after->statusButton()->statusWord(), QorString::IDS_SEAM_LINK_OFF_STR());
    EXPECT_NEAR(after->statusButton()->alpha(), 1.0, 1e-6);
    EXPECT_EQ(serverStreaming(), std::optional<bool>(false));
    ASSERT_NO_FATAL_FAILURE(resetAccountStreaming());
    auth.signOut();
    services().setQsfGoldenTicket(false);
  }
}

// Learn more opens the bundled help page; an address that names nothing opens nothing.
TEST_P(BannerSession, LearnMoreOpensOurHelpPageAndNothingForABadAddress) {
  const auto page = MiraLearnMoreURLForAddress(QorString::IDS_LEARN_MORE_URL());
  ASSERT_TRUE(page.has_value());
  EXPECT_TRUE(fs::exists(page->path())) << page->absoluteString();
  for (const char* bad : {"", "nothing", "../help/streaming.html", "missing.html", "help/streaming.html"})
    EXPECT_FALSE(MiraLearnMoreURLForAddress(bad).has_value()) << bad;
  services().setQsfGoldenTicket(true);
  openDocuments();
  ASSERT_NE(banner<MiraMarketingBannerView>(), nullptr);
  const size_t opened = mira::platform::Application::shared().openedURLs().size();
  tapView(banner<MiraMarketingBannerView>()->learnMoreButton());
  ASSERT_EQ(mira::platform::Application::shared().openedURLs().size(), opened + 1);
  EXPECT_EQ(mira::platform::Application::shared().openedURLs().back().absoluteString(), page->absoluteString());
}

INSTANTIATE_TEST_SUITE_P(Devices, ServicesAccountSession, ::testing::Values("tablet", "phone"),
                         ServicesAccountSession::DeviceName);
INSTANTIATE_TEST_SUITE_P(Devices, BannerSession, ::testing::Values("tablet", "phone"), BannerSession::DeviceName);

}  // namespace
}  // namespace services_account_test
