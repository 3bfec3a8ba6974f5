/*
 * Passes the request to the predefined CMap lookup and returns its shared result unchanged.
 */
#include "velloria/pdf/text/LoadCMapByName.h"

#include "velloria/pdf/cmap/PredefinedCMaps.h"

namespace velloria::pdf::font {

std::shared_ptr<const cmap::CMapCharCodeMap> LoadCMapByName(std::string_view name, int kind, int32_t unitWidth) {
  return cmap::FindPredefinedCMap(name, kind, unitWidth);
}

}  // namespace velloria::pdf::font
