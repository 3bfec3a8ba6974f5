// Signing in to the cloud store in `mira app`'s window, against the reference services server: the
// sources pane's Cloud Files entry shows the get-started page while nobody is signed in, its link
// leads to the identity service's form, the name and password are typed and sent with real X
// input, and the pane then shows the signed-in screen, also with another profile set up against the
// server after this one. The password is nowhere in the program's
// files or output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "testkit/ScratchDir.h"
#include "testkit/ServicesServer.h"
#include "testkit/WindowSession.h"

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

// Points of the tablet's screen (1024 × 768): the sources pane's Cloud Files row, the get-started
// page's link, the form's two fields and its button, and a point of the right pane below them.
constexpr double kSignInTabletWidth = 1024;
constexpr double kSignInCloudRowX = 92, kSignInCloudRowY = 110;
constexpr double kSignInGetStartedX = 662, kSignInGetStartedY = 160;
constexpr double kSignInFieldX = 661, kSignInNameY = 124, kSignInPasswordY = 165, kSignInButtonY = 206;
constexpr double kSignInPaneX = 700, kSignInPaneY = 500;

// The grey of the point, or nothing when the frame cannot be read.
std::optional<int> SignInGreyAt(WindowSession& session, double x, double y) {
  const auto f = session.frame();
  if (!f || f->width <= 0) return std::nullopt;
  const double scale = f->width / kSignInTabletWidth;
  const size_t at = (size_t(y * scale) * size_t(f->width) + size_t(x * scale)) * 4;
  if (at + 3 >= f->bgrx.size()) return std::nullopt;
  return (f->bgrx[at] + f->bgrx[at + 1] + f->bgrx[at + 2]) / 3;
}

template <class Check>
bool SignInWaitFor(Check check, int seconds = 30) {
  for (int i = 0; i < seconds * 5; ++i) {
    if (check()) return true;
    WindowSession::pause(200);
  }
  return false;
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
  const fs::path defaults = home / "defaults.json";
  ASSERT_TRUE(server.configureApp(defaults.string()));
  // Another profile set up against the same server afterwards: this one keeps signing in.
  ASSERT_TRUE(server.configureApp((dir.path / "other-profile" / "defaults.json").string()));
  {
    // The server's address, and the usage-figures question answered.
    std::string settings = SignInReadAll(defaults);
    const size_t brace = settings.find('{');
    ASSERT_NE(brace, std::string::npos);
    settings.insert(brace + 1, "\n  \"cobaltFenServerName\": \"" + server.base() +
                                   "\",\n  \"org.mira.reader.analytics.optin\": 0,");
    std::ofstream(defaults) << settings;
  }
  ::chmod(defaults.c_str(), 0600);

  WindowSession session(home);
  ASSERT_TRUE(session.start({"app", "--device", "tablet", "--cpu"}, "Mira", kSignInTabletWidth)) << session.error();
  WindowSession::pause(1500);
  session.click(kSignInCloudRowX, kSignInCloudRowY);
  WindowSession::pause(1500);
  EXPECT_GE(SignInGreyAt(session, kSignInPaneX, kSignInPaneY).value_or(0), 250) << "the get-started page is white";
  session.click(kSignInGetStartedX, kSignInGetStartedY);
  // The form's button (a light grey band) where the page's link stood.
  ASSERT_TRUE(SignInWaitFor([&] {
    const auto g = SignInGreyAt(session, 400, kSignInButtonY);
    return g && *g >= 235 && *g <= 246;
  })) << "no sign-in form";

  session.click(kSignInFieldX, kSignInNameY);
  session.type(user);
  session.click(kSignInFieldX, kSignInPasswordY);
  session.type(ServicesServer::kPassword);
  WindowSession::pause(300);
  session.click(kSignInFieldX, kSignInButtonY);
  ASSERT_TRUE(SignInWaitFor([&] { return server.requestLog().find("/ids/kys/token/v1") != std::string::npos; }))
      << "the code was not exchanged";
  // Signed in, the entry shows its signed-in screen (grey where the page was white).
  EXPECT_TRUE(SignInWaitFor([&] {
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
