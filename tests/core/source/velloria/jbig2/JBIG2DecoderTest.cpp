#include <gtest/gtest.h>

#include "JBIG2TestStreams.h"
#include "velloria/jbig2/JBIG2Bitmap.h"
#include "velloria/jbig2/JBIG2Decoder.h"
#include "velloria/jbig2/JBIG2Memory.h"
#include "velloria/jbig2/JBIG2Segment.h"
#include "velloria/jbig2/JBIG2SegmentTable.h"
#include "velloria/jbig2/JBIG2Status.h"
#include "velloria/jbig2/JBIG2TextRegion.h"
#include "velloria/runtime/Error.h"

namespace {

using namespace jbig2test;

struct Result {
  int rc = -1;
  bool threw = false;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rows;
  JBIG2Segment** globals = nullptr;
  uint32_t globalCount = 0;
};

Result DecodeStream(const Bytes& page, const Bytes& globals = {}, JBIG2Segment** supplied = nullptr, uint32_t suppliedCount = 0) {
  Result r;
  uint8_t* bits = nullptr;
  r.globals = supplied;
  r.globalCount = suppliedCount;
  try {
    r.rc = JBIG2Decode(globals.empty() ? nullptr : globals.data(), uint32_t(globals.size()), page.data(),
                       uint32_t(page.size()), supplied ? 1 : 0, &r.globals, &r.globalCount, &bits, &r.width, &r.height);
  } catch (const velloria::error& e) {
    EXPECT_TRUE(e.code == 1 || e.code == 2) << e.code;
    r.threw = true;
    JBIG2ReleaseTables();
  }
  if (r.rc == 0) {
    r.rows.assign(bits, bits + size_t((r.width + 7) / 8) * r.height);
    JBIG2FreeOutput(bits);
  }
  EXPECT_EQ(JBIG2LiveBlockCount(), 0u) << "blocks left recorded after the call";
  return r;
}

int Pixel(const Result& r, uint32_t x, uint32_t y) {  // 1 = black
  return !((r.rows[size_t(y) * ((r.width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1);
}

TEST(JBIG2Decode, PageWithoutRegionsHasTheDefaultPixel) {
  struct Case {
    uint32_t width;
    uint8_t flags;
    uint32_t bytesPerRow;
    int black;
  } cases[] = {{1, 0, 1, 0}, {8, 0, 1, 0}, {9, 0, 2, 0}, {9, 0x04, 2, 1}, {33, 0x04, 5, 1}};
  for (const auto& c : cases) {
    Result r = DecodeStream(Segment(0, 48, {}, 1, PageInfo(c.width, 3, c.flags)));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, 3u);
    EXPECT_EQ(r.rows.size(), c.bytesPerRow * 3);
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < c.width; ++x) EXPECT_EQ(Pixel(r, x, y), c.black);
    JBIG2ReleaseSegments(r.globals, r.globalCount);
  }
}

// An MMR generic region: row 0 white 3 / black 2, row 1 the same (V0 V0 V0).
Bytes MmrRegion(uint32_t number, uint8_t type, uint32_t x, uint32_t y, uint8_t op) {
  Bytes d = Cat({RegionInfo(8, 2, x, y, op), {0x01}, Bits("001 1000 11 1  1 1 1")});
  return Segment(number, type, {}, 1, d);
}

TEST(JBIG2Decode, RegionsComposeOntoThePage) {
  Bytes info = Segment(0, 48, {}, 1, PageInfo(16, 4));
  Result r = DecodeStream(Cat({info, MmrRegion(1, 38, 5, 1, 0), Segment(2, 49, {}, 1, {})}));
  ASSERT_EQ(r.rc, 0);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(Pixel(r, x, y), (y == 1 || y == 2) && (x == 8 || x == 9)) << x << "," << y;
  // An intermediate region (36) leaves the page alone; a region partly off the page is clipped.
  r = DecodeStream(Cat({info, MmrRegion(1, 36, 0, 0, 0)}));
  ASSERT_EQ(r.rc, 0);
  for (uint8_t v : r.rows) EXPECT_EQ(v, 0xFF);
  r = DecodeStream(Cat({info, MmrRegion(1, 38, 12, 3, 0)}));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(Pixel(r, 15, 3), 1);
  // The page's own operator applies unless it lets regions override it: XOR on a black page.
  Bytes blackXor = Segment(0, 48, {}, 1, PageInfo(16, 4, 0x04 | (2 << 3)));
  r = DecodeStream(Cat({blackXor, MmrRegion(1, 38, 0, 0, 0)}));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(Pixel(r, 3, 0), 0);
  EXPECT_EQ(Pixel(r, 2, 0), 1);
  Bytes blackOverride = Segment(0, 48, {}, 1, PageInfo(16, 4, 0x04 | 0x40));
  r = DecodeStream(Cat({blackOverride, MmrRegion(1, 38, 0, 0, 4)}));  // REPLACE
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(Pixel(r, 2, 0), 0);
  EXPECT_EQ(Pixel(r, 3, 0), 1);
  EXPECT_EQ(Pixel(r, 9, 0), 1);
}

TEST(JBIG2Decode, UnknownHeightComesFromTheLastEndOfStripe) {
  Bytes info = Segment(0, 48, {}, 1, PageInfo(8, 0xFFFFFFFF, 0, 0x8000 | 16));
  Bytes eos1 = Segment(1, 50, {}, 1, {0, 0, 0, 9});
  Bytes eos2 = Segment(2, 50, {}, 1, {0, 0, 0, 4});
  Result r = DecodeStream(Cat({info, eos1, eos2}));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.height, 5u);
  // Unstriped unknown height, and striped without any end of stripe, fail.
  EXPECT_EQ(DecodeStream(Cat({Segment(0, 48, {}, 1, PageInfo(8, 0xFFFFFFFF)), eos1})).rc, -1);
  EXPECT_EQ(DecodeStream(Segment(0, 48, {}, 1, PageInfo(8, 0xFFFFFFFF, 0, 0x8000))).rc, -1);
}

TEST(JBIG2Decode, StructureErrorsFail) {
  Bytes info = Segment(0, 48, {}, 1, PageInfo(8, 8));
  Bytes shortLong = info;
  shortLong[5] = 0xA0;  // referred-to count 5
  struct Case {
    const char* what;
    Bytes page;
  } cases[] = {
      {"too short", Bytes(9, 0)},
      {"two pages", Cat({info, Segment(1, 48, {}, 1, PageInfo(8, 8))})},
      {"no page information", Segment(0, 49, {}, 1, Bytes(12, 0))},
      {"referred count 5", shortLong},
      {"unknown type", Cat({info, Segment(1, 5, {}, 1, Bytes(4, 0))})},
      {"reference to a later segment", Cat({info, Segment(1, 38, {2}, 1, Bytes(30, 0)), Segment(2, 0, {}, 1, {})})},
      {"page association 2", Cat({info, Segment(1, 50, {}, 2, {0, 0, 0, 1})})},
      {"length past the data", Cat({info, Segment(1, 53, {}, 1, {}, 0xFFFFFFFF)})},
      {"bad file id", Cat({{0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0B, 0x01}, info})},
      {"random-access file", Cat({{0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0, 0, 0, 1}, info})},
      {"halftone referring to no pattern dictionary",
       Cat({info, Segment(1, 22, {}, 1, Cat({RegionInfo(8, 8, 0, 0), Bytes(21, 0)}))})},
  };
  for (const auto& c : cases) {
    Result r = DecodeStream(c.page);
    EXPECT_TRUE(r.rc == -1 || r.threw) << c.what;
  }
}

TEST(JBIG2Decode, FileHeaderAndEndstreamMarker) {
  Bytes info = Segment(0, 48, {}, 1, PageInfo(8, 2));
  Bytes file = Cat({{0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01, 0, 0, 0, 1}, info});
  EXPECT_EQ(DecodeStream(file).rc, 0);
  Bytes tail = {0x0D, 0x0A, 'e', 'n', 'd', 's', 't', 'r', 'e', 'a', 'm', 0x0D, 0xDE, 0xAD};
  EXPECT_EQ(DecodeStream(Cat({info, tail})).rc, 0);
}

// A Huffman symbol dictionary with one 8 x 4 symbol stored uncompressed (BMSIZE 0), exported.
Bytes HuffmanDictionary(uint32_t number) {
  Bytes d = {0x00, 0x01};  // SDHUFF; B.4 heights, B.2 widths, B.1 sizes
  Put(d, 1, 4);            // exported
  Put(d, 1, 4);            // new
  // HCDH 4 (B.4: 1110 000), DW 8 (B.2: 1110 101), OOB (111111), BMSIZE 0 (B.1: 0 0000).
  Bytes codes = Bits("1110000 1110101 111111 00000");
  d.insert(d.end(), codes.begin(), codes.end());
  d.insert(d.end(), {0x81, 0x42, 0x24, 0x18});
  Bytes flags = Bits("0 0000  0 0001");  // export runs 0 then 1
  d.insert(d.end(), flags.begin(), flags.end());
  return Segment(number, 0, {}, 0, d);
}

// A text region placing nothing, so that its dictionary counts as used.
Bytes EmptyTextRegion(uint32_t number, uint32_t dict) {
  Bytes d = Cat({RegionInfo(8, 8, 0, 0), {0x00, 0x00}, {0, 0, 0, 0}, {0x00, 0x00, 0xFF, 0xAC}});
  return Segment(number, 6, {dict}, 1, d);
}

TEST(JBIG2Decode, GlobalDictionariesDecodeOnceAndCanBeSupplied) {
  Bytes globals = HuffmanDictionary(0);
  Bytes page = Cat({Segment(1, 48, {}, 1, PageInfo(8, 8)), EmptyTextRegion(2, 0)});
  Result first = DecodeStream(page, globals);
  ASSERT_EQ(first.rc, 0);
  ASSERT_EQ(first.globalCount, 1u);
  JBIG2Segment* dict = first.globals[0];
  ASSERT_TRUE(dict->decoded);
  ASSERT_NE(dict->exported, nullptr);
  ASSERT_EQ(dict->exported->count, 1u);
  const JBIG2Bitmap* symbol = dict->exported->items[0];
  EXPECT_EQ(symbol->width, 8);
  EXPECT_EQ(symbol->height, 4);
  EXPECT_EQ(symbol->rows[0], 0x81);
  EXPECT_EQ(symbol->rows[3 * symbol->stride], 0x18);
  Result second = DecodeStream(page, {}, first.globals, first.globalCount);
  ASSERT_EQ(second.rc, 0);
  EXPECT_EQ(dict->exported->items[0], symbol);  // not decoded again
  // A failing page leaves a supplied list intact.
  Result bad = DecodeStream(Cat({page, Segment(3, 38, {}, 1, Bytes(10, 0))}), {}, first.globals, first.globalCount);
  EXPECT_TRUE(bad.rc == -1 || bad.threw);
  EXPECT_EQ(dict->exported->items[0], symbol);
  JBIG2ReleaseSegments(first.globals, first.globalCount);
  // Nobody refers to it: a global dictionary is not decoded.
  Result unused = DecodeStream(Segment(1, 48, {}, 1, PageInfo(8, 8)), globals);
  ASSERT_EQ(unused.rc, 0);
  ASSERT_EQ(unused.globalCount, 1u);
  EXPECT_FALSE(unused.globals[0]->decoded);
  JBIG2ReleaseSegments(unused.globals, unused.globalCount);
}

// A Huffman-coded text region placing the dictionary's 8 x 4 symbol twice, at every reference
// corner, plain and transposed. Fields: DT 1 then 4 (B.11), FIRSTS 5 (B.6), IDS 1 then OOB (B.8).
TEST(JBIG2Decode, TextRegionPlacesSymbolsByCornerAndTransposition) {
  const uint8_t symbol[4] = {0x81, 0x42, 0x24, 0x18};
  struct Case {
    int corner, transposed;
    int x1, y1, x2, y2;  // expected top-left corners of the two instances
  } cases[] = {
      {1, 0, 5, 3, 13, 3},  {0, 0, 5, 0, 13, 0},  {3, 0, 5, 3, 13, 3},  {2, 0, 5, 0, 13, 0},
      {1, 1, 3, 5, 3, 9},   {0, 1, 3, 5, 3, 9},   {3, 1, -4, 5, -4, 9}, {2, 1, -4, 5, -4, 9},
  };
  for (const auto& c : cases) {
    Bytes dict = {0x00, 0x01, 0, 0, 0, 1, 0, 0, 0, 1};
    Bytes codes = Bits("1110000 1110101 111111 00000");
    dict.insert(dict.end(), codes.begin(), codes.end());
    dict.insert(dict.end(), symbol, symbol + 4);
    Bytes flags = Bits("0 0000  0 0001");
    dict.insert(dict.end(), flags.begin(), flags.end());
    uint16_t textFlags = uint16_t(1 | (c.corner << 4) | (c.transposed << 6));
    Bytes region = Cat({RegionInfo(32, 32, 0, 0), {uint8_t(textFlags >> 8), uint8_t(textFlags)}, {0, 0}, {0, 0, 0, 2}});
    // Run-code lengths: only run code 1 has a code ("0"); symbol 0 gets code length 1 ("0").
    std::string runCodes = "0000 0001";
    for (int i = 2; i < 35; ++i) runCodes += " 0000";
    Bytes table = Bits(runCodes + " 0");
    Bytes fields = Bits("0 1100 00 0000101 0 00 1 0 01");
    Bytes page = Cat({Segment(0, 48, {}, 1, PageInfo(32, 32)), Segment(1, 0, {}, 1, dict),
                      Segment(2, 6, {1}, 1, Cat({region, table, fields}))});
    Result r = DecodeStream(page);
    ASSERT_EQ(r.rc, 0) << c.corner << "/" << c.transposed;
    std::vector<int> expected(32 * 32, 0);
    for (auto [px, py] : {std::pair{c.x1, c.y1}, std::pair{c.x2, c.y2}})
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
          if ((symbol[y] >> (7 - x)) & 1 && px + x >= 0 && py + y >= 0) expected[(py + y) * 32 + px + x] = 1;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x)
        ASSERT_EQ(Pixel(r, x, y), expected[y * 32 + x]) << "corner " << c.corner << " transposed " << c.transposed
                                                         << " at " << x << "," << y;
  }
}

// MMR-coded pattern dictionaries of 1 x 1 patterns and halftone grids stepping one pixel per
// column (HRX 256), with their bitplanes gray-coded and ended by EOFB.
TEST(JBIG2Decode, HalftoneRegionPaintsPatternsByGrayValue) {
  const std::string eofb = " 000000000001 000000000001";
  auto patterns = [](uint32_t grayMax, const std::string& mmr) {
    Bytes d = {0x01, 0x01, 0x01};
    Put(d, grayMax, 4);
    Bytes bits = Bits(mmr);
    d.insert(d.end(), bits.begin(), bits.end());
    return d;
  };
  // Each plane starts on a byte boundary.
  auto halftone = [](uint32_t gw, std::initializer_list<std::string> planes) {
    Bytes d = Cat({RegionInfo(gw, 1, 2, 1), {0x01}});
    Put(d, gw, 4);
    Put(d, 1, 4);
    Put(d, 0, 8);
    Put(d, 256, 2);
    Put(d, 0, 2);
    for (const auto& plane : planes) {
      Bytes bits = Bits(plane);
      d.insert(d.end(), bits.begin(), bits.end());
    }
    return d;
  };
  Bytes info = Segment(0, 48, {}, 1, PageInfo(8, 3));
  // GRAYMAX 1: pattern 0 white, pattern 1 black; one plane holding the gray values 1 0 1 1.
  Bytes two = patterns(1, "001 000111 010");
  Result r = DecodeStream(Cat({info, Segment(1, 16, {}, 1, two),
                               Segment(2, 22, {1}, 1, halftone(4, {"001 00110101 010  001 000111 11" + eofb}))}));
  ASSERT_EQ(r.rc, 0);
  for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(Pixel(r, x, 1), x == 2 || x == 4 || x == 5) << x;
  EXPECT_EQ(Pixel(r, 2, 0), 0);
  // An intermediate halftone region (20) leaves the page alone.
  r = DecodeStream(Cat({info, Segment(1, 16, {}, 1, two),
                        Segment(2, 20, {1}, 1, halftone(4, {"001 00110101 010  001 000111 11" + eofb}))}));
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(Pixel(r, 2, 1), 0);
  // GRAYMAX 2: three patterns, two planes. Plane 1 codes 1 and plane 0 codes 0, so the gray value
  // is 2 + (0 xor 1) = 3: no such pattern.
  Bytes three = patterns(2, "1");
  r = DecodeStream(Cat({info, Segment(1, 16, {}, 1, three),
                        Segment(2, 22, {1}, 1, halftone(1, {"001 00110101 010" + eofb, "1" + eofb}))}));
  EXPECT_EQ(r.rc, -1);
  // Plane 0 coding 1 instead gives gray value 2, which exists (white).
  r = DecodeStream(Cat({info, Segment(1, 16, {}, 1, three),
                        Segment(2, 22, {1}, 1, halftone(1, {"001 00110101 010" + eofb, "001 00110101 010" + eofb}))}));
  EXPECT_EQ(r.rc, 0);
  // A bitplane without its EOFB, and a halftone region referring to a symbol dictionary, fail.
  r = DecodeStream(Cat({info, Segment(1, 16, {}, 1, two), Segment(2, 22, {1}, 1, halftone(1, {"1 1"}))}));
  EXPECT_TRUE(r.rc == -1 || r.threw);
  r = DecodeStream(Cat({info, Segment(1, 0, {}, 1, {0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x00}),
                        Segment(2, 22, {1}, 1, halftone(1, {"1" + eofb}))}));
  EXPECT_EQ(r.rc, -1);
}

TEST(JBIG2SegmentHeader, ReferredNumberSizesAndLongForm) {
  struct Case {
    uint32_t number;
    int size;
  } cases[] = {{256, 1}, {257, 2}, {300, 2}, {65536, 2}, {70000, 4}};
  for (const auto& c : cases) {
    Bytes h = Segment(c.number, 0, {1, 2}, 1, {}, 0);
    EXPECT_EQ(h.size(), 4 + 1 + 1 + 2 * size_t(c.size) + 1 + 4);
    JBIG2ByteReader r;
    JBIG2ResetReader(&r, h.data(), uint32_t(h.size()));
    JBIG2Segment seg;
    seg.reader = &r;
    ASSERT_EQ(JBIG2ParseSegmentHeader(&seg), kJBIG2Ok);
    ASSERT_EQ(seg.referredCount, 2u);
    EXPECT_EQ(seg.referredNumbers[1], 2u);
    EXPECT_EQ(r.current, r.end);
  }
  // Long form: 8 referred segments take 2 retention bytes, 7 take 1.
  for (uint32_t count : {7u, 8u}) {
    Bytes h;
    Put(h, 10, 4);
    h.push_back(0);
    Put(h, 0xE0000000u | count, 4);
    for (uint32_t i = 0; i < (count + 8) / 8; ++i) h.push_back(0xFF);
    for (uint32_t i = 0; i < count; ++i) h.push_back(uint8_t(i));
    h.push_back(1);
    Put(h, 0, 4);
    JBIG2ByteReader r;
    JBIG2ResetReader(&r, h.data(), uint32_t(h.size()));
    JBIG2Segment seg;
    seg.reader = &r;
    ASSERT_EQ(JBIG2ParseSegmentHeader(&seg), kJBIG2Ok) << count;
    EXPECT_EQ(seg.referredNumbers[count - 1], count - 1);
    EXPECT_EQ(seg.pageAssociation, 1u);
    EXPECT_EQ(r.current, r.end);
  }
  JBIG2ReleaseLiveBlocks();
}

// Sizes and counts taken from the file are bounded before anything is allocated or looped over.
TEST(JBIG2Decode, HostileSizesAndCountsFailQuickly) {
  Bytes info = Segment(0, 48, {}, 1, PageInfo(64, 64));
  auto dict = [](uint32_t exported, uint32_t fresh) {
    Bytes d = {0x00, 0x00, 0x03, 0xFD, 0xFF, 0x02, 0xFE, 0xFE, 0xFE, 0xFE};
    Put(d, exported, 4);
    Put(d, fresh, 4);
    d.insert(d.end(), 64, 0x5A);
    return d;
  };
  Bytes longRefs;
  Put(longRefs, 1, 4);
  longRefs.push_back(38);
  Put(longRefs, 0xFFFFFFFFu, 4);  // 2^29 - 1 referred segments
  longRefs.insert(longRefs.end(), 40, 0);
  Bytes htps = {0x0E};  // HTPS 8
  Put(htps, 0, 4);
  Put(htps, 100, 4);
  htps.insert(htps.end(), 64, 0xFF);
  Bytes pattern = {0x00, 0x10, 0x10};
  Put(pattern, 0xFFFFFFFFu, 4);
  Bytes grid = Cat({RegionInfo(64, 64, 0, 0), {0x00}});
  Put(grid, 0x10000, 4);
  Put(grid, 0x10000, 4);
  Put(grid, 0, 12);
  struct Case {
    const char* what;
    Bytes page;
  } cases[] = {
      {"page 2^31 square", Segment(0, 48, {}, 1, PageInfo(0x7FFFFFFF, 0x7FFFFFFF))},
      {"page 10^10 pixels", Segment(0, 48, {}, 1, PageInfo(100000, 100000))},
      {"page from a huge stripe row", Cat({Segment(0, 48, {}, 1, PageInfo(64, 0xFFFFFFFF, 0, 0x8000)),
                                           Segment(1, 50, {}, 1, {0xFF, 0xFF, 0xFF, 0xF0})})},
      {"region 2^31 wide", Cat({info, Segment(1, 38, {}, 1, Cat({RegionInfo(0x7FFFFFFF, 0x7FFFFFFF, 0, 0), {0x01}}))})},
      {"2^32 - 1 new symbols", Cat({info, Segment(1, 0, {}, 1, dict(1, 0xFFFFFFFF))})},
      {"2^32 - 1 exported symbols", Cat({info, Segment(1, 0, {}, 1, dict(0xFFFFFFFF, 1))})},
      {"symbols of garbage sizes", Cat({info, Segment(1, 0, {}, 1, dict(1000, 1000))})},
      {"2^29 referred segments", longRefs},
      {"2^32 patterns", Cat({info, Segment(1, 16, {}, 1, pattern)})},
      {"text region with 2^32 instances",
       Cat({info, HuffmanDictionary(1), Segment(1, 0, {}, 1, {}),
            Segment(2, 6, {1}, 1, Cat({RegionInfo(64, 64, 0, 0), {0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, Bytes(32, 0x33)}))})},
  };
  for (const auto& c : cases) {
    Result r = DecodeStream(c.page);
    EXPECT_TRUE(r.rc == -1 || r.threw) << c.what;
  }
  // A table with 255-bit prefix lengths cannot be built; it is absent rather than allocated.
  EXPECT_EQ(DecodeStream(Cat({info, Segment(1, 53, {}, 1, htps)})).rc, 0);
  // A halftone grid of 2^32 cells on a real pattern dictionary.
  Bytes pd = {0x01, 0x04, 0x04};  // MMR patterns of 4 x 4
  Put(pd, 1, 4);
  pd.insert(pd.end(), 16, 0x80);
  Result r = DecodeStream(Cat({info, Segment(1, 16, {}, 1, pd), Segment(2, 22, {1}, 1, grid)}));
  EXPECT_TRUE(r.rc == -1 || r.threw);
}

}  // namespace
