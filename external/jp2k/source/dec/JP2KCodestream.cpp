/*
 * Reads a JPEG 2000 codestream into coding parameters and tile-part positions, without decoding
 * any packet. Parse must run first: it copies the main and tile-part headers into one buffer,
 * reads the geometry and the main defaults from it, and records for each tile where its headers
 * lie in that buffer and its packet data in the input. ReadTileData then fetches one tile's packet
 * bytes, and TileParams replays that tile's header segments over a copy of the main parameters.
 * ApplyMarker serves both header levels.
 */
#include "jp2k/source/dec/JP2KCodestream.h"

#include <algorithm>

#include "jp2k/source/dec/JP2KDecDataMgr.h"

namespace {

// Markers the decoder acts on; TLM, PLM, PLT, CRG, COM and unknown segments are skipped.
constexpr uint16_t kSOC = 0xFF4F, kSIZ = 0xFF51, kCOD = 0xFF52, kCOC = 0xFF53, kQCD = 0xFF5C, kQCC = 0xFF5D,
                   kRGN = 0xFF5E, kPOC = 0xFF5F, kPPM = 0xFF60, kPPT = 0xFF61, kSOT = 0xFF90, kSOD = 0xFF93,
                   kEOC = 0xFFD9;

// Bounds-checked big-endian reader over one marker segment.
struct Reader {
  const uint8_t* p;
  size_t n, pos = 0;
  void need(size_t k) const {
    // Compares with what is left instead of adding to pos; the subtraction cannot wrap because pos
    // never passes n.
    if (k > n - pos) JP2K_THROW(kJP2KInvalidCodestream);
  }
  uint32_t u8() { need(1); return p[pos++]; }
  uint32_t u16() { need(2); uint32_t v = (uint32_t{p[pos]} << 8) | p[pos + 1]; pos += 2; return v; }
  // The high half is read in its own statement, because the operands of | have no fixed order of
  // evaluation.
  uint32_t u32() { uint32_t h = u16(); return (h << 16) | u16(); }
  size_t left() const { return n - pos; }
};

uint16_t PeekMarker(const uint8_t* d, size_t size, size_t at) {
  if (at + 2 > size) JP2K_THROW(kJP2KInvalidCodestream);
  return static_cast<uint16_t>((d[at] << 8) | d[at + 1]);
}

// Component index: one byte below 257 components, two bytes otherwise.
uint32_t CompIndex(Reader& r, int32_t numComps) {
  uint32_t c = numComps < 257 ? r.u8() : r.u16();
  // The index becomes a subscript into the per-component arrays, so it is checked here for every
  // caller.
  if (c >= static_cast<uint32_t>(numComps)) JP2K_THROW(kJP2KInvalidCodestream);
  return c;
}

void ReadStyleBody(Reader& r, JP2KCodingStyle& s, bool precinctsGiven) {
  s.levels = static_cast<int32_t>(r.u8());
  if (s.levels > kJP2KMaxLevels) JP2K_THROW(kJP2KInvalidCodestream);
  uint32_t xcb = r.u8() + 2, ycb = r.u8() + 2;
  // The sizes are exponents: stored values 4 and 4 give 6 + 6 = 12, a 64 × 64 block, which is the
  // largest area accepted; 1024 × 4 also passes.
  if (xcb > 10 || ycb > 10 || xcb + ycb > 12) JP2K_THROW(kJP2KInvalidStyle);
  s.cbw = static_cast<int32_t>(xcb);
  s.cbh = static_cast<int32_t>(ycb);
  s.cblkStyle = static_cast<uint8_t>(r.u8());
  if (s.cblkStyle & 0xC0) JP2K_THROW(kJP2KInvalidStyle);
  uint32_t t = r.u8();
  if (t > 1) JP2K_THROW(kJP2KInvalidStyle);
  s.reversible = static_cast<uint8_t>(t);
  for (int i = 0; i <= s.levels; ++i) {
    if (precinctsGiven) {
      uint32_t v = r.u8();
      // One byte per resolution holds both exponents: 0x87 gives ppx 7 and ppy 8.
      s.ppx[i] = static_cast<uint8_t>(v & 15);
      s.ppy[i] = static_cast<uint8_t>(v >> 4);
      // Only resolution 0 may have exponent 0; at higher resolutions a precinct is divided among
      // subbands of half the size.
      if (i > 0 && (s.ppx[i] == 0 || s.ppy[i] == 0)) JP2K_THROW(kJP2KInvalidStyle);
    } else {
      s.ppx[i] = s.ppy[i] = 15;
    }
  }
}

void ReadQuant(Reader& r, JP2KQuantization& q) {
  uint32_t sq = r.u8();
  q.guard = static_cast<int32_t>(sq >> 5);
  q.style = static_cast<int32_t>(sq & 31);
  if (q.style > 2) JP2K_THROW(kJP2KInvalidCodestream);
  if (q.style == 0) {
    size_t n = std::min<size_t>(r.left(), kJP2KMaxBands);
    // Style 0 has no mantissa, and the exponent sits in the top five bits: 0x48 gives 9.
    for (size_t i = 0; i < n; ++i) q.expn[i] = static_cast<uint16_t>(r.u8() >> 3);
    q.count = static_cast<int32_t>(n);
  } else {
    // Style 1 sends one value from which the other bands are derived; style 2 sends one per band,
    // and values beyond kJP2KMaxBands are left unread.
    size_t n = q.style == 1 ? 1 : std::min<size_t>(r.left() / 2, kJP2KMaxBands);
    for (size_t i = 0; i < n; ++i) {
      uint32_t v = r.u16();
      // 0x4812 splits into exponent 9 and mantissa 18.
      q.expn[i] = static_cast<uint16_t>(v >> 11);
      q.mant[i] = static_cast<uint16_t>(v & 0x7FF);
    }
    q.count = static_cast<int32_t>(n);
  }
  if (q.count == 0) JP2K_THROW(kJP2KInvalidCodestream);
}

// Applies one coding marker segment (main or tile header) to params.
void ApplyMarker(uint16_t marker, Reader& r, JP2KCodingParams& params, int32_t numComps, bool tileHeader) {
  // COD and QCD overwrite every component, so the result depends on the order of calls: Parse and
  // TileParams both pass them before the COC and QCC of the same header level.
  switch (marker) {
    case kCOD: {
      uint32_t scod = r.u8();
      if (scod & 0xF8) JP2K_THROW(kJP2KInvalidStyle);
      uint32_t order = r.u8();
      if (order > 4) JP2K_THROW(kJP2KInvalidStyle);
      uint32_t layers = r.u16();
      if (layers == 0) JP2K_THROW(kJP2KInvalidStyle);
      uint32_t mct = r.u8();
      if (mct > 1) JP2K_THROW(kJP2KInvalidStyle);
      JP2KCodingStyle s;
      s.scod = static_cast<uint8_t>(scod);
      ReadStyleBody(r, s, scod & 1);
      params.progression = static_cast<int32_t>(order);
      params.layers = static_cast<int32_t>(layers);
      params.mct = static_cast<int32_t>(mct);
      // COD sets every component that no COC of the same header level has set; later COCs override.
      for (auto& cs : params.style) cs = s;
      params.haveCOD = true;
      break;
    }
    case kCOC: {
      uint32_t c = CompIndex(r, numComps);
      uint32_t scoc = r.u8();
      if (scoc > 1) JP2K_THROW(kJP2KInvalidStyle);
      JP2KCodingStyle& s = params.style[c];
      // A COC carries only the precinct bit; the SOP and EPH bits (2 and 4) stay as the COD set
      // them.
      uint8_t keep = s.scod & 6;
      ReadStyleBody(r, s, scoc & 1);
      s.scod = static_cast<uint8_t>(keep | (scoc & 1));
      break;
    }
    case kQCD: {
      JP2KQuantization q;
      ReadQuant(r, q);
      for (auto& cq : params.quant) cq = q;
      params.haveQCD = true;
      break;
    }
    case kQCC: {
      uint32_t c = CompIndex(r, numComps);
      ReadQuant(r, params.quant[c]);
      break;
    }
    case kRGN: {
      uint32_t c = CompIndex(r, numComps);
      uint32_t style = r.u8();
      if (style != 0) JP2K_THROW(kJP2KInvalidStyle);
      uint32_t shift = r.u8();
      if (shift > 37) JP2K_THROW(kJP2KInvalidStyle);
      params.roiShift[c] = static_cast<int32_t>(shift);
      break;
    }
    case kPOC: {
      // Bytes per entry: 1 + 1 + 2 + 1 + 1 + 1 = 7, or 9 with two-byte component numbers; a
      // remainder shorter than an entry is ignored.
      size_t entry = numComps < 257 ? 7 : 9;
      if (tileHeader || params.pocs.empty()) params.pocs.clear();
      while (r.left() >= entry) {
        JP2KProgressionChange p;
        p.rs = static_cast<int32_t>(r.u8());
        p.cs = static_cast<int32_t>(numComps < 257 ? r.u8() : r.u16());
        p.lye = static_cast<int32_t>(r.u16());
        p.re = static_cast<int32_t>(r.u8());
        p.ce = static_cast<int32_t>(numComps < 257 ? r.u8() : r.u16());
        if (p.ce == 0) p.ce = 256;
        p.order = static_cast<int32_t>(r.u8());
        if (p.order > 4) JP2K_THROW(kJP2KInvalidCodestream);
        if (params.pocs.size() >= 256) JP2K_THROW(kJP2KBeyondLimits);
        params.pocs.push_back(p);
      }
      break;
    }
    case kPPM:
    case kPPT:
      JP2K_THROW(kJP2KUnsupported);
    default:
      break;  // TLM, PLM, PLT, CRG, COM and unknown segments are skipped
  }
}

void ReadSIZ(Reader& r, JP2KGeometry& g) {
  r.u16();  // Rsiz
  // Values from 2^31 up turn negative in these casts and fail the sign checks below.
  g.Xsiz = static_cast<int32_t>(r.u32());
  g.Ysiz = static_cast<int32_t>(r.u32());
  g.XOsiz = static_cast<int32_t>(r.u32());
  g.YOsiz = static_cast<int32_t>(r.u32());
  g.XTsiz = static_cast<int32_t>(r.u32());
  g.YTsiz = static_cast<int32_t>(r.u32());
  g.XTOsiz = static_cast<int32_t>(r.u32());
  g.YTOsiz = static_cast<int32_t>(r.u32());
  uint32_t csiz = r.u16();
  // Every value must be a non-negative 31-bit number with a non-empty image and tiles covering it.
  if (g.Xsiz <= 0 || g.Ysiz <= 0 || g.XOsiz < 0 || g.YOsiz < 0 || g.XTsiz <= 0 || g.YTsiz <= 0 || g.XTOsiz < 0 ||
      g.YTOsiz < 0 || g.XOsiz >= g.Xsiz || g.YOsiz >= g.Ysiz || g.XTOsiz > g.XOsiz || g.YTOsiz > g.YOsiz ||
      int64_t{g.XTOsiz} + g.XTsiz <= g.XOsiz || int64_t{g.YTOsiz} + g.YTsiz <= g.YOsiz || csiz == 0 ||
      csiz > 16384)
    JP2K_THROW(kJP2KInvalidCodestream);
  if (g.Xsiz - g.XOsiz > 32766 || g.Ysiz - g.YOsiz > 32766) JP2K_THROW(kJP2KBeyondLimits);
  // A partly covered last tile counts as well: width 1000 with tiles of 256 gives 1255 / 256 = 4.
  int64_t tx = JP2KCeilDiv(int64_t{g.Xsiz} - g.XTOsiz, g.XTsiz);
  int64_t ty = JP2KCeilDiv(int64_t{g.Ysiz} - g.YTOsiz, g.YTsiz);
  // Multiplied in 64 bits; the bound makes NumTiles() fit 32 bits and every tile number fit the
  // two bytes SOT has for it.
  if (tx * ty > 65535) JP2K_THROW(kJP2KBeyondLimits);
  g.numTilesX = static_cast<int32_t>(tx);
  g.numTilesY = static_cast<int32_t>(ty);
  g.numComps = static_cast<int32_t>(csiz);
  g.depth.resize(csiz);
  g.XRsiz.resize(csiz);
  g.YRsiz.resize(csiz);
  for (uint32_t c = 0; c < csiz; ++c) {
    uint32_t ssiz = r.u8();
    if (ssiz & 0x80) JP2K_THROW(kJP2KUnsupported);  // signed samples
    g.depth[c] = static_cast<int32_t>((ssiz & 0x7F) + 1);
    if (g.depth[c] > 16) JP2K_THROW(kJP2KUnsupported);
    g.XRsiz[c] = static_cast<int32_t>(r.u8());
    g.YRsiz[c] = static_cast<int32_t>(r.u8());
    if (g.XRsiz[c] == 0 || g.YRsiz[c] == 0) JP2K_THROW(kJP2KInvalidCodestream);
  }
}

}  // namespace

namespace {

// Appends the marker segment at the reader (marker, length, body) to out; code 10 when it is cut
// short or its length is impossible. Answers the marker.
uint16_t TakeSegment(JP2KDecDataMgr& r, JP2KVector<uint8_t>& out) {
  if (r.Ensure(4) != 0) JP2K_THROW(kJP2KInvalidCodestream);
  const uint32_t marker = r.ReadUInt(2), len = r.ReadUInt(2);
  // The length counts its own two bytes but not the marker, so a segment of length 10 adds 12
  // bytes to out.
  if (len < 2) JP2K_THROW(kJP2KInvalidCodestream);
  const size_t at = out.size();
  out.resize(at + 2 + len);
  out[at] = static_cast<uint8_t>(marker >> 8);
  out[at + 1] = static_cast<uint8_t>(marker);
  out[at + 2] = static_cast<uint8_t>(len >> 8);
  out[at + 3] = static_cast<uint8_t>(len);
  if (len > 2 && r.ReadBlock(out.data() + at + 4, len - 2) != static_cast<int64_t>(len - 2))
    JP2K_THROW(kJP2KInvalidCodestream);
  return static_cast<uint16_t>(marker);
}

uint16_t PeekMarker(JP2KDecDataMgr& r) {
  // Leaves the marker unread, so that TakeSegment can copy it together with its segment.
  if (r.Ensure(2) != 0) JP2K_THROW(kJP2KInvalidCodestream);
  return static_cast<uint16_t>((r.PeekByte(0) << 8) | r.PeekByte(1));
}

}  // namespace

// A negative length means the end is unknown; the tile-parts then run until EOC or until the input
// stops.
void JP2KCodestream::Parse(JP2KDecDataMgr& rd, int64_t start, int64_t length) {
  const int64_t limit = length < 0 ? INT64_MAX : start + length;
  if (rd.Seek(1, start) < 0 || rd.Ensure(4) != 0) JP2K_THROW(kJP2KNotJPEG2000);
  if (((rd.PeekByte(0) << 8) | rd.PeekByte(1)) != kSOC || ((rd.PeekByte(2) << 8) | rd.PeekByte(3)) != kSIZ)
    JP2K_THROW(kJP2KNotJPEG2000);
  rd.ReadUInt(2);
  headers.clear();
  headers.push_back(0xFF);
  headers.push_back(0x4F);
  // The main header: every marker segment up to the first SOT, kept in memory.
  for (;;) {
    const uint16_t m = PeekMarker(rd);
    if (m == kSOT) break;
    // None of these markers may stand between SIZ and the first SOT, and a code not starting with
    // 0xFF means the chain of segments is lost.
    if ((m >> 8) != 0xFF || m == kSOD || m == kEOC || m == kSOC) JP2K_THROW(kJP2KInvalidCodestream);
    if (headers.size() > (size_t{1} << 26)) JP2K_THROW(kJP2KBeyondLimits);
    TakeSegment(rd, headers);
  }
  rd.MarkFirstTilePart();
  // Points into headers, so it holds only until TakeSegment appends again; nothing is appended
  // while the main header is being read from it.
  data = headers.data();
  size = headers.size();
  size_t pos = 2;
  auto segment = [&](size_t at) {
    uint32_t len = PeekMarker(data, size, at);
    if (len < 2 || at + len > size) JP2K_THROW(kJP2KInvalidCodestream);
    // The reader covers the body alone, hence len - 2; the loop below adds those two bytes back to
    // step over the whole segment.
    return Reader{data + at + 2, len - 2u};
  };
  if (PeekMarker(data, size, pos) != kSIZ) JP2K_THROW(kJP2KNotJPEG2000);
  Reader siz = segment(pos + 2);
  ReadSIZ(siz, geometry);
  pos += 2 + PeekMarker(data, size, pos + 2);
  main.style.resize(geometry.numComps);
  main.quant.resize(geometry.numComps);
  main.roiShift.assign(geometry.numComps, 0);
  // Main header: COC/QCC written before COD/QCD in a main header still take precedence, so
  // component-specific segments are collected and applied after the defaults.
  JP2KVector<size_t> later;
  while (pos < size) {
    uint16_t m = PeekMarker(data, size, pos);
    if (m == kSIZ) JP2K_THROW(kJP2KInvalidCodestream);
    Reader r = segment(pos + 2);
    if (m == kCOC || m == kQCC) {
      later.push_back(pos);
    } else {
      ApplyMarker(m, r, main, geometry.numComps, false);
    }
    pos += 2 + (r.n + 2);
  }
  // The positions keep their file order, so the last COC or QCC for a component wins.
  for (size_t at : later) {
    Reader r = segment(at + 2);
    ApplyMarker(PeekMarker(data, size, at), r, main, geometry.numComps, false);
  }
  if (!main.haveCOD || !main.haveQCD) JP2K_THROW(kJP2KInvalidCodestream);

  // Tile-parts: their headers are kept, their packet data is only located.
  tileParts.resize(static_cast<size_t>(geometry.NumTiles()));
  int64_t at = rd.Tell();
  while (at + 2 <= limit && rd.Ensure(2) == 0) {
    const uint16_t m = static_cast<uint16_t>((rd.PeekByte(0) << 8) | rd.PeekByte(1));
    if (m == kEOC) break;
    if (m != kSOT) JP2K_THROW(kJP2KInvalidCodestream);
    // The full SOT segment is 12 bytes: marker 2, length 2, tile 2, Psot 4 and two one-byte
    // fields.
    if (rd.Ensure(12) != 0) JP2K_THROW(kJP2KInvalidCodestream);
    rd.ReadUInt(2);
    if (rd.ReadUInt(2) != 10) JP2K_THROW(kJP2KInvalidCodestream);
    const uint32_t isot = rd.ReadUInt(2), psot = rd.ReadUInt(4), tpsot = rd.ReadUInt(1);
    rd.ReadUInt(1);
    if (isot >= tileParts.size()) JP2K_THROW(kJP2KInvalidCodestream);
    // A zero or impossible length: the tile-part runs to the end, as far as the data goes.
    const bool toEnd = psot == 0 || psot < 14;
    // Psot counts from the first byte of the SOT marker: a tile-part at 100 with psot 50 ends at
    // 150. Below 14 there is no room for the 12-byte SOT segment and the SOD marker.
    const int64_t end = toEnd ? limit : std::min<int64_t>(limit, at + psot);
    JP2KTilePart tp{};
    tp.index = static_cast<int32_t>(tpsot);
    tp.headerStart = headers.size();
    for (;;) {
      if (rd.Tell() + 2 > end) JP2K_THROW(kJP2KInvalidCodestream);
      const uint16_t tm = PeekMarker(rd);
      if (tm == kSOD) break;
      if ((tm >> 8) != 0xFF) JP2K_THROW(kJP2KInvalidCodestream);
      if (headers.size() > (size_t{1} << 28)) JP2K_THROW(kJP2KBeyondLimits);
      TakeSegment(rd, headers);
    }
    rd.ReadUInt(2);
    tp.headerEnd = headers.size();
    tp.bodyStart = rd.Tell();
    // With an open-ended length this can be INT64_MAX; ReadTileData then stops at the first short
    // read.
    tp.bodyEnd = end;
    tp.toEnd = toEnd;
    if (tileParts[isot].size() >= 255) JP2K_THROW(kJP2KBeyondLimits);
    tileParts[isot].push_back(tp);
    if (toEnd || rd.Seek(1, end) < 0) break;  // a tile-part cut short by the end of the data is the last
    at = end;
  }
  // Appending the tile-part headers may have moved the buffer, and TileParams reads through these
  // two.
  data = headers.data();
  size = headers.size();
}

// Joins the tile's bodies in the order in which Parse found the tile-parts; tile is used as a
// subscript unchecked, so it must lie in [0, NumTiles()).
void JP2KCodestream::ReadTileData(JP2KDecDataMgr& rd, int32_t tile, JP2KVector<uint8_t>& out) const {
  out.clear();
  for (const auto& tp : tileParts[static_cast<size_t>(tile)]) {
    if (tp.bodyEnd <= tp.bodyStart || rd.Seek(1, tp.bodyStart) < 0) continue;
    // Read in steps as the data arrives: a length larger than the input allocates nothing.
    for (int64_t left = tp.bodyEnd - tp.bodyStart; left > 0;) {
      const int64_t step = std::min<int64_t>(left, 1 << 20);
      const size_t at = out.size();
      if (at + static_cast<size_t>(step) > (size_t{1} << 30)) JP2K_THROW(kJP2KBeyondLimits);
      out.resize(at + static_cast<size_t>(step));
      const int64_t got = rd.ReadBlock(out.data() + at, step);
      // Drops the bytes that did not arrive, counting a negative result as none. A short read ends
      // this tile-part only; the next one is still tried.
      out.resize(at + static_cast<size_t>(std::max<int64_t>(0, got)));
      if (got < step) break;
      left -= step;
    }
    // The last tile-part runs to EOC.
    if (tp.toEnd && out.size() >= 2 && out[out.size() - 2] == 0xFF && out.back() == 0xD9) out.resize(out.size() - 2);
  }
}

JP2KCodingParams JP2KCodestream::TileParams(int32_t tile) const {
  // The copy keeps main unchanged for other tiles. A tile COD replaces even what a main COC set.
  JP2KCodingParams p = main;
  const auto& parts = tileParts[static_cast<size_t>(tile)];
  // Tile-parts out of order, and coding or quantization defaults outside the first tile-part or
  // given twice, are conditions of severity 1 (codes 11, 13, 12); they end this tile's decoding.
  int32_t last = -1;
  bool tileCOD = false, tileQCD = false;
  for (const auto& tp : parts) {
    // Indexes must start at 0 and leave no gap: 0, 1, 3 raises at 3, since 3 > 1 + 1.
    if (tp.index > last + 1) JP2KRaise(kJP2KTilePartIndex, __LINE__, __FILE__, 1);
    bool hasCOD = false, hasQCD = false;
    // TakeSegment stored only whole segments of length 2 or more, so each step advances by at
    // least 4 bytes and the walk ends exactly at headerEnd.
    for (size_t at = tp.headerStart; at < tp.headerEnd; at += 2 + PeekMarker(data, size, at + 2)) {
      const uint16_t m = PeekMarker(data, size, at);
      hasCOD = hasCOD || m == kCOD;
      hasQCD = hasQCD || m == kQCD;
    }
    if (hasQCD && (tp.index != 0 || tileQCD)) JP2KRaise(kJP2KLateQuantization, __LINE__, __FILE__, 1);
    if (hasCOD && (tp.index != 0 || tileCOD)) JP2KRaise(kJP2KLateCodingStyle, __LINE__, __FILE__, 1);
    tileQCD = tileQCD || hasQCD;
    tileCOD = tileCOD || hasCOD;
    last = tp.index;
  }
  // Tile COD then tile COC/QCC: order inside the tile header follows the same precedence.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& tp : parts) {
      size_t at = tp.headerStart;
      while (at < tp.headerEnd) {
        uint16_t m = PeekMarker(data, size, at);
        uint32_t len = PeekMarker(data, size, at + 2);
        Reader r{data + at + 4, len - 2u};
        bool specific = m == kCOC || m == kQCC || m == kRGN;
        // Pass 0 takes COD, QCD and POC from all tile-parts, and pass 1 the component-specific
        // COC, QCC and RGN.
        if ((pass == 0) != specific) {
          ApplyMarker(m, r, p, geometry.numComps, true);
        }
        at += 2 + len;
      }
    }
  }
  return p;
}
