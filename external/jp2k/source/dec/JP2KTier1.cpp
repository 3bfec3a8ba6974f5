#include "jp2k/source/dec/JP2KTier1.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace {

struct QeEntry {
  uint16_t qe;
  uint8_t nmps, nlps, sw;
};

constexpr QeEntry kQe[47] = {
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

// A context is one byte: its probability state and its more probable symbol together, index
// 2 × state + mps into kStates, whose entries name the contexts that follow either symbol (the
// switch of the more probable symbol folded in).
using Ctx = uint8_t;

struct MQState {
  uint16_t qe;
  uint8_t mps;
  Ctx nmps, nlps;
};

struct MQStates {
  MQState t[94];
  constexpr MQStates() : t() {
    for (int s = 0; s < 47; ++s)
      for (int m = 0; m < 2; ++m) {
        const QeEntry& e = kQe[s];
        t[2 * s + m] = MQState{e.qe, static_cast<uint8_t>(m), static_cast<Ctx>(2 * e.nmps + m),
                               static_cast<Ctx>(2 * e.nlps + (e.sw ? 1 - m : m))};
      }
  }
};
constexpr MQStates kStates;

constexpr int kCtxRL = 17, kCtxUni = 18, kNumCtx = 19;

void ResetContexts(Ctx* cx) {
  for (int i = 0; i < kNumCtx; ++i) cx[i] = 0;
  cx[0] = 2 * 4;
  cx[kCtxRL] = 2 * 3;
  cx[kCtxUni] = 2 * 46;
}

// Byte source that reads 0xFF past the end of its segment.
struct Bytes {
  const uint8_t* d = nullptr;
  int32_t len = 0;
  int32_t pos = 0;
  uint32_t at(int32_t i) const { return i < len ? d[i] : 0xFFu; }
};

struct MQDecoder {
  Bytes b;
  uint32_t c = 0, a = 0;
  int ct = 0;
  void ByteIn() {
    if (b.at(b.pos) == 0xFF) {
      if (b.at(b.pos + 1) > 0x8F) {
        c += 0xFF00;
        ct = 8;
      } else {
        ++b.pos;
        c += b.at(b.pos) << 9;
        ct = 7;
      }
    } else {
      ++b.pos;
      c += b.at(b.pos) << 8;
      ct = 8;
    }
  }
  void Init(const uint8_t* d, int32_t len) {
    b = Bytes{d, len, 0};
    c = b.at(0) << 16;
    ByteIn();
    c <<= 7;
    ct -= 7;
    a = 0x8000;
  }
  int Decode(Ctx& cx) {
    const MQState& e = kStates.t[cx];
    const uint32_t qe = e.qe;
    int d;
    a -= qe;
    if ((c >> 16) < qe) {
      if (a < qe) {
        d = e.mps;
        cx = e.nmps;
      } else {
        d = e.mps ^ 1;
        cx = e.nlps;
      }
      a = qe;
    } else {
      c -= qe << 16;
      if (a & 0x8000) return e.mps;
      if (a < qe) {
        d = e.mps ^ 1;
        cx = e.nlps;
      } else {
        d = e.mps;
        cx = e.nmps;
      }
    }
    // Renormalise: shift until A's top bit is set. When the bits in hand cover every shift, all
    // are taken at once (no byte would be read on the way); otherwise one at a time.
    const int shifts = std::countl_zero(static_cast<uint16_t>(a));
    if (a != 0 && ct >= shifts) {
      a <<= shifts;
      c <<= shifts;
      ct -= shifts;
      return d;
    }
    do {
      if (ct == 0) ByteIn();
      a <<= 1;
      c <<= 1;
      --ct;
    } while ((a & 0x8000) == 0);
    return d;
  }
};

struct RawDecoder {
  Bytes b;
  uint32_t c = 0;
  int ct = 0;
  void Init(const uint8_t* d, int32_t len) {
    b = Bytes{d, len, 0};
    c = 0;
    ct = 0;
  }
  int Bit() {
    if (ct == 0) {
      if (c == 0xFF) {
        if (b.at(b.pos) > 0x8F) {
          c = 0xFF;
          ct = 8;
        } else {
          c = b.at(b.pos++);
          ct = 7;
        }
      } else {
        c = b.at(b.pos++);
        ct = 8;
      }
    }
    --ct;
    return static_cast<int>((c >> ct) & 1);
  }
};

// Per-sample state: own bits plus the significance and sign of the eight neighbours, kept up to
// date when a sample becomes significant so that contexts are table lookups.
enum : uint16_t {
  kSig = 1, kVis = 2, kRef = 4, kNeg = 8,
  kN = 0x10, kS = 0x20, kW = 0x40, kE = 0x80, kNW = 0x100, kNE = 0x200, kSW = 0x400, kSE = 0x800,
  kNNeg = 0x1000, kSNeg = 0x2000, kWNeg = 0x4000, kENeg = 0x8000,
};
constexpr uint16_t kNeighbours = 0x0FF0;
constexpr uint16_t kCausalMask = static_cast<uint16_t>(~(kS | kSW | kSE | kSNeg));

// Zero-coding contexts (Table D.1) indexed by orientation and the eight neighbour bits.
struct ZcTable {
  uint8_t t[4][256];
  constexpr ZcTable() : t() {
    for (int band = 0; band < 4; ++band)
      for (int n = 0; n < 256; ++n) {
        const int h = ((n >> 2) & 1) + ((n >> 3) & 1), v = (n & 1) + ((n >> 1) & 1);
        const int d = ((n >> 4) & 1) + ((n >> 5) & 1) + ((n >> 6) & 1) + ((n >> 7) & 1);
        int ctx = 0;
        if (band == 3) {
          const int hv = h + v;
          if (d >= 3) ctx = 8;
          else if (d == 2) ctx = hv >= 1 ? 7 : 6;
          else if (d == 1) ctx = hv >= 2 ? 5 : (hv == 1 ? 4 : 3);
          else ctx = hv >= 2 ? 2 : (hv == 1 ? 1 : 0);
        } else {
          const int hh = band == 1 ? v : h, vv = band == 1 ? h : v;
          if (hh == 2) ctx = 8;
          else if (hh == 1) ctx = vv >= 1 ? 7 : (d >= 1 ? 6 : 5);
          else if (vv == 2) ctx = 4;
          else if (vv == 1) ctx = 3;
          else ctx = d >= 2 ? 2 : (d == 1 ? 1 : 0);
        }
        t[band][n] = static_cast<uint8_t>(ctx);
      }
  }
};
constexpr ZcTable kZc;

// Sign contexts (Table D.3): index bits 0-3 significance of N, S, W, E, bits 4-7 their signs;
// the value holds the context in its low bits and the XOR bit in bit 7.
struct ScTable {
  uint8_t t[256];
  constexpr ScTable() : t() {
    for (int n = 0; n < 256; ++n) {
      auto contrib = [&](int sigBit, int negBit) { return ((n >> sigBit) & 1) ? (((n >> negBit) & 1) ? -1 : 1) : 0; };
      int vs = contrib(0, 4) + contrib(1, 5), hs = contrib(2, 6) + contrib(3, 7);
      hs = hs < -1 ? -1 : (hs > 1 ? 1 : hs);
      vs = vs < -1 ? -1 : (vs > 1 ? 1 : vs);
      int ctx, xorbit = 0;
      if (hs == 0) {
        ctx = vs == 0 ? 9 : 10;
        xorbit = vs < 0;
      } else {
        ctx = vs == 0 ? 12 : (vs == hs ? 13 : 11);
        xorbit = hs < 0;
      }
      t[n] = static_cast<uint8_t>(ctx | (xorbit << 7));
    }
  }
};
constexpr ScTable kSc;

// Flags are kept by stripe column: the four samples of one column of a stripe are neighbours in
// memory, so a pass can test a whole column with one 64-bit load and skip it when no sample in it
// can be coded. Around the block lie a column on each side and a stripe above and below.
constexpr uint64_t Lanes(uint16_t bits) { return uint64_t{bits} * 0x0001000100010001ull; }

inline uint64_t LoadColumn(const uint16_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void StoreColumn(uint16_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Words of flags for a block of w × h samples.
size_t FlagWords(int w, int h) { return static_cast<size_t>((h + 3) / 4 + 2) * static_cast<size_t>(w + 2) * 4; }
// Words of magnitudes, by stripe column.
size_t MagnitudeWords(int w, int h) { return static_cast<size_t>((h + 3) / 4) * static_cast<size_t>(w) * 4; }

template <bool kCausal>
class BlockCoder {
 public:
  // mags holds the magnitudes by stripe column, like the flags (without the border), zeroed.
  BlockCoder(uint16_t* flags, int32_t* mags, int w, int h, int band)
      : f_(flags), mags_(mags), w_(w), h_(h), stripe_((w + 2) * 4), band_(band) {}

  MQDecoder mq;
  RawDecoder raw;
  Ctx cx[kNumCtx];

  // The passes work on local copies of the decoders, written back at the end: the coefficient
  // stores (32-bit) could otherwise alias the decoders' registers, which would then be reloaded
  // from memory after every store.
  void SigPass(int p, bool isRaw) {
    if (isRaw) SigPassWith<true>(p);
    else SigPassWith<false>(p);
  }

  template <bool kRaw>
  void SigPassWith(int p) {
    MQDecoder mq = this->mq;
    RawDecoder raw = this->raw;
    const int32_t half = 1 << p, oph = (1 << (p + 1)) | half;
    const uint8_t* zc = kZc.t[band_];
    for (int y0 = 0; y0 < h_; y0 += 4) {
      const int rows = std::min(4, h_ - y0);
      uint16_t* col = Column(y0);
      int32_t* o = Mags(y0);
      const uint64_t inStripe = RowsMask(rows);
      for (int x = 0; x < w_; ++x, col += 4) {
        // Candidates are samples not yet significant with a significant neighbour. A sample that
        // becomes significant can make only the next one in its column a candidate.
        uint64_t cand = NonZeroLanes(CausalColumn(LoadColumn(col)) & Lanes(kNeighbours)) &
                        ~LoadColumn(col) & Lanes(kSig) & inStripe;
        while (cand) {
          const int r = std::countr_zero(cand) >> 4;
          cand &= cand - 1;
          const uint16_t f = Masked(col[r], r);
          const int bit = kRaw ? raw.Bit() : mq.Decode(cx[zc[(f >> 4) & 0xFF]]);
          if (bit) {
            const int sign = kRaw ? raw.Bit() : DecodeSign(mq, f);
            o[4 * x + r] = oph;
            SetSignificant(col + r, r, sign);
            if (r + 1 < rows) {
              const uint16_t g = Masked(col[r + 1], r + 1);
              if (!(g & kSig) && (g & kNeighbours)) cand |= uint64_t{1} << (16 * (r + 1));
            }
          }
          col[r] |= kVis;
        }
      }
    }
    this->mq = mq;
    this->raw = raw;
  }

  void RefPass(int p, bool isRaw) {
    if (isRaw) RefPassWith<true>(p);
    else RefPassWith<false>(p);
  }

  template <bool kRaw>
  void RefPassWith(int p) {
    MQDecoder mq = this->mq;
    RawDecoder raw = this->raw;
    const int32_t half = 1 << p, bitv = 1 << (p + 1);
    for (int y0 = 0; y0 < h_; y0 += 4) {
      uint16_t* col = Column(y0);
      int32_t* o = Mags(y0);
      for (int x = 0; x < w_; ++x, col += 4) {
        // Significant samples not coded in this plane's significance pass; coding one changes
        // no other sample's standing.
        const uint64_t c = LoadColumn(col);
        uint64_t cand = c & ~(c >> 1) & Lanes(kSig);  // kVis is the bit above kSig
        while (cand) {
          const int r = std::countr_zero(cand) >> 4;
          cand &= cand - 1;
          const uint16_t f = Masked(col[r], r);
          int bit;
          if constexpr (kRaw) bit = raw.Bit();
          else bit = mq.Decode(cx[(f & kRef) ? 16 : ((f & kNeighbours) ? 15 : 14)]);
          // Magnitudes only: the signs are applied once the block is done.
          int32_t& m = o[4 * x + r];
          m = (m & ~(static_cast<int32_t>(bit - 1) & bitv)) | half;
          col[r] |= kRef;
        }
      }
    }
    this->mq = mq;
    this->raw = raw;
  }

  // Writes the block in rows of w samples, giving the significant samples their signs.
  void Store(int32_t* out) const {
    for (int y0 = 0; y0 < h_; y0 += 4) {
      const int rows = std::min(4, h_ - y0);
      const uint16_t* col = Column(y0);
      const int32_t* m = Mags(y0);
      int32_t* row = out + static_cast<ptrdiff_t>(y0) * w_;
      for (int x = 0; x < w_; ++x, col += 4, m += 4)
        for (int r = 0; r < rows; ++r) row[r * w_ + x] = (col[r] & kNeg) ? -m[r] : m[r];
    }
  }

  void CleanupPass(int p, bool segmentation) {
    MQDecoder mq = this->mq;
    const int32_t half = 1 << p, oph = (1 << (p + 1)) | half;
    const uint8_t* zc = kZc.t[band_];
    // A full column with nothing significant, visited or next to a significant sample is coded
    // in run mode (the stripe below does not count in the last row of a causal stripe).
    constexpr uint64_t kRunBlockers =
        Lanes(kSig | kVis | kNeighbours) & ~(kCausal ? uint64_t{static_cast<uint16_t>(~kCausalMask)} << 48 : 0);
    for (int y0 = 0; y0 < h_; y0 += 4) {
      const int rows = std::min(4, h_ - y0);
      uint16_t* col = Column(y0);
      int32_t* o = Mags(y0);
      const uint64_t inStripe = RowsMask(rows);
      for (int x = 0; x < w_; ++x, col += 4) {
        const uint64_t c = LoadColumn(col);
        // Samples neither significant nor visited; coding one changes no other sample's standing.
        uint64_t cand = ~(c | (c >> 1)) & Lanes(kSig) & inStripe;
        if (rows == 4 && (c & kRunBlockers) == 0) {
          if (!mq.Decode(cx[kCtxRL])) continue;
          int r = mq.Decode(cx[kCtxUni]) << 1;
          r |= mq.Decode(cx[kCtxUni]);
          const int sign = DecodeSign(mq, Masked(col[r], r));
          o[4 * x + r] = oph;
          SetSignificant(col + r, r, sign);
          cand &= ~uint64_t{0} << (16 * r) << 16;  // the rows after r
        }
        while (cand) {
          const int r = std::countr_zero(cand) >> 4;
          cand &= cand - 1;
          const uint16_t f = Masked(col[r], r);
          if (mq.Decode(cx[zc[(f >> 4) & 0xFF]])) {
            const int sign = DecodeSign(mq, f);
            o[4 * x + r] = oph;
            SetSignificant(col + r, r, sign);
          }
        }
        // The cleanup pass ends the plane: the column's visited marks go.
        if (c & Lanes(kVis)) StoreColumn(col, LoadColumn(col) & ~Lanes(kVis));
      }
    }
    if (segmentation) {
      for (int i = 0; i < 4; ++i) mq.Decode(cx[kCtxUni]);
    }
    this->mq = mq;
  }

 private:
  // Flags of the first sample of stripe column 0 for the stripe starting at row y0.
  uint16_t* Column(int y0) const { return f_ + static_cast<ptrdiff_t>((y0 >> 2) + 1) * stripe_ + 4; }
  // Magnitudes of the first sample of stripe column 0 for the stripe starting at row y0.
  int32_t* Mags(int y0) const { return mags_ + static_cast<ptrdiff_t>(y0 >> 2) * w_ * 4; }

  // Lanes of the rows a stripe has (the last stripe may be short).
  static uint64_t RowsMask(int rows) { return rows == 4 ? ~uint64_t{0} : (uint64_t{1} << (16 * rows)) - 1; }

  // Bit 0 of each lane set where the lane is not zero (lanes below 0x8000).
  static uint64_t NonZeroLanes(uint64_t v) { return ((v + Lanes(0x7FFF)) >> 15) & Lanes(1); }

  // A column's flags as its rows see them: in causal mode the last row ignores the stripe below.
  static uint64_t CausalColumn(uint64_t c) {
    if constexpr (kCausal) return c & ~(uint64_t{static_cast<uint16_t>(~kCausalMask)} << 48);
    else return c;
  }

  // In vertically causal mode the last row of a stripe ignores the stripe below.
  static uint16_t Masked(uint16_t f, int rowInStripe) {
    if constexpr (kCausal) return rowInStripe == 3 ? static_cast<uint16_t>(f & kCausalMask) : f;
    else return f;
  }

  // Marks the sample at fl (row `row` of its stripe) significant and tells its eight neighbours.
  void SetSignificant(uint16_t* fl, int row, int sign) {
    *fl |= static_cast<uint16_t>(kSig | (sign ? kNeg : 0));
    uint16_t* up = row == 0 ? fl - stripe_ + 3 : fl - 1;
    uint16_t* dn = row == 3 ? fl + stripe_ - 3 : fl + 1;
    up[0] |= static_cast<uint16_t>(kS | (sign ? kSNeg : 0));
    dn[0] |= static_cast<uint16_t>(kN | (sign ? kNNeg : 0));
    fl[-4] |= static_cast<uint16_t>(kE | (sign ? kENeg : 0));
    fl[4] |= static_cast<uint16_t>(kW | (sign ? kWNeg : 0));
    up[-4] |= kSE;
    up[4] |= kSW;
    dn[-4] |= kNE;
    dn[4] |= kNW;
  }

  int DecodeSign(MQDecoder& mq, uint16_t f) {
    const uint8_t e = kSc.t[((f >> 4) & 0xF) | (((f >> 12) & 0xF) << 4)];
    return mq.Decode(cx[e & 0x7F]) ^ (e >> 7);
  }

  uint16_t* f_;
  int32_t* mags_;
  int w_, h_;
  ptrdiff_t stripe_;  // words per stripe
  int band_;
};

template <bool kCausal>
void DecodePasses(const JP2KCodeBlockInput& in, uint16_t* flags, int32_t* mags, int32_t* out) {
  BlockCoder<kCausal> coder(flags, mags, in.width, in.height, in.bandType);
  ResetContexts(coder.cx);
  const bool bypass = in.style & kCblkBypass;
  int plane = in.startPlane;
  int passType = 2;  // the first pass is a cleanup pass
  int passIndex = 0;
  size_t offset = 0;
  for (int s = 0; s < in.numSegments && plane >= 0; ++s) {
    const JP2KSegment& seg = in.segments[s];
    const uint8_t* d = in.data + offset;
    offset += static_cast<size_t>(seg.length);
    bool segRaw = bypass && passIndex >= 10 && passType != 2;
    if (segRaw) coder.raw.Init(d, seg.length);
    else coder.mq.Init(d, seg.length);
    for (int k = 0; k < seg.passes && plane >= 0; ++k, ++passIndex) {
      bool isRaw = bypass && passIndex >= 10 && passType != 2;
      if (passType == 0) coder.SigPass(plane, isRaw);
      else if (passType == 1) coder.RefPass(plane, isRaw);
      else coder.CleanupPass(plane, in.style & kCblkSegmentation);
      if (in.style & kCblkReset) ResetContexts(coder.cx);
      if (passType == 2) {
        --plane;
        passType = 0;
      } else {
        ++passType;
      }
    }
  }
  coder.Store(out);
}

}  // namespace

void JP2KTier1::Reserve(int32_t width, int32_t height) {
  width = std::max(0, width);
  height = std::max(0, height);
  flags_.reserve(FlagWords(width, height));
  mags_.reserve(MagnitudeWords(width, height));
}

void JP2KTier1::Decode(const JP2KCodeBlockInput& in, int32_t* out) {
  const int w = in.width, h = in.height;
  if (w <= 0 || h <= 0) return;
  if (in.numSegments <= 0) {
    std::fill(out, out + static_cast<size_t>(w) * h, 0);
    return;
  }
  flags_.assign(FlagWords(w, h), 0);
  mags_.assign(MagnitudeWords(w, h), 0);
  if (in.style & kCblkCausal) DecodePasses<true>(in, flags_.data(), mags_.data(), out);
  else DecodePasses<false>(in, flags_.data(), mags_.data(), out);
}
