// The services screens in `mira app`'s window, against the reference services server, each left or
// filled when its work is done: signing in from the Account screen's button returns to the account
// table (the signed-in account and Sign out), and a photo made into a PDF from Photo to PDF shows
// the Outbox with its entry listed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "testkit/ScratchDir.h"
#include "testkit/ServicesServer.h"
#include "testkit/WindowSession.h"

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

// Points of the tablet's screen (1024 × 768).
constexpr double kScreensWidth = 1024;
// The sources pane's Account and Photo to PDF rows.
constexpr double kAccountRowX = 81, kAccountRowY = 688, kPhotoRowX = 100, kPhotoRowY = 212;
// On the account screen: its Sign in button, and where Sign out stands once signed in.
constexpr double kAccountSignInX = 662, kAccountSignInY = 384, kSignOutY = 448;
// The sign-in form's two fields and its button.
constexpr double kFormX = 661, kFormNameY = 124, kFormPasswordY = 165, kFormButtonY = 206;
// Photo to PDF: its Choose a photo button, the first picture of the picker, the preview's Create PDF.
constexpr double kChooseX = 662, kChooseY = 149, kPictureX = 543, kPictureY = 322, kCreateX = 971, kCreateY = 746;
// The Outbox list's first row (its icon and name), and a point of the list below the rows.
constexpr double kOutboxRowLeft = 320, kOutboxRowTop = 55, kOutboxRowRight = 600, kOutboxRowBottom = 100;
constexpr double kOutboxBelowX = 700, kOutboxBelowY = 500;

std::optional<int> GreyAt(WindowSession& session, double x, double y) {
  const auto f = session.frame();
  if (!f || f->width <= 0) return std::nullopt;
  const double scale = f->width / kScreensWidth;
  const size_t at = (size_t(y * scale) * size_t(f->width) + size_t(x * scale)) * 4;
  if (at + 3 >= f->bgrx.size()) return std::nullopt;
  return (f->bgrx[at] + f->bgrx[at + 1] + f->bgrx[at + 2]) / 3;
}

// How many pixels of a rectangle of points are dark (an icon, a text).
int DarkPixels(WindowSession& session, double x0, double y0, double x1, double y1) {
  const auto f = session.frame();
  if (!f || f->width <= 0) return 0;
  const double scale = f->width / kScreensWidth;
  int n = 0;
  for (int y = int(y0 * scale); y < int(y1 * scale) && y < f->height; ++y)
    for (int x = int(x0 * scale); x < int(x1 * scale) && x < f->width; ++x) {
      const uint8_t* p = &f->bgrx[(size_t(y) * f->width + x) * 4];
      if (p[0] + p[1] + p[2] < 300) ++n;
    }
  return n;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ServicesScreensWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = WindowSession::unavailable()) GTEST_SKIP() << *why;
    ASSERT_TRUE(server.running());
    user = server.addUser();
    ASSERT_FALSE(user.empty());
    fs::create_directories(home);
    const fs::path defaults = home / "defaults.json";
    ASSERT_TRUE(server.configureApp(defaults.string()));
    // The server's address, and the usage-figures question answered.
    std::string settings = ReadText(defaults);
    const size_t brace = settings.find('{');
    ASSERT_NE(brace, std::string::npos);
    settings.insert(brace + 1,
                    "\n  \"cobaltFenServerName\": \"" + server.base() + "\",\n  \"org.mira.reader.analytics.optin\": 0,");
    std::ofstream(defaults) << settings;
    ::chmod(defaults.c_str(), 0600);
  }
  // Signs in from the Account screen's button with the form, as a person does.
  void signInFromAccount(WindowSession& session) {
    session.click(kAccountRowX, kAccountRowY);
    WindowSession::pause(1500);
    session.click(kAccountSignInX, kAccountSignInY);
    ASSERT_TRUE(WindowSession::waitFor([&] {
      const auto g = GreyAt(session, 400, kFormButtonY);
      return g && *g >= 235 && *g <= 246;
    })) << "no sign-in form";
    session.click(kFormX, kFormNameY);
    session.type(user);
    session.click(kFormX, kFormPasswordY);
    session.type(ServicesServer::kPassword);
    WindowSession::pause(300);
    session.click(kFormX, kFormButtonY);
    ASSERT_TRUE(WindowSession::waitFor([&] { return server.requestLog().find("/ids/kys/token/v1") != std::string::npos; }))
        << "the code was not exchanged";
  }
  ServicesServer server;
  std::string user;
  ScratchDir dir{"mira-services-screens-window-"};
  fs::path home = dir.path / "home";
};

TEST_F(ServicesScreensWindowTest, SigningInFromAccountReturnsToTheAccountTable) {
  WindowSession session(home);
  ASSERT_TRUE(session.start({"app", "--device", "tablet", "--cpu"}, "Mira", kScreensWidth)) << session.error();
  WindowSession::pause(1500);
  signInFromAccount(session);
  // The form leaves: the account table's grey Sign out button stands below the account's row.
  EXPECT_TRUE(WindowSession::waitFor([&] {
    const auto g = GreyAt(session, kAccountSignInX, kSignOutY);
    return g && *g > 130 && *g < 175;
  }, 10)) << "the sign-in form stays";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

TEST_F(ServicesScreensWindowTest, PhotoToPdfShowsTheOutboxWithItsEntry) {
  // One picture in the person's pictures folder.
  const fs::path pictures = dir.path / "Pictures";
  fs::create_directories(pictures);
  {
    const int w = 200, h = 150;
    std::vector<uint8_t> bgrx(size_t(w) * h * 4);
    for (size_t i = 0; i < bgrx.size(); i += 4) bgrx[i] = 60, bgrx[i + 1] = 60, bgrx[i + 2] = 200, bgrx[i + 3] = 255;
    const auto image = platform::Image::fromRows({bgrx.data(), bgrx.size()}, w, h, size_t(w) * 4,
                                                 platform::PixelFormat::BGRX, 1);
    ASSERT_TRUE(image);
    const auto png = image->pngData();
    std::ofstream(pictures / "red.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  }
  WindowSession session(home);
  session.setEnvironment("XDG_PICTURES_DIR=" + pictures.string());
  ASSERT_TRUE(session.start({"app", "--device", "tablet", "--cpu"}, "Mira", kScreensWidth)) << session.error();
  WindowSession::pause(1500);
  signInFromAccount(session);
  WindowSession::pause(2000);

  session.click(kPhotoRowX, kPhotoRowY);
  WindowSession::pause(1500);
  session.click(kChooseX, kChooseY);
  // The picker's first picture, red.
  ASSERT_TRUE(WindowSession::waitFor([&] {
    const auto f = session.frame();
    if (!f || f->width <= 0) return false;
    const double scale = f->width / kScreensWidth;
    const size_t at = (size_t(kPictureY * scale) * size_t(f->width) + size_t(kPictureX * scale)) * 4;
    return at + 3 < f->bgrx.size() && f->bgrx[at + 2] > 180 && f->bgrx[at + 1] < 100;
  })) << "no picture in the picker";
  session.click(kPictureX, kPictureY);
  WindowSession::pause(2000);
  session.click(kCreateX, kCreateY);
  // The Outbox shows its list (its grey background) with the entry's dark icon in the first row.
  EXPECT_TRUE(WindowSession::waitFor([&] {
    const auto below = GreyAt(session, kOutboxBelowX, kOutboxBelowY);
    return below && *below < 248 && DarkPixels(session, kOutboxRowLeft, kOutboxRowTop, kOutboxRowRight, kOutboxRowBottom) > 200;
  }, 15)) << "the Outbox is blank";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

}  // namespace
}  // namespace mira::testkit
