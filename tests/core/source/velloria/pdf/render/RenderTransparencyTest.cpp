// Transparency on rendered pages: blend modes, group XObjects (isolated, knockout, with opacity)
// and soft masks, drawn from small documents and checked at probe pixels, and against a
// reference renderer over every pixel away from edges when the tool is installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PageTestFixtures.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {
namespace {

using pagetest::kSize;

// Page content over a light gray sheet, page resources and further objects ("dict\nstream\ndata"
// for streams; objects are numbered from 4 in order).
std::string Document(const std::string& content, const std::string& resources,
                     const std::vector<std::string>& objects) {
  return pagetest::Document("0.8 g 0 0 40 40 re f " + content, resources, objects);
}

// R, G, B of every pixel, rows top down.
std::vector<uint8_t> Draw(const std::string& pdf, std::optional<velloria::error>* failure) {
  const auto pic = pagetest::Draw(pdf);
  *failure = pic->client.failure;
  const std::vector<uint8_t>& bgrx = pic->px;
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < bgrx.size(); i += 4) rgb.insert(rgb.end(), {bgrx[i + 2], bgrx[i + 1], bgrx[i]});
  return rgb;
}

// The page as the reference tool ("mutool" or "pdftoppm") shows it (empty when the tool is
// missing or fails).
std::vector<uint8_t> Reference(const std::string& pdf, const std::string& tag, const std::string& tool) {
  if (!mira::testkit::HaveTool(tool)) return {};
  const std::string dir = ::testing::TempDir();
  const std::string in = dir + "transparency-" + tag + ".pdf", stem = dir + "transparency-" + tag;
  std::ofstream(in, std::ios::binary) << pdf;
  const std::string out = tool == "mutool" ? stem + ".ppm" : stem + "-1.ppm";
  const auto r = tool == "mutool"
                     ? mira::testkit::RunProcess({"mutool", "draw", "-q", "-r", "72", "-o", out, in, "1"}, 60)
                     : mira::testkit::RunProcess({"pdftoppm", "-r", "72", "-f", "1", "-l", "1", in, stem}, 60);
  std::ifstream f(out, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  f >> magic >> w >> h >> max;
  f.get();
  if (r.exit_code != 0 || magic != "P6" || w != kSize || h != kSize) return {};
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  f.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
  std::remove(in.c_str());
  std::remove(out.c_str());
  return f ? px : std::vector<uint8_t>{};
}

using pagetest::Probe;  // x, y: device pixel, y down

struct Scene {
  const char* name;
  std::string content, resources;
  std::vector<std::string> objects;
  std::vector<Probe> probes;
  // mutool draws a soft mask's content with the opacity of the ExtGState that sets the mask;
  // pdftoppm, like this renderer, with a fresh state: those scenes are checked against pdftoppm.
  const char* oracle = "mutool";
};

std::string Form(const std::string& dict, const std::string& content) {
  return "/Type /XObject /Subtype /Form /BBox [0 0 40 40] " + dict + "\nstream\n" + content;
}

std::vector<Scene> Scenes() {
  return {
      {"multiply at 0.7 over gray", "1 0 0 rg /M gs 0 0 20 40 re f",
       "<< /ExtGState << /M << /BM /Multiply /ca 0.7 >> >> >>", {}, {{10, 20, 204, 61, 61}, {30, 20, 204, 204, 204}}},
      {"difference", "0 1 0 rg /D gs 0 0 20 40 re f", "<< /ExtGState << /D << /BM /Difference >> >> >>", {},
       {{10, 20, 204, 51, 204}}},
      {"screen and luminosity", "0 0 1 rg /S gs 0 0 20 40 re f 1 0.5 0 rg /L gs 20 0 20 40 re f",
       "<< /ExtGState << /S << /BM /Screen >> /L << /BM /Luminosity >> >> >>", {},
       {{10, 20, 204, 204, 255}, {30, 20, 151, 151, 151}}},
      // A black backdrop stays black under ColorDodge and a white one white under ColorBurn, even
      // where the source is white (dodge) or black (burn): blue over red stays red, yellow over
      // white stays white.
      {"colour dodge and burn over red and white",
       "1 0 0 rg 0 0 40 20 re f 1 g 0 20 40 20 re f /D gs 0 0 1 rg 0 0 20 40 re f /B gs 1 1 0 rg 20 0 20 40 re f",
       "<< /ExtGState << /D << /BM /ColorDodge >> /B << /BM /ColorBurn >> >> >>", {},
       {{10, 30, 255, 0, 0}, {10, 10, 255, 255, 255}, {30, 30, 255, 0, 0}, {30, 10, 255, 255, 255}}},
      {"image under a blend mode", "/G gs q 40 0 0 40 0 0 cm /Im Do Q",
       "<< /XObject << /Im 4 0 R >> /ExtGState << /G << /BM /Multiply >> >> >>",
       {"/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8\nstream\n" +
        std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\x00", 12)},
       {{10, 10, 204, 0, 0}, {30, 10, 0, 204, 0}, {10, 30, 0, 0, 204}, {30, 30, 204, 204, 0}}},
      {"group composited with a blend mode", "/G gs /F Do",
       "<< /XObject << /F 4 0 R >> /ExtGState << /G << /BM /Multiply >> >> >>",
       {Form("/Group << /S /Transparency >>", "1 0 0 rg 0 0 20 40 re f 0 1 0 rg 20 0 10 40 re f")},
       {{10, 20, 204, 0, 0}, {25, 20, 0, 204, 0}, {35, 20, 204, 204, 204}}},
      {"knockout group: the second element replaces the first",
       "/A gs /F Do", "<< /XObject << /F 4 0 R >> /ExtGState << /A << /ca 0.8 >> >> >>",
       {Form("/Group << /S /Transparency /K true >> /Resources << /ExtGState << /H << /ca 0.5 >> >> >>",
             "/H gs 1 0 0 rg 0 0 25 40 re f 0 0 1 rg 15 0 25 40 re f")},
       {{5, 20, 224, 123, 123}, {20, 20, 123, 123, 224}, {35, 20, 123, 123, 224}}},
      {"knockout group: a soft-masked element knocks out only as much as its mask",
       "/F Do", "<< /XObject << /F 4 0 R >> >>",
       {Form("/Group << /S /Transparency /I true /K true >> /Resources << /ExtGState << /M 5 0 R >> >>",
             "1 0 0 rg 0 0 25 40 re f /M gs 0 0 1 rg 15 0 25 40 re f"),
        "<< /SMask << /S /Luminosity /G 6 0 R >> >>",
        Form("/Group << /S /Transparency /CS /DeviceGray >>", "0.5 g 0 0 40 40 re f")},
       {{5, 20, 255, 0, 0}, {20, 20, 128, 0, 127}, {35, 20, 102, 102, 229}}},
      {"group with opacity composites its content once",
       "/A gs /F Do", "<< /XObject << /F 4 0 R >> /ExtGState << /A << /ca 0.5 >> >> >>",
       {Form("/Group << /S /Transparency >>", "1 0 0 rg 0 0 25 40 re f 0 0 1 rg 15 0 25 40 re f")},
       {{5, 20, 229, 102, 102}, {20, 20, 102, 102, 229}}},
      {"isolated group blends only with its own content",
       "0 0 0 rg 0 0 40 20 re f /F Do", "<< /XObject << /F 4 0 R >> >>",
       {Form("/Group << /S /Transparency /I true >> /Resources << /ExtGState << /S << /BM /Screen >> >> >>",
             "/S gs 0 1 0 rg 0 0 40 40 re f")},
       {{20, 10, 0, 255, 0}, {20, 30, 0, 255, 0}}},
      {"luminosity soft mask",
       "/M gs 1 0 0 rg 0 0 40 40 re f",
       "<< /ExtGState << /M << /SMask << /S /Luminosity /G 4 0 R /BC [0] >> >> >> >>",
       {Form("/Group << /S /Transparency /CS /DeviceGray >>", "1 g 0 0 20 40 re f 0.5 g 20 0 10 40 re f")},
       {{10, 20, 255, 0, 0}, {25, 20, 229, 102, 102}, {35, 20, 204, 204, 204}}},
      {"luminosity soft mask set inside a clip",
       "q 10 0 20 40 re W n /M gs 1 0 0 rg 0 0 40 40 re f Q 0 0 1 rg 0 0 5 5 re f",
       "<< /ExtGState << /M << /SMask << /S /Luminosity /G 4 0 R /BC [0] >> >> >> >>",
       {Form("/Group << /S /Transparency /CS /DeviceGray >>", "1 g 0 0 20 40 re f 0.5 g 20 0 10 40 re f")},
       {{5, 20, 204, 204, 204}, {15, 20, 255, 0, 0}, {25, 20, 229, 102, 102}, {35, 20, 204, 204, 204},
        {2, 37, 0, 0, 255}}},
      {"luminosity soft mask with a constant opacity",
       "/M gs 1 0 0 rg 0 0 40 40 re f",
       "<< /ExtGState << /M << /ca 0.5 /SMask << /S /Luminosity /G 4 0 R /BC [0] >> >> >> >>",
       {Form("/Group << /S /Transparency /CS /DeviceGray >>", "1 g 0 0 20 40 re f 0.5 g 20 0 10 40 re f")},
       {{10, 20, 229, 102, 102}, {25, 20, 217, 153, 153}, {35, 20, 204, 204, 204}},
       "pdftoppm"},
      {"alpha soft mask",
       "/M gs 0 0 1 rg 0 0 40 40 re f",
       "<< /ExtGState << /M << /SMask << /S /Alpha /G 4 0 R >> >> >> >>",
       {Form("/Group << /S /Transparency >> /Resources << /ExtGState << /H << /ca 0.5 >> >> >>",
             "0 g 0 20 40 20 re f /H gs 0 0 20 20 re f")},
       {{20, 10, 0, 0, 255}, {10, 30, 102, 102, 229}, {30, 30, 204, 204, 204}}},
  };
}

// A pixel whose 3 x 3 neighbourhood in the reference is one colour (edge pixels depend on how
// each renderer samples coverage).
bool Flat(const std::vector<uint8_t>& ref, int x, int y) {
  const uint8_t* c = &ref[static_cast<size_t>(y * kSize + x) * 3];
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int xx = x + dx, yy = y + dy;
      if (xx < 0 || yy < 0 || xx >= kSize || yy >= kSize) continue;
      const uint8_t* d = &ref[static_cast<size_t>(yy * kSize + xx) * 3];
      for (int k = 0; k < 3; ++k)
        if (std::abs(d[k] - c[k]) > 8) return false;
    }
  return true;
}

TEST(RenderTransparencyTest, ScenesMatchProbesAndReference) {
  int index = 0;
  for (const Scene& s : Scenes()) {
    SCOPED_TRACE(s.name);
    const std::string pdf = Document(s.content, s.resources, s.objects);
    std::optional<velloria::error> failure;
    const std::vector<uint8_t> px = Draw(pdf, &failure);
    ASSERT_FALSE(failure.has_value()) << "error " << failure->code;
    for (const Probe& p : s.probes) {
      const uint8_t* c = &px[static_cast<size_t>(p.y * kSize + p.x) * 3];
      EXPECT_NEAR(c[0], p.r, 2) << p.x << "," << p.y;
      EXPECT_NEAR(c[1], p.g, 2) << p.x << "," << p.y;
      EXPECT_NEAR(c[2], p.b, 2) << p.x << "," << p.y;
    }
    const std::vector<uint8_t> ref = Reference(pdf, std::to_string(index++), s.oracle);
    if (ref.empty()) continue;
    int differing = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        if (!Flat(ref, x, y)) continue;
        for (int k = 0; k < 3; ++k) {
          const size_t i = static_cast<size_t>(y * kSize + x) * 3 + static_cast<size_t>(k);
          if (std::abs(px[i] - ref[i]) > 3 && differing++ < 3)
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": " << int(px[i]) << " vs " << s.oracle << " "
                          << int(ref[i]);
        }
      }
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
}  // namespace velloria::pdf::render

namespace velloria::pdf::render {
namespace {

// A soft mask whose form sets the same soft mask again ends after a few levels instead of
// recursing without end; the page is still drawn.
TEST(RenderTransparencyTest, SelfReferencingSoftMaskEnds) {
  const std::string pdf = Document(
      "/M gs 1 0 0 rg 0 0 40 40 re f", "<< /ExtGState << /M 5 0 R >> >>",
      {Form("/Group << /S /Transparency /CS /DeviceGray >> /Resources << /ExtGState << /M 5 0 R >> >>",
            "/M gs 1 g 0 0 40 40 re f"),
       "<< /SMask << /S /Luminosity /G 4 0 R /BC [0] >> >>"});
  std::optional<velloria::error> failure;
  const std::vector<uint8_t> px = Draw(pdf, &failure);
  EXPECT_FALSE(failure.has_value());
  ASSERT_EQ(px.size(), static_cast<size_t>(kSize) * kSize * 3);
  // Every level's form paints white, so every mask lets the red through.
  const size_t centre = static_cast<size_t>(20 * kSize + 20) * 3;
  EXPECT_EQ(std::vector<int>(px.begin() + centre, px.begin() + centre + 3), (std::vector<int>{255, 0, 0}));
}

}  // namespace
}  // namespace velloria::pdf::render
