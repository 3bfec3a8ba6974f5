#include "velloria/objectstore/PageRecovery.h"

#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <climits>
#include <unordered_set>

namespace velloria::pdf::document {

namespace {

using store::PageLocation;

// Bounds on the work recovery does for one document: tree steps, and objects read by the search.
constexpr size_t kMaxTreeSteps = size_t{1} << 22;
constexpr int32_t kMaxSearchedObjects = 1 << 20;

enum class Kind { kNode, kPage, kOther };

Kind KindOf(const Dictionary& d) {
  Object type = d.Get("Type");
  if (type.IsName()) {
    if (type.NameValue() == "Pages") return Kind::kNode;
    if (type.NameValue() == "Page") return Kind::kPage;
    return Kind::kOther;
  }
  if (!type.IsNull()) return Kind::kOther;
  if (d.Get("Kids").IsArray()) return Kind::kNode;
  return d.Get("Count").IsNull() ? Kind::kPage : Kind::kOther;
}

// Walks the tree depth first, kids in order, each indirect node entered once.
void WalkTree(const Dictionary& root, int32_t rootNumber, std::vector<PageLocation>& pages) {
  struct Frame {
    Dictionary node;
    int32_t number;  // -1 for a node written as a direct value
    store::ArrayCursor cursor;
  };
  std::unordered_set<int32_t> entered;
  std::vector<Frame> frames;
  auto enter = [&](const Dictionary& node, int32_t number) {
    if (number >= 0 && !entered.insert(number).second) return;
    Object kids = node.Get("Kids");
    if (kids.IsArray()) frames.push_back(Frame{node, number, store::ArrayCursor(kids.AsArray())});
  };
  enter(root, rootNumber);
  size_t steps = 0;
  while (!frames.empty() && ++steps <= kMaxTreeSteps) {
    Frame& f = frames.back();
    if (f.cursor.AtEnd()) {
      frames.pop_back();
      continue;
    }
    const size_t index = f.cursor.index();
    Object direct = f.cursor.GetDirect();
    f.cursor.Next();
    const Dictionary node = f.node;
    const int32_t number = f.number;
    try {
      Object kid = direct.IsReference() ? direct.Resolved() : direct;
      if (!kid.IsDictionary()) continue;
      Dictionary d = kid.AsDictionary();
      const Kind kind = KindOf(d);
      if (kind == Kind::kNode) {
        enter(d, direct.IsReference() ? direct.ReferenceValue().number : -1);
      } else if (kind == Kind::kPage) {
        if (direct.IsReference()) {
          pages.push_back(PageLocation{direct.ReferenceValue(), -1});
        } else if (number >= 0 && node.indirectObject() && !node.indirectObject()->standalone) {
          // A page written straight into /Kids, reached again through its node's object.
          pages.push_back(PageLocation{node.indirectObject()->reference(), static_cast<int32_t>(index)});
        }
      }
    } catch (const velloria::error& e) {
      if (e.code == kVellorRuntimeOutOfMemoryErr) throw;
    }
  }
}

void SearchPageObjects(store::Store& store, std::vector<PageLocation>& pages) {
  const int32_t last = std::min(store.highest_object_number(), kMaxSearchedObjects);
  for (int32_t n = 1; n <= last; ++n) {
    try {
      auto object = store.GetIndirectObject(n);
      Object o = Object::MakeFromIndirectObject(object, &store);
      if (!o.IsDictionary()) continue;
      Object type = o.AsDictionary().Get("Type");
      if (type.IsName() && type.NameValue() == "Page") pages.push_back(PageLocation{{n, object->generation}, -1});
    } catch (const velloria::error& e) {
      if (e.code == kVellorRuntimeOutOfMemoryErr) throw;
    }
  }
}

// The page count of a tree that holds by its counts: /N or the root's /Count, when the other
// agrees, the checked descent reaches the last page and each page can be an object of its own;
// -1 for any other tree.
int32_t CountByCheckedTree(store::Store& store) {
  if (const int32_t known = store.checked_page_count(); known > 0) return known;
  try {
    const int32_t count = GetPageCount(store);
    if (count < 1 || count > std::max(store.highest_object_number(), 1)) return -1;
    if (GetCatalog(store).GetRequiredDictionary("Pages").GetRequiredInteger("Count") != count) return -1;
    if (!FindPageReferenceByCheckedCounts(store, count - 1)) return -1;
    store.set_checked_page_count(count);
    return count;
  } catch (const velloria::error& e) {
    if (e.code == kVellorRuntimeOutOfMemoryErr) throw;
    return -1;
  }
}

}  // namespace

std::shared_ptr<const std::vector<store::PageLocation>> RecoverPages(store::Store& store) {
  if (auto known = store.recovered_pages()) return known;
  auto pages = std::make_shared<std::vector<PageLocation>>();
  // Set when the root is a node whose /Count exceeds the objects the file has: whatever its kids
  // hold then is all the tree has, and no page is searched for when they hold none (other readers
  // show such a file with no pages, not with a page object the tree never reaches).
  bool countBeyondObjects = false;
  try {
    Object catalogPages = GetCatalog(store).Get("Pages");
    if (catalogPages.IsDictionary()) {
      Dictionary root = catalogPages.AsDictionary();
      const Kind kind = KindOf(root);
      const bool indirect = root.indirectObject() && !root.indirectObject()->standalone;
      if (kind == Kind::kPage && !root.Get("Kids").IsArray()) {
        // The catalog's /Pages is the page itself.
        if (indirect) pages->push_back(PageLocation{root.indirectObject()->reference(), -1});
      } else {
        WalkTree(root, indirect ? root.indirectObject()->number : -1, *pages);
        Object count = root.Get("Count");
        countBeyondObjects = kind == Kind::kNode && count.IsInteger() &&
                             count.IntegerValue() > std::max(store.highest_object_number(), 1);
      }
    }
  } catch (const velloria::error& e) {
    // A catalog or root node that cannot be read: the page objects are searched for.
    if (e.code == kVellorRuntimeOutOfMemoryErr) throw;
  }
  if (pages->empty() && !countBeyondObjects) SearchPageObjects(store, *pages);
  store.set_recovered_pages(std::move(pages));
  return store.recovered_pages();
}

store::Dictionary GetRecoveredPageDictionary(store::Store& store, int32_t index) {
  auto pages = RecoverPages(store);
  if (index < 0 || static_cast<size_t>(index) >= pages->size()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  const PageLocation& at = (*pages)[static_cast<size_t>(index)];
  Object o = store.ResolveReference(at.object);
  if (at.kid >= 0) {
    if (!o.IsDictionary()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    Object kids = o.AsDictionary().Get("Kids");
    if (!kids.IsArray() || static_cast<size_t>(at.kid) >= kids.AsArray().Count())
      ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    o = kids.AsArray().Get(static_cast<size_t>(at.kid));
  }
  if (!o.IsDictionary()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  return o.AsDictionary();
}

int32_t GetRecoveredPageCount(store::Store& store, bool last_try) {
  // A page tree whose root cannot be read in a store that can still be rebuilt is left to that.
  if (!last_try) GetCatalog(store).Get("Pages");
  if (!store.recovered_pages()) {
    const int32_t counted = CountByCheckedTree(store);
    if (counted > 0) return counted;
  }
  const size_t found = RecoverPages(store)->size();
  if (found > 0) return static_cast<int32_t>(std::min<size_t>(found, INT32_MAX));
  try {
    const int32_t count = GetPageCount(store);
    // Every page is an object of its own: a /Count beyond the highest object number is not to be
    // trusted, and the tree yields only the pages the walk found.
    if (count > std::max(store.highest_object_number(), 1)) return 0;
    return count;
  } catch (const velloria::error&) {
    auto lin = store.GetLinearizationDictionary();
    if (!lin.IsDictionary()) throw;
    const int32_t n = lin.AsDictionary().GetInteger("N", -1);
    if (n < 0) throw;
    return n;
  }
}

}  // namespace velloria::pdf::document
