// Character collections of composite fonts: classification of /CIDSystemInfo and the names of the
// collections' built-in CMaps.
#pragma once

#include <string>
#include <string_view>

#include "velloria/objectstore/Object.h"

namespace velloria::pdf::text {

// 1 Japan1, 2 GB1, 3 CNS1, 4 Korea1 when `registry` is the collections' registry ("Adobe", exact
// bytes) and `ordering` names one of them (exact bytes); otherwise 0.
int GetCIDCollection(std::string_view registry, std::string_view ordering);

struct CollectionInfo {
  std::string registry;
  std::string ordering;
  int kind = 0;
  std::string ucs2Name;  // Registry-Ordering-UCS2
};
// From a Type 0 font dictionary: /DescendantFonts (required array) [0] (required dictionary)
// /CIDSystemInfo (required dictionary) with string /Registry and /Ordering; engine error 2
// otherwise.
CollectionInfo MakeCollectionUCS2CMapName(const store::Dictionary& type0Font);

// True when `encodingName` is Identity-H or Identity-V or a built-in CMap of the collections
// `kind` selects, and `ucs2Name` is a built-in CMap of them too. False for kinds above 4.
bool IsPredefinedCollectionCMap(std::string_view encodingName, std::string_view ucs2Name, int kind);

}  // namespace velloria::pdf::text
