/*
 * Turns one tile's compressed packets into sample buffers, one per component, at a chosen
 * resolution. The tile is first laid out as components, resolutions, bands, precincts and
 * code-blocks. Packets are then walked in progression order, each header telling how many coding
 * passes and bytes it adds to the code-blocks it names. Next the code-blocks are decoded in
 * parallel straight into the component buffers, where the inverse wavelet runs in place before the
 * colour transform. The steps share the layout, the read position and the per-lane scratch, so
 * they work only in the order that Run calls them.
 */
#include "jp2k/source/dec/JP2KTileDecoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <type_traits>

#include "jp2k/source/common/JP2KBlkAllocator.h"
#include "jp2k/source/common/JP2KTasks.h"
#include "jp2k/source/dec/JP2KTier1.h"
#include "jp2k/source/dec/JP2KWavelet.h"

namespace {

// Equals the largest count a single pass-count codeword can give (37 + 127), but is applied to a
// block's total over all its layers.
constexpr int32_t kMaxPassesPerBlock = 164;
// Structure counts per tile beyond which a codestream is refused (code 14): far above what real
// images use, and small enough that the structures stay within a few hundred megabytes.
constexpr int64_t kMaxBlocksPerTile = int64_t{1} << 21;
constexpr int64_t kMaxPrecinctsPerTile = int64_t{1} << 20;

// Quad-tree in one flat array, leaves first and root last. A node's value stays at 0x7FFFFFFF
// until its deciding bit is read, and low is the bound proven so far. Both persist between
// packets, so a later query reads only the bits that are new.
struct TagTree {
  struct Node {
    int32_t value = 0x7FFFFFFF;
    int32_t low = 0;
    int32_t parent = -1;
  };
  JP2KVector<Node> nodes;
  int32_t leavesW = 0;

  void Build(int32_t w, int32_t h) {
    leavesW = w;
    nodes.clear();
    if (w <= 0 || h <= 0) return;
    JP2KVector<int32_t> levelStart, levelW;
    int32_t lw = w, lh = h;
    int64_t total = 0;
    // Each level halves both sides, rounding up, until one node is left. A 5 × 3 grid gives levels
    // of 15, 6, 2 and 1 nodes starting at 0, 15, 21 and 23.
    for (;;) {
      levelStart.push_back(static_cast<int32_t>(total));
      levelW.push_back(lw);
      total += int64_t{lw} * lh;
      if (lw == 1 && lh == 1) break;
      lw = (lw + 1) / 2;
      lh = (lh + 1) / 2;
    }
    nodes.resize(static_cast<size_t>(total));
    for (size_t l = 0; l + 1 < levelStart.size(); ++l) {
      int32_t cw = levelW[l];
      int32_t count = levelStart[l + 1] - levelStart[l];
      for (int32_t k = 0; k < count; ++k) {
        int32_t x = k % cw, y = k / cw;
        // In that 5 × 3 grid, leaf 13 lies at x = 3, y = 2, so its parent is 15 + 1 × 3 + 1 = 19.
        // The root keeps parent -1, which ends the upward walk in TagDecode.
        nodes[static_cast<size_t>(levelStart[l] + k)].parent = levelStart[l + 1] + (y / 2) * levelW[l + 1] + x / 2;
      }
    }
  }
};

// Reads packet header bits, most significant first, and undoes the bit stuffing. Reading past the
// end yields zeros and sets the overrun flag instead of touching memory, so callers have to test
// that flag before they trust the result.
class PacketBits {
 public:
  PacketBits(const uint8_t* d, size_t pos, size_t end) : d_(d), pos_(pos), end_(end) {}
  int Bit() {
    if (ct_ == 0) {
      // The byte after 0xFF carries only seven bits. Its top bit is stuffing and is skipped by
      // starting the count at 7.
      bool stuffed = buf_ == 0xFF;
      buf_ = pos_ < end_ ? d_[pos_] : 0;
      if (pos_ >= end_) overrun_ = true;
      ++pos_;
      ct_ = stuffed ? 7 : 8;
    }
    --ct_;
    return static_cast<int>((buf_ >> ct_) & 1);
  }
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | static_cast<uint32_t>(Bit());
    return v;
  }
  // Ends the header on a byte boundary; a final 0xFF is followed by a stuffed byte.
  size_t Align() {
    if (buf_ == 0xFF) {
      ++pos_;
    }
    ct_ = 0;
    return pos_;
  }
  bool overrun() const { return overrun_; }

  // Tag-tree decoding: true when the leaf's value is below threshold.
  bool TagDecode(TagTree& t, int32_t leaf, int32_t threshold) {
    // Parents are reachable only from the leaf upward, while the bits are coded from the root
    // downward, so the path is collected first and then walked backwards.
    int32_t path[40];
    int depth = 0;
    for (int32_t n = leaf; n >= 0 && depth < 40; n = t.nodes[static_cast<size_t>(n)].parent) path[depth++] = n;
    int32_t low = 0;
    for (int i = depth - 1; i >= 0; --i) {
      TagTree::Node& node = t.nodes[static_cast<size_t>(path[i])];
      // A child's value is at least its parent's, so the bound reached in the parent carries down
      // and saves bits in the child.
      if (low > node.low) node.low = low;
      else low = node.low;
      // A 1 bit fixes the value at the current bound and a 0 bit raises the bound by one. With
      // threshold 1 on a fresh single-node tree, bit 1 gives value 0 and the answer true, while
      // bit 0 gives low = 1 and the answer false.
      while (low < threshold && low < node.value) {
        if (Bit()) node.value = low;
        else ++low;
        if (overrun_) JP2K_THROW(kJP2KInvalidCodestream);
      }
      node.low = low;
    }
    return t.nodes[static_cast<size_t>(leaf)].value < threshold;
  }

 private:
  const uint8_t* d_;
  size_t pos_, end_;
  uint32_t buf_ = 0;
  int ct_ = 0;
  bool overrun_ = false;
};

// Everything gathered for one code-block over all layers. A new segment starts only once the last
// one is full, so appending each packet's bytes to data keeps every segment contiguous and in
// order. The lblock count also carries over from packet to packet.
struct CodeBlock {
  JP2KRect rect;
  bool included = false;
  int32_t zeroPlanes = 0;
  int32_t lblock = 3;
  int32_t passes = 0;
  int32_t lastSegPasses = 0;  // passes in the last segment so far
  JP2KPoolVector<JP2KSegment> segs;
  JP2KVector<uint8_t> data;
};

// One subband with its code-block grid. Grid indices are counted from gridX0 and gridY0, and
// blocks is stored row by row. Its size is fixed in Build, because packets and jobs hold pointers
// to the elements.
struct Band {
  int32_t type = 0;
  JP2KRect rect;
  int32_t cbw = 0, cbh = 0;  // effective exponents
  int32_t gridX0 = 0, gridY0 = 0, gridW = 0, gridH = 0;
  int32_t planes = 0;  // Mb, with the region-of-interest shift
  float step = 1.0f;
  JP2KPoolVector<CodeBlock> blocks;  // records (and their segment lists) on the image's pool
};

struct PrecinctBand {
  int32_t cx0 = 0, cy0 = 0, cw = 0, ch = 0;  // code-block range in the band grid
  TagTree incl, zero;
};

// One precinct over the bands of its resolution. nextLayer is the layer of the next packet
// expected here, and visitX and visitY are the sort position for the position-driven orders.
struct Precinct {
  PrecinctBand bands[3];
  int32_t nextLayer = 0;
  int64_t visitX = 0, visitY = 0;
};

struct Resolution {
  JP2KRect rect;
  int32_t ppx = 15, ppy = 15;
  int32_t pw = 0, ph = 0;
  int32_t numBands = 0;
  Band bands[3];
  JP2KVector<Precinct> precincts;
};

struct TileComp {
  JP2KRect rect;
  int32_t levels = 0;
  // Points into the decoder's own params_, which therefore has to stay in place while the layout
  // is in use.
  const JP2KCodingStyle* style = nullptr;
  JP2KVector<Resolution> res;
};

// Number of passes that share one terminated segment. With bypass the sizes run 10, 2, 1, 2, 1 and
// so on. Termination on every pass takes precedence over bypass, and without either flag one
// segment holds everything.
int SegmentMaxPasses(uint8_t style, size_t segIndex) {
  if (style & kCblkTermAll) return 1;
  if (style & kCblkBypass) return segIndex == 0 ? 10 : (segIndex % 2 == 1 ? 2 : 1);
  return 1 << 30;
}

// Returns 0 for an input of 0 as well as for 1.
int FloorLog2(uint32_t v) {
  int r = 0;
  while (v >>= 1) ++r;
  return r;
}

class TileDecoder {
 public:
  TileDecoder(const JP2KCodestream& cs, JP2KDecDataMgr& reader, JP2KBlkAllocator* pool, int32_t tile, int32_t level,
              int32_t levels)
      : cs_(cs), reader_(reader), pool_(pool), g_(cs.geometry), tile_(tile) {
    params_ = cs.TileParams(tile);
    tileRect_ = g_.TileRect(tile);
    const int32_t nl = params_.style[0].levels;
    for (int32_t c = 1; c < g_.numComps; ++c)
      if (params_.style[static_cast<size_t>(c)].levels != nl) JP2K_THROW(kJP2KUnsupported);
    // Each level below the finest drops one wavelet resolution. With 5 decompositions, levels = 6
    // and level = 4, the target is 5 - 2 = 3, a quarter of the full width and height. Asking for
    // more reduction than there are decompositions stops at resolution 0. One target serves all
    // components, hence the check above for equal level counts.
    target_ = std::max(0, nl - std::max(0, levels - level));
  }

  void Run(JP2KVector<JP2KDecodedComponent>& out) {
    Build();
    ReadPackets();
    JP2KVector<uint8_t>().swap(data_);  // the code-blocks hold their own bytes now
    out.clear();
    out.resize(static_cast<size_t>(g_.numComps));
    DecodeBlocks(out);
    // The blocks are released only after every lane has finished, since the jobs point into them.
    // The transform below needs only the rectangles, the sample buffers and the lane scratch.
    ReleaseBlocks();
    for (int32_t c = 0; c < g_.numComps; ++c) Synthesise(c, out[static_cast<size_t>(c)]);
    ComponentTransform(out);
  }

 private:
  void Build() {
    comps_.resize(static_cast<size_t>(g_.numComps));
    int64_t samples = 0, precincts = 0, blocks = 0;
    for (int32_t c = 0; c < g_.numComps; ++c) {
      TileComp& tc = comps_[static_cast<size_t>(c)];
      tc.rect = g_.TileCompRect(tile_, c);
      samples += JP2KCheckedMul(std::max(0, tc.rect.width()), std::max(0, tc.rect.height()), INT64_MAX / 4);
      // The total is tested as it grows, so an oversized tile is refused before its later
      // structures are allocated.
      if (samples > kJP2KMaxTileComponentSamples) JP2K_THROW(kJP2KBeyondLimits);
      tc.style = &params_.style[static_cast<size_t>(c)];
      tc.levels = tc.style->levels;
      const JP2KQuantization& q = params_.quant[static_cast<size_t>(c)];
      const int32_t roi = params_.roiShift[static_cast<size_t>(c)];
      tc.res.resize(static_cast<size_t>(tc.levels + 1));
      for (int32_t r = 0; r <= tc.levels; ++r) {
        Resolution& R = tc.res[static_cast<size_t>(r)];
        R.rect = JP2KGeometry::Reduce(tc.rect, tc.levels - r);
        R.ppx = tc.style->ppx[r];
        R.ppy = tc.style->ppy[r];
        if (!R.rect.empty()) {
          // Precincts are anchored at coordinate 0 and not at the tile, so the count is the
          // rounded-up end minus the rounded-down start. For x0 = 300, x1 = 700 and ppx = 8 that
          // is 3 - 1 = 2. An empty resolution keeps 0 precincts and so has no packets.
          R.pw = JP2KCeilDivPow2(R.rect.x1, R.ppx) - (R.rect.x0 >> R.ppx);
          R.ph = JP2KCeilDivPow2(R.rect.y1, R.ppy) - (R.rect.y0 >> R.ppy);
        }
        R.numBands = r == 0 ? 1 : 3;
        // Above resolution 0 the bands have half the resolution's coordinates, so the same
        // precinct covers half as many band samples each way.
        const int32_t pbx = r == 0 ? R.ppx : R.ppx - 1, pby = r == 0 ? R.ppy : R.ppy - 1;
        for (int32_t b = 0; b < R.numBands; ++b) {
          Band& B = R.bands[b];
          B.type = r == 0 ? 0 : b + 1;
          if (r == 0) {
            B.rect = R.rect;
          } else {
            const int nb = tc.levels - r + 1;
            // Type bit 0 marks horizontal high-pass and bit 1 vertical high-pass; such bands sit
            // half a step further along. For a width of 101 from 0 at the finest level, the
            // high-pass side is ceil(100 / 2) = 50 samples and the low-pass side is 51.
            const int64_t xo = (B.type & 1) ? (int64_t{1} << (nb - 1)) : 0;
            const int64_t yo = (B.type & 2) ? (int64_t{1} << (nb - 1)) : 0;
            B.rect = JP2KRect{JP2KCeilDivPow2(tc.rect.x0 - xo, nb), JP2KCeilDivPow2(tc.rect.y0 - yo, nb),
                              JP2KCeilDivPow2(tc.rect.x1 - xo, nb), JP2KCeilDivPow2(tc.rect.y1 - yo, nb)};
          }
          // A code-block is never larger than the precinct's share of the band, so no code-block
          // belongs to two precincts.
          B.cbw = std::min(tc.style->cbw, pbx);
          B.cbh = std::min(tc.style->cbh, pby);
          // Quantisation parameters of this band.
          const int32_t qi = r == 0 ? 0 : 3 * (r - 1) + b + 1;
          int32_t expn, mant;
          if (q.style == 1) {
            // In this style a single exponent and mantissa serve all bands, and the exponent drops
            // by one per resolution above the first. An exponent of 10 gives 10, 10, 9, 8 for
            // resolutions 0 to 3.
            expn = q.expn[0] - (r == 0 ? 0 : r - 1);
            mant = q.mant[0];
          } else {
            // The other styles list one entry per band in the order LL, then three per resolution.
            // Resolution 2, band 1 uses entry 3 × 1 + 1 + 1 = 5.
            if (qi >= q.count) JP2K_THROW(kJP2KInvalidCodestream);
            expn = q.expn[qi];
            mant = q.mant[qi];
          }
          if (expn < 0) expn = 0;
          // With 2 guard bits, exponent 9 and no region-of-interest shift this gives 10 planes.
          // Prepare subtracts the block's zero planes from it to find the first coded plane.
          B.planes = q.guard + expn - 1 + roi;
          const int gain = B.type == 0 ? 0 : (B.type == 3 ? 2 : 1);
          const int32_t rb = g_.depth[static_cast<size_t>(c)] + gain;
          // For 8-bit samples in an HH band rb is 10. Exponent 10 and mantissa 1024 then give a
          // step of 1.5. The reversible path stores integers and does not use the step.
          B.step = tc.style->reversible ? 1.0f
                                         : static_cast<float>(std::ldexp(1.0 + mant / 2048.0, rb - expn));
          if (B.rect.empty()) continue;
          B.gridX0 = B.rect.x0 >> B.cbw;
          B.gridY0 = B.rect.y0 >> B.cbh;
          B.gridW = JP2KCeilDivPow2(B.rect.x1, B.cbw) - B.gridX0;
          B.gridH = JP2KCeilDivPow2(B.rect.y1, B.cbh) - B.gridY0;
          blocks += JP2KCheckedMul(B.gridW, B.gridH, kJP2KMaxTileComponentSamples);
          // Tested before the resize below, so the limit bounds the memory and also keeps the
          // 32-bit node indices of the tag trees in range.
          if (blocks > kMaxBlocksPerTile) JP2K_THROW(kJP2KBeyondLimits);
          B.blocks = JP2KPoolVector<CodeBlock>(JP2KPoolAllocator<CodeBlock>(pool_));
          B.blocks.resize(static_cast<size_t>(int64_t{B.gridW} * B.gridH));
          for (int32_t j = 0; j < B.gridH; ++j)
            for (int32_t i = 0; i < B.gridW; ++i) {
              CodeBlock& cb = B.blocks[static_cast<size_t>(j) * B.gridW + i];
              cb.segs = JP2KPoolVector<JP2KSegment>(JP2KPoolAllocator<JP2KSegment>(pool_));
              // Grid cells near the top of the coordinate range may end past 2^31: work in 64 bits.
              cb.rect.x0 = static_cast<int32_t>(std::max<int64_t>(B.rect.x0, int64_t{B.gridX0 + i} << B.cbw));
              // Grid cells are aligned to multiples of the code-block size and then clipped to the
              // band, so blocks on the edges can be smaller than the nominal size.
              cb.rect.y0 = static_cast<int32_t>(std::max<int64_t>(B.rect.y0, int64_t{B.gridY0 + j} << B.cbh));
              cb.rect.x1 = static_cast<int32_t>(std::min<int64_t>(B.rect.x1, int64_t{B.gridX0 + i + 1} << B.cbw));
              cb.rect.y1 = static_cast<int32_t>(std::min<int64_t>(B.rect.y1, int64_t{B.gridY0 + j + 1} << B.cbh));
            }
        }
        precincts += JP2KCheckedMul(R.pw, R.ph, kJP2KMaxTileComponentSamples);
        if (precincts > kMaxPrecinctsPerTile) JP2K_THROW(kJP2KBeyondLimits);
        R.precincts.resize(static_cast<size_t>(int64_t{R.pw} * R.ph));
        const int32_t px0 = R.rect.x0 >> R.ppx, py0 = R.rect.y0 >> R.ppy;
        for (int32_t pj = 0; pj < R.ph; ++pj)
          for (int32_t pi = 0; pi < R.pw; ++pi) {
            Precinct& P = R.precincts[static_cast<size_t>(pj) * R.pw + pi];
            // Where the position-driven progressions visit this precinct on the reference grid.
            const int shift = tc.levels - r;
            // The precinct corner is scaled up to full component resolution and then by the
            // component's subsampling. Index 1 with ppx = 7, shift 2 and XRsiz 2 lands at 128 × 4
            // × 2 = 1024. A first precinct that begins before the tile is clamped to the tile's
            // corner.
            const int64_t rx = (int64_t{px0 + pi} << R.ppx) << shift, ry = (int64_t{py0 + pj} << R.ppy) << shift;
            P.visitX = std::max<int64_t>(tileRect_.x0, rx * g_.XRsiz[static_cast<size_t>(c)]);
            P.visitY = std::max<int64_t>(tileRect_.y0, ry * g_.YRsiz[static_cast<size_t>(c)]);
            for (int32_t b = 0; b < R.numBands; ++b) {
              const Band& B = R.bands[b];
              PrecinctBand& PB = P.bands[b];
              if (B.rect.empty()) continue;
              // The precinct index is shared by all bands of the resolution; only the scale
              // differs.
              const int64_t bx0 = int64_t{px0 + pi} << pbx, by0 = int64_t{py0 + pj} << pby;
              const int64_t x0 = std::max<int64_t>(bx0, B.rect.x0), x1 = std::min<int64_t>(bx0 + (int64_t{1} << pbx), B.rect.x1);
              const int64_t y0 = std::max<int64_t>(by0, B.rect.y0), y1 = std::min<int64_t>(by0 + (int64_t{1} << pby), B.rect.y1);
              // A precinct can miss a band altogether. Its code-block counts then stay 0 and the
              // packet header loops pass over it.
              if (x0 >= x1 || y0 >= y1) continue;
              PB.cx0 = static_cast<int32_t>(x0 >> B.cbw) - B.gridX0;
              PB.cy0 = static_cast<int32_t>(y0 >> B.cbh) - B.gridY0;
              PB.cw = JP2KCeilDivPow2(x1, B.cbw) - B.gridX0 - PB.cx0;
              PB.ch = JP2KCeilDivPow2(y1, B.cbh) - B.gridY0 - PB.cy0;
              PB.incl.Build(PB.cw, PB.ch);
              PB.zero.Build(PB.cw, PB.ch);
            }
          }
      }
    }
  }

  // Gathers every tile-part's packet data in order.
  void GatherData() { cs_.ReadTileData(reader_, tile_, data_); }

  // What one packet adds to one code-block: count segments from firstSeg on. The first of them may
  // be a segment begun by an earlier packet.
  struct Contribution {
    CodeBlock* cb;
    int32_t firstSeg;
    int32_t count;
  };

  struct PacketRef {
    int32_t c, r, p;
  };

  void ReadPackets() {
    GatherData();
    pos_ = 0;
    // A copy, because the default progression added below must not end up in params_. That default
    // spans all layers, resolutions and components.
    JP2KVector<JP2KProgressionChange> pocs = params_.pocs;
    int32_t maxRes = 0;
    for (const auto& tc : comps_) maxRes = std::max(maxRes, tc.levels + 1);
    if (pocs.empty())
      pocs.push_back(JP2KProgressionChange{0, 0, params_.layers, maxRes, g_.numComps, params_.progression});
    for (const auto& poc : pocs) {
      if (pos_ >= data_.size()) break;
      RunProgression(poc);
    }
  }

  // Reads the packet of (c, r, p) for `layer` when it is the next one that precinct expects.
  void Visit(int32_t c, int32_t r, int32_t p, int32_t layer) {
    Resolution& R = comps_[static_cast<size_t>(c)].res[static_cast<size_t>(r)];
    Precinct& P = R.precincts[static_cast<size_t>(p)];
    // Progressions may overlap, and this test makes each packet be read once. If one progression
    // read layers 0 and 1, a later one over layers 0 to 4 passes over those two and reads on from
    // layer 2.
    if (P.nextLayer != layer) return;
    ++P.nextLayer;
    // Packets above the target resolution still have to be parsed, because only their headers tell
    // where the next packet begins.
    ReadPacket(c, R, P, layer, r <= target_);
  }

  void RunProgression(const JP2KProgressionChange& poc) {
    // A progression has no starting layer: the loops begin at 0 and Visit drops what has been
    // read. The ranges are clamped to what the tile has, so an end past the last component or
    // resolution is harmless.
    const int32_t layers = std::min(poc.lye, params_.layers);
    const int32_t c0 = std::max(0, poc.cs), c1 = std::min(poc.ce, g_.numComps);
    const int32_t r0 = std::max(0, poc.rs);
    auto resEnd = [&](int32_t c) { return std::min(poc.re, comps_[static_cast<size_t>(c)].levels + 1); };
    int32_t maxRes = 0;
    for (int32_t c = c0; c < c1; ++c) maxRes = std::max(maxRes, resEnd(c));
    auto done = [&]() { return pos_ >= data_.size(); };
    switch (poc.order) {
      case kLRCP:
        for (int32_t l = 0; l < layers && !done(); ++l)
          for (int32_t r = r0; r < maxRes; ++r)
            for (int32_t c = c0; c < c1; ++c) {
              if (r >= resEnd(c)) continue;
              const auto& R = comps_[static_cast<size_t>(c)].res[static_cast<size_t>(r)];
              for (size_t p = 0; p < R.precincts.size() && !done(); ++p) Visit(c, r, static_cast<int32_t>(p), l);
            }
        break;
      case kRLCP:
        for (int32_t r = r0; r < maxRes; ++r)
          for (int32_t l = 0; l < layers && !done(); ++l)
            for (int32_t c = c0; c < c1; ++c) {
              if (r >= resEnd(c)) continue;
              const auto& R = comps_[static_cast<size_t>(c)].res[static_cast<size_t>(r)];
              for (size_t p = 0; p < R.precincts.size() && !done(); ++p) Visit(c, r, static_cast<int32_t>(p), l);
            }
        break;
      default: {
        // Position-driven orders: every precinct is visited at its position on the reference grid.
        struct Key {
          int64_t k0, k1, k2, k3;
          PacketRef ref;
        };
        // Collecting every precinct and sorting it replaces a scan over all grid positions. The
        // cost then depends on the number of precincts and not on the tile's area.
        JP2KVector<Key> keys;
        for (int32_t c = c0; c < c1; ++c)
          for (int32_t r = r0; r < resEnd(c); ++r) {
            const auto& R = comps_[static_cast<size_t>(c)].res[static_cast<size_t>(r)];
            for (size_t p = 0; p < R.precincts.size(); ++p) {
              const Precinct& P = R.precincts[p];
              Key k{};
              k.ref = PacketRef{c, r, static_cast<int32_t>(p)};
              // The key fields go from the slowest to the fastest index. The layer is not part of
              // the key, as it is the innermost loop in all of these orders.
              if (poc.order == kRPCL) k = Key{r, P.visitY, P.visitX, c, k.ref};
              else if (poc.order == kPCRL) k = Key{P.visitY, P.visitX, c, r, k.ref};
              else k = Key{c, P.visitY, P.visitX, r, k.ref};
              keys.push_back(k);
            }
          }
        std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
          if (a.k0 != b.k0) return a.k0 < b.k0;
          if (a.k1 != b.k1) return a.k1 < b.k1;
          if (a.k2 != b.k2) return a.k2 < b.k2;
          return a.k3 < b.k3;
        });
        for (const Key& k : keys)
          for (int32_t l = 0; l < layers && !done(); ++l) Visit(k.ref.c, k.ref.r, k.ref.p, l);
        break;
      }
    }
  }

  // The code-block bytes are kept only when `keep` (a resolution the decode reaches).
  void ReadPacket(int32_t c, Resolution& R, Precinct& P, int32_t layer, bool keep) {
    const JP2KCodingStyle& st = params_.style[static_cast<size_t>(c)];
    const uint8_t* d = data_.data();
    const size_t end = data_.size();
    if (pos_ >= end) return;
    // The start-of-packet marker FF 91 with its 4 further bytes is optional even when the style
    // permits it, so its absence is accepted.
    if ((st.scod & 2) && pos_ + 6 <= end && d[pos_] == 0xFF && d[pos_ + 1] == 0x91) pos_ += 6;
    PacketBits bits(d, pos_, end);
    JP2KVector<Contribution>& contribs = contribs_;
    contribs.clear();
    JP2KVector<int32_t>& lengths = lengths_;
    lengths.clear();
    // A leading 0 bit means an empty packet. It still takes a whole byte once Align has run.
    if (bits.Bit()) {
      for (int32_t b = 0; b < R.numBands; ++b) {
        Band& B = R.bands[b];
        PrecinctBand& PB = P.bands[b];
        for (int32_t j = 0; j < PB.ch; ++j)
          for (int32_t i = 0; i < PB.cw; ++i) {
            CodeBlock& cb = B.blocks[static_cast<size_t>(PB.cy0 + j) * B.gridW + (PB.cx0 + i)];
            const int32_t leaf = j * PB.cw + i;
            bool inc;
            // The inclusion tree holds the layer in which a block first appears, so at layer 2 the
            // threshold 3 asks for a value of 2 or less. Once a block has been included, a plain
            // bit per packet replaces the tree.
            if (!cb.included) inc = bits.TagDecode(PB.incl, leaf, layer + 1);
            else inc = bits.Bit();
            if (!inc) continue;
            if (!cb.included) {
              int32_t t = 1;
              // Raising the threshold one at a time reads the exact value. For 3 zero planes the
              // calls with t = 1, 2 and 3 return false and t = 4 returns true. The cap on t ends
              // the loop on a value that never settles.
              while (!bits.TagDecode(PB.zero, leaf, t)) {
                if (++t > 64) JP2K_THROW(kJP2KInvalidCodestream);
              }
              cb.zeroPlanes = PB.zero.nodes[static_cast<size_t>(leaf)].value;
              cb.included = true;
            }
            // Variable-length pass count: 0 is 1, 10 is 2, two more bits give 3 to 5, five more
            // give 6 to 36 and seven more 37 to 164. The bits 1110 thus mean 3 + 2 = 5. A field of
            // all ones moves on to the next longer form.
            int32_t n;
            if (!bits.Bit()) n = 1;
            else if (!bits.Bit()) n = 2;
            else {
              uint32_t v = bits.Bits(2);
              if (v != 3) n = 3 + static_cast<int32_t>(v);
              else {
                v = bits.Bits(5);
                if (v != 31) n = 6 + static_cast<int32_t>(v);
                else n = 37 + static_cast<int32_t>(bits.Bits(7));
              }
            }
            while (bits.Bit()) {
              if (++cb.lblock > 32) JP2K_THROW(kJP2KBeyondLimits);
            }
            if (cb.passes + n > kMaxPassesPerBlock) JP2K_THROW(kJP2KInvalidCodestream);
            Contribution con{&cb, static_cast<int32_t>(cb.segs.size()), 0};
            int32_t left = n;
            while (left > 0) {
              // The passes are split at segment limits, with a length field for each piece. With
              // bypass, 14 passes on a fresh block become 10, 2, 1 and 1, and the last segment has
              // room for one more in a later packet. The empty test comes first, as size() - 1
              // would wrap around on an empty list.
              if (cb.segs.empty() || cb.lastSegPasses >= SegmentMaxPasses(st.cblkStyle, cb.segs.size() - 1)) {
                cb.segs.push_back(JP2KSegment{0, 0});
                cb.lastSegPasses = 0;
                if (con.count == 0) con.firstSeg = static_cast<int32_t>(cb.segs.size() - 1);
              } else if (con.count == 0) {
                con.firstSeg = static_cast<int32_t>(cb.segs.size() - 1);
              }
              const int32_t room = SegmentMaxPasses(st.cblkStyle, cb.segs.size() - 1) - cb.lastSegPasses;
              const int32_t take = std::min(left, room);
              // The field widens with the number of passes it covers. With lblock 3, ten passes
              // use 3 + 3 = 6 bits and a single pass uses 3.
              const int nbits = cb.lblock + FloorLog2(static_cast<uint32_t>(take));
              if (nbits > 30) JP2K_THROW(kJP2KBeyondLimits);
              lengths.push_back(static_cast<int32_t>(bits.Bits(nbits)));
              cb.segs.back().passes += take;
              cb.lastSegPasses += take;
              ++con.count;
              left -= take;
            }
            cb.passes += n;
            contribs.push_back(con);
          }
      }
    }
    // The header ran past the data. Moving to the end makes every later done() test true, so
    // reading stops without an exception and the tile is decoded from what has arrived.
    if (bits.overrun()) {
      pos_ = end;
      return;
    }
    pos_ = bits.Align();
    // Unlike the start-of-packet marker, the end-of-header marker FF 92 must be present when the
    // style announces it.
    if (st.scod & 4) {
      if (pos_ + 2 <= end && d[pos_] == 0xFF && d[pos_ + 1] == 0x92) pos_ += 2;
      else JP2K_THROW(kJP2KMissingMarker);
    }
    size_t li = 0;
    // The bodies follow the header in the order of its length fields, so one running index pairs
    // them up.
    for (const Contribution& con : contribs) {
      for (int32_t k = 0; k < con.count; ++k) {
        size_t len = static_cast<size_t>(lengths[li++]);
        // Align can leave pos_ one past the end. The inner min keeps the unsigned subtraction from
        // wrapping in that case.
        if (len > end - std::min(pos_, end)) len = end - std::min(pos_, end);  // truncated data
        JP2KSegment& seg = con.cb->segs[static_cast<size_t>(con.firstSeg + k)];
        // Lengths are recorded even when the bytes are not kept. Prepare lists only blocks up to
        // the target resolution, where the lengths and the bytes agree.
        seg.length += static_cast<int32_t>(len);
        if (keep) con.cb->data.insert(con.cb->data.end(), d + pos_, d + pos_ + len);
        pos_ += len;
      }
    }
  }

  // A code-block to decode and where its samples go in its component's buffer.
  struct BlockJob {
    // Exactly one of ints and floats is set, and DecodeBlock picks its path by testing ints. Both
    // point into the output buffers, which must not be resized while jobs exist.
    const CodeBlock* cb;
    int32_t* ints;  // top-left sample (reversible path)
    float* floats;  // top-left sample (irreversible path)
    int32_t bandType, startPlane, roi;
    float step;
  };

  // Scratch of one lane, made before the lanes start: decoding a code-block allocates nothing.
  struct LaneScratch {
    JP2KTier1 t1;
    JP2KVector<int32_t> block;
    JP2KWaveletScratch wavelet;
  };

  // Allocates the component's samples at the target resolution (zero where no code-block adds
  // anything) and lists its code-blocks, coarsest resolution first.
  void Prepare(int32_t c, JP2KDecodedComponent& out, JP2KVector<BlockJob>& jobs) {
    TileComp& tc = comps_[static_cast<size_t>(c)];
    const int32_t tr = std::min(target_, tc.levels);
    const Resolution& top = tc.res[static_cast<size_t>(tr)];
    out.rect = top.rect;
    const bool rev = tc.style->reversible;
    out.isFloat = !rev;
    const int32_t W = top.rect.width(), H = top.rect.height();
    if (W <= 0 || H <= 0) return;
    const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
    if (rev) out.ints.assign(n, 0);
    else out.floats.assign(n, 0.0f);
    const int32_t roi = params_.roiShift[static_cast<size_t>(c)];
    for (int32_t r = 0; r <= tr; ++r) {
      Resolution& R = tc.res[static_cast<size_t>(r)];
      // Bands are stored in the layout the inverse transform works on: the lower resolution at the
      // top left, HL to its right, LH below and HH diagonally opposite. With a lower resolution 51
      // wide, HL starts at column 51. Rows of all resolutions use the stride of the target
      // resolution.
      const int32_t lw = r == 0 ? 0 : tc.res[static_cast<size_t>(r - 1)].rect.width();
      const int32_t lh = r == 0 ? 0 : tc.res[static_cast<size_t>(r - 1)].rect.height();
      for (int32_t b = 0; b < R.numBands; ++b) {
        Band& B = R.bands[b];
        const int32_t ox = (B.type & 1) ? lw : 0, oy = (B.type & 2) ? lh : 0;
        for (CodeBlock& cb : B.blocks) {
          if (cb.segs.empty()) continue;
          // With 10 planes and 3 of them zero, decoding starts at plane 6. A negative start means
          // that no plane is left, and the samples stay zero.
          const int32_t start = B.planes - 1 - cb.zeroPlanes;
          if (start < 0) continue;
          if (start > kJP2KMaxPlane) JP2K_THROW(kJP2KBeyondLimits);
          const size_t at = static_cast<size_t>(cb.rect.y0 - B.rect.y0 + oy) * W +
                            static_cast<size_t>(cb.rect.x0 - B.rect.x0 + ox);
          jobs.push_back(BlockJob{&cb, rev ? out.ints.data() + at : nullptr, rev ? nullptr : out.floats.data() + at,
                                  B.type, start, roi, B.step});
          // MakeLanes sizes the scratch from these maxima, so every component must have been
          // prepared before it runs.
          maxBlockW_ = std::max(maxBlockW_, cb.rect.width());
          maxBlockH_ = std::max(maxBlockH_, cb.rect.height());
        }
      }
    }
  }

  // Decodes one code-block and stores its dequantised samples (rows of `stride`).
  static void DecodeBlock(const BlockJob& j, int32_t stride, uint8_t style, LaneScratch& s) {
    const CodeBlock& cb = *j.cb;
    const int32_t w = cb.rect.width(), h = cb.rect.height();
    int32_t* block = s.block.data();
    JP2KCodeBlockInput in{cb.data.data(), cb.segs.data(), static_cast<int32_t>(cb.segs.size()), w, h, j.bandType,
                          j.startPlane, style};
    s.t1.Decode(in, block);
    if (j.roi > 0) {
      // Region-of-interest samples were shifted above all background values. Because magnitudes
      // carry a fractional bit, the limit is 2^(roi + 1). With roi = 4 the limit is 32: a
      // magnitude of 160 becomes 10, while 20 is background and stays.
      const int32_t roiLimit = 1 << std::min(j.roi + 1, 30);
      for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) {
        const int32_t v = block[i];
        int32_t m = v < 0 ? -v : v;
        if (m >= roiLimit) m >>= j.roi;
        block[i] = v < 0 ? -m : m;
      }
    }
    for (int32_t y = 0; y < h; ++y) {
      const int32_t* src = block + static_cast<size_t>(y) * w;
      if (j.ints) {
        int32_t* dst = j.ints + static_cast<size_t>(y) * stride;
        // Division drops the fractional bit towards zero, so both signs behave alike: 7 gives 3
        // and -7 gives -3, where a right shift would give -4.
        for (int32_t x = 0; x < w; ++x) dst[x] = src[x] / 2;
      } else {
        float* dst = j.floats + static_cast<size_t>(y) * stride;
        // The half bit is kept here: 7 with a step of 1.5 becomes 5.25.
        for (int32_t x = 0; x < w; ++x) dst[x] = static_cast<float>(src[x]) * 0.5f * j.step;
      }
    }
  }

  // Lane scratch for up to `lanes` lanes, sized for the largest code-block and line.
  void MakeLanes(int32_t lanes, int32_t maxLine, bool needFloat, bool needInt) {
    // The list only grows, and only before lanes run, since resizing it would move scratch that is
    // in use.
    if (static_cast<int32_t>(lanes_.size()) < lanes) lanes_.resize(static_cast<size_t>(lanes));
    for (LaneScratch& s : lanes_) {
      s.t1.Reserve(maxBlockW_, maxBlockH_);
      const size_t area = static_cast<size_t>(maxBlockW_) * static_cast<size_t>(maxBlockH_);
      if (s.block.size() < area) s.block.resize(area);
      if (needFloat) s.wavelet.Reserve(maxLine, true);
      if (needInt) s.wavelet.Reserve(maxLine, false);
    }
  }

  // Code-blocks are independent: the lanes take them one at a time in list order.
  void DecodeBlocks(JP2KVector<JP2KDecodedComponent>& out) {
    JP2KVector<BlockJob> jobs;
    JP2KVector<size_t> firstJob;  // per component
    for (int32_t c = 0; c < g_.numComps; ++c) {
      firstJob.push_back(jobs.size());
      Prepare(c, out[static_cast<size_t>(c)], jobs);
    }
    firstJob.push_back(jobs.size());
    int32_t maxLine = 0;
    bool anyFloat = false, anyInt = false;
    for (const JP2KDecodedComponent& dc : out) {
      // The output rectangle is that of the target resolution, so its longer side also covers the
      // lines of the coarser ones.
      maxLine = std::max({maxLine, dc.rect.width(), dc.rect.height()});
      anyFloat = anyFloat || dc.isFloat;
      anyInt = anyInt || !dc.isFloat;
    }
    const int32_t lanes = static_cast<int32_t>(std::clamp<int64_t>(JP2KTaskLanes(), 1, std::max<int64_t>(1, jobs.size())));
    // Comes before the early return because Synthesise takes its lane count from lanes_ and needs
    // at least one entry, even when no code-block was listed.
    MakeLanes(lanes, maxLine, anyFloat, anyInt);
    if (jobs.empty()) return;
    JP2KVector<int32_t> strides(jobs.size());
    JP2KVector<uint8_t> styles(jobs.size());
    for (int32_t c = 0; c < g_.numComps; ++c)
      for (size_t i = firstJob[static_cast<size_t>(c)]; i < firstJob[static_cast<size_t>(c) + 1]; ++i) {
        strides[i] = out[static_cast<size_t>(c)].rect.width();
        styles[i] = comps_[static_cast<size_t>(c)].style->cblkStyle;
      }
    // A shared counter hands out the job indices, so a slow block does not hold up the other
    // lanes. Relaxed order is enough: the counter only has to give each index once, and the blocks
    // write to separate samples.
    std::atomic<size_t> next{0};
    JP2KRunLanes(lanes, [&](int32_t lane) {
      LaneScratch& s = lanes_[static_cast<size_t>(lane)];
      for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < jobs.size();)
        DecodeBlock(jobs[i], strides[i], styles[i], s);
    });
  }

  // The code-blocks' bytes and segment lists, once decoded (the structure stays for Synthesise).
  void ReleaseBlocks() {
    for (TileComp& tc : comps_)
      for (Resolution& R : tc.res)
        for (Band& B : R.bands)
          for (CodeBlock& cb : B.blocks) {
            JP2KVector<uint8_t>().swap(cb.data);
            cb.segs = JP2KPoolVector<JP2KSegment>(JP2KPoolAllocator<JP2KSegment>(pool_));
          }
  }

  // The inverse wavelet transform, resolution by resolution from the coarsest; each pass is split
  // into bands of rows or strips of columns over the lanes when the resolution is large enough.
  void Synthesise(int32_t c, JP2KDecodedComponent& out) {
    TileComp& tc = comps_[static_cast<size_t>(c)];
    const int32_t tr = std::min(target_, tc.levels);
    const int32_t W = out.rect.width();
    if (W <= 0 || out.rect.height() <= 0) return;
    // Resolution 0 is already in place at the top left. Each step turns the top-left w × h area
    // from four subbands into the next resolution, in place, so the order must be ascending. With
    // target 0 nothing is transformed.
    for (int32_t r = 1; r <= tr; ++r) {
      const JP2KRect& rr = tc.res[static_cast<size_t>(r)].rect;
      const int32_t w = rr.width(), h = rr.height();
      if (w <= 0 || h <= 0) continue;
      constexpr int64_t kMinSamplesPerLane = 16384;
      // A 256 × 256 resolution allows 65536 / 16384 = 4 lanes, and anything under two shares runs
      // on one. The count is also capped by lanes_, as each lane needs its own scratch.
      const int64_t byWork = int64_t{w} * h / kMinSamplesPerLane;
      const int32_t lanes = static_cast<int32_t>(
          std::clamp<int64_t>(std::min<int64_t>(JP2KTaskLanes(), byWork), 1, static_cast<int64_t>(lanes_.size())));
      auto pass = [&](auto* buf) {
        // Rounded up, so the last lanes may get fewer rows or none: 10 rows over 4 lanes split as
        // 3, 3, 3 and 1.
        const int32_t rowShare = (h + lanes - 1) / lanes;
        JP2KRunLanes(lanes, [&](int32_t lane) {
          const int32_t y0 = std::min(h, lane * rowShare), y1 = std::min(h, y0 + rowShare);
          JP2KSynthRows(buf, W, rr, y0, y1, lanes_[static_cast<size_t>(lane)].wavelet);
        });
        const int32_t strips = (w + kJP2KWaveletLanes - 1) / kJP2KWaveletLanes;
        // Shares are whole multiples of the strip width, so only the last strip can be narrower.
        // Were the strip 8 wide, 100 columns over 4 lanes would split at 32, 64 and 96.
        const int32_t colShare = (strips + lanes - 1) / lanes * kJP2KWaveletLanes;
        // The column pass reads samples written by the row pass of other lanes, so it relies on
        // the first JP2KRunLanes call having finished all of its lanes.
        JP2KRunLanes(lanes, [&](int32_t lane) {
          const int32_t x0 = std::min(w, lane * colShare), x1 = std::min(w, x0 + colShare);
          JP2KSynthColumns(buf, W, rr, x0, x1, lanes_[static_cast<size_t>(lane)].wavelet);
        });
      };
      if (out.isFloat) pass(out.floats.data());
      else pass(out.ints.data());
    }
  }

  void ComponentTransform(JP2KVector<JP2KDecodedComponent>& out) {
    // Only the first three components take part; further ones, such as an extra channel, stay as
    // they are.
    if (!params_.mct || g_.numComps < 3) return;
    auto& a = out[0];
    auto& b = out[1];
    auto& c = out[2];
    // The loops below use one index for all three buffers, so their sizes and sample types have to
    // match.
    if (a.rect.width() != b.rect.width() || a.rect.width() != c.rect.width() || a.rect.height() != b.rect.height() ||
        a.rect.height() != c.rect.height() || a.isFloat != b.isFloat || a.isFloat != c.isFloat)
      JP2K_THROW(kJP2KInvalidCodestream);
    const size_t n = static_cast<size_t>(a.rect.width()) * static_cast<size_t>(std::max(0, a.rect.height()));
    if (!a.isFloat) {
      for (size_t i = 0; i < n; ++i) {
        const int32_t y0 = a.ints[i], y1 = b.ints[i], y2 = c.ints[i];
        // The arithmetic shift rounds down, which makes the step exactly invertible. The inputs
        // 10, 5 and -8 give -3 >> 2 = -1, so g = 11 and the outputs are 3, 11 and 16.
        const int32_t g = y0 - ((y2 + y1) >> 2);
        a.ints[i] = y2 + g;
        b.ints[i] = g;
        c.ints[i] = y1 + g;
      }
    } else {
      for (size_t i = 0; i < n; ++i) {
        // All three inputs are copied first because the results overwrite them. The results are
        // neither rounded nor clamped here.
        const float y = a.floats[i], cb = b.floats[i], cr = c.floats[i];
        a.floats[i] = y + 1.402f * cr;
        b.floats[i] = y - 0.34413f * cb - 0.71414f * cr;
        c.floats[i] = y + 1.772f * cb;
      }
    }
  }

  // The codestream, the reader and the pool are borrowed, and g_ refers to the geometry inside the
  // codestream, so they have to outlive this object.
  const JP2KCodestream& cs_;
  JP2KDecDataMgr& reader_;
  JP2KBlkAllocator* pool_;
  const JP2KGeometry& g_;
  int32_t tile_;
  JP2KCodingParams params_;
  JP2KRect tileRect_;
  int32_t target_ = 0;
  JP2KVector<TileComp> comps_;
  JP2KVector<uint8_t> data_;
  size_t pos_ = 0;
  JP2KVector<int32_t> lengths_;
  JP2KVector<LaneScratch> lanes_;
  int32_t maxBlockW_ = 0, maxBlockH_ = 0;
  // Per-packet scratch, kept to avoid an allocation per packet.
  JP2KVector<Contribution> contribs_;
};

}  // namespace

void JP2KDecodeTileComponents(const JP2KCodestream& cs, JP2KDecDataMgr& reader, JP2KBlkAllocator* pool, int32_t tile,
                              int32_t level, int32_t levels, JP2KVector<JP2KDecodedComponent>& out) {
  // The decoder lives only for this call. The results stay in out, and any previous content of out
  // is replaced.
  TileDecoder(cs, reader, pool, tile, level, levels).Run(out);
}
