// JP2/JPX file-format boxes: finds the codestream and reads the header boxes the decoder uses
// (image header, colour specifications, palette, component mapping, channel definitions).
#pragma once

#include <cstddef>
#include <cstdint>

#include "jp2k/source/common/JP2KLib.h"
#include "jp2k/source/common/JP2KMemFuncDefs.h"

struct JP2KChannelDef {
  uint16_t channel, type, association;
};

struct JP2KFileFormat {
  size_t codestreamOffset = 0, codestreamLength = 0;
  bool haveImageHeader = false;
  uint32_t ihdrWidth = 0, ihdrHeight = 0, ihdrComps = 0;
  JP2KVector<JP2KColourSpec> colourSpecs;
  JP2KVector<JP2KChannelDef> channelDefs;
  bool hasPalette = false;
  JP2KPalette palette{};
  JP2KVector<uint8_t> paletteDepths;
  JP2KVector<JP2KVector<int32_t>> paletteColumns;
  JP2KVector<const int32_t*> paletteColumnPtrs;
  JP2KVector<uint16_t> mapCmp;
  JP2KVector<uint8_t> mapMtyp, mapPcol;
  int32_t opacityType = -1;  // from a JPX opacity box

  // Links the colour specifications and points the palette record at its arrays.
  void Finish();
  // Walks the boxes of a JP2/JPX file held in memory; raises the library's box codes.
  void Parse(const uint8_t* data, size_t size);
};
