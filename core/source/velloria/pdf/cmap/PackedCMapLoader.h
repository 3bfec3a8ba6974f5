// Builds the maps of built-in CMaps straight from their packed form: mapping entries go into the
// map as they are decoded, and only the few lines of program text between the mapping blocks
// (codespace ranges, writing mode, `usecmap`, block counts) pass through the CMap parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "velloria/pdf/cmap/PackedCMapDecoder.h"

namespace velloria::pdf::cmap {

class CMapCharCodeMap;

// Adds the packed CMap to `map` exactly as parsing its expanded program text would. With the
// CMap's block index `skipped`, the entries of the indexed blocks are passed over (each block in
// the index order, at its offsets) and only the rest is added. Engine error 2 on malformed packed
// data or an index that does not match it, 4 when `usecmap` chains nest too deep.
void LoadPackedCMap(CMapCharCodeMap& map, const uint8_t* data, size_t length,
                    std::span<const PackedCMapBlock> skipped = {});

// Adds the entries of the one indexed block `block` to `map` as loading the whole CMap adds them.
// Engine error 2 when the block is malformed or not where the index says.
void LoadPackedCMapBlock(CMapCharCodeMap& map, const uint8_t* data, size_t length, const PackedCMapBlock& block);

}  // namespace velloria::pdf::cmap
