// The built-in CMaps of the Japan1, GB1, CNS1 and Korea1 character collections (encodings and
// each collection's CID-to-Unicode map), stored packed and loaded into a map on first use, and the
// process-wide cache of the maps built from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "velloria/pdf/cmap/PackedCMapDecoder.h"

namespace velloria::pdf::cmap {

class CMapCharCodeMap;

// Character collection kinds: 0 any (all four, in this order), then one collection each.
enum CollectionKind : int { kAnyCollection = 0, kJapan1 = 1, kGB1 = 2, kCNS1 = 3, kKorea1 = 4 };

struct PackedCMap {
  const char* name;
  const uint8_t* data;
  size_t length;
  // The block index (PackedCMapBlock), nullptr for a CMap without one.
  const PackedCMapBlock* blocks;
  size_t blockCount;
};

namespace detail {
extern const PackedCMap kJapan1CMaps[];
extern const size_t kJapan1CMapCount;
extern const PackedCMap kGB1CMaps[];
extern const size_t kGB1CMapCount;
extern const PackedCMap kCNS1CMaps[];
extern const size_t kCNS1CMapCount;
extern const PackedCMap kKorea1CMaps[];
extern const size_t kKorea1CMapCount;
extern const size_t kPackedCMapBytes;
}  // namespace detail

// The packed data of a named CMap of one collection, or nullptr (`length` is then unchanged).
const uint8_t* FindPredefinedJapan1CMap(std::string_view name, size_t& length);
const uint8_t* FindPredefinedGB1CMap(std::string_view name, size_t& length);
const uint8_t* FindPredefinedCNS1CMap(std::string_view name, size_t& length);
const uint8_t* FindPredefinedKorea1CMap(std::string_view name, size_t& length);

struct PackedCMapData {
  const uint8_t* data = nullptr;
  size_t length = 0;
  std::span<const PackedCMapBlock> blocks;  // its block index, empty when it has none
};
// The packed data of `name` among the collections `kind` selects (nothing for kinds above 4).
PackedCMapData FindPackedCMap(std::string_view name, int kind);

// The shared map of a built-in CMap, built on first use with destination unit width `unitWidth`
// (0 for encodings, 2 for Unicode maps) and cached in the application context's font caches
// (SysFontCacheContext) under its name and unit width;
// empty when the selected collections lack the name.
std::shared_ptr<const CMapCharCodeMap> FindPredefinedCMap(std::string_view name, int kind, int32_t unitWidth);

// The same cache for packed data supplied by the caller (keyed by name, unit width and data), with
// its block index when it has one.
std::shared_ptr<const CMapCharCodeMap> GetCachedPackedCMap(std::string_view name, const uint8_t* data,
                                                           size_t length, int32_t unitWidth,
                                                           std::span<const PackedCMapBlock> blocks = {});

// The UCS2 map name of a collection ("Adobe-Japan1-UCS2"), empty for kind 0 or above 4.
std::string_view CollectionUCS2Name(int kind);

}  // namespace velloria::pdf::cmap
