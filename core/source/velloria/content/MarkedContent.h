// Building the entry of BMC, BDC, MP and DP from the tag and properties operands.
#pragma once

#include "velloria/content/DLEntry.h"
#include "velloria/objectstore/Object.h"

namespace velloria::pdf::document {
class PageDisplayList;
}

namespace velloria::pdf::content {

// `tag` and `properties` may be null handles. An inline property dictionary gives the MCID (with the
// content dictionary's StructParents); a property name is looked up in /Properties; with tag OC the
// name is kept for the optional-content test at playback.
BeginMarkedContentDLEntry* BuildMarkedContentEntry(document::PageDisplayList& list, const store::Object& tag,
                                                   const store::Object& properties);

}  // namespace velloria::pdf::content
