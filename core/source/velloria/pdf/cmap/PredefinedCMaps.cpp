/*
 * Finds built-in CMaps by name in the four collection tables and gets their decoded maps from the
 * process-wide cache. FindPredefinedCMap chains both steps: FindPackedCMap yields the packed bytes
 * with their block index, if there is one, and GetCachedPackedCMap passes them to
 * SysFontCacheContext, which builds or reuses the map. The per-collection finders return only the
 * raw bytes and leave the cache alone.
 */
#include "velloria/pdf/cmap/PredefinedCMaps.h"

#include <string>

#include "velloria/pdf/cmap/CMapCharCodeMap.h"
#include "velloria/pdf/cmap/SysFontCacheContext.h"

namespace velloria::pdf::cmap {

namespace {

const uint8_t* Find(const PackedCMap* table, size_t count, std::string_view name, size_t& length) {
  for (size_t i = 0; i < count; ++i) {
    // A string_view compared with a C string compares the whole contents, so case counts and a
    // prefix does not match.
    if (name == table[i].name) {
      length = table[i].length;
      return table[i].data;
    }
  }
  return nullptr;
}

}  // namespace

const uint8_t* FindPredefinedJapan1CMap(std::string_view name, size_t& length) {
  return Find(detail::kJapan1CMaps, detail::kJapan1CMapCount, name, length);
}
const uint8_t* FindPredefinedGB1CMap(std::string_view name, size_t& length) {
  return Find(detail::kGB1CMaps, detail::kGB1CMapCount, name, length);
}
const uint8_t* FindPredefinedCNS1CMap(std::string_view name, size_t& length) {
  return Find(detail::kCNS1CMaps, detail::kCNS1CMapCount, name, length);
}
const uint8_t* FindPredefinedKorea1CMap(std::string_view name, size_t& length) {
  return Find(detail::kKorea1CMaps, detail::kKorea1CMapCount, name, length);
}

PackedCMapData FindPackedCMap(std::string_view name, int kind) {
  struct Table {
    const PackedCMap* maps;
    size_t count;
  };
  const Table tables[] = {{detail::kJapan1CMaps, detail::kJapan1CMapCount},
                          {detail::kGB1CMaps, detail::kGB1CMapCount},
                          {detail::kCNS1CMaps, detail::kCNS1CMapCount},
                          {detail::kKorea1CMaps, detail::kKorea1CMapCount}};
  PackedCMapData out;
  // A kind out of range, negative ones included, gives the same null `data` as an unknown name.
  if (kind < 0 || kind > 4) return out;
  for (int k = 1; k <= 4; ++k) {
    // Kind 3 reads only tables[2], the CNS1 table; kind 0 reads all four, so a name present in two
    // collections resolves to the earlier one.
    if (kind != 0 && kind != k) continue;
    const Table& t = tables[k - 1];
    for (size_t i = 0; i < t.count; ++i) {
      if (name != t.maps[i].name) continue;
      out.data = t.maps[i].data;
      out.length = t.maps[i].length;
      if (t.maps[i].blocks) out.blocks = std::span(t.maps[i].blocks, t.maps[i].blockCount);
      return out;
    }
  }
  return out;
}

std::shared_ptr<const CMapCharCodeMap> GetCachedPackedCMap(std::string_view name, const uint8_t* data,
                                                           size_t length, int32_t unitWidth,
                                                           std::span<const PackedCMapBlock> blocks) {
  return SysFontCacheContext::Get().GetPackedCMap(name, data, length, unitWidth, blocks);
}

std::shared_ptr<const CMapCharCodeMap> FindPredefinedCMap(std::string_view name, int kind, int32_t unitWidth) {
  const PackedCMapData packed = FindPackedCMap(name, kind);
  // Null `data` is the miss signal; past this point the cache would take it as part of a key and
  // try to build from it.
  if (!packed.data) return nullptr;
  return GetCachedPackedCMap(name, packed.data, packed.length, unitWidth, packed.blocks);
}

std::string_view CollectionUCS2Name(int kind) {
  switch (kind) {
    case kJapan1: return "Adobe-Japan1-UCS2";
    case kGB1: return "Adobe-GB1-UCS2";
    case kCNS1: return "Adobe-CNS1-UCS2";
    case kKorea1: return "Adobe-Korea1-UCS2";
    default: return {};
  }
}

}  // namespace velloria::pdf::cmap
