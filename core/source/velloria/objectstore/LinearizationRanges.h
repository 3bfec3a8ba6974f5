// The byte ranges a progressive data store is told to fetch before work on a linearized document:
// before authentication, for the hint streams and main cross-reference, for the first page and for
// any other page. Files that are not linearized (or whose data is missing) ask for everything.
#pragma once

#include "velloria/io/RangeSet.h"

#include <cstdint>

namespace velloria::pdf::store {

class Store;

data_io::RangeSet GetWholeFileRanges(Store& store);
data_io::RangeSet GetAuthenticationRanges(Store& store);
data_io::RangeSet GetHintRanges(Store& store);
data_io::RangeSet GetFirstPageRanges(Store& store);
// kVellorRuntimeCorruptDataErr for a page index outside [0, /N).
data_io::RangeSet GetPageRanges(Store& store, int32_t page);

}  // namespace velloria::pdf::store

namespace vellodoc {

// Asks the document's data store for the byte ranges of page `page` before engine work on it.
void requestPageData(velloria::pdf::store::Store& store, int32_t page);

}  // namespace vellodoc
