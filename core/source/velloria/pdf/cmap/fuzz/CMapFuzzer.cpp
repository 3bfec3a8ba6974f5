// Fuzzes the CMap parser and map lookups, and the loading and expansion of packed built-in CMaps:
// the first byte picks the input kind and unit width.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "velloria/pdf/cmap/CMapCharCodeMap.h"
#include "velloria/pdf/cmap/CMapDecompressedDataBlockStream.h"
#include "velloria/runtime/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velloria::pdf::cmap;
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const std::span<const uint8_t> rest(data + 1, size - 1);
  try {
    if ((mode & 0xC0) == 0xC0) {
      // Packed data loaded directly, then decoded through.
      const auto map = CMapCharCodeMap::FromPacked(rest.data(), rest.size(), mode & 3);
      CodeResult r;
      for (const uint8_t* p = rest.data(), *end = p + rest.size(); p < end;) map->NextCode(r, p, end);
    } else if (mode & 0x80) {
      // Packed data: expand into a map (the expansion is bounded by the packed data's bits).
      CMapCharCodeMap map(std::make_shared<CMapDecompressedDataBlockStream>(rest.data(), rest.size()), mode & 3);
    } else {
      CMapCharCodeMap map(rest, mode & 3);
      CodeResult r;
      for (const uint8_t* p = rest.data(), *end = p + rest.size(); p < end;) map.NextCode(r, p, end);
      CMapCharCodeMap::Code code;
      map.FindCode(0x41, code);
    }
  } catch (const velloria::error&) {
  }
  return 0;
}
