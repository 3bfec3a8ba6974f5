// File-format metadata (XML, UUID, GML associations, capture resolution, JPX layer opacity), the
// public geometry record, the YCbCr conversion of output samples, and the tile-part header
// checks of severity 1.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "JP2KFixtures.h"
#include "JP2KParsedImage.h"
#include "JP2KTestHost.h"
#include "jp2k/source/common/JP2KCompTransform.h"
#include "jp2k/source/common/JP2KGeometry.h"
#include "jp2k/source/common/JP2KMemFuncDefs.h"

namespace {

struct Opened : jp2ktest::ParsedImage {
  using ParsedImage::ParsedImage;
  // Decodes tile 0 at full size into interleaved samples; the library's code.
  int Decode(std::vector<uint8_t>* pixels = nullptr) {
    JP2KImageData* out = JP2KImageDataCreate();
    const int c = JP2KImageDecodeTile(image, 0, JP2KImageGetNumResolutionLevels(image), 8, 255, 0, out);
    if (c == 0 && pixels) {
      const auto* px = static_cast<const uint8_t*>(JP2KGetCallbackTable()->LockHandle(JP2KImageDataGetData(out)));
      const size_t n = size_t(JP2KImageDataGetWidth(out)) * size_t(JP2KImageDataGetHeight(out)) *
                       size_t(JP2KImageGetNumColorChannels(image));
      pixels->assign(px, px + n);
      JP2KGetCallbackTable()->UnlockHandle(JP2KImageDataGetData(out));
    }
    JP2KImageDataRelease(out, nullptr);
    JP2KGetCallbackTable()->Free(out);
    return c;
  }
};

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> Boxed(const char* type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out;
  jp2ktest::AppendBox(out, type, payload);
  return out;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A JP2 file with extra top-level boxes placed before the codestream box.
std::vector<uint8_t> WithTopLevel(const std::vector<uint8_t>& jp2, const std::vector<uint8_t>& boxes) {
  // The codestream box is the last one: insert before it.
  size_t at = 12;
  for (;;) {
    const uint32_t len = (uint32_t(jp2[at]) << 24) | (uint32_t(jp2[at + 1]) << 16) | (uint32_t(jp2[at + 2]) << 8) | jp2[at + 3];
    if (std::memcmp(jp2.data() + at + 4, "jp2c", 4) == 0) break;
    at += len;
  }
  std::vector<uint8_t> out(jp2.begin(), jp2.begin() + static_cast<long>(at));
  out.insert(out.end(), boxes.begin(), boxes.end());
  out.insert(out.end(), jp2.begin() + static_cast<long>(at), jp2.end());
  return out;
}

std::vector<uint8_t> Gray16() {
  std::vector<uint8_t> px(256);
  for (int i = 0; i < 256; ++i) px[size_t(i)] = static_cast<uint8_t>(i);
  return jp2ktest::MakeCodestream(16, 16, 1, px, 3);
}

TEST(JP2KBoxesTest, MetadataBoxesReachTheHost) {
  if (!mira::testkit::HaveTool("opj_compress")) GTEST_SKIP() << "opj_compress not installed";
  const std::vector<uint8_t> cs = Gray16();
  ASSERT_FALSE(cs.empty());
  // A resolution box in the header: 72/1 × 10^0 vertically, 300/100 × 10^2 horizontally.
  const std::vector<uint8_t> res =
      Boxed("resc", {0, 72, 0, 1, 0x01, 0x2C, 0, 100, 0, 2});
  const std::vector<uint8_t> jp2 =
      jp2ktest::MakeJp2(cs, 16, 16, 1, {jp2ktest::EnumeratedColour(17), {"res ", res}});
  std::vector<uint8_t> uuid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 'h', 'i'};
  const std::vector<uint8_t> gml = Boxed(
      "asoc", Cat({Boxed("lbl ", Bytes("gml.data")),
                   Boxed("asoc", Cat({Boxed("lbl ", Bytes("gml.root-instance")), Boxed("xml ", Bytes("<root/>"))})),
                   Boxed("asoc", Cat({Boxed("lbl ", Bytes("extra.gml")), Boxed("xml ", Bytes("<x/>"))}))}));
  Opened o(WithTopLevel(jp2, Cat({Boxed("xml ", Bytes("<a/>")), Boxed("uuid", uuid), Boxed("xml ", Bytes("<b/>")), gml})));
  ASSERT_EQ(o.code, 0);
  ASSERT_EQ(JP2KImageHasXMLBoxes(o.image), 1);
  ASSERT_EQ(JP2KImageGetNumXMLBoxes(o.image), 2);
  const JP2KXMLBox* xml = JP2KImageGetXMLBoxes(o.image);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(xml[1].data), size_t(xml[1].length)), "<b/>");
  ASSERT_EQ(JP2KImageGetNumUUIDBoxes(o.image), 1);
  const JP2KUUIDBox* u = JP2KImageGetUUIDBoxes(o.image);
  EXPECT_EQ(u->uuid[15], 16);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(u->data), size_t(u->length)), "hi");
  ASSERT_EQ(JP2KImageHasGML(o.image), 1);
  const JP2KGML* g = JP2KImageGetGML(o.image);
  EXPECT_STREQ(g->label, "gml.data");
  ASSERT_NE(g->first, nullptr);
  EXPECT_STREQ(g->first->label, "gml.root-instance");
  ASSERT_NE(g->first->next, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g->first->next->xml), size_t(g->first->next->xmlLength)), "<x/>");
  float h = 0, v = 0;
  ASSERT_EQ(JP2KImageGetCaptureResolution(o.image, &h, &v), 1);
  EXPECT_FLOAT_EQ(v, 72.0f);
  EXPECT_FLOAT_EQ(h, 300.0f);
  EXPECT_EQ(o.Decode(), 0);  // the metadata does not disturb decoding

  // A GML association whose inner label is too short: no record. A JPX layer's opacity box.
  const std::vector<uint8_t> shortLabel = Boxed(
      "asoc", Cat({Boxed("lbl ", Bytes("gml.data")),
                   Boxed("asoc", Cat({Boxed("lbl ", Bytes("gml.root")), Boxed("xml ", Bytes("<r/>"))}))}));
  Opened p(WithTopLevel(jp2, Cat({shortLabel, Boxed("jplh", Boxed("opct", {0}))})));
  ASSERT_EQ(p.code, 0);
  EXPECT_EQ(JP2KImageHasGML(p.image), 0);
  EXPECT_EQ(JP2KImageGetGML(p.image), nullptr);
  EXPECT_EQ(JP2KImageHasXMLBoxes(p.image), 0);
  EXPECT_EQ(JP2KImageGetOpacityType(p.image), 0);

  // A resolution box with a zero denominator is malformed; XML cut short by the end of the data.
  Opened bad(jp2ktest::MakeJp2(cs, 16, 16, 1, {{"res ", Boxed("resc", {0, 72, 0, 0, 0, 1, 0, 1, 0, 0})}}));
  EXPECT_EQ(bad.code, kJP2KMalformedBox);
  std::vector<uint8_t> cut = WithTopLevel(jp2, Boxed("xml ", Bytes("<a/>")));
  cut.resize(cut.size() - cs.size() - 8 - 2);  // ends inside the XML box
  Opened truncated(cut);
  EXPECT_EQ(truncated.code, kJP2KShortBox);
}

TEST(JP2KBoxesTest, GeometryInfoCopiesTheReferenceGrid) {
  if (!mira::testkit::HaveTool("opj_compress")) GTEST_SKIP() << "opj_compress not installed";
  Opened o(Gray16());
  ASSERT_EQ(o.code, 0);
  JP2KGeometryInfo info;
  JP2KGeometryGetInfo(&info, JP2KImageGetGeometry(o.image));
  EXPECT_EQ(info.numComponents, 1);
  EXPECT_EQ(info.precision[0], 8);
  EXPECT_EQ(info.Xsiz, 16);
  EXPECT_EQ(info.Ysiz, 16);
  EXPECT_EQ(info.XRsiz[0], 1);
  EXPECT_EQ(info.XTsiz, 16);
  JP2KGeometryGetInfo(&info, nullptr);
  EXPECT_EQ(info.numComponents, 0);
  EXPECT_EQ(info.precision, nullptr);
  EXPECT_EQ(JP2KGetTileGridWidth(nullptr), -1);
  EXPECT_EQ(JP2KGetTileRow(nullptr, 0), -1);
}

// A geometry copied with JP2KGeometrySet owns its arrays (it outlives the source) and derives the
// tile grid; a source whose grid does not hold together is reported, with its values kept.
TEST(JP2KBoxesTest, GeometrySetCopiesAndChecksTheGrid) {
  jp2ktest::InstallHost();
  auto make = [] { return new (JP2KMemCalloc(1, sizeof(JP2KGeometry))) JP2KGeometry(); };
  JP2KGeometry* source = make();
  const int32_t xr[2] = {1, 2}, yr[2] = {1, 2}, depth[2] = {8, 12};
  source->Set(1000, 600, 0, 0, 256, 512, 0, 0, xr, yr, 2, depth);
  JP2KGeometry* copy = make();
  EXPECT_EQ(JP2KGeometrySet(copy, source), 0);
  EXPECT_EQ(JP2KGeometryDestroy(source), 0);
  EXPECT_EQ(JP2KGetTileGridWidth(copy), 4);
  EXPECT_EQ(JP2KGetTileGridHeight(copy), 2);
  JP2KGeometryInfo info;
  JP2KGeometryGetInfo(&info, copy);
  EXPECT_EQ(info.numComponents, 2);
  EXPECT_EQ(info.precision[1], 12);
  EXPECT_EQ(info.YRsiz[1], 2);
  // The last tile column is 232 samples wide; at level 3 of 5 it spans 192..250.
  int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  JP2KGetTileRect(copy, 3, 0, 3, 5, &x0, &x1, &y0, &y1);
  EXPECT_EQ(x0, 192);
  EXPECT_EQ(x1, 250);

  JP2KGeometry bad;
  bad.Xsiz = bad.Ysiz = 100;
  bad.XTsiz = bad.YTsiz = 50;
  bad.XTOsiz = 10;  // the tile grid starts right of the image area
  EXPECT_EQ(JP2KGeometrySet(copy, &bad), kJP2KInvalidArgument);
  EXPECT_EQ(copy->XTOsiz, 10);
  EXPECT_EQ(copy->numComps, 0);
  EXPECT_EQ(JP2KGeometrySet(nullptr, &bad), 0);
  EXPECT_EQ(JP2KGeometrySet(copy, nullptr), 0);
  EXPECT_EQ(JP2KGeometryDestroy(copy), 0);
  EXPECT_EQ(JP2KGeometryDestroy(nullptr), 0);
}

// A JP2 file of 4:2:0 YCbCr components decodes to RGB when the host asks for it (the chroma planes
// up-sampled to the luma's size first), and to the stored samples otherwise.
TEST(JP2KBoxesTest, SubsampledYCbCrTilesDecodeToRgbOnRequest) {
  if (!mira::testkit::HaveTool("opj_compress")) GTEST_SKIP() << "opj_compress not installed";
  const std::string raw = jp2ktest::TempPath("ycc420.raw"), j2k = jp2ktest::TempPath("ycc420.j2k");
  {
    std::vector<uint8_t> planes(64, 100);  // Y 8 x 8, then Cb and Cr 4 x 4
    planes.insert(planes.end(), 16, 200);
    planes.insert(planes.end(), 16, 50);
    std::ofstream f(raw, std::ios::binary);
    f.write(reinterpret_cast<const char*>(planes.data()), static_cast<std::streamsize>(planes.size()));
  }
  const auto r = mira::testkit::RunProcess(
      {"opj_compress", "-i", raw, "-o", j2k, "-F", "8,8,3,8,u@1x1:2x2:2x2", "-n", "2"}, 60);
  ASSERT_EQ(r.exit_code, 0);
  const std::vector<uint8_t> cs = jp2ktest::ReadFile(j2k);
  std::filesystem::remove(raw);
  std::filesystem::remove(j2k);
  const auto jp2 = jp2ktest::MakeJp2(cs, 8, 8, 3, {jp2ktest::EnumeratedColour(18)});
  for (int32_t request : {1, 0}) {
    Opened o(jp2, request);
    ASSERT_EQ(o.code, 0);
    std::vector<uint8_t> px;
    ASSERT_EQ(o.Decode(&px), 0);
    ASSERT_EQ(px.size(), 8u * 8u * 3u);
    const std::vector<uint8_t> want = request ? std::vector<uint8_t>{0, 131, 228} : std::vector<uint8_t>{100, 200, 50};
    for (size_t i = 0; i < px.size(); i += 3)
      ASSERT_EQ(std::vector<uint8_t>(px.begin() + i, px.begin() + i + 3), want) << "request " << request << " pixel " << i / 3;
  }
}

TEST(JP2KBoxesTest, YCbCrBecomesRgbRoundedAndClamped) {
  struct Case {
    uint8_t y, cb, cr, r, g, b;
  } cases[] = {
      {128, 128, 128, 128, 128, 128},  // neutral
      {255, 128, 255, 255, 164, 255},  // R clamps; G = 255 - 0.71414 × 127 = 164.30
      {0, 0, 128, 0, 44, 0},           // G = 0.34413 × 128 = 44.05; B clamps at 0
      {100, 200, 50, 0, 131, 228},     // R = 100 - 109.356; G = 100 - 24.777 + 55.703; B = 227.584
  };
  for (const Case& c : cases) {
    uint8_t p1 = c.y, p2 = c.cb, p3 = c.cr;
    EXPECT_EQ(JP2KYCbCrToRGB8(&p1, &p2, &p3, 1, 1), 0);
    EXPECT_EQ(p1, c.r) << int(c.y) << "," << int(c.cb) << "," << int(c.cr);
    EXPECT_EQ(p2, c.g);
    EXPECT_EQ(p3, c.b);
  }
  uint16_t a = 40000, b = 32768, c = 32768;
  EXPECT_EQ(JP2KYCbCrToRGB16(&a, &b, &c, 1, 1), 0);
  EXPECT_EQ(a, 40000);
  EXPECT_EQ(b, 40000);
  EXPECT_EQ(c, 40000);
  uint8_t x = 0;
  EXPECT_EQ(JP2KYCbCrToRGB8(&x, nullptr, &x, 1, 1), 15);
  EXPECT_EQ(JP2KYCbCrToRGB8(&x, &x, &x, 0, 5), 0);
}

// Offsets of the SOT segments of a single-tile codestream (tile-parts follow each other by Psot).
std::vector<size_t> TileParts(const std::vector<uint8_t>& cs) {
  std::vector<size_t> sots;
  size_t at = 2;
  while (at + 4 <= cs.size() && !(cs[at] == 0xFF && cs[at + 1] == 0x90)) at += 2 + ((cs[at + 2] << 8) | cs[at + 3]);
  while (at + 12 <= cs.size() && cs[at] == 0xFF && cs[at + 1] == 0x90) {
    sots.push_back(at);
    at += (uint32_t(cs[at + 6]) << 24) | (uint32_t(cs[at + 7]) << 16) | (uint32_t(cs[at + 8]) << 8) | cs[at + 9];
  }
  return sots;
}

// The main header's segment of `marker`, whole.
std::vector<uint8_t> MainSegment(const std::vector<uint8_t>& cs, uint8_t marker) {
  for (size_t at = 2; at + 4 <= cs.size();) {
    const size_t len = (cs[at + 2] << 8) | cs[at + 3];
    if (cs[at + 1] == marker) return std::vector<uint8_t>(cs.begin() + long(at), cs.begin() + long(at + 2 + len));
    at += 2 + len;
  }
  return {};
}

// Inserts a segment right after the SOT of tile-part `part`, growing its Psot.
std::vector<uint8_t> InsertInTilePart(std::vector<uint8_t> cs, size_t part, const std::vector<uint8_t>& segment) {
  const size_t sot = TileParts(cs)[part];
  uint32_t psot = (uint32_t(cs[sot + 6]) << 24) | (uint32_t(cs[sot + 7]) << 16) | (uint32_t(cs[sot + 8]) << 8) | cs[sot + 9];
  psot += static_cast<uint32_t>(segment.size());
  for (int i = 0; i < 4; ++i) cs[sot + 6 + size_t(i)] = static_cast<uint8_t>(psot >> (24 - 8 * i));
  cs.insert(cs.begin() + long(sot + 12), segment.begin(), segment.end());
  return cs;
}

TEST(JP2KBoxesTest, TilePartHeaderChecksEndTheTileWithSeverityOne) {
  if (!mira::testkit::HaveTool("opj_compress")) GTEST_SKIP() << "opj_compress not installed";
  std::vector<uint8_t> px(256);
  for (int i = 0; i < 256; ++i) px[size_t(i)] = static_cast<uint8_t>(i);
  const std::string pgm = jp2ktest::TempPath("parts.pgm"), j2k = jp2ktest::TempPath("parts.j2k");
  {
    std::ofstream f(pgm, std::ios::binary);
    f << "P5\n16 16\n255\n";
    f.write(reinterpret_cast<const char*>(px.data()), 256);
  }
  ASSERT_EQ(mira::testkit::RunProcess({"opj_compress", "-i", pgm, "-o", j2k, "-n", "3", "-TP", "R"}, 60).exit_code, 0);
  const std::vector<uint8_t> cs = jp2ktest::ReadFile(j2k);
  ASSERT_EQ(TileParts(cs).size(), 3u);
  std::vector<uint8_t> skipped = cs;
  skipped[TileParts(cs)[1] + 10] = 2;  // tile-parts 0, 2, 2: the second skips an index
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int code;
  } cases[] = {
      {"in order", cs, 0},
      {"index beyond the next one", skipped, kJP2KTilePartIndex},
      {"coding style in a later tile-part", InsertInTilePart(cs, 1, MainSegment(cs, 0x52)), kJP2KLateCodingStyle},
      {"quantization in a later tile-part", InsertInTilePart(cs, 2, MainSegment(cs, 0x5C)), kJP2KLateQuantization},
      {"coding style in the first tile-part", InsertInTilePart(cs, 0, MainSegment(cs, 0x52)), 0},
  };
  for (const Case& c : cases) {
    Opened o(c.data);
    ASSERT_EQ(o.code, 0) << c.name;  // parsing the header goes on
    std::vector<uint8_t> got;
    EXPECT_EQ(o.Decode(&got), c.code) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(got, px) << c.name;
    } else {
      EXPECT_EQ(JP2KImageGetErrorRecord(o.image)->code, c.code);
      EXPECT_EQ(JP2KImageGetErrorRecord(o.image)->severity, 1);
    }
  }
}

}  // namespace
