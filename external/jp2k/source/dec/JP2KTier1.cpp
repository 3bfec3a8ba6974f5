#include "jp2k/source/dec/JP2KTier1.h"

#include <algorithm>
#include <bit>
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

struct Ctx {
  uint8_t state, mps;
};

constexpr int kCtxRL = 17, kCtxUni = 18, kNumCtx = 19;

void ResetContexts(Ctx* cx) {
  for (int i = 0; i < kNumCtx; ++i) cx[i] = Ctx{0, 0};
  cx[0].state = 4;
  cx[kCtxRL].state = 3;
  cx[kCtxUni].state = 46;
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
    const QeEntry& e = kQe[cx.state];
    uint32_t qe = e.qe;
    int d;
    a -= qe;
    if ((c >> 16) < qe) {
      if (a < qe) {
        d = cx.mps;
        cx.state = e.nmps;
      } else {
        d = 1 - cx.mps;
        if (e.sw) cx.mps = static_cast<uint8_t>(1 - cx.mps);
        cx.state = e.nlps;
      }
      a = qe;
    } else {
      c -= qe << 16;
      if (a & 0x8000) return cx.mps;
      if (a < qe) {
        d = 1 - cx.mps;
        if (e.sw) cx.mps = static_cast<uint8_t>(1 - cx.mps);
        cx.state = e.nlps;
      } else {
        d = cx.mps;
        cx.state = e.nmps;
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

class BlockCoder {
 public:
  BlockCoder(uint16_t* flags, int32_t* out, int w, int h, int band, uint8_t style)
      : f_(flags), out_(out), w_(w), h_(h), stride_(w + 2), band_(band), causal_(style & kCblkCausal) {}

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
      const int ye = std::min(y0 + 4, h_);
      for (int x = 0; x < w_; ++x) {
        uint16_t* fl = F(x, y0);
        for (int y = y0; y < ye; ++y, fl += stride_) {
          const uint16_t f = Masked(*fl, y - y0);
          if ((f & kSig) || !(f & kNeighbours)) continue;
          const int bit = kRaw ? raw.Bit() : mq.Decode(cx[zc[(f >> 4) & 0xFF]]);
          if (bit) {
            const int sign = kRaw ? raw.Bit() : DecodeSign(mq, f);
            Out(x, y) = sign ? -oph : oph;
            SetSignificant(fl, sign);
          }
          *fl |= kVis;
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
      const int ye = std::min(y0 + 4, h_);
      for (int x = 0; x < w_; ++x) {
        uint16_t* fl = F(x, y0);
        for (int y = y0; y < ye; ++y, fl += stride_) {
          const uint16_t f = Masked(*fl, y - y0);
          if ((f & (kSig | kVis)) != kSig) continue;
          int bit;
          if constexpr (kRaw) bit = raw.Bit();
          else bit = mq.Decode(cx[(f & kRef) ? 16 : ((f & kNeighbours) ? 15 : 14)]);
          int32_t& v = Out(x, y);
          int32_t m = v < 0 ? -v : v;
          if (!bit) m &= ~bitv;
          m |= half;
          v = v < 0 ? -m : m;
          *fl |= kRef;
        }
      }
    }
    this->mq = mq;
    this->raw = raw;
  }

  void CleanupPass(int p, bool segmentation) {
    MQDecoder mq = this->mq;
    const int32_t half = 1 << p, oph = (1 << (p + 1)) | half;
    const uint8_t* zc = kZc.t[band_];
    for (int y0 = 0; y0 < h_; y0 += 4) {
      const int ye = std::min(y0 + 4, h_);
      for (int x = 0; x < w_; ++x) {
        int y = y0;
        uint16_t* fl = F(x, y0);
        if (ye - y0 == 4 && RunEligible(fl)) {
          if (!mq.Decode(cx[kCtxRL])) continue;
          int r = mq.Decode(cx[kCtxUni]) << 1;
          r |= mq.Decode(cx[kCtxUni]);
          y = y0 + r;
          fl += r * stride_;
          const int sign = DecodeSign(mq, Masked(*fl, r));
          Out(x, y) = sign ? -oph : oph;
          SetSignificant(fl, sign);
          ++y;
          fl += stride_;
        }
        // The cleanup pass ends the plane: visited marks are cleared as it goes.
        for (; y < ye; ++y, fl += stride_) {
          const uint16_t f = Masked(*fl, y - y0);
          if (f & (kSig | kVis)) {
            *fl &= static_cast<uint16_t>(~kVis);
            continue;
          }
          if (mq.Decode(cx[zc[(f >> 4) & 0xFF]])) {
            const int sign = DecodeSign(mq, f);
            Out(x, y) = sign ? -oph : oph;
            SetSignificant(fl, sign);
          }
        }
      }
    }
    if (segmentation) {
      for (int i = 0; i < 4; ++i) mq.Decode(cx[kCtxUni]);
    }
    this->mq = mq;
  }

 private:
  uint16_t* F(int x, int y) { return f_ + (y + 1) * stride_ + (x + 1); }
  int32_t& Out(int x, int y) { return out_[y * w_ + x]; }

  // In vertically causal mode the last row of a stripe ignores the stripe below.
  uint16_t Masked(uint16_t f, int rowInStripe) const {
    return causal_ && rowInStripe == 3 ? static_cast<uint16_t>(f & kCausalMask) : f;
  }

  void SetSignificant(uint16_t* fl, int sign) {
    *fl |= static_cast<uint16_t>(kSig | (sign ? kNeg : 0));
    uint16_t* up = fl - stride_;
    uint16_t* dn = fl + stride_;
    up[0] |= static_cast<uint16_t>(kS | (sign ? kSNeg : 0));
    dn[0] |= static_cast<uint16_t>(kN | (sign ? kNNeg : 0));
    fl[-1] |= static_cast<uint16_t>(kE | (sign ? kENeg : 0));
    fl[1] |= static_cast<uint16_t>(kW | (sign ? kWNeg : 0));
    up[-1] |= kSE;
    up[1] |= kSW;
    dn[-1] |= kNE;
    dn[1] |= kNW;
  }

  int DecodeSign(MQDecoder& mq, uint16_t f) {
    const uint8_t e = kSc.t[((f >> 4) & 0xF) | (((f >> 12) & 0xF) << 4)];
    return mq.Decode(cx[e & 0x7F]) ^ (e >> 7);
  }

  bool RunEligible(const uint16_t* fl) const {
    for (int k = 0; k < 4; ++k, fl += stride_) {
      const uint16_t f = Masked(*fl, k);
      if (f & (kSig | kVis | kNeighbours)) return false;
    }
    return true;
  }

  uint16_t* f_;
  int32_t* out_;
  int w_, h_, stride_, band_;
  bool causal_;
};

}  // namespace

void JP2KTier1::Reserve(int32_t width, int32_t height) {
  flags_.reserve(static_cast<size_t>(std::max(0, width) + 2) * static_cast<size_t>(std::max(0, height) + 2));
}

void JP2KTier1::Decode(const JP2KCodeBlockInput& in, int32_t* out) {
  const int w = in.width, h = in.height;
  std::fill(out, out + static_cast<size_t>(w) * h, 0);
  if (w <= 0 || h <= 0 || in.numSegments <= 0) return;
  flags_.assign(static_cast<size_t>(w + 2) * (h + 2), 0);
  BlockCoder coder(flags_.data(), out, w, h, in.bandType, in.style);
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
}
