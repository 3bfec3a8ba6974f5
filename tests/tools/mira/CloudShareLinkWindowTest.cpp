// Share Link of a cloud document in `mira app`'s window against the reference services server,
// with real X input: signed in through the identity service's form, a document of the store
// opened from Cloud Files, its share menu's "Send a link". The sheet shows the link, its Copy puts
// it on the display's clipboard, and the sheet goes: the link on the clipboard is the one the
// server's own store keeps for that document, and it serves the document's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "testkit/ServicesServer.h"
#include "testkit/TabletScreens.h"
#include "testkit/WindowSession.h"

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

// Points of the tablet's screen (1024 × 768): the first row of the cloud list, the page, Back,
// the document bar's share button and its menu's "Send a link".
constexpr double kLinkFirstRowX = 478, kLinkFirstRowY = 121, kLinkPageX = 512, kLinkPageY = 420;
constexpr double kLinkShareX = 972, kLinkShareY = 22, kLinkSendLinkX = 834, kLinkSendLinkY = 114;
// The sheet's panel below the share button: the band where the link stands, and its Copy.
constexpr double kLinkTextLeft = 660, kLinkTextTop = 104, kLinkTextRight = 1000, kLinkTextBottom = 136;
constexpr double kLinkCopyX = 834, kLinkCopyY = 172;

std::string LinkReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How many pixels of a rectangle of points are dark: a text drawn there.
int LinkDarkPixels(WindowSession& session, double x0, double y0, double x1, double y1) {
  const auto f = session.frame();
  if (!f || f->width <= 0) return 0;
  const double scale = f->width / tablet::kWidth;
  int n = 0;
  for (int y = int(y0 * scale); y < int(y1 * scale) && y < f->height; ++y)
    for (int x = int(x0 * scale); x < int(x1 * scale) && x < f->width; ++x) {
      const uint8_t* p = &f->bgrx[(size_t(y) * f->width + x) * 4];
      if (p[0] + p[1] + p[2] < 300) ++n;
    }
  return n;
}

// How many points of the band where "‹ Back" stands are the bar's blue text.
int LinkBackShown(WindowSession& session) {
  const auto f = session.frame();
  if (!f || f->width <= 0) return 0;
  const double scale = f->width / tablet::kWidth;
  int n = 0;
  for (double y = 14; y < 30; y += 1)
    for (double x = 6; x < 100; x += 1) {
      const uint8_t* p = &f->bgrx[(size_t(y * scale) * f->width + size_t(x * scale)) * 4];
      if (p[0] > 200 && p[2] + 80 < p[0]) ++n;
    }
  return n;
}

// Clicks a button of the document's bar as a person does: the bars brought back first by a click
// on the page when they have faded.
void LinkClickBar(WindowSession& session, double x, double y) {
  if (LinkBackShown(session) < 40) {
    session.click(kLinkPageX, kLinkPageY);
    WindowSession::waitFor([&] { return LinkBackShown(session) >= 40; }, 6);
    WindowSession::pause(600);
  }
  session.click(x, y);
}

class CloudShareLinkWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = WindowSession::unavailable()) GTEST_SKIP() << *why;
    if (!HaveTool("curl")) GTEST_SKIP() << "no curl to put the document into the store";
    if (!HaveTool("xclip")) GTEST_SKIP() << "no xclip to read the clipboard";
    ASSERT_TRUE(server.running());
    user = server.addUser();
    ASSERT_FALSE(user.empty());
    home = dir.path / "home";
    fs::create_directories(home);
    ASSERT_TRUE(server.configureSignedOutApp((home / "defaults.json").string()));
    assetID = server.putDocument(user, document.string(), "Report.pdf");
    ASSERT_FALSE(assetID.empty());
  }
  ServicesServer server;
  ScratchDir dir{"mira-cloud-share-link-window-"};
  fs::path home, document = SourceDir() / "samples" / "hello.pdf";
  std::string user, assetID;
};

TEST_F(CloudShareLinkWindowTest, TheLinkIsShownAndItsCopyIsTheServersParcel) {
  WindowSession session(home);
  ASSERT_TRUE(session.start({"app", "--device", "tablet", "--cpu"}, "Mira", tablet::kWidth)) << session.error();
  WindowSession::pause(1500);
  session.click(tablet::kCloudRowX, tablet::kCloudRowY);
  WindowSession::pause(1500);
  session.click(tablet::kGetStartedX, tablet::kGetStartedY);
  WindowSession::pause(1500);
  tablet::FillSignInForm(session, user, ServicesServer::kPassword);
  ASSERT_TRUE(WindowSession::waitFor([&] { return server.requestLog().find("\"/api/folders/") != std::string::npos; }))
      << "no cloud listing after the sign-in";
  WindowSession::pause(1500);
  session.click(kLinkFirstRowX, kLinkFirstRowY);
  ASSERT_TRUE(WindowSession::waitFor([&] { return server.requestLog().find("/download/assets/" + assetID) != std::string::npos; }))
      << "the document was not downloaded";
  WindowSession::pause(2500);
  ASSERT_EQ(LinkDarkPixels(session, kLinkTextLeft, kLinkTextTop, kLinkTextRight, kLinkTextBottom), 0)
      << "the page is not blank where the sheet's link will stand";

  // The share menu's "Send a link": the store makes the link and the sheet shows it.
  LinkClickBar(session, kLinkShareX, kLinkShareY);
  WindowSession::pause(1200);
  session.click(kLinkSendLinkX, kLinkSendLinkY);
  ASSERT_TRUE(WindowSession::waitFor(
      [&] { return server.requestLog().find("\"POST\", \"path\": \"/send/parcels\", \"status\": 201") != std::string::npos; }))
      << "no link was made";
  ASSERT_TRUE(WindowSession::waitFor(
      [&] { return LinkDarkPixels(session, kLinkTextLeft, kLinkTextTop, kLinkTextRight, kLinkTextBottom) > 200; }, 10))
      << "the sheet does not show the link";

  // Its Copy: the clipboard holds the link the server keeps for this document, and the sheet goes.
  session.click(kLinkCopyX, kLinkCopyY);
  std::optional<std::string> link;
  ASSERT_TRUE(WindowSession::waitFor([&] {
    link = session.clipboard();
    return link && link->find("/send/preview/") != std::string::npos;
  }, 10)) << "the clipboard holds " << link.value_or("nothing");
  EXPECT_EQ(link->rfind(server.base() + "send/preview/", 0), 0u) << *link;
  EXPECT_EQ(server.parcelAsset(*link), assetID) << *link;
  EXPECT_TRUE(WindowSession::waitFor(
      [&] { return LinkDarkPixels(session, kLinkTextLeft, kLinkTextTop, kLinkTextRight, kLinkTextBottom) == 0; }, 10))
      << "the sheet stays after its Copy";
  const fs::path fetched = dir.path / "fetched.pdf";
  const auto got = RunProcess({"curl", "-sf", "--cacert", server.caFile(), "-o", fetched.string(), *link});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(LinkReadAll(fetched), LinkReadAll(document)) << "the link does not serve the document";
  const std::string errors = session.errors();
  EXPECT_EQ(session.finish(), 0) << errors;
}

}  // namespace
}  // namespace mira::testkit
