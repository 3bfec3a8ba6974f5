// Pages with shadings and patterns drawn by `mira render` and by a reference renderer, compared
// pixel by pixel with a tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ShadingTestData.h"
#include "testkit/PdfBuilder.h"
#include "testkit/PpmImage.h"
#include "testkit/Process.h"

namespace velloria::pdf::render {
namespace {

using testing::FreeFormMesh;
using testing::kMeshDict;
using testing::LatticeMesh;
using testing::PatchMesh;

// A 64 x 64 page with `content`, `resources` and objects numbered from 5 (streams as {dict, data}).
std::string Page(const std::string& content, const std::string& resources,
                 const std::vector<std::pair<std::string, std::string>>& objects) {
  mira::testkit::PdfBuilder b;
  // These four numbers are reserved before any object is added, which is why the first entry of
  // `objects` becomes 5 and the next one 6. The cases write "5 0 R" and "6 0 R" by hand, so
  // reserving another number here would break their references.
  const int catalog = b.Reserve(), pages = b.Reserve(), page = b.Reserve(), contents = b.Reserve();
  for (const auto& [dict, data] : objects) {
    // Empty data means a plain object whose dictionary brings its own brackets. With data, the
    // builder makes a stream and the entry leaves the brackets out.
    if (data.empty()) b.Add(dict);
    else b.AddStream(dict, data);
  }
  b.SetStream(contents, "", content);
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 64 64] /Resources " +
                  resources + " /Contents " + std::to_string(contents) + " 0 R >>");
  return b.Build(catalog);
}

// With N 1 the ramp is linear from red to blue, so an input of 0.5 gives (0.5, 0, 0.5).
const std::string kRamp = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";

TEST(ShadingPageTest, MatchesReferenceRenderer) {
  if (!mira::testkit::HaveTool("mutool")) GTEST_SKIP() << "mutool not installed";
  const std::string sh = "<< /Shading << /S 5 0 R >> >>";
  const std::string pat = "<< /Pattern << /P 5 0 R >> >>";
  const std::string cell = "1 0 0 rg 0 0 4 4 re f 0 0 1 rg 4 4 4 4 re f";
  std::string flagged_first = FreeFormMesh();
  // With 8 bits per flag, byte 0 is the first vertex's whole flag. Setting it to 1 asks to
  // continue a triangle when there is none before it.
  flagged_first[0] = 1;
  // The function-based case maps the unit square onto the page. Its program { 0.5 } leaves both
  // inputs on the stack and adds a third value, so red follows x, green follows y and blue stays
  // at 0.5. The shading pattern's axis runs from x = 10 to x = 50 once its Matrix has moved it by
  // 10.
  const struct {
    const char* what;
    std::string content, resources;
    std::vector<std::pair<std::string, std::string>> objects;
  } cases[] = {
      {"axial", "/S sh", sh,
       {{"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [8 0 56 30] /Extend [true false] /Function " + kRamp + " >>",
         ""}}},
      {"radial", "/S sh", sh,
       {{"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [20 20 4 40 36 24] /Function " + kRamp + " >>", ""}}},
      {"function-based", "/S sh", sh,
       {{"<< /ShadingType 1 /ColorSpace /DeviceRGB /Matrix [64 0 0 64 0 0] /Function 6 0 R >>", ""},
        {"/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 0.5 }"}}},
      {"free-form mesh", "/S sh", sh, {{"/ShadingType 4 /BitsPerFlag 8 " + std::string(kMeshDict), FreeFormMesh()}}},
      {"free-form mesh whose first vertex is flagged as a continuation", "/S sh", sh,
       {{"/ShadingType 4 /BitsPerFlag 8 " + std::string(kMeshDict), flagged_first}}},
      {"lattice mesh", "/S sh", sh, {{"/ShadingType 5 /VerticesPerRow 3 " + std::string(kMeshDict), LatticeMesh()}}},
      {"Coons patch", "/S sh", sh, {{"/ShadingType 6 /BitsPerFlag 8 " + std::string(kMeshDict), PatchMesh(false)}}},
      {"tensor patch", "/S sh", sh, {{"/ShadingType 7 /BitsPerFlag 8 " + std::string(kMeshDict), PatchMesh(true)}}},
      {"shading pattern", "/Pattern cs /P scn 4 4 56 56 re f", pat,
       {{"<< /PatternType 2 /Matrix [1 0 0 1 10 0] /Shading << /ShadingType 2 /ColorSpace /DeviceRGB "
         "/Coords [0 0 40 0] /Extend [true true] /Function " +
             kRamp + " >> >>",
         ""}}},
      {"coloured tiling", "/Pattern cs /P scn 4 4 56 56 re f", pat,
       {{"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 8 8] /XStep 8 /YStep 8 /Resources << >>", cell}}},
      {"tiling with a gap and a translation", "/Pattern cs /P scn 4 4 56 56 re f", pat,
       {{"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 8 8] /XStep 11 /YStep 13 /Matrix [1 0 0 1 3 5] "
         "/Resources << >>",
         cell}}},
      {"uncoloured tiling", "/CS0 cs 0 0.5 1 /P scn 4 4 56 56 re f",
       "<< /ColorSpace << /CS0 [/Pattern /DeviceRGB] >> /Pattern << /P 5 0 R >> >>",
       {{"/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 12 /YStep 12 /Resources << >>",
         "0 0 m 10 0 l 5 10 l f"}}},
  };
  const std::string dir = ::testing::TempDir();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string base = dir + "/shading-page-" + std::to_string(i);
    {
      // The inner block closes the file before either program opens it.
      std::ofstream f(base + ".pdf", std::ios::binary);
      f << Page(c.content, c.resources, c.objects);
    }
    auto ours = mira::testkit::RunProcess({mira::testkit::MiraPath(), "render", base + ".pdf", "-o", base + "-ours.ppm"});
    // At 72 dpi one point is one pixel, so the 64 x 64 page should give a 64 x 64 image.
    auto ref = mira::testkit::RunProcess({"mutool", "draw", "-q", "-r", "72", "-o", base + "-ref.ppm", base + ".pdf"});
    ASSERT_EQ(ours.exit_code, 0) << c.what << ": " << ours.err;
    ASSERT_EQ(ref.exit_code, 0) << c.what << ": " << ref.err;
    const mira::testkit::Ppm a = mira::testkit::ReadPpm(base + "-ours.ppm");
    const mira::testkit::Ppm b = mira::testkit::ReadPpm(base + "-ref.ppm");
    // A positive width is needed before the sums below are divided by the number of samples.
    ASSERT_TRUE(a.w > 0) << c.what;
    ASSERT_TRUE(b.w > 0) << c.what;
    // The loop below indexes both images with one offset, so their sizes must agree first.
    ASSERT_EQ(a.w, b.w) << c.what;
    ASSERT_EQ(a.h, b.h) << c.what;
    const std::vector<uint8_t> ours_px = a.Pixels(), ref_px = b.Pixels();
    double sum = 0;
    size_t big = 0;
    for (size_t k = 0; k < ours_px.size(); k += 3) {
      int worst = 0;
      for (size_t j = 0; j < 3; ++j) {
        // The subtraction is done in int, so 10 - 250 gives -240 and a distance of 240, not a
        // wrapped byte.
        const int d = std::abs(static_cast<uint8_t>(ours_px[k + j]) - static_cast<uint8_t>(ref_px[k + j]));
        sum += d;
        worst = std::max(worst, d);
      }
      // A pixel is judged by its worst channel and counts once: a largest difference of 64 is let
      // through, 65 is not.
      if (worst > 64) ++big;
    }
    // For 64 x 64 there are 4096 pixels and 12288 samples. The mean limit allows a summed
    // difference below 73728, and the 3% limit allows at most 122 strongly differing pixels. The
    // first catches a slight shift over the whole page, the second a small area that is badly
    // wrong.
    const double pixels = ours_px.size() / 3.0;
    // Shading edges are not anti-aliased here, so edge pixels may differ.
    EXPECT_LT(sum / ours_px.size(), 6.0) << c.what;
    EXPECT_LT(big / pixels, 0.03) << c.what << ": " << big << " pixels differ by more than 64";
  }
}

}  // namespace
}  // namespace velloria::pdf::render
