// Builds the maps of built-in CMaps straight from their packed form: mapping entries go into the
// map as they are decoded, and only the few lines of program text between the mapping blocks
// (codespace ranges, writing mode, `usecmap`, block counts) pass through the CMap parser.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velloria::pdf::cmap {

class CMapCharCodeMap;

// Adds the packed CMap to `map` exactly as parsing its expanded program text would. Engine error 2
// on malformed packed data, 4 when `usecmap` chains nest too deep.
void LoadPackedCMap(CMapCharCodeMap& map, const uint8_t* data, size_t length);

}  // namespace velloria::pdf::cmap
