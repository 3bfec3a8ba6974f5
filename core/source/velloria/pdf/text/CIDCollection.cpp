#include "velloria/pdf/text/CIDCollection.h"

#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/pdf/cmap/PredefinedCMaps.h"

namespace velloria::pdf::text {

int GetCIDCollection(std::string_view registry, std::string_view ordering) {
  if (registry != "Adobe") return 0;
  if (ordering == "Japan1") return cmap::kJapan1;
  if (ordering == "CNS1") return cmap::kCNS1;
  if (ordering == "GB1") return cmap::kGB1;
  if (ordering == "Korea1") return cmap::kKorea1;
  return 0;
}

CollectionInfo MakeCollectionUCS2CMapName(const store::Dictionary& type0Font) {
  const store::Dictionary cidFont = type0Font.GetRequiredArray("DescendantFonts").GetRequiredDictionary(0);
  const store::Dictionary info = cidFont.GetRequiredDictionary("CIDSystemInfo");
  CollectionInfo out;
  out.registry = std::string(info.GetRequiredString("Registry").view());
  out.ordering = std::string(info.GetRequiredString("Ordering").view());
  out.kind = GetCIDCollection(out.registry, out.ordering);
  out.ucs2Name = out.registry + "-" + out.ordering + "-UCS2";
  return out;
}

bool IsPredefinedCollectionCMap(std::string_view encodingName, std::string_view ucs2Name, int kind) {
  if (kind < 0 || kind > 4) return false;
  if (encodingName != "Identity-H" && encodingName != "Identity-V" && !cmap::FindPackedCMap(encodingName, kind).data)
    return false;
  return cmap::FindPackedCMap(ucs2Name, kind).data != nullptr;
}

}  // namespace velloria::pdf::text
