// JP2/JPX file-format boxes: finds the codestream and reads the header boxes the decoder uses
// (image header, colour specifications, palette, component mapping, channel definitions).
#pragma once

#include <cstddef>
#include <cstdint>

#include "jp2k/source/common/JP2KLib.h"
#include "jp2k/source/common/JP2KMemFuncDefs.h"

class JP2KDecDataMgr;

struct JP2KChannelDef {
  uint16_t channel, type, association;
};

struct JP2KFileFormat {
  int64_t codestreamOffset = 0, codestreamLength = -1;  // length -1: the codestream runs to the end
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
  bool hasResolution = false;
  float captureResolutionH = 0, captureResolutionV = 0;
  JP2KVector<JP2KXMLBox> xmlBoxes;
  JP2KVector<JP2KUUIDBox> uuidBoxes;
  bool hasGML = false;
  JP2KGML gml{};
  JP2KVector<JP2KGMLEntry> gmlEntries;
  JP2KVector<JP2KVector<char>> gmlLabels;

  // Links the colour specifications and points the palette record at its arrays.
  void Finish();
  // Walks the boxes of a JP2/JPX file through the reader up to the contiguous codestream box,
  // seeking over the boxes it does not keep; raises the library's box codes.
  void Parse(JP2KDecDataMgr& reader);

 private:
  // Readers of boxes held in memory.
  void ParseHeaderBox(const uint8_t* d, size_t size);
  void ReadColour(const uint8_t* p, size_t n);
  void ReadChannelDefinitions(const uint8_t* p, size_t n);
  void ReadResolution(const uint8_t* d, size_t size);
  void ReadLayerHeader(const uint8_t* d, size_t size);
  void ReadAssociation(const uint8_t* d, size_t size);
  // Payloads of the boxes kept (headers, metadata); the records above point into them.
  JP2KVector<JP2KVector<uint8_t>> headerBytes_;
  size_t keptBytes_ = 0;
};
