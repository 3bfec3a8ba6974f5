// Tiling patterns on pages written by the test, drawn in process and checked pixel by pixel.
#include "velloria/pdf/render/TilingPattern.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testkit/PdfBuilder.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {
namespace {

constexpr int kSize = 40;  // 40 x 40 points at 72 dpi

struct Client final : PaintClient {
  void DrawingFinished(const velloria::error* e) override {
    if (e) failure = *e;
  }
  void ReportEvent(int32_t, int32_t, int32_t) override {}
  std::optional<velloria::error> failure;
};

struct Picture {
  std::vector<uint8_t> px;  // BGRX
  Client client;
  std::vector<int> At(int x, int y) const {
    const uint8_t* p = &px[static_cast<size_t>((y * kSize + x) * 4)];
    return {p[2], p[1], p[0]};
  }
};

// A page filled with pattern P (object 4, a stream `dict` + `cell`) through `fill`.
std::unique_ptr<Picture> DrawPattern(const std::string& dict, const std::string& cell,
                                     const std::string& fill = "/Pattern cs /P scn 0 0 40 40 re f",
                                     const std::string& spaces = "") {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve(), pages = b.Reserve(), page = b.Reserve();
  const bool own_resources = dict.find("/Resources") != std::string::npos;
  const int pattern = b.AddStream("/PatternType 1 " + std::string(own_resources ? "" : "/Resources << >> ") + dict, cell);
  const int contents = b.AddStream("", fill);
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 40 40] /Resources << " +
                  spaces + " /Pattern << /P " + std::to_string(pattern) + " 0 R >> >> /Contents " +
                  std::to_string(contents) + " 0 R >>");
  const std::string pdf = b.Build(catalog);
  ThreadLocalStoreScope scope;
  auto store = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)));
  DocumentRecord record(store);
  auto pic = std::make_unique<Picture>();
  pic->px.assign(static_cast<size_t>(kSize) * kSize * 4, 255);
  const float box[4] = {0, 0, kSize, kSize};
  int32_t w = 0, h = 0;
  const Matrix m = PageMatrix(box, 0, 1.0f, w, h);
  DrawPageIntoPixels(&pic->client, record, 0, m, pic->px.data(), kSize, kSize, kSize * 4, false);
  return pic;
}

struct Probe {
  int x, y;  // device pixel (y down: device y = 39 - page y)
  int r, g, b;
};

const std::string kRedCorner = "1 0 0 rg 0 0 5 5 re f";  // red in the cell's lower-left quarter

TEST(TilingPatternTest, CellsRepeatAsTheDictionarySays) {
  const struct {
    const char* what;
    std::string dict, cell, fill, spaces;
    std::vector<Probe> probes;
  } cases[] = {
      {"coloured cell", "/PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10", kRedCorner, "", "",
       {{2, 37, 255, 0, 0}, {7, 37, 255, 255, 255}, {12, 37, 255, 0, 0}, {2, 27, 255, 0, 0}, {2, 32, 255, 255, 255}}},
      {"negative steps tile like their absolute values",
       "/PaintType 1 /TilingType 2 /BBox [0 0 10 10] /XStep -10 /YStep -10", kRedCorner, "", "",
       {{2, 37, 255, 0, 0}, {7, 37, 255, 255, 255}, {12, 37, 255, 0, 0}}},
      {"a BBox narrower than the step leaves a gap",
       "/PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 10 /YStep 10", "1 0 0 rg 0 0 10 10 re f", "", "",
       {{2, 37, 255, 0, 0}, {7, 37, 255, 255, 255}, {12, 37, 255, 0, 0}}},
      {"a BBox wider than the step overlaps the next copy",
       "/PaintType 1 /TilingType 1 /BBox [0 0 20 10] /XStep 10 /YStep 10", "1 0 0 rg 12 0 3 5 re f", "", "",
       {{3, 37, 255, 0, 0}, {13, 37, 255, 0, 0}, {7, 37, 255, 255, 255}}},
      {"a step far beyond the BBox leaves one copy", "/PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 100000000000.0 /YStep 100000000000.0",
       kRedCorner, "", "", {{2, 37, 255, 0, 0}, {12, 37, 255, 255, 255}, {2, 27, 255, 255, 255}}},
      {"uncoloured cell in the given colour", "/PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10",
       "0 0 5 5 re f", "/CS0 cs 0 0 1 /P scn 0 0 40 40 re f", "/ColorSpace << /CS0 [/Pattern /DeviceRGB] >>",
       {{2, 37, 0, 0, 255}, {7, 37, 255, 255, 255}}},
      {"singular matrix paints nothing",
       "/PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [0 0 0 0 5 5]", kRedCorner, "", "",
       {{2, 37, 255, 255, 255}, {20, 20, 255, 255, 255}}},
      {"zero-width BBox paints nothing", "/PaintType 1 /TilingType 1 /BBox [0 0 0 10] /XStep 10 /YStep 10",
       kRedCorner, "", "", {{2, 37, 255, 255, 255}}},
      {"cells below a pixel give their average colour",
       "/PaintType 1 /TilingType 1 /BBox [0 0 0.1 0.1] /XStep 0.1 /YStep 0.1", "1 0 0 rg 0 0 0.05 0.1 re f", "",
       "", {{5, 5, 255, 127, 127}, {30, 30, 255, 127, 127}}},
      {"a cell too large for a tile is drawn over the region",
       "/PaintType 1 /TilingType 1 /BBox [0 0 4000 4000] /XStep 4000 /YStep 4000", "1 0 0 rg 0 0 20 20 re f", "", "",
       {{5, 35, 255, 0, 0}, {30, 5, 255, 255, 255}}},
      {"an uncoloured cell too large for a tile", "/PaintType 2 /TilingType 1 /BBox [0 0 4000 4000] /XStep 4000 /YStep 4000",
       "0 0 20 20 re f", "/CS0 cs 0 0.5 0 /P scn 0 0 40 40 re f", "/ColorSpace << /CS0 [/Pattern /DeviceRGB] >>",
       {{5, 35, 0, 127, 0}, {30, 5, 255, 255, 255}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto pic = DrawPattern(c.dict, c.cell, c.fill.empty() ? "/Pattern cs /P scn 0 0 40 40 re f" : c.fill, c.spaces);
    EXPECT_FALSE(pic->client.failure) << "error " << pic->client.failure->code;
    for (const Probe& p : c.probes) {
      const std::vector<int> rgb = pic->At(p.x, p.y);
      EXPECT_NEAR(rgb[0], p.r, 3) << "R at " << p.x << "," << p.y;
      EXPECT_NEAR(rgb[1], p.g, 3) << "G at " << p.x << "," << p.y;
      EXPECT_NEAR(rgb[2], p.b, 3) << "B at " << p.x << "," << p.y;
    }
  }
}

// Object 4 is the pattern itself: its cell fills with it again (overlapping copies, twice per cell).
TEST(TilingPatternTest, ACellUsingItsOwnPatternDrawsTheRest) {
  auto pic = DrawPattern(
      "/PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 10 /YStep 10 /Resources << /Pattern << /P 4 0 R >> >>",
      "/Pattern cs /P scn 0 0 10 10 re f 0 0 5 5 re f 1 0 0 rg 0 0 2 2 re f");
  EXPECT_FALSE(pic->client.failure);
  const std::vector<int> red = pic->At(1, 38), clear = pic->At(7, 33);
  EXPECT_EQ(red, (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(clear, (std::vector<int>{255, 255, 255}));
}

TEST(TilingPatternTest, MalformedPatternsAreCorrupt) {
  const struct {
    const char* what;
    std::string dict, fill;
  } cases[] = {
      {"XStep 0", "/PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 0 /YStep 10", ""},
      {"PaintType 3", "/PaintType 3 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10", ""},
      {"TilingType missing", "/PaintType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10", ""},
      {"BBox with three numbers", "/PaintType 1 /TilingType 1 /BBox [0 0 10] /XStep 10 /YStep 10", ""},
      {"uncoloured pattern in a space without an underlying space",
       "/PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10", ""},
  };
  for (const auto& c : cases) {
    auto pic = DrawPattern(c.dict, kRedCorner);
    ASSERT_TRUE(pic->client.failure) << c.what;
    EXPECT_EQ(pic->client.failure->code, kVellorRuntimeCorruptDataErr) << c.what;
  }
}

TEST(TilingPatternTest, OriginMovesByWholeSteps) {
  const store::Matrix far{1, 0, 0, 1, 1e6f + 3, -2e6f + 7};
  mira::testkit::PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog >>");
  const int p = b.Add("<< /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 /Matrix [1 0 0 1 " +
                      std::to_string(far.e) + " " + std::to_string(far.f) + "] >>");
  const std::string pdf = b.Build(catalog);
  auto store = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)));
  const TilingPatternCell cell = ReadTilingPatternCell(store->ResolveReference({p, 0}).AsDictionary());
  EXPECT_NEAR(cell.matrix.e, 3, 1e-3);
  EXPECT_NEAR(cell.matrix.f, -3, 1e-3);  // the nearest whole step: 7 - 10
}

}  // namespace
}  // namespace velloria::pdf::render
