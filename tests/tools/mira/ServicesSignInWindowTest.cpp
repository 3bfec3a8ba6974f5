// Signing in to the cloud store in `mira app`'s window, against the reference services server: the
// sources pane's Cloud Files entry shows the get-started page while nobody is signed in, its link
// leads to the identity service's form, the name and password are typed and sent with real X
// input, and the pane then shows the signed-in screen, also with another profile set up against the
// server after this one. The password is nowhere in the program's
// files or output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "testkit/ScratchDir.h"
#include "testkit/ServicesServer.h"
#include "testkit/TabletScreens.h"
#include "testkit/WindowSession.h"

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

// A point of the tablet's right pane below the sign-in form.
constexpr double kSignInPaneX = 700, kSignInPaneY = 500;

// The grey of the point, or nothing when the frame cannot be read.
std::optional<int> SignInGreyAt(WindowSession& session, double x, double y) {
  const auto f = session.frame();
  if (!f || f->width <= 0) return std::nullopt;
  const double scale = f->width / tablet::kWidth;
  const size_t at = (size_t(y * scale) * size_t(f->width) + size_t(x * scale)) * 4;
  if (at + 3 >= f->bgrx.size()) return std::nullopt;
  return (f->bgrx[at] + f->bgrx[at + 1] + f->bgrx[at + 2]) / 3;
}

std::string SignInReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ServicesSignInWindowTest, TheCloudEntryLeadsThroughGetStartedAndTheFormToSignedIn) {
  if (auto why = WindowSession::unavailable()) GTEST_SKIP() << *why;
  ServicesServer server;
  ASSERT_TRUE(server.running());
  const std::string user = server.addUser();
  ASSERT_FALSE(user.empty());
  ScratchDir dir{"mira-services-sign-in-window-"};
  const fs::path home = dir.path / "home";
  fs::create_directories(home);
  ASSERT_TRUE(server.configureSignedOutApp((home / "defaults.json").string()));
  // Another profile set up against the same server afterwards: this one keeps signing in.
  ASSERT_TRUE(server.configureApp((dir.path / "other-profile" / "defaults.json").string()));

  WindowSession session(home);
  ASSERT_TRUE(session.start({"app", "--device", "tablet", "--cpu"}, "Mira", tablet::kWidth)) << session.error();
  WindowSession::pause(1500);
  session.click(tablet::kCloudRowX, tablet::kCloudRowY);
  WindowSession::pause(1500);
  EXPECT_GE(SignInGreyAt(session, kSignInPaneX, kSignInPaneY).value_or(0), 250) << "the get-started page is white";
  session.click(tablet::kGetStartedX, tablet::kGetStartedY);
  // The form's button (a light grey band) where the page's link stood.
  ASSERT_TRUE(WindowSession::waitFor([&] {
    const auto g = SignInGreyAt(session, 400, tablet::kFormButtonY);
    return g && *g >= 235 && *g <= 246;
  })) << "no sign-in form";

  tablet::FillSignInForm(session, user, ServicesServer::kPassword);
  ASSERT_TRUE(WindowSession::waitFor([&] { return server.requestLog().find("/ids/kys/token/v1") != std::string::npos; }))
      << "the code was not exchanged";
  // Signed in, the entry shows its signed-in screen (grey where the page was white).
  EXPECT_TRUE(WindowSession::waitFor([&] {
    const auto g = SignInGreyAt(session, kSignInPaneX, kSignInPaneY);
    return g && *g < 248;
  })) << "the pane still shows the sign-in page";
  const std::string errors = session.errors();
  EXPECT_EQ(session.finish(), 0) << errors;
  EXPECT_EQ(errors.find(ServicesServer::kPassword), std::string::npos);
  for (const auto& entry : fs::recursive_directory_iterator(home, fs::directory_options::skip_permission_denied)) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(SignInReadAll(entry.path()).find(ServicesServer::kPassword), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace mira::testkit
