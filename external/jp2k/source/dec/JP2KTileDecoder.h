// Decoding of one tile: tile-component structures, packets in every progression order, code-block
// dispatch, dequantisation, the inverse wavelet transform and the component transforms.
#pragma once

#include <cstdint>

class JP2KBlkAllocator;

#include "jp2k/source/dec/JP2KCodestream.h"

// One decoded tile-component at the requested resolution: integers on the reversible path,
// floats on the irreversible one, centred on zero.
struct JP2KDecodedComponent {
  JP2KRect rect;
  bool isFloat = false;
  JP2KVector<int32_t> ints;
  JP2KVector<float> floats;
};

// Decodes tile `tile` of cs at resolution `level` of `levels` (0 coarsest); out receives one entry
// per component. Raises the library's codes on invalid data.
// Packet data is read through `reader`; the code-block records come from `pool` (the heap when null).
void JP2KDecodeTileComponents(const JP2KCodestream& cs, JP2KDecDataMgr& reader, JP2KBlkAllocator* pool, int32_t tile,
                              int32_t level, int32_t levels, JP2KVector<JP2KDecodedComponent>& out);

// Largest number of samples the components of one tile may hold together (code 14 beyond).
constexpr int64_t kJP2KMaxTileComponentSamples = int64_t{1} << 28;
