#include "velloria/pdf/cmap/PredefinedCMaps.h"

#include <string>

#include "velloria/pdf/cmap/CMapCharCodeMap.h"
#include "velloria/pdf/cmap/SysFontCacheContext.h"

namespace velloria::pdf::cmap {

namespace {

const uint8_t* Find(const PackedCMap* table, size_t count, std::string_view name, size_t& length) {
  for (size_t i = 0; i < count; ++i) {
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
  using Finder = const uint8_t* (*)(std::string_view, size_t&);
  static const Finder kFinders[] = {FindPredefinedJapan1CMap, FindPredefinedGB1CMap, FindPredefinedCNS1CMap,
                                    FindPredefinedKorea1CMap};
  PackedCMapData out;
  if (kind < 0 || kind > 4) return out;
  for (int k = 1; k <= 4; ++k) {
    if (kind != 0 && kind != k) continue;
    if ((out.data = kFinders[k - 1](name, out.length))) return out;
  }
  return out;
}

std::shared_ptr<const CMapCharCodeMap> GetCachedPackedCMap(std::string_view name, const uint8_t* data,
                                                           size_t length, int32_t unitWidth) {
  return SysFontCacheContext::Get().GetPackedCMap(name, data, length, unitWidth);
}

std::shared_ptr<const CMapCharCodeMap> FindPredefinedCMap(std::string_view name, int kind, int32_t unitWidth) {
  const PackedCMapData packed = FindPackedCMap(name, kind);
  if (!packed.data) return nullptr;
  return GetCachedPackedCMap(name, packed.data, packed.length, unitWidth);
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
