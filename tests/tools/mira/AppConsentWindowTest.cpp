// The consent screen of usage figures in mira app's window on an X display, answered with a real
// click as a person answers it: Allow sends the opt-in hit and the device information to the local
// collector on the real clock, and a source tapped afterwards is counted; Don't allow sends
// nothing, then or after a tap.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testkit/AnalyticsCollector.h"
#include "testkit/ScratchDir.h"
#include "testkit/TabletScreens.h"
#include "testkit/WindowSession.h"

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The sources pane's Recent on the tablet's screen.
constexpr double kRecentX = 77, kRecentY = 153;

std::vector<std::string> Pages(const AnalyticsCollector& collector) {
  std::vector<std::string> out;
  for (const json& hit : collector.hits())
    for (const auto& p : hit["pairs"])
      if (p[0] == "pageName") out.push_back(p[1].get<std::string>());
  return out;
}

std::string Probe(WindowSession& session) {
  const auto f = session.frame();
  if (!f) return "no frame";
  const int x = int(tablet::kConsentButtonX / tablet::kWidth * f->width);
  const int y = int(tablet::kAllowY / tablet::kHeight * f->height);
  const uint8_t* px = &f->bgrx[(size_t(y) * f->width + x) * 4];
  return std::to_string(f->width) + "x" + std::to_string(f->height) + " " + std::to_string(px[2]) + "," +
         std::to_string(px[1]) + "," + std::to_string(px[0]);
}

class AppConsentWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = WindowSession::unavailable()) GTEST_SKIP() << *why;
    ASSERT_TRUE(collector.running());
  }
  // A first start that sends to the test's collector.
  void firstStart(WindowSession& session) {
    std::ofstream(session.home() / "defaults.json")
        << json{{"PVUsageMeterWrapperConstantsXQZL_TRACKING_SERVER", collector.host()},
                {"servicesTrustedCertificatesFile", collector.caFile()}}
               .dump();
    ASSERT_TRUE(session.start({"app", "--device", "tablet"}, "Mira", tablet::kWidth)) << session.error();
    ASSERT_TRUE(WindowSession::waitFor([&] { return tablet::ConsentShown(session); }, 20))
        << "no consent screen: " << Probe(session);
  }
  AnalyticsCollector collector;
  ScratchDir dir{"mira-consent-window-"};
};

TEST_F(AppConsentWindowTest, AllowSendsTheOptInAndTheDeviceInformationThenWhatThePersonDoes) {
  WindowSession session(dir.path / "home");
  firstStart(session);
  EXPECT_TRUE(Pages(collector).empty()) << "nothing before the answer";
  session.click(tablet::kConsentButtonX, tablet::kAllowY);
  ASSERT_TRUE(WindowSession::waitFor([&] { return Pages(collector).size() >= 2; })) << session.errors();
  EXPECT_FALSE(tablet::ConsentShown(session));
  session.click(kRecentX, kRecentY);
  ASSERT_TRUE(WindowSession::waitFor([&] { return Pages(collector).size() >= 3; })) << session.errors();
  const auto pages = Pages(collector);
  EXPECT_EQ(pages[0], "opt-in");
  EXPECT_EQ(pages[1], "Pagewisp : Tracking Device Info");
  EXPECT_EQ(pages[2], "Pagewisp: iOS Recents Left Pane Button Tapped");
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

TEST_F(AppConsentWindowTest, DontAllowSendsNothingThenOrAfterATap) {
  WindowSession session(dir.path / "home");
  firstStart(session);
  session.click(tablet::kConsentButtonX, tablet::kDontAllowY);
  ASSERT_TRUE(WindowSession::waitFor([&] { return !tablet::ConsentShown(session); })) << "the screen stays";
  session.click(kRecentX, kRecentY);
  WindowSession::pause(4000);  // longer than the sender's pause between two hits
  EXPECT_EQ(session.finish(), 0) << session.errors();
  EXPECT_EQ(Pages(collector), std::vector<std::string>{});
}

}  // namespace
}  // namespace mira::testkit
