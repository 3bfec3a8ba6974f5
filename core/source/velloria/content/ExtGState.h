// Building the ExtGState entry of a gs operator from its resource dictionary.
#pragma once

#include <string_view>

#include "velloria/content/DLEntry.h"
#include "velloria/objectstore/Dictionary.h"

namespace velloria::pdf::document {
class PageDisplayList;
}

namespace velloria::pdf::content {

// Reads LW, LC, LJ, ML, D, RI, op, OP, BM, AIS, ca, CA, Font, SMask and TK (engine error 2 for a
// value of the wrong type) into a new entry in the list's heap.
SetFromExtGStateDLEntry* BuildExtGStateEntry(document::PageDisplayList& list, const store::Dictionary& gs,
                                             std::string_view name);

}  // namespace velloria::pdf::content
