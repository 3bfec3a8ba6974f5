// The services screens in `mira app`'s window, against the reference services server, each left or
// filled when its work is done: signing in from the Account screen's button returns to the account
// table (the signed-in account and Sign out), a photo made into a PDF from Photo to PDF shows
// the Outbox with its entry listed, and a photo a camera tagged with its orientation becomes an
// upright page.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Image.h"
#include "testkit/Process.h"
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
  // Photo to PDF of the pictures folder's only picture, as a person makes it once signed in: the
  // row, Choose a photo, the picker's first picture (once it shows), the preview's Create PDF.
  void photoToPdf(WindowSession& session) {
    session.click(kPhotoRowX, kPhotoRowY);
    WindowSession::pause(1500);
    session.click(kChooseX, kChooseY);
    // The picker's first picture: a strong red or blue where the white grid was.
    ASSERT_TRUE(WindowSession::waitFor([&] {
      const auto f = session.frame();
      if (!f || f->width <= 0) return false;
      const double scale = f->width / kScreensWidth;
      const size_t at = (size_t(kPictureY * scale) * size_t(f->width) + size_t(kPictureX * scale)) * 4;
      if (at + 3 >= f->bgrx.size()) return false;
      const int b = f->bgrx[at], g = f->bgrx[at + 1], r = f->bgrx[at + 2];
      return g < 100 && (r > 180 || b > 180);
    })) << "no picture in the picker";
    session.click(kPictureX, kPictureY);
    WindowSession::pause(2000);
    session.click(kCreateX, kCreateY);
  }
  // The application started with `pictures` as the pictures folder, signed in from the account
  // item, and Photo to PDF made of the folder's only picture.
  void startSignInAndPhotoToPdf(WindowSession& session, const fs::path& pictures) {
    session.setEnvironment("XDG_PICTURES_DIR=" + pictures.string());
    ASSERT_TRUE(session.start({"app", "--device", "tablet", "--cpu"}, "Mira", kScreensWidth)) << session.error();
    WindowSession::pause(1500);
    signInFromAccount(session);
    WindowSession::pause(2000);
    ASSERT_NO_FATAL_FAILURE(photoToPdf(session));
  }
  // The files the store holds that begin with `magic` (a PDF's, a JPEG's).
  std::vector<fs::path> stored(const std::string& magic) const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(server.stateDir()) / "blobs", ec)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::string head(magic.size(), '\0');
      if (in.read(head.data(), std::streamsize(head.size())) && head == magic) found.push_back(e.path());
    }
    return found;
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
  ASSERT_NO_FATAL_FAILURE(startSignInAndPhotoToPdf(session, pictures));
  // The Outbox shows its list (its grey background) with the entry's dark icon in the first row.
  EXPECT_TRUE(WindowSession::waitFor([&] {
    const auto below = GreyAt(session, kOutboxBelowX, kOutboxBelowY);
    return below && *below < 248 && DarkPixels(session, kOutboxRowLeft, kOutboxRowTop, kOutboxRowRight, kOutboxRowBottom) > 200;
  }, 15)) << "the Outbox is blank";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// A camera held upright stores its picture as the sensor saw it, turned a quarter anticlockwise,
// and tags it 6 (turn clockwise to show). Photo to PDF turns it before the conversion: the picture
// the conversion service receives is tall and untagged, so that a service which reads no tag
// makes the same page, and the page is tall, the stored picture's bottom third (blue) on its left
// and the rest (red) on its right.
TEST_F(ServicesScreensWindowTest, PhotoToPdfOfAnOrientedJpegMakesAnUprightPage) {
  if (!HaveTool("pdftoppm") || !HaveTool("img2pdf") || !HaveTool("identify"))
    GTEST_SKIP() << "pdftoppm, img2pdf or identify absent";
  const fs::path pictures = dir.path / "Pictures";
  fs::create_directories(pictures);
  const ProcessResult made = RunProcess({"/usr/bin/python3", "-c", R"(
import sys
from PIL import Image
stored = Image.new("RGB", (160, 90), (200, 30, 30))
stored.paste((30, 60, 200), (0, 60, 160, 90))
exif = Image.Exif()
exif[0x0112] = 6
stored.save(sys.argv[1], exif=exif.tobytes(), quality=95)
)", (pictures / "Turned.jpg").string()});
  if (made.exit_code != 0) GTEST_SKIP() << "no Pillow to make the picture: " << made.err;
  WindowSession session(home);
  ASSERT_NO_FATAL_FAILURE(startSignInAndPhotoToPdf(session, pictures));
  // The conversion's result lands in the store.
  ASSERT_TRUE(WindowSession::waitFor([&] { return !stored("%PDF-").empty(); }, 60)) << "no PDF reached the store";
  const std::vector<fs::path> pdfs = stored("%PDF-");
  ASSERT_EQ(pdfs.size(), 1u);
  // The picture it was made of, as ImageMagick reads it.
  const std::vector<fs::path> sources = stored("\xFF\xD8\xFF");
  ASSERT_EQ(sources.size(), 1u);
  const ProcessResult source = RunProcess({"identify", "-format", "%w %h %[orientation]", sources[0].string()});
  ASSERT_EQ(source.exit_code, 0) << source.err;
  EXPECT_TRUE(source.out == "90 160 Undefined" || source.out == "90 160 TopLeft") << source.out;
  const fs::path page = dir.path / "page";
  const ProcessResult drawn = RunProcess({"pdftoppm", "-r", "72", "-png", "-singlefile", pdfs[0].string(), page.string()});
  ASSERT_EQ(drawn.exit_code, 0) << drawn.err;
  const auto image = platform::Image::imageWithContentsOfFile(page.string() + ".png");
  ASSERT_TRUE(image);
  const int w = image->pixelWidth(), h = image->pixelHeight();
  EXPECT_GT(h, w) << "the page is not upright: " << w << " x " << h;
  const auto colour = [&](double fx, double fy) {
    const auto p = image->pixelAt(int(fx * w), int(fy * h));
    return p.r > p.b + 80 ? "red" : p.b > p.r + 80 ? "blue" : "neither";
  };
  for (double fy : {0.2, 0.5, 0.8}) {
    EXPECT_STREQ(colour(0.15, fy), "blue") << "at height " << fy;
    EXPECT_STREQ(colour(0.5, fy), "red") << "at height " << fy;
    EXPECT_STREQ(colour(0.85, fy), "red") << "at height " << fy;
  }
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

}  // namespace
}  // namespace mira::testkit
