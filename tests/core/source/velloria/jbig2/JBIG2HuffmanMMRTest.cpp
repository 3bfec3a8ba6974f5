#include <gtest/gtest.h>

#include <cmath>

#include "JBIG2TestStreams.h"
#include "velloria/jbig2/JBIG2Bitmap.h"
#include "velloria/jbig2/JBIG2Huffman.h"
#include "velloria/jbig2/JBIG2MMR.h"
#include "velloria/jbig2/JBIG2Memory.h"
#include "velloria/jbig2/JBIG2Segment.h"
#include "velloria/jbig2/JBIG2Status.h"
#include "velloria/runtime/Error.h"

namespace {

using jbig2test::Bits;
using jbig2test::Bytes;

class JBIG2Huffman : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(JBIG2BuildStandardTables(), kJBIG2Ok); }
  void TearDown() override {
    JBIG2ReleaseTables();
    JBIG2ReleaseLiveBlocks();
  }
  // Decodes values from a bit string with one table.
  std::vector<int64_t> Decode(const JBIG2HuffmanTable* t, const std::string& bits, int count) {
    data_ = Bits(bits);
    JBIG2ResetReader(&reader_, data_.data(), uint32_t(data_.size()));
    JBIG2AlignReader(&reader_);
    JBIG2HuffmanDecoder d{&reader_, t};
    std::vector<int64_t> out;
    for (int i = 0; i < count; ++i) {
      int oob = 0;
      int32_t v = JBIG2HuffmanDecode(&d, &oob);
      out.push_back(oob ? INT64_MIN : v);
    }
    return out;
  }
  Bytes data_;
  JBIG2ByteReader reader_;
};

TEST_F(JBIG2Huffman, StandardTablesAreCompletePrefixCodes) {
  for (int i = 0; i < 15; ++i) {
    const JBIG2HuffmanTable* t = JBIG2StandardTable(i);
    ASSERT_NE(t, nullptr);
    double kraft = 0;
    for (uint32_t l = 0; l < t->lineCount; ++l) kraft += std::ldexp(1.0, -t->entries[l].prefixLength);
    EXPECT_DOUBLE_EQ(kraft, 1.0) << "B." << i + 1;
    EXPECT_LE(t->maxLength, 9);
  }
}

TEST_F(JBIG2Huffman, StandardTablesDecodeTheirRanges) {
  const int64_t kOOB = INT64_MIN;
  struct Case {
    int table;
    std::string bits;
    std::vector<int64_t> values;
  } cases[] = {
      {0, "0 0101  10 00000001  110 0000000000000011", {5, 17, 275}},
      {0, "111 00000000000000000000000000000010", {65810}},
      {1, "0 10 110 1110 111 111110 00000000000000000000000000000001 111111", {0, 1, 2, 3 + 7, 76, kOOB}},
      {2, "11111111 00000000000000000000000000000011", {-260}},
      {2, "11111110 00000001 111110", {-255, kOOB}},
      {13, "100 101 0 110 111", {-2, -1, 0, 1, 2}},
      {14, "1111110 00000000000000000000000000000000 1111111 00000000000000000000000000000100", {-25, 29}},
      {7, "01 00 1 00 0", {kOOB, 1, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Decode(JBIG2StandardTable(c.table), c.bits, int(c.values.size())), c.values)
        << "B." << c.table + 1 << " " << c.bits;
}

TEST_F(JBIG2Huffman, InvalidCodeAndShortDataThrow) {
  const uint8_t lengths[] = {1};
  JBIG2HuffmanTable* t = JBIG2BuildTableFromLengths(lengths, 1);  // only the code 0
  ASSERT_NE(t, nullptr);
  EXPECT_THROW(Decode(t, "1", 1), velloria::error);
  EXPECT_THROW(Decode(JBIG2StandardTable(0), "110 00000000", 1), velloria::error);  // range bits run out
}

TEST_F(JBIG2Huffman, TablesSegmentAddsRangeAndOOBLines) {
  // HTOOB 1, HTPS 2, HTRS 2; HTLOW 10, HTHIGH 14: two normal lines of RANGELEN 1 (10-11, 12-13),
  // then the lower range, upper range and OOB lines; prefix lengths 2, 2, 2, 3, 3.
  Bytes d = {uint8_t(1 | (1 << 1) | (1 << 4))};
  jbig2test::Put(d, 10, 4);
  jbig2test::Put(d, 14, 4);
  Bytes lines = Bits("10 01  10 01  10  11  11");
  d.insert(d.end(), lines.begin(), lines.end());
  JBIG2Segment seg;
  JBIG2ResetReader(&seg.ownReader, d.data(), uint32_t(d.size()));
  seg.reader = &seg.ownReader;
  ASSERT_EQ(JBIG2DecodeTablesSegment(&seg), kJBIG2Ok);
  ASSERT_NE(seg.table, nullptr);
  ASSERT_EQ(seg.table->lineCount, 5u);
  // Codes: lines 0-2 (length 2) 00, 01, 10; lines 3-4 (length 3) 110, 111.
  EXPECT_EQ(Decode(seg.table, "00 1  01 0  10 00000000000000000000000000000010  110 00000000000000000000000000000001  111", 5),
            (std::vector<int64_t>{11, 12, 7, 15, INT64_MIN}));
  JBIG2ReleaseHuffmanTable(seg.table);
}

class JBIG2MMR : public ::testing::Test {
 protected:
  // Decodes `bits` into a width x height bitmap; returns the status and keeps the rows as strings.
  int Run(int32_t width, int32_t height, const std::string& bits, int eofb, std::vector<std::string>* rows) {
    data_ = Bits(bits);
    JBIG2ByteReader r;
    JBIG2ResetReader(&r, data_.data(), uint32_t(data_.size()));
    JBIG2AlignReader(&r);
    JBIG2Bitmap* bm = JBIG2BitmapNew(width, height, 0);
    JBIG2MMRDecoder d;
    EXPECT_EQ(JBIG2InitMMRDecoder(&d), kJBIG2Ok);
    d.reader = &r;
    int status = kJBIG2Ok;
    try {
      status = JBIG2DecodeMMR(&d, bm, eofb);
    } catch (...) {
      JBIG2ReleaseMMRDecoder(&d);
      JBIG2BitmapRelease(bm);
      throw;
    }
    rows->clear();
    for (int y = 0; y < height; ++y) {
      std::string row;
      for (int x = 0; x < width; ++x) row += JBIG2GetPixel(bm, x, y) ? 'X' : '.';
      rows->push_back(row);
    }
    JBIG2ReleaseMMRDecoder(&d);
    JBIG2BitmapRelease(bm);
    return status;
  }
  Bytes data_;
};

const char* kEOFB = "000000000001 000000000001";

TEST_F(JBIG2MMR, DecodesModesAgainstTheLineAbove) {
  std::vector<std::string> rows;
  // Row 0: horizontal at the row start (a0 taken as 0): white 3, black 2, then V0 to the end.
  // Row 1: V0 under the black run's start, VR1 under its end (black 3..5), V0 to the end.
  // Row 2: pass (to b2 = 6), then V0 (a1 = width).
  std::string bits = std::string("001 1000 11  1") + " 1 011 1" + " 0001 1";
  ASSERT_EQ(Run(8, 3, bits + kEOFB, 1, &rows), kJBIG2Ok);
  EXPECT_EQ(rows, (std::vector<std::string>{"...XX...", "...XXX..", "........"}));
}

TEST_F(JBIG2MMR, LongRunsUseMakeUpCodes) {
  std::vector<std::string> rows;
  // White 2560 + 0 (extended make-up then terminating 0), black 1728 + 63, then V0.
  std::string bits = "001 000000011111 00110101  0000001100101 000001100111  1";
  ASSERT_EQ(Run(4400, 1, bits, 0, &rows), kJBIG2Ok);
  EXPECT_EQ(rows[0].find('X'), 2560u);
  EXPECT_EQ(rows[0].rfind('X'), 2560u + 1728 + 63 - 1);
}

TEST_F(JBIG2MMR, EarlyEndAndMissingEndOfBlock) {
  std::vector<std::string> rows;
  ASSERT_EQ(Run(8, 3, std::string("001 1000 11 1") + kEOFB, 0, &rows), kJBIG2Ok);
  EXPECT_EQ(rows, (std::vector<std::string>{"...XX...", "........", "........"}));
  EXPECT_EQ(Run(8, 1, "1 1", 1, &rows), kJBIG2InvalidParameter);  // V0 where the EOFB should be
}

TEST_F(JBIG2MMR, PositionsBeyondTheRowAreCorrupt) {
  std::vector<std::string> rows;
  EXPECT_THROW(Run(8, 1, "0000011", 0, &rows), velloria::error);               // VR3 from b1 = width
  EXPECT_THROW(Run(8, 1, "001 1011 0011", 0, &rows), velloria::error);        // runs 4 + 5 > 8
  EXPECT_THROW(Run(8, 2, "00000000 00000000", 0, &rows), velloria::error);    // no such code
  EXPECT_THROW(Run(8, 2, "1", 0, &rows), velloria::error);                    // data run out
}

}  // namespace
