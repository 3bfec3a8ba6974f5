#include "jp2k/source/dec/JP2KFileFormat.h"

#include <algorithm>

#include "jp2k/source/dec/JP2KDecDataMgr.h"

namespace {

constexpr uint32_t Tag(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

uint32_t U32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

struct Box {
  uint32_t type;
  size_t dataStart, dataEnd;
};

// Reads the box header at pos inside [pos, end); a length of 0 runs to the end.
Box ReadBox(const uint8_t* d, size_t pos, size_t end) {
  if (end - pos < 8) JP2K_THROW(kJP2KBadBoxHeader);
  uint64_t len = U32(d + pos);
  uint32_t type = U32(d + pos + 4);
  size_t header = 8;
  if (len == 1) {
    if (end - pos < 16) JP2K_THROW(kJP2KBadBoxHeader);
    len = (uint64_t{U32(d + pos + 8)} << 32) | U32(d + pos + 12);
    header = 16;
    if (len < 16) JP2K_THROW(kJP2KBadBoxHeader);
  } else if (len == 0) {
    len = end - pos;
  } else if (len < 8) {
    JP2K_THROW(kJP2KBadBoxHeader);
  }
  if (len > end - pos) JP2K_THROW(kJP2KBoxOverrun);
  return Box{type, pos + header, pos + static_cast<size_t>(len)};
}

}  // namespace

void JP2KFileFormat::ParseHeaderBox(const uint8_t* d, size_t size) {
  size_t at = 0;
  bool firstSub = true;
  while (at < size) {
    Box sub = ReadBox(d, at, size);
    const uint8_t* p = d + sub.dataStart;
    const size_t n = sub.dataEnd - sub.dataStart;
    if (firstSub && sub.type != Tag('i', 'h', 'd', 'r')) JP2K_THROW(kJP2KNoImageHeader);
    firstSub = false;
    switch (sub.type) {
      case Tag('i', 'h', 'd', 'r'):
        if (n < 14) JP2K_THROW(kJP2KShortBox);
        ihdrHeight = U32(p);
        ihdrWidth = U32(p + 4);
        ihdrComps = U16(p + 8);
        haveImageHeader = true;
        break;
      case Tag('c', 'o', 'l', 'r'): {
        if (n < 3) JP2K_THROW(kJP2KShortBox);
        JP2KColourSpec cs{};
        cs.method = p[0];
        cs.precedence = p[1];
        cs.approximation = p[2];
        if (cs.method == 1) {
          if (n < 7) JP2K_THROW(kJP2KShortBox);
          cs.enumCS = U32(p + 3);
        } else if (cs.method == 2 || cs.method == 3) {
          cs.icc = p + 3;
          cs.iccLength = static_cast<int32_t>(n - 3);
        }
        if (colourSpecs.size() < 64) colourSpecs.push_back(cs);
        break;
      }
      case Tag('p', 'c', 'l', 'r'): {
        if (n < 3) JP2K_THROW(kJP2KShortBox);
        const uint32_t ne = U16(p), npc = p[2];
        if (ne == 0 || ne > 1024 || npc == 0 || n < 3 + npc) JP2K_THROW(kJP2KMalformedBox);
        paletteDepths.assign(p + 3, p + 3 + npc);
        size_t entryBytes = 0;
        for (uint32_t i = 0; i < npc; ++i) {
          if ((paletteDepths[i] & 0x7F) >= 32) JP2K_THROW(kJP2KMalformedBox);
          entryBytes += ((paletteDepths[i] & 0x7F) + 8) / 8;
        }
        if (n < 3 + npc + entryBytes * ne) JP2K_THROW(kJP2KShortBox);
        paletteColumns.assign(npc, JP2KVector<int32_t>(ne, 0));
        const uint8_t* q = p + 3 + npc;
        for (uint32_t e = 0; e < ne; ++e)
          for (uint32_t i = 0; i < npc; ++i) {
            const uint32_t bytes = ((paletteDepths[i] & 0x7F) + 8) / 8;
            uint32_t v = 0;
            for (uint32_t k = 0; k < bytes; ++k) v = (v << 8) | *q++;
            paletteColumns[i][e] = static_cast<int32_t>(v);
          }
        palette.numEntries = static_cast<int32_t>(ne);
        palette.numColumns = static_cast<int32_t>(npc);
        hasPalette = true;
        break;
      }
      case Tag('c', 'm', 'a', 'p'): {
        const size_t count = n / 4;
        mapCmp.clear();
        mapMtyp.clear();
        mapPcol.clear();
        for (size_t i = 0; i < count; ++i) {
          mapCmp.push_back(U16(p + 4 * i));
          mapMtyp.push_back(p[4 * i + 2]);
          mapPcol.push_back(p[4 * i + 3]);
        }
        break;
      }
      case Tag('c', 'd', 'e', 'f'): {
        if (n < 2) JP2K_THROW(kJP2KShortBox);
        const size_t count = U16(p);
        if (n < 2 + 6 * count) JP2K_THROW(kJP2KShortBox);
        channelDefs.clear();
        for (size_t i = 0; i < count; ++i)
          channelDefs.push_back(
              JP2KChannelDef{U16(p + 2 + 6 * i), U16(p + 4 + 6 * i), U16(p + 6 + 6 * i)});
        break;
      }
      default:
        break;
    }
    at = sub.dataEnd;
  }
}

void JP2KFileFormat::Parse(JP2KDecDataMgr& r) {
  bool first = true;
  for (int boxes = 0;; ++boxes) {
    if (boxes > 100000) JP2K_THROW(kJP2KBeyondLimits);
    if (r.Ensure(8) != 0) JP2K_THROW(kJP2KMalformedBox);  // the boxes end without a codestream
    const int64_t boxStart = r.Tell();
    uint64_t len = r.ReadUInt(4);
    const uint32_t type = r.ReadUInt(4);
    int64_t header = 8;
    if (len == 1) {
      if (r.Ensure(8) != 0) JP2K_THROW(kJP2KBadBoxHeader);
      len = (uint64_t{r.ReadUInt(4)} << 32) | r.ReadUInt(4);
      header = 16;
      if (len < 16) JP2K_THROW(kJP2KBadBoxHeader);
    } else if (len != 0 && len < 8) {
      JP2K_THROW(kJP2KBadBoxHeader);
    }
    if (len > (uint64_t{1} << 62)) JP2K_THROW(kJP2KBoxOverrun);
    if (first && type != Tag('j', 'P', ' ', ' ')) JP2K_THROW(kJP2KMalformedBox);
    first = false;
    const int64_t payload = static_cast<int64_t>(len) - header;
    if (type == Tag('j', 'p', '2', 'c')) {
      codestreamOffset = r.Tell();
      codestreamLength = len == 0 ? -1 : payload;
      Finish();
      return;  // the contiguous codestream: parsing goes on with it
    }
    if (len == 0) JP2K_THROW(kJP2KMalformedBox);  // a box to the end of the file, and no codestream
    if (type == Tag('j', 'p', '2', 'h')) {
      // Read as the data arrives, so a declared length larger than the input allocates nothing.
      JP2KVector<uint8_t> bytes;
      while (static_cast<int64_t>(bytes.size()) < payload) {
        const int64_t step = std::min<int64_t>(payload - static_cast<int64_t>(bytes.size()), 65536);
        const size_t at = bytes.size();
        bytes.resize(at + static_cast<size_t>(step));
        if (r.ReadBlock(bytes.data() + at, step) != step) JP2K_THROW(kJP2KBoxOverrun);
        if (bytes.size() > (size_t{1} << 28)) JP2K_THROW(kJP2KBeyondLimits);
      }
      headerBytes_.push_back(std::move(bytes));
      ParseHeaderBox(headerBytes_.back().data(), headerBytes_.back().size());
    } else if (type == Tag('o', 'p', 'c', 't')) {
      if (payload > 0) {
        if (r.Ensure(1) != 0) JP2K_THROW(kJP2KBoxOverrun);
        opacityType = static_cast<int32_t>(r.ReadUInt(1));
      }
    }
    if (r.Seek(1, boxStart + static_cast<int64_t>(len)) < 0) JP2K_THROW(kJP2KBoxOverrun);
  }
}

void JP2KFileFormat::Finish() {
  for (size_t i = 0; i < colourSpecs.size(); ++i)
    colourSpecs[i].next = i + 1 < colourSpecs.size() ? &colourSpecs[i + 1] : nullptr;
  if (!hasPalette) return;
  if (!mapCmp.empty() && mapCmp.size() < paletteColumns.size()) JP2K_THROW(kJP2KMalformedBox);
  for (size_t i = 0; i < mapCmp.size(); ++i)
    if (mapMtyp[i] != 0 && mapPcol[i] >= paletteColumns.size()) JP2K_THROW(kJP2KMalformedBox);
  paletteColumnPtrs.clear();
  for (const auto& col : paletteColumns) paletteColumnPtrs.push_back(col.data());
  palette.depths = paletteDepths.data();
  palette.columns = paletteColumnPtrs.data();
  palette.numMappings = static_cast<int32_t>(mapCmp.size());
  palette.cmp = mapCmp.data();
  palette.mtyp = mapMtyp.data();
  palette.pcol = mapPcol.data();
}
