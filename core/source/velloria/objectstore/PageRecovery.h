// Page recovery: the pages of a document whose page tree cannot be walked by its /Count values,
// found as other readers find them. The tree's /Kids are walked in order whatever the counts say;
// kids that are the node itself, an ancestor, a direct page dictionary or no dictionary at all do
// not stop the walk; a /Pages that is itself a page is the one page. When the tree gives no page,
// the objects of the file are searched for /Type /Page dictionaries, in object-number order,
// unless the root's /Count exceeds the number of objects (such a tree has no pages).
#pragma once

#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/Store.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velloria::pdf::document {

// The recovered page list, built on first use and kept by the store.
std::shared_ptr<const std::vector<store::PageLocation>> RecoverPages(store::Store& store);

// The page dictionary at `index` of the recovered list; kVellorRuntimeCorruptDataErr past its end
// or when the page's object no longer holds a dictionary there.
store::Dictionary GetRecoveredPageDictionary(store::Store& store, int32_t index);

// The document's page count as readers find it: /N or the root's /Count when the tree holds by its
// counts down to the last page (FindPageReferenceByCheckedCounts), without reading every page;
// for any other tree the pages recovery finds (the leaves win over a
// /Count that disagrees with them); the root's /Count when none is found, unless it exceeds the
// number of objects (then 0); the linearization dictionary's /N when the tree cannot be read at
// all. Engine errors pass; unless `last_try`, a /Pages that cannot be read is an error too (the
// caller may rebuild the store by scanning and count again).
int32_t GetRecoveredPageCount(store::Store& store, bool last_try = true);

}  // namespace velloria::pdf::document
