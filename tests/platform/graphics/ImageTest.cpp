/*
 * Checks how images are built from raw rows, PNG and JPEG bytes, and what the image operations do
 * to them. Most tests make a small picture with known colours, send it through one path and read
 * single pixels back, with a few levels of tolerance where rounding or lossy coding intervenes.
 * Refusal is checked as a null image or a false result, so damaged input must neither crash nor
 * yield a partial picture. The two helpers supply JPEG bytes made directly with libjpeg and JPEGs
 * with a chosen Exif payload spliced in.
 */
#include "platform/graphics/Image.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "platform/graphics/GraphicsContext.h"

namespace mira::platform {
namespace {

TEST(ImageTest, RowsAreCopiedInEitherByteOrderAndShortBuffersRefused) {
  // Two pixels in a row with a padded stride: orange, then dark blue.
  const uint8_t bgrx[] = {0, 128, 255, 9, 80, 0, 0, 9, 0xEE, 0xEE};
  const uint8_t rgbx[] = {255, 128, 0, 9, 0, 0, 80, 9, 0xEE, 0xEE};
  // Each row has 2 * 4 = 8 bytes of pixels and 2 bytes of padding, hence the stride of 10. The
  // 0xEE padding must not be read as a pixel, and the fourth byte, 9, must not turn up as alpha:
  // both formats answer 255.
  for (auto [bytes, format] : {std::pair{bgrx, PixelFormat::BGRX}, std::pair{rgbx, PixelFormat::RGBX}}) {
    Ref<Image> img = Image::fromRows(std::span(bytes, 10), 2, 1, 10, format);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelAt(0, 0), (Image::RGBA8{255, 128, 0, 255}));
    EXPECT_EQ(img->pixelAt(1, 0), (Image::RGBA8{0, 0, 80, 255}));
  }
  const uint8_t rgba[] = {200, 100, 0, 200};  // premultiplied
  // pixelAt answers colours with the alpha divided out: 200 * 255 / 200 = 255 and 100 * 255 / 200
  // = 127.5, rounded to 128.
  EXPECT_EQ(Image::fromRows(rgba, 1, 1, 4, PixelFormat::RGBA)->pixelAt(0, 0), (Image::RGBA8{255, 128, 0, 200}));

  std::vector<uint8_t> mem(31);
  EXPECT_FALSE(Image::fromRows(mem, 2, 4, 8, PixelFormat::BGRX));         // needs 32 bytes
  EXPECT_FALSE(Image::fromRows(mem, 2, 2, 4, PixelFormat::BGRX));         // stride shorter than a row
  EXPECT_FALSE(Image::fromRows(mem, 2, 2, SIZE_MAX / 2, PixelFormat::BGRX));  // overflows
  // The stride is exactly one row, 40000 * 4 = 160000, so the refusal here doesn't come from a
  // short stride; the 31 bytes are far too few.
  EXPECT_FALSE(Image::fromRows(mem, 40000, 1, 160000, PixelFormat::BGRX));
  EXPECT_TRUE(Image::fromRows(mem, 2, 4, 8, PixelFormat::BGRX) == nullptr);
  // One byte more gives exactly 4 rows * 8 bytes, so this pins the bound from the accepting side.
  mem.resize(32);
  EXPECT_TRUE(Image::fromRows(mem, 2, 4, 8, PixelFormat::BGRX));
}

TEST(ImageTest, PNGRoundTripKeepsPixelsAndAlpha) {
  auto ctx = GraphicsContext::imageContext({3, 2}, false, 1);
  ctx->setFillColor(Color::rgba(0, 0.5, 1, 0.5));
  // Only columns 0 and 1 are filled. Column 2 stays as the context made it, so the file carries
  // two different kinds of pixel.
  ctx->fillRect(Rect::make(0, 0, 2, 2));
  Ref<Image> img = ctx->makeImage();
  const std::string path = ::testing::TempDir() + "/mira-image-test.png";
  ASSERT_TRUE(img->writePNG(path));
  Ref<Image> back = Image::imageWithContentsOfFile(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelWidth(), 3);
  EXPECT_EQ(back->pixelHeight(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const Image::RGBA8 a = img->pixelAt(x, y), b = back->pixelAt(x, y);
      // Alpha must survive exactly. Colours get 2 levels of slack, because at half alpha a
      // premultiplied byte has only about 128 steps and dividing the alpha out again spreads the
      // rounding.
      EXPECT_EQ(a.a, b.a);
      EXPECT_NEAR(a.r, b.r, 2);
      EXPECT_NEAR(a.g, b.g, 2);
      EXPECT_NEAR(a.b, b.b, 2);
    }
  std::filesystem::remove(path);
  EXPECT_FALSE(img->writePNG("/nonexistent-folder/x.png"));
}

// A PNG header claiming more pixels than we accept is refused before any row is read.
TEST(ImageTest, DamagedAndHugePNGsAreRefused) {
  auto ctx = GraphicsContext::imageContext({2, 2}, false, 1);
  std::vector<uint8_t> png = ctx->makeImage()->pngData();
  // A PNG signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, CRC 4), so the
  // header ends at byte 33. The patches below write up to index 32.
  ASSERT_GT(png.size(), 33u);
  EXPECT_TRUE(Image::fromPNGData(png));
  // Forty bytes keep the whole header and 7 bytes of what follows, so the size is readable but the
  // pixels are gone.
  std::vector<uint8_t> truncated(png.begin(), png.begin() + 40);
  EXPECT_FALSE(Image::fromPNGData(truncated));
  // IHDR width and height at bytes 16..23; the CRC after them is fixed up by libpng's own check
  // failing or by our size bound: either way nothing is decoded.
  std::vector<uint8_t> huge = png;
  // PNG integers are big-endian: 00 01 00 00 is 65536. With the same height this claims 2^32
  // pixels.
  huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x00, huge[19] = 0x00;  // 65536 wide
  huge[20] = 0x00, huge[21] = 0x01, huge[22] = 0x00, huge[23] = 0x00;
  // The CRC covers the chunk's type and data but not its length: 4 + 13 = 17 bytes from offset 12.
  // Writing the matching value back, high byte first, keeps the header from being refused for its
  // checksum alone.
  uLong crc = crc32(0, huge.data() + 12, 17);
  huge[29] = uint8_t(crc >> 24), huge[30] = uint8_t(crc >> 16), huge[31] = uint8_t(crc >> 8), huge[32] = uint8_t(crc);
  EXPECT_FALSE(Image::fromPNGData(huge));
  EXPECT_FALSE(Image::imageWithData(std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

// Compresses tightly packed RGB rows into memory; rgb must hold w * h * 3 bytes. The order of
// calls is libjpeg's: the input colour space is set before the defaults are derived from it, and
// quality comes after the defaults, which would otherwise overwrite it. The standard error manager
// ends the process on a fatal error, so no failure is returned.
std::vector<uint8_t> EncodeJpeg(int w, int h, const std::vector<uint8_t>& rgb) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 libjpeg allocates the output itself and may move it while it
  // grows. The pointer and size are final only after jpeg_finish_compress, and the caller must
  // free the buffer.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w), c.image_height = JDIMENSION(h), c.input_components = 3, c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and picks the row: row
    // 2 of a 16 pixel wide image starts at byte 2 * 16 * 3 = 96.
    JSAMPROW row = const_cast<uint8_t*>(&rgb[size_t(c.next_scanline) * w * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

TEST(ImageTest, JPEGDecodesAndDamageIsRefused) {
  std::vector<uint8_t> rgb(16 * 8 * 3);
  // One flat colour loses almost nothing in compression, so a tolerance of 4 is enough.
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 200, rgb[i + 1] = 40, rgb[i + 2] = 10;
  const std::vector<uint8_t> jpeg = EncodeJpeg(16, 8, rgb);
  Ref<Image> img = Image::imageWithData(jpeg, 2);
  ASSERT_TRUE(img);
  // Size is in points, 16 / 2 by 8 / 2, while pixelAt takes pixels: row 5 exists only in the 8
  // pixel rows.
  EXPECT_EQ(img->size(), (Size{8, 4}));
  const Image::RGBA8 p = img->pixelAt(5, 5);
  EXPECT_NEAR(p.r, 200, 4);
  EXPECT_NEAR(p.g, 40, 4);
  EXPECT_NEAR(p.b, 10, 4);
  // Twenty bytes hold just the start marker (2) and the JFIF segment (18), with no tables or scan.
  EXPECT_FALSE(Image::fromJPEGData(std::span(jpeg.data(), 20)));
}

// Encoding keeps the size and colours; the segments are the JFIF header, tables and scan only,
// and a lower quality makes a smaller file.
TEST(ImageTest, JPEGEncodingKeepsPixelsAndWritesNoMetadata) {
  Ref<Image> img = Image::blank(24, 40);
  // Pixels are packed as 0xAARRGGBB with 24 to a row. The halves meet at row 20; the samples at
  // rows 5 and 35 lie in other blocks, away from the ringing at that edge.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 24; ++x) img->mutablePixels()[y * 24 + x] = y < 20 ? 0xFF2080E0u : 0xFFF0C010u;
  const std::vector<uint8_t> best = img->jpegData(1.0);
  ASSERT_GT(best.size(), 4u);
  Ref<Image> back = Image::imageWithData(best);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelWidth(), 24);
  EXPECT_EQ(back->pixelHeight(), 40);
  for (auto [x, y, r, g, b] : {std::tuple{5, 5, 0x20, 0x80, 0xE0}, std::tuple{12, 35, 0xF0, 0xC0, 0x10}}) {
    const Image::RGBA8 p = back->pixelAt(x, y);
    EXPECT_NEAR(p.r, r, 4);
    EXPECT_NEAR(p.g, g, 4);
    EXPECT_NEAR(p.b, b, 4);
  }
  // Walks the segments after the two-byte start marker. A length counts its own two bytes but not
  // the marker, so a JFIF length of 16 moves i from 2 to 20. The walk stops at 0xDA, since
  // compressed scan data follows it and has no such segments.
  for (size_t i = 2; i + 3 < best.size() && best[i] == 0xFF && best[i + 1] != 0xDA;) {
    const uint8_t marker = best[i + 1];
    EXPECT_TRUE(marker == 0xE0 || marker == 0xDB || marker == 0xC0 || marker == 0xC4) << std::hex << int(marker);
    i += 2 + (size_t(best[i + 2]) << 8 | best[i + 3]);
  }
  EXPECT_LT(img->jpegData(0.1).size(), best.size());
}

// A JPEG with `app1` (an Exif payload, "Exif\0\0" included) spliced in after its start marker.
std::vector<uint8_t> WithApp1(std::vector<uint8_t> jpeg, const std::vector<uint8_t>& app1) {
  // The big-endian length includes its own two bytes: a 32 byte payload gives 34, or 00 22. The
  // payload must therefore stay within 65533 bytes.
  std::vector<uint8_t> segment{0xFF, 0xE1, uint8_t((app1.size() + 2) >> 8), uint8_t(app1.size() + 2)};
  segment.insert(segment.end(), app1.begin(), app1.end());
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

TEST(ImageTest, JPEGOrientationTagsAreReadWrittenAndMalformedOnesIgnored) {
  Ref<Image> img = Image::blank(16, 8);
  // Every orientation survives a round trip through the JPEG's Exif segment; Up writes none.
  for (int o = 0; o < 8; ++o) {
    SCOPED_TRACE(o);
    img->setOrientation(ImageOrientation(o));
    const std::vector<uint8_t> bytes = img->jpegData(0.9);
    bool exif = false;
    for (size_t i = 2; i + 3 < bytes.size() && bytes[i] == 0xFF && bytes[i + 1] != 0xDA;
         i += 2 + (size_t(bytes[i + 2]) << 8 | bytes[i + 3]))
      exif = exif || bytes[i + 1] == 0xE1;
    EXPECT_EQ(exif, o != 0) << "an Exif segment only when not upright";
    Ref<Image> back = Image::imageWithData(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->orientation(), ImageOrientation(o));
    EXPECT_EQ(back->pixelWidth(), 16) << "the pixels stay as stored";
  }
  img->setOrientation(ImageOrientation::Up);
  const std::vector<uint8_t> plain = img->jpegData(0.9);
  // Bytes 6 to 13 are the TIFF header, whose offset 8 counts from byte 6 and so puts the directory
  // at byte 14. Its one entry starts at 16: tag at 16, type at 18, count at 20, value at 24. The
  // patched cases below depend on these positions.
  const std::vector<uint8_t> motorola = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
                                         0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* what;
    std::vector<uint8_t> app1;
    ImageOrientation expected;
  };
  auto patched = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = motorola;
    b[at] = value;
    return b;
  };
  // Each damaged case breaks one step of the parse. Offset 200 points to byte 206 of a 32 byte
  // payload, and a cut at 22 ends inside the entry's count field.
  const Case cases[] = {
      {"big-endian TIFF, 6", motorola, ImageOrientation::Right},
      {"value 8", patched(25, 8), ImageOrientation::Left},
      {"value out of range", patched(25, 9), ImageOrientation::Up},
      {"not a SHORT", patched(19, 4), ImageOrientation::Up},
      {"another tag", patched(17, 0x13), ImageOrientation::Up},
      {"bad TIFF magic", patched(9, 43), ImageOrientation::Up},
      {"IFD past the end", patched(13, 200), ImageOrientation::Up},
      {"entry cut short", std::vector<uint8_t>(motorola.begin(), motorola.begin() + 22), ImageOrientation::Up},
      {"not Exif", patched(0, 'X'), ImageOrientation::Up},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = WithApp1(plain, c.app1);
    EXPECT_EQ(JpegOrientation(bytes), c.expected);
    Ref<Image> decoded = Image::imageWithData(bytes);
    ASSERT_TRUE(decoded) << "the tag never keeps a picture from decoding";
    EXPECT_EQ(decoded->orientation(), c.expected);
  }
  // A segment whose length runs past the end, and bytes that are no JPEG.
  std::vector<uint8_t> truncated = WithApp1(plain, motorola);
  // The segment's length promises data up to byte 38, but only 20 bytes are left.
  truncated.resize(20);
  EXPECT_EQ(JpegOrientation(truncated), ImageOrientation::Up);
  EXPECT_EQ(JpegOrientation(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF}), ImageOrientation::Up);
  EXPECT_EQ(JpegOrientation({}), ImageOrientation::Up);
}

TEST(ImageTest, CroppingTintingScaleAndCapInsets) {
  const uint8_t rgbx[] = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 9, 9, 9, 0};
  Ref<Image> img = Image::fromRows(rgbx, 2, 2, 8, PixelFormat::RGBX);
  Ref<Image> crop = img->croppedToRect(Rect::make(1, 0, 5, 1));  // clipped to the image
  ASSERT_TRUE(crop);
  EXPECT_EQ(crop->pixelWidth(), 1);
  EXPECT_EQ(crop->pixelAt(0, 0), (Image::RGBA8{0, 255, 0, 255}));
  EXPECT_FALSE(img->croppedToRect(Rect::make(5, 5, 2, 2)));

  EXPECT_EQ(img->withScale(2)->size(), (Size{1, 1}));
  // The tint replaces the colour and keeps the shape: the grey, opaque pixel becomes pure blue,
  // and its alpha is the tint's 0.5, about 128.
  Ref<Image> tinted = img->imageWithRenderingMode(ImageRenderingMode::AlwaysTemplate)->tintedWithColor(
      Color::blueColor().withAlphaComponent(0.5));
  EXPECT_EQ(tinted->pixelAt(1, 1).b, 255);
  EXPECT_NEAR(tinted->pixelAt(1, 1).a, 128, 1);

  // A 3×3 image with a red centre: stretched with 1-point caps, the red stays inside the caps.
  std::vector<uint8_t> nine(3 * 3 * 4, 0);
  for (int i = 0; i < 9; ++i) nine[size_t(i) * 4 + 3] = 255, nine[size_t(i) * 4 + 2] = 255;  // blue
  nine[4 * 4 + 0] = 255, nine[4 * 4 + 2] = 0;                                                 // red centre
  Ref<Image> frame = Image::fromRows(nine, 3, 3, 12, PixelFormat::RGBA)->resizableImageWithCapInsets({1, 1, 1, 1});
  auto ctx = GraphicsContext::imageContext({8, 6}, false, 1);
  // Caps of 1 leave the border one pixel wide, so red fills columns 1 to 6 and rows 1 to 4. A
  // plain stretch would make each source pixel about 2.7 by 2 pixels, and (1, 1) would still be
  // blue.
  ctx->drawImageInRect(Rect::make(0, 0, 8, 6), *frame);
  Ref<Image> out = ctx->makeImage();
  EXPECT_EQ(out->pixelAt(0, 0).b, 255);
  EXPECT_EQ(out->pixelAt(7, 5).b, 255);
  EXPECT_EQ(out->pixelAt(1, 1).r, 255);
  EXPECT_EQ(out->pixelAt(6, 4).r, 255);
  EXPECT_EQ(out->pixelAt(4, 0).b, 255);
}

}  // namespace
}  // namespace mira::platform
