// Page-tree access: counting pages, finding a page by index and an index by page, inherited
// attributes and boxes, and visiting every page.
#pragma once

#include "velloria/objectstore/Object.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace velloria::pdf::store {
class Store;
}

namespace velloria::pdf::document {

using store::Dictionary;
using store::Object;
using store::Reference;

// The catalog: the trailer's required dictionary /Root.
Dictionary GetCatalog(store::Store& store);
// The /Count of the catalog's /Pages.
int32_t GetPageCount(store::Store& store);
Reference FindPageReference(store::Store& store, int32_t index);
// With `store`, the kinds and counts of the kids of indirect nodes are kept in the store, so that
// later walks read each node once instead of every kid they pass.
Reference FindPageReferenceInTree(const Dictionary& node, int32_t index, store::Store* store = nullptr);
// The page at `index` by the kids' /Count, every node on the way checked: its kids typed indirect
// dictionaries whose counts add up to the node's own /Count (the root's, then the kid's), no kid
// node counting fewer pages than it has kids. Empty when the descent meets anything else, a tree
// that page recovery reads instead. Only the nodes on the way are read, not every page.
std::optional<Reference> FindPageReferenceByCheckedCounts(store::Store& store, int32_t index);
// The page dictionary at `index`: by the checked counts, else from page recovery.
Dictionary GetPageDictionary(store::Store& store, int32_t index);
int32_t GetPageIndex(store::Store& store, const Object& page);
int32_t GetPageIndexInTree(store::Store& store, Reference page);

// Mode 1 looks keys up without resolving references, mode 0 resolves them. `node` climbs the
// /Parent chain as the search goes; callers pass a copy.
void GetInheritedAttribute(Object& result, Dictionary& node, std::string_view key, int mode);

struct PageBoxes {
  store::Rect rect;  // media box clipped by the crop box
  int32_t rotation = 0;
};
PageBoxes GetPageBoxes(const Dictionary& page);

using PageOperation = std::function<void(int32_t index, const Dictionary& page)>;
// Calls `op` for pages 0 to n - 1 in order.
void ForEachPage(store::Store& store, int32_t n, const PageOperation& op);
void WalkPageTree(const Dictionary& node, int32_t first, int32_t last, const PageOperation& op);

// The page operation that finds the page whose /Annots lists an annotation: `result` becomes the
// index of the first such page (it stays -1 when none does).
struct FindAnnotationPageOp {
  Dictionary annotation;
  int32_t result = -1;
  void operator()(int32_t index, const Dictionary& page);
};
// The index of the page holding `annotation`, or -1.
int32_t FindAnnotationPage(store::Store& store, const Dictionary& annotation);

// Form XObjects met in a page's resources: (a Form XObject, a Form XObject with a non-empty
// /Resources of its own), by page index.
using PageFormUse = std::map<int32_t, std::pair<bool, bool>>;

// The page operation of the page layout: for page k, its effective box and rotation
// (GetPageBoxes) into rects[k] and rotations[k] (pages at or past `count` are skipped); for page
// `analysed` alone, when `forms` is given, its inherited resources' Form XObjects into (*forms)[k].
struct PageGeometryFunctor {
  store::Rect* rects = nullptr;
  int32_t* rotations = nullptr;
  int32_t count = 0;
  PageFormUse* forms = nullptr;
  int32_t analysed = -1;
  void operator()(int32_t index, const Dictionary& page) const;
};

// The number of page leaves reached by walking every /Kids array (the /Count values are not
// trusted). Each node is visited once: repeated or cyclic kids are not counted again.
int32_t CountPageLeaves(store::Store& store);

}  // namespace velloria::pdf::document
