// A built-in CMap by name for callers outside the font code (appearance writers encoding text):
// the engine's shared CMap cache, filled from the built-in data on a miss.
#pragma once

#include "velloria/pdf/cmap/CMapCharCodeMap.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace velloria::pdf::font {

// The CMap `name` of the collections `kind` selects (as cmap::FindPackedCMap takes it), built with
// destination unit width `unitWidth` (0 encodings, 2 Unicode maps); empty when there is none.
std::shared_ptr<const cmap::CMapCharCodeMap> LoadCMapByName(std::string_view name, int kind, int32_t unitWidth);

}  // namespace velloria::pdf::font
