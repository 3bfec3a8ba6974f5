// Images drawn on small pages written by the test and checked pixel by pixel: magnified samples,
// stencil masks in the fill colour, explicit, colour-key and soft masks, palettes with Decode,
// inline images, images that paint nothing, and truncated data.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../../../../external/jp2k/JP2KFixtures.h"
#include "PageTestFixtures.h"
#include "testkit/PdfBuilder.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/pdf/render/ImagePipeChain.h"
#include "velloria/io/JPG2KStream.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {
namespace {

using pagetest::kSize;
using pagetest::Picture;

// Objects are "dict\nstream\ndata" for streams; the image objects are numbers 4 on.
std::unique_ptr<Picture> Draw(const std::string& content, const std::string& resources,
                              const std::vector<std::string>& objects) {
  return pagetest::Draw(pagetest::Document(content, resources, objects));
}

using pagetest::Probe;

const std::string kDraw = "q 40 0 0 40 0 0 cm /Im0 Do Q";
const std::string kRes = "<< /XObject << /Im0 4 0 R >> >>";
const std::string kRedBlue = std::string("\xFF\x00\x00\x00\x00\xFF", 6);  // 2 x 1 RGB: red, blue

std::string Image(const std::string& entries, const std::string& data) {
  return "/Type /XObject /Subtype /Image " + entries + "\nstream\n" + data;
}

// Whether the drawing told the person that an image's data ended early.
bool ToldTruncatedImage(const Picture& pic) {
  const std::vector<int32_t> event(std::begin(kTruncatedImageEvent), std::end(kTruncatedImageEvent));
  return std::find(pic.client.events.begin(), pic.client.events.end(), event) != pic.client.events.end();
}

TEST(RenderImageTest, ImagesAndMasksPaintWhereExpected) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> objects;
    std::vector<Probe> probes;
  } cases[] = {
      {"2 x 2 image magnified keeps sharp quadrants", kDraw,
       {Image("/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
              std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00", 12))},
       {{5, 5, 255, 0, 0}, {35, 5, 0, 255, 0}, {5, 35, 0, 0, 255}, {35, 35, 255, 255, 0}, {19, 19, 255, 0, 0}}},
      {"stencil paints the fill colour where the sample is 0", "0 0 1 rg " + kDraw,
       {Image("/Width 2 /Height 1 /ImageMask true", "\x40")}, {{5, 20, 0, 0, 255}, {35, 20, 255, 255, 255}}},
      {"stencil with Decode [1 0] paints where the sample is 1", "0 0 1 rg " + kDraw,
       {Image("/Width 2 /Height 1 /ImageMask true /Decode [1 0]", "\x40")},
       {{5, 20, 255, 255, 255}, {35, 20, 0, 0, 255}}},
      {"explicit mask hides the image where its sample is 1", kDraw,
       {Image("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask 5 0 R", kRedBlue),
        Image("/Width 2 /Height 1 /ImageMask true", "\x40")},
       {{5, 20, 255, 0, 0}, {35, 20, 255, 255, 255}}},
      {"colour key hides the keyed colour", kDraw,
       {Image("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [255 255 0 0 0 0]", kRedBlue)},
       {{5, 20, 255, 255, 255}, {35, 20, 0, 0, 255}}},
      {"soft mask", kDraw,
       {Image("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 5 0 R", kRedBlue),
        Image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string("\x00\xFF", 2))},
       {{5, 20, 255, 255, 255}, {35, 20, 0, 0, 255}}},
      {"4-bit palette with Decode [15 0] maps index v to 15 - v", kDraw,
       {Image("/Width 2 /Height 1 /BitsPerComponent 4 /Decode [15 0] /ColorSpace [/Indexed /DeviceRGB 15 <" +
                  std::string("FF0000") + std::string(14 * 6, '0') + "0000FF>]",
              "\xF0")},
       {{5, 20, 255, 0, 0}, {35, 20, 0, 0, 255}}},
      {"16-bit gray", kDraw,
       {Image("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16", std::string("\x00\x00\xFF\xFF", 4))},
       {{5, 20, 0, 0, 0}, {35, 20, 255, 255, 255}}},
      {"Separation None draws nothing", kDraw,
       {Image("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/Separation /None /DeviceGray "
              "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>]",
              "\xFF")},
       {{20, 20, 255, 255, 255}}},
      {"inline image", "q 40 0 0 40 0 0 cm BI /W 2 /H 1 /CS /RGB /BPC 8 ID " + kRedBlue + " EI Q", {},
       {{5, 20, 255, 0, 0}, {35, 20, 0, 0, 255}}},
      {"image drawn in part of the page", "q 20 0 0 20 10 10 cm /Im0 Do Q",
       {Image("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string("\x00", 1))},
       {{20, 20, 0, 0, 0}, {5, 5, 255, 255, 255}, {35, 35, 255, 255, 255}}},
  };
  for (const auto& c : cases) {
    auto pic = Draw(c.content, c.objects.empty() ? "<< >>" : kRes, c.objects);
    EXPECT_FALSE(pic->client.failure.has_value()) << c.name;
    for (const Probe& p : c.probes)
      EXPECT_EQ(pic->At(p.x, p.y), (std::vector<int>{p.r, p.g, p.b})) << c.name << " at " << p.x << "," << p.y;
  }
}

TEST(RenderImageTest, JpegTwoThousandAlphaPaletteAndProfileWithoutColorSpace) {
  if (!mira::testkit::HaveTool("opj_compress")) GTEST_SKIP() << "opj_compress not installed";
  InstallJPXDecodeFilter();
  auto bytes = [](const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); };
  // 2 x 1 RGBA: opaque red, transparent blue; channel definitions name the alpha.
  const std::vector<uint8_t> rgba = jp2ktest::MakeCodestream(2, 1, 4, {255, 0, 0, 255, 0, 0, 255, 0}, 1);
  const std::vector<uint8_t> rgb = jp2ktest::MakeCodestream(2, 1, 3, {255, 0, 0, 0, 0, 255}, 1);
  const std::vector<uint8_t> index = jp2ktest::MakeCodestream(2, 1, 1, {0, 1}, 1);
  ASSERT_FALSE(rgba.empty() || rgb.empty() || index.empty());
  const std::string alpha = bytes(jp2ktest::MakeJp2(
      rgba, 2, 1, 4,
      {jp2ktest::EnumeratedColour(16), jp2ktest::ChannelDefinitions({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 1, 0}})}));
  std::vector<jp2ktest::Jp2Box> palette = jp2ktest::RgbPalette({{255, 0, 0}, {0, 0, 255}});
  palette.insert(palette.begin(), jp2ktest::EnumeratedColour(16));
  const std::string indexed = bytes(jp2ktest::MakeJp2(index, 2, 1, 1, palette));
  const std::string profiled = bytes(jp2ktest::MakeJp2(rgb, 2, 1, 3, {{"colr", {2, 0, 0, 'p', 'r', 'o', 'f'}}}));
  struct Case {
    const char* name;
    std::string entries, data;
    int right[3];
  } cases[] = {
      {"SMaskInData 1 uses the alpha", "/SMaskInData 1", alpha, {255, 255, 255}},
      {"SMaskInData 1 with a ColorSpace", "/SMaskInData 1 /ColorSpace /DeviceRGB", alpha, {255, 255, 255}},
      {"SMaskInData 0 ignores the alpha", "/ColorSpace /DeviceRGB", alpha, {0, 0, 255}},
      {"palette", "", indexed, {0, 0, 255}},
      {"ICC profile by its channel count", "", profiled, {0, 0, 255}},
  };
  for (const Case& c : cases) {
    auto pic = Draw(kDraw, kRes, {Image("/Width 2 /Height 1 /BitsPerComponent 8 /Filter /JPXDecode " + c.entries, c.data)});
    EXPECT_FALSE(pic->client.failure.has_value()) << c.name;
    EXPECT_EQ(pic->At(5, 20), (std::vector<int>{255, 0, 0})) << c.name;
    EXPECT_EQ(pic->At(35, 20), (std::vector<int>{c.right[0], c.right[1], c.right[2]})) << c.name;
  }
}

TEST(RenderImageTest, ImageSoftMaskReplacesTheGraphicsStateSoftMask) {
  // The graphics state's soft mask hides the left half (luminosity of a form painting the right
  // half white); an image with an SMask of its own ignores it, a plain image keeps it.
  const std::string res =
      "<< /XObject << /Im0 4 0 R >> /ExtGState << /G0 << /SMask << /S /Luminosity /G 6 0 R >> >> >> >>";
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 40 40] /Group << /S /Transparency /CS "
                           "/DeviceGray >>\nstream\n0 g 0 0 40 40 re f 1 g 20 0 20 40 re f";
  struct Case {
    std::string smask;
    int left;  // red channel at the left half: 255 hidden (white page), 0 drawn (blue)
  } cases[] = {{"/SMask 5 0 R", 0}, {"", 255}};
  for (const auto& c : cases) {
    std::vector<std::string> objects = {
        Image("/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 " + c.smask,
              std::string("\x00\x00\xFF", 3)),
        Image("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\xFF"), form};
    auto pic = Draw("/G0 gs " + kDraw, res, objects);
    EXPECT_FALSE(pic->client.failure.has_value()) << c.smask;
    EXPECT_EQ(pic->At(5, 20)[0], c.left) << c.smask;
    EXPECT_EQ(pic->At(35, 20), (std::vector<int>{0, 0, 255})) << c.smask;
  }
}

TEST(RenderImageTest, MalformedImagesAreSkippedAndTheRestOfThePageIsDrawn) {
  const std::vector<int32_t> event = {0, 1, 2};
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> objects;
  } cases[] = {
      {"depth 3", kDraw, {Image("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 3", "\x00")}},
      {"no width", kDraw, {Image("/Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x00")}},
      {"short Decode", kDraw,
       {Image("/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [0 1]", "\x00\x00\x00")}},
  };
  for (const auto& c : cases) {
    auto pic = Draw(c.content + " 1 0 0 rg 0 0 5 5 re f", kRes, c.objects);
    EXPECT_FALSE(pic->client.failure.has_value()) << c.name;
    EXPECT_EQ(pic->At(2, 37), (std::vector<int>{255, 0, 0})) << c.name;
    EXPECT_EQ(pic->At(20, 20), (std::vector<int>{255, 255, 255})) << c.name;
    EXPECT_NE(std::find(pic->client.events.begin(), pic->client.events.end(), event), pic->client.events.end())
        << c.name;
  }
}

// Dimensions at the top of the 32-bit range (plain and Flate data, image and stencil) must not
// overflow any sum or product on the way to the sample buffer, and buffers too large to allocate
// must not cost the page: the image is refused or drawn from the data it has, and the rest of the
// page is drawn.
TEST(RenderImageTest, DimensionsAtTheIntegerLimitCostOnlyTheImage) {
  const std::string flate("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10);  // one zero byte
  const std::string cases[] = {
      Image("/Width 1 /Height 2147483647 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string(64, '\x80')),
      Image("/Width 1 /Height 2147483647 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode", flate),
      Image("/Width 2147483647 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", std::string(64, '\x80')),
      Image("/Width 2147483647 /Height 2147483647 /ColorSpace /DeviceGray /BitsPerComponent 16", "\x80"),
      Image("/Width 4 /Height 2147483646 /ColorSpace /DeviceGray /BitsPerComponent 1", "\x80"),
      Image("/Width 2147483647 /Height 2147483647 /ImageMask true", "\x80"),
      // Row and sample buffers beyond what the engine allocates at once (found by the fuzz run).
      Image("/Width 65536 /Height 2147483647 /ColorSpace /DeviceRGB /BitsPerComponent 8", std::string(64, '\x80')),
      Image("/Width 2147483647 /Height 16 /ColorSpace /DeviceRGB /BitsPerComponent 8", std::string(64, '\x80')),
  };
  for (const std::string& image : cases) {
    auto pic = Draw(kDraw + " 1 0 0 rg 0 0 5 5 re f", kRes, {image});
    EXPECT_FALSE(pic->client.failure.has_value()) << image.substr(0, 80);
    EXPECT_EQ(pic->At(2, 37), (std::vector<int>{255, 0, 0})) << image.substr(0, 80);
  }
}

TEST(RenderImageTest, ReducedFineDetailAveragesOut) {
  // Checkerboards reduced about twice, a little more across than down (no halving step applies),
  // average to mid gray: the filter's reach of up to five source pixels is available around the
  // image, so it is never given up for nearest-neighbour sampling (which leaves pure 0 and 255).
  std::string checker_bits, checker_gray;
  for (int y = 0; y < 76; ++y) {
    for (int x = 0; x < 80; x += 8) checker_bits += static_cast<char>(y % 2 ? 0x55 : 0xAA);
    for (int x = 0; x < 80; ++x) checker_gray += static_cast<char>((x + y) % 2 ? 0xFF : 0x00);
  }
  const struct Case {
    const char* name;
    std::string content;
    std::string image;
  } cases[] = {
      {"stencil mask", "0 g q 37 0 0 -40 1 40 cm /Im0 Do Q", Image("/Width 80 /Height 76 /ImageMask true", checker_bits)},
      {"gray image", "q 37 0 0 40 1 0 cm /Im0 Do Q",
       Image("/Width 80 /Height 76 /ColorSpace /DeviceGray /BitsPerComponent 8", checker_gray)},
  };
  for (const Case& c : cases) {
    auto pic = Draw(c.content, kRes, {c.image});
    EXPECT_FALSE(pic->client.failure.has_value()) << c.name;
    for (int y = 4; y < 36; y += 3)
      for (int x = 5; x < 34; x += 3) {
        const std::vector<int> px = pic->At(x, y);
        EXPECT_NEAR(px[0], 128, 24) << c.name << " at " << x << "," << y;
      }
  }
}

TEST(RenderImageTest, MildMagnificationIsFilteredLargeMagnificationAndStencilsStaySharp) {
  // 4 x 4 samples in columns of 0 and 255 on the bottom left corner: magnified 1.5 times an image
  // gets in-between values (nearest samples would make columns one and two pixels wide); three
  // times, or as a stencil mask, every pixel keeps a sample's value.
  std::string columns_gray, columns_bits;
  for (int y = 0; y < 4; ++y) columns_gray += std::string("\x00\xFF\x00\xFF", 4), columns_bits += '\x50';
  const std::string gray = Image("/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8", columns_gray);
  const std::string stencil = Image("/Width 4 /Height 4 /ImageMask true", columns_bits);
  const struct Case {
    const char* name;
    std::string content;
    std::string image;
    int width;
    bool filtered;
  } cases[] = {
      {"image at 1.5", "q 6 0 0 6 0 0 cm /Im0 Do Q", gray, 6, true},
      {"image at 3", "q 12 0 0 12 0 0 cm /Im0 Do Q", gray, 12, false},
      {"stencil at 1.5", "0 g q 6 0 0 6 0 0 cm /Im0 Do Q", stencil, 6, false},
  };
  for (const Case& c : cases) {
    auto pic = Draw(c.content, kRes, {c.image});
    EXPECT_FALSE(pic->client.failure.has_value()) << c.name;
    int between = 0;
    for (int x = 0; x < c.width; ++x) {
      const int v = pic->At(x, kSize - 3)[0];
      if (v > 32 && v < 223) ++between;
      if (!c.filtered) {
        EXPECT_TRUE(v == 0 || v == 255) << c.name << " at " << x << ": " << v;
      }
    }
    if (c.filtered) {
      EXPECT_GE(between, 2) << c.name;
    }
  }
}

TEST(RenderImageTest, HugeImageDrawnSmallGoesThroughTheReducedPath) {
  // 100,000 x 100,000 gray samples of which only the first row is stored, drawn on 40 x 40 pixels:
  // the page is drawn from reduced rows (whose full size would be 10 GB) and the truncation is
  // reported.
  auto pic = Draw(kDraw, kRes,
                  {Image("/Width 100000 /Height 100000 /ColorSpace /DeviceGray /BitsPerComponent 8",
                         std::string(100000, '\0'))});
  EXPECT_FALSE(pic->client.failure.has_value());
  EXPECT_EQ(pic->At(20, 0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(pic->At(20, 39), (std::vector<int>{0, 0, 0}));
  EXPECT_TRUE(ToldTruncatedImage(*pic));
}

TEST(RenderImageTest, TruncatedImageDrawsWhatItHasAndReportsIt) {
  // 1 x 4 gray rows: black, then data ends; the page goes on (the square after it is drawn).
  auto pic = Draw(kDraw + " 1 0 0 rg 0 0 5 5 re f", kRes,
                  {Image("/Width 1 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string("\x00", 1))});
  EXPECT_FALSE(pic->client.failure.has_value());
  EXPECT_EQ(pic->At(20, 2), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(pic->At(2, 37), (std::vector<int>{255, 0, 0}));
  EXPECT_TRUE(ToldTruncatedImage(*pic));
}

TEST(RenderImageTest, ColourRowsAfterGrayRowsKeepBothReduced) {
  // 80 x 80 images reduced twice: a colour page keeps one plane of a gray image's samples until a
  // row brings colour, so the rows before that row must reach the other planes as well.
  auto rows = [](int gray_rows, bool rgb) {
    std::string data;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 80; ++x) {
        if (!rgb) data += '\x64';
        else if (y < gray_rows) data += std::string("\x64\x64\x64", 3);
        else data += std::string("\xC8\x32\x14", 3);
      }
    return data;
  };
  const std::vector<int> gray{100, 100, 100}, colour{200, 50, 20};
  const struct Case {
    const char* name;
    int gray_rows;
    bool rgb;
    std::vector<int> top, bottom;
  } cases[] = {
      {"gray rows, then colour rows", 40, true, gray, colour},
      {"colour from the first row", 0, true, colour, colour},
      {"RGB rows all gray", 80, true, gray, gray},
      {"DeviceGray", 80, false, gray, gray},
  };
  for (const Case& c : cases) {
    const std::string space = c.rgb ? "/DeviceRGB" : "/DeviceGray";
    auto pic = Draw(kDraw, kRes, {Image("/Width 80 /Height 80 /ColorSpace " + space + " /BitsPerComponent 8",
                                        rows(c.gray_rows, c.rgb))});
    EXPECT_FALSE(pic->client.failure.has_value()) << c.name;
    for (int x = 0; x < kSize; x += 3) {
      for (int y = 0; y < 18; y += 3) EXPECT_EQ(pic->At(x, y), c.top) << c.name << " at " << x << "," << y;
      for (int y = 22; y < kSize; y += 3) EXPECT_EQ(pic->At(x, y), c.bottom) << c.name << " at " << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace velloria::pdf::render
