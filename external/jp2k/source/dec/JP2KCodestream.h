// Codestream marker segments: the main header, tile-part headers and the coding parameters they
// carry, and the index of tile-parts found in the codestream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jp2k/source/common/JP2KGeometry.h"
#include "jp2k/source/common/JP2KMemFuncDefs.h"

constexpr int kJP2KMaxLevels = 32;
constexpr int kJP2KMaxBands = 3 * kJP2KMaxLevels + 1;

enum JP2KProgression { kLRCP = 0, kRLCP = 1, kRPCL = 2, kPCRL = 3, kCPRL = 4 };

struct JP2KCodingStyle {
  uint8_t scod = 0;       // bit 0 precinct sizes given, bit 1 SOP markers, bit 2 EPH markers
  int32_t levels = 5;     // decomposition levels
  int32_t cbw = 6, cbh = 6;  // code-block size exponents
  uint8_t cblkStyle = 0;  // bypass 1, reset 2, termall 4, causal 8, predictable 16, segmentation 32
  uint8_t reversible = 1;
  uint8_t ppx[kJP2KMaxLevels + 1] = {};
  uint8_t ppy[kJP2KMaxLevels + 1] = {};
};

struct JP2KQuantization {
  int32_t guard = 2;
  int32_t style = 0;  // 0 none, 1 scalar derived, 2 scalar expounded
  int32_t count = 0;
  uint16_t expn[kJP2KMaxBands] = {};
  uint16_t mant[kJP2KMaxBands] = {};
};

struct JP2KProgressionChange {
  int32_t rs, cs, lye, re, ce, order;
};

struct JP2KCodingParams {
  int32_t progression = kLRCP;
  int32_t layers = 1;
  int32_t mct = 0;
  JP2KVector<JP2KCodingStyle> style;     // per component
  JP2KVector<JP2KQuantization> quant;    // per component
  JP2KVector<int32_t> roiShift;          // per component
  JP2KVector<JP2KProgressionChange> pocs;
  bool haveCOD = false, haveQCD = false;
};

class JP2KDecDataMgr;

struct JP2KTilePart {
  size_t headerStart, headerEnd;  // marker segments between SOT and SOD, in the kept header bytes
  int64_t bodyStart, bodyEnd;     // packet data: positions in the input
  bool toEnd;                     // runs to the end of the codestream (a final EOC is not data)
  int32_t index;
};

struct JP2KCodestream {
  JP2KVector<uint8_t> headers;  // the main header and every tile-part header, as read
  const uint8_t* data = nullptr;  // headers.data()
  size_t size = 0;
  JP2KGeometry geometry;
  JP2KCodingParams main;
  JP2KVector<JP2KVector<JP2KTilePart>> tileParts;  // per tile, in codestream order

  // Reads SIZ and the main header at `start` of the input (length -1: to the end of the data),
  // then indexes every tile-part, seeking over the packet data; raises the library's codes.
  void Parse(JP2KDecDataMgr& reader, int64_t start, int64_t length);
  // The packet data of one tile, its tile-parts in codestream order, read through the reader.
  void ReadTileData(JP2KDecDataMgr& reader, int32_t tile, JP2KVector<uint8_t>& out) const;
  // The coding parameters of one tile: the main header's, updated by its tile-part headers.
  JP2KCodingParams TileParams(int32_t tile) const;
};
