// The MQ decoder and the integer procedures against an MQ encoder written from the coder's
// published encoding procedures, on random data.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "velloria/jbig2/JBIG2ArithDecoder.h"
#include "velloria/jbig2/JBIG2Memory.h"
#include "velloria/jbig2/JBIG2Status.h"
#include "velloria/runtime/Error.h"

namespace {

// One state of the adaptive probability estimator: the interval share of the less probable symbol
// (LPS), the next state after a more probable (MPS) or less probable symbol, and whether an LPS
// also swaps which bit value counts as the MPS.
struct Qe {
  uint32_t qe;
  uint8_t nmps, nlps, sw;
};
// The nmps and nlps fields are indices into this same table, so the order of the rows matters.
// State 46 leads back to itself and therefore never adapts.
const Qe kTable[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

// Keeps an interval of width a_ whose base is c_. Each decision narrows the interval, Renorm
// widens it again by shifting, and ByteOut moves finished high bits of c_ to out_. State index and
// MPS value are kept per context, so a decoder must see the same contexts in the same order.
class MQEncoder {
 public:
  // The leading 0 is a placeholder: ByteOut looks at the last byte and may carry into it, so one
  // must exist before the first real byte. Finish drops it.
  explicit MQEncoder(size_t contexts) : index_(contexts), mps_(contexts) { out_.push_back(0); }

  void Encode(size_t cx, int d) {
    uint8_t& i = index_[cx];
    uint8_t& m = mps_[cx];
    // Bound to the table row, not to the index, so e still describes the old state after i changes
    // below.
    const Qe& e = kTable[i];
    a_ -= e.qe;
    if (d != m) {
      // Conditional exchange: the LPS takes the larger part when the shares are out of order. From
      // a fresh context, a_ = 0x8000 - 0x5601 = 0x29FF is below 0x5601, so an LPS keeps width
      // 0x29FF and adds 0x5601 to the base, while an MPS would take width 0x5601 and leave the
      // base.
      if (a_ < e.qe) c_ += e.qe;
      else a_ = e.qe;
      if (e.sw) m = uint8_t(1 - m);
      i = e.nlps;
      Renorm();
    } else if (!(a_ & 0x8000)) {
      if (a_ < e.qe) a_ = e.qe;
      else c_ += e.qe;
      i = e.nmps;
      Renorm();
    } else {
      // The width still has its top bit, so neither a shift nor a state change is due; the state
      // moves only with a renormalisation.
      c_ += e.qe;
    }
  }

  std::vector<uint8_t> Finish() {
    uint32_t temp = c_ + a_;
    // Picks a value inside the final interval with as many trailing 1 bits as possible. With c_ =
    // 0 and a_ = 0x8000, 0xFFFF lies past the end 0x8000 and is lowered to 0x7FFF.
    c_ |= 0xFFFF;
    if (c_ >= temp) c_ -= 0x8000;
    c_ <<= ct_;
    ByteOut();
    // ByteOut has just set ct_ to 7 or 8, so this shift differs from the first one.
    c_ <<= ct_;
    ByteOut();
    std::vector<uint8_t> bytes(out_.begin() + 1, out_.end());
    // Ends the data with the marker 0xFF 0xAC, reusing a final 0xFF if there is one.
    if (bytes.empty() || bytes.back() != 0xFF) bytes.push_back(0xFF);
    bytes.push_back(0xAC);
    return bytes;
  }

 private:
  // Callers arrive with a_ below 0x8000, so at least one shift is due and the test can come last.
  void Renorm() {
    do {
      a_ <<= 1;
      c_ <<= 1;
      if (--ct_ == 0) ByteOut();
    } while (!(a_ & 0x8000));
  }
  // After a 0xFF byte only 7 bits are written, which leaves the top bit of the next byte free for
  // a carry. Otherwise 8 bits go out, and bit 27 of c_ is the carry into the previous byte.
  void ByteOut() {
    if (out_.back() == 0xFF) {
      out_.push_back(uint8_t(c_ >> 20));
      c_ &= 0xFFFFF;
      ct_ = 7;
    } else if (c_ < 0x8000000) {
      out_.push_back(uint8_t(c_ >> 19));
      c_ &= 0x7FFFF;
      ct_ = 8;
    } else {
      ++out_.back();
      // The carry itself may produce a 0xFF, and then the 7-bit rule applies at once. The carry
      // bit is masked off first; in the other branch the cast to uint8_t drops it.
      if (out_.back() == 0xFF) {
        c_ &= 0x7FFFFFF;
        out_.push_back(uint8_t(c_ >> 20));
        c_ &= 0xFFFFF;
        ct_ = 7;
      } else {
        out_.push_back(uint8_t(c_ >> 19));
        c_ &= 0x7FFFF;
        ct_ = 8;
      }
    }
  }

  std::vector<uint8_t> index_, mps_, out_;
  uint32_t a_ = 0x8000, c_ = 0;
  int ct_ = 12;
};

// The integer and symbol-ID procedures' encoding side.
struct IntEncoder {
  MQEncoder& mq;
  std::vector<size_t> base;  // context offset of each procedure inside the encoder's one array
  // prev is the history of bits behind a leading 1. From 256 on it keeps the last 8 bits with bit
  // 8 set, so it stays below 512: 300 followed by a 1 gives 601 & 511 = 89, then 89 | 256 = 345.
  void Bit(int proc, uint32_t& prev, int b) {
    mq.Encode(base[proc] + prev, b);
    prev = prev < 256 ? (prev << 1) | uint32_t(b) : ((((prev << 1) | uint32_t(b)) & 511) | 256);
  }
  // Writes sign, range prefix, then the offset within the range, high bit first. For -5 that is 1,
  // then 1 0, then 0001, as 5 - 4 = 1. Out-of-band is coded as minus zero, which no ordinary value
  // uses.
  void Int(int proc, int64_t v, bool oob = false) {
    uint32_t prev = 1;
    int s = oob || v < 0;
    uint64_t mag = oob ? 0 : uint64_t(v < 0 ? -v : v);
    Bit(proc, prev, s);
    static const struct { int prefix, bits; uint64_t offset; } ranges[] = {
        {0, 2, 0}, {1, 4, 4}, {2, 6, 20}, {3, 8, 84}, {4, 12, 340}, {5, 32, 4436}};
    int r = 0;
    while (r < 5 && mag >= ranges[r + 1].offset) ++r;
    for (int k = 0; k < ranges[r].prefix; ++k) Bit(proc, prev, 1);
    // The last range needs no closing 0, since five 1 bits already identify it.
    if (r < 5) Bit(proc, prev, 0);
    uint64_t rest = mag - ranges[r].offset;
    for (int k = ranges[r].bits - 1; k >= 0; --k) Bit(proc, prev, int((rest >> k) & 1));
  }
  // Unlike Bit, prev is not folded here, so a code of len bits uses contexts 1 to 2^len - 1.
  void Id(uint32_t len, uint32_t id) {
    uint32_t prev = 1;
    for (int k = int(len) - 1; k >= 0; --k) {
      int b = int((id >> k) & 1);
      mq.Encode(base[kIAID] + prev, b);
      prev = (prev << 1) | uint32_t(b);
    }
  }
};

TEST(JBIG2ArithDecoder, DecodesWhatTheEncoderWrote) {
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    const size_t n = 20000;
    std::vector<std::pair<uint32_t, int>> decisions(n);
    for (auto& d : decisions) {
      d.first = rng() % 64;
      // Skewed per context so that both exchange paths and long MPS runs occur.
      d.second = (rng() % 100) < (d.first % 2 ? 3 : 60) ? 1 : 0;
    }
    // 65536 contexts, the same number as the 16-bit allocation on the decoder's side.
    MQEncoder enc(1 << 16);
    for (auto& d : decisions) enc.Encode(d.first, d.second);
    std::vector<uint8_t> bytes = enc.Finish();
    if (round == 1) bytes.resize(bytes.size() - 2);  // no marker: the decoder supplies 1 bits at the end
    JBIG2ByteReader r;
    JBIG2ResetReader(&r, bytes.data(), uint32_t(bytes.size()));
    JBIG2ArithDecoder dec;
    dec.reader = &r;
    ASSERT_EQ(JBIG2ArithAllocContexts(&dec, 16), kJBIG2Ok);
    JBIG2ArithStart(&dec);
    // Stops at the first mismatch, because a wrong decision puts all later ones out of step.
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(JBIG2ArithDecodeContext(&dec, decisions[i].first), decisions[i].second) << i;
    JBIG2ArithFreeContexts(&dec);
  }
}

TEST(JBIG2ArithDecoder, IntegersAndSymbolIdsRoundTrip) {
  const uint32_t codeLen = 5;
  std::vector<size_t> base(kJBIG2IntegerProcedures);
  // 512 contexts per procedure match the bound that Bit keeps on prev, so procedures cannot
  // disturb each other's statistics.
  for (int p = 0; p < kJBIG2IntegerProcedures; ++p) base[p] = size_t(p) * 512;
  MQEncoder enc(kJBIG2IntegerProcedures * 512);
  IntEncoder ie{enc, base};
  // Both sides of each range border, some negatives, and finally 4294967295, whose offset still
  // fits the 32 bits of the last range.
  const int64_t values[] = {0, 1, 3, 4, 19, 20, 83, 84, 339, 340, 4435, 4436, 70000, -1, -5, -4436, -100000,
                            int64_t(4436) + 0xFFFFFFFFll - 4436};
  std::vector<std::pair<int, int64_t>> written;
  int proc = 0;
  for (int64_t v : values) {
    proc = (proc + 1) % kJBIG2IntegerProcedures;
    // IAID codes symbol IDs in its own way and cannot carry an integer, so its turn goes to
    // another procedure.
    if (proc == kIAID) proc = kIAIT;
    ie.Int(proc, v);
    written.push_back({proc, v});
  }
  ie.Int(kIADS, 0, true);
  ie.Id(codeLen, 0);
  ie.Id(codeLen, 31);
  ie.Id(codeLen, 17);
  auto bytes = enc.Finish();

  JBIG2ByteReader r;
  JBIG2ResetReader(&r, bytes.data(), uint32_t(bytes.size()));
  JBIG2ArithDecoder dec;
  dec.reader = &r;
  JBIG2ArithStart(&dec);
  JBIG2IntegerDecoders ints;
  ASSERT_EQ(JBIG2InitIntegerDecoders(&ints, codeLen), kJBIG2Ok);
  ints.decoder = &dec;
  for (auto& [p, v] : written) {
    int oob = 0;
    int32_t got = JBIG2DecodeInteger(&ints, p, &oob);
    EXPECT_EQ(oob, 0);
    // The largest value does not fit the int32_t result. It is still decoded, so that the values
    // after it stay in step.
    if (v <= INT32_MAX) {
      EXPECT_EQ(got, v);
    }
  }
  int oob = 0;
  EXPECT_EQ(JBIG2DecodeInteger(&ints, kIADS, &oob), 0);
  EXPECT_EQ(oob, 1);
  EXPECT_EQ(JBIG2DecodeIAID(&ints), 0u);
  EXPECT_EQ(JBIG2DecodeIAID(&ints), 31u);
  EXPECT_EQ(JBIG2DecodeIAID(&ints), 17u);
  JBIG2FreeIntegerDecoders(&ints);
}

TEST(JBIG2ArithDecoder, EdgesOfTheInput) {
  // One byte: the missing second byte reads as 0xFF00 and decoding goes on.
  const uint8_t one[] = {0x00};
  JBIG2ByteReader r;
  JBIG2ResetReader(&r, one, 1);
  JBIG2ArithDecoder dec;
  dec.reader = &r;
  ASSERT_EQ(JBIG2ArithAllocContexts(&dec, 16), kJBIG2Ok);
  JBIG2ArithStart(&dec);
  for (int i = 0; i < 1000; ++i) JBIG2ArithDecodeContext(&dec, uint32_t(i % 7));
  // A marker (0xFF above 0x8F) is never consumed.
  const uint8_t marked[] = {0x12, 0xFF, 0x90, 0x55, 0x66};
  JBIG2ResetReader(&r, marked, 5);
  JBIG2ArithStart(&dec);
  for (int i = 0; i < 1000; ++i) JBIG2ArithDecodeContext(&dec, 3);
  // The reader rests on 0x90, just behind the 0xFF, however many decisions are decoded.
  EXPECT_EQ(r.current, marked + 2);
  // An empty range cannot start; a state index out of range is corrupt data.
  JBIG2ResetReader(&r, marked, 0);
  EXPECT_THROW(JBIG2ArithStart(&dec), velloria::error);
  JBIG2ResetReader(&r, marked, 5);
  JBIG2ArithStart(&dec);
  // States run from 0 to 46, so 47 is the first invalid index.
  dec.contexts->index[9] = 47;
  EXPECT_THROW(JBIG2ArithDecodeContext(&dec, 9), velloria::error);
  JBIG2ArithFreeContexts(&dec);
  // Symbol IDs of a 0-bit code are always 0; 32-bit codes are refused.
  JBIG2IntegerDecoders ints;
  ASSERT_EQ(JBIG2InitIntegerDecoders(&ints, 0), kJBIG2Ok);
  ints.decoder = &dec;
  EXPECT_EQ(JBIG2DecodeIAID(&ints), 0u);
  JBIG2FreeIntegerDecoders(&ints);
  JBIG2IntegerDecoders big;
  EXPECT_EQ(JBIG2InitIntegerDecoders(&big, 32), kJBIG2InvalidParameter);
  JBIG2ReleaseLiveBlocks();
}

}  // namespace
