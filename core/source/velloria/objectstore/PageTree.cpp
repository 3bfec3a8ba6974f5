#include "velloria/objectstore/PageTree.h"

#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageRecovery.h"
#include "velloria/objectstore/RecursionGuard.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <unordered_set>
#include <vector>

namespace velloria::pdf::document {

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

enum class NodeKind { kIntermediate, kLeaf, kNeither };

NodeKind Classify(const Dictionary& node) {
  auto type = node.GetOptionalName("Type");
  if (type) {
    if (type->Equals("Pages")) return NodeKind::kIntermediate;
    if (type->Equals("Page")) return NodeKind::kLeaf;
    return NodeKind::kNeither;
  }
  return node.Get("Count").IsNull() ? NodeKind::kLeaf : NodeKind::kIntermediate;
}

// A kid: an indirect reference resolving to a dictionary.
Dictionary ResolveKid(const Object& direct) {
  if (!direct.IsReference()) Corrupt();
  Object kid = direct.Resolved();
  if (!kid.IsDictionary()) Corrupt();
  return kid.AsDictionary();
}

// The identity of a tree node for cycle detection: its object number.
int32_t NodeId(const Dictionary& node) { return node.indirectObject() ? node.indirectObject()->number : -1; }

// Upper bound on nodes and leaves a single walk looks at; a tree this large is treated as corrupt.
constexpr size_t kMaxWalkSteps = size_t{1} << 22;

}  // namespace

Dictionary GetCatalog(store::Store& store) { return store.GetTrailer().GetRequiredDictionary("Root"); }

int32_t GetPageCount(store::Store& store) {
  const int32_t linearized = store.GetLinearizedPageCount();
  if (linearized >= 0) return linearized;
  return GetCatalog(store).GetRequiredDictionary("Pages").GetRequiredInteger("Count");
}

namespace {

// The kids of `node` as the walk below reads them, or null when one of them cannot be read (the
// walk then reads the node itself and meets the error where it always did).
std::shared_ptr<const store::PageNodeKids> ReadPageNodeKids(const Dictionary& node) {
  auto kids = std::make_shared<store::PageNodeKids>();
  try {
    store::Array array = node.GetRequiredArray("Kids");
    kids->reserve(array.Count());
    for (store::ArrayCursor cur(array); !cur.AtEnd(); cur.Next()) {
      const Object direct = cur.GetDirect();
      Dictionary kid = ResolveKid(direct);
      store::PageNodeKid k;
      k.object = direct.ReferenceValue();
      k.typed = static_cast<bool>(kid.GetOptionalName("Type"));
      switch (Classify(kid)) {
        case NodeKind::kIntermediate: {
          k.kind = 0, k.count = kid.GetRequiredInteger("Count");
          const Object own = kid.Get("Kids");
          if (own.IsArray()) k.entries = static_cast<int32_t>(std::min<size_t>(own.AsArray().Count(), INT32_MAX));
          break;
        }
        case NodeKind::kLeaf:
          k.kind = 1;
          break;
        case NodeKind::kNeither:
          k.kind = 2;
          break;
      }
      kids->push_back(k);
    }
  } catch (const velloria::error& e) {
    if (e.code == kVellorRuntimeOutOfMemoryErr) throw;
    return nullptr;
  }
  return kids;
}

// The kids of an indirect node, read once per store; null for a direct node or one whose kids
// cannot all be read.
std::shared_ptr<const store::PageNodeKids> KnownPageNodeKids(store::Store& store, const Dictionary& node) {
  const auto* object = node.indirectObject();
  if (!object || object->standalone) return nullptr;
  std::shared_ptr<const store::PageNodeKids> known = store.page_node_kids(object->reference());
  if (!known) {
    known = ReadPageNodeKids(node);
    if (known) store.set_page_node_kids(object->reference(), known);
  }
  return known;
}

}  // namespace

Reference FindPageReferenceInTree(const Dictionary& start, int32_t index, store::Store* store) {
  // Descends iteratively; a node met twice means the kids lead back to an ancestor.
  std::unordered_set<int32_t> seen;
  Dictionary node = start;
  int32_t r = index;
  for (;;) {
    if (!seen.insert(NodeId(node)).second) Corrupt();
    bool descended = false;
    std::shared_ptr<const store::PageNodeKids> known;
    if (store) known = KnownPageNodeKids(*store, node);
    if (known) {
      for (const store::PageNodeKid& kid : *known) {
        if (kid.kind == 0) {
          if (r < kid.count) {
            Object next = store->ResolveReference(kid.object);
            if (!next.IsDictionary()) Corrupt();
            node = next.AsDictionary();
            descended = true;
            break;
          }
          r -= kid.count;
        } else if (kid.kind == 1) {
          if (r == 0) return kid.object;
          r -= 1;
        }
      }
      if (!descended) Corrupt();
      continue;
    }
    store::Array kids = node.GetRequiredArray("Kids");
    for (store::ArrayCursor cur(kids); !cur.AtEnd() && !descended; cur.Next()) {
      const Object direct = cur.GetDirect();
      Dictionary kid = ResolveKid(direct);
      switch (Classify(kid)) {
        case NodeKind::kIntermediate: {
          const int32_t c = kid.GetRequiredInteger("Count");
          if (r < c) {
            node = kid;
            descended = true;
          } else {
            r -= c;
          }
          break;
        }
        case NodeKind::kLeaf:
          if (r == 0) return direct.ReferenceValue();
          r -= 1;
          break;
        case NodeKind::kNeither:
          break;
      }
    }
    if (!descended) Corrupt();
  }
}

Reference FindPageReference(store::Store& store, int32_t index) {
  if (index < 0) Corrupt();
  // A linearized file names the page object without a walk; a number that turns out to be no
  // page turns the shortcut off for good. Reached without the tree, the object must say it is a
  // page: /Type /Page, or an untyped leaf with a /Parent (a content stream is neither).
  const int32_t number = store.GetLinearizedPageObject(index);
  if (number > 0) {
    const Reference ref{number, 0};
    const Object page = store.ResolveReference(ref);
    if (page.IsDictionary() && !page.IsStream() && Classify(page.AsDictionary()) == NodeKind::kLeaf &&
        (page.AsDictionary().GetOptionalName("Type") || page.AsDictionary().Has("Parent")))
      return ref;
    store.DisableLinearizedPages();
  }
  if (const std::optional<Reference> known = store.known_page_reference(index)) return *known;
  const Reference page = FindPageReferenceInTree(GetCatalog(store).GetRequiredDictionary("Pages"), index, &store);
  store.remember_page_reference(index, page);
  return page;
}

std::optional<Reference> FindPageReferenceByCheckedCounts(store::Store& store, int32_t index) {
  if (index < 0) return std::nullopt;
  if (const std::optional<Reference> known = store.known_checked_page_reference(index)) return known;
  try {
    Object root = GetCatalog(store).Get("Pages");
    if (!root.IsDictionary()) return std::nullopt;
    Dictionary node = root.AsDictionary();
    const auto type = node.GetOptionalName("Type");
    const Object rootCount = node.Get("Count");
    if (!type || !type->Equals("Pages") || !rootCount.IsInteger()) return std::nullopt;
    int64_t expected = rootCount.IntegerValue();
    std::unordered_set<int32_t> seen;
    int32_t r = index;
    for (;;) {
      if (!seen.insert(NodeId(node)).second) return std::nullopt;
      const std::shared_ptr<const store::PageNodeKids> kids = KnownPageNodeKids(store, node);
      if (!kids) return std::nullopt;
      int64_t total = 0;
      for (const store::PageNodeKid& kid : *kids) {
        // A node counting fewer pages than it has kids is taken as a count gone wrong.
        if (!kid.typed || (kid.kind == 0 && (kid.entries < 0 || kid.count < kid.entries))) return std::nullopt;
        total += kid.kind == 0 ? kid.count : kid.kind == 1 ? 1 : 0;
      }
      if (total != expected) return std::nullopt;
      const store::PageNodeKid* next = nullptr;
      for (const store::PageNodeKid& kid : *kids) {
        if (kid.kind == 0) {
          if (r < kid.count) {
            next = &kid;
            break;
          }
          r -= kid.count;
        } else if (kid.kind == 1) {
          if (r == 0) {
            store.remember_checked_page_reference(index, kid.object);
            return kid.object;
          }
          r -= 1;
        }
      }
      if (!next) return std::nullopt;
      Object o = store.ResolveReference(next->object);
      if (!o.IsDictionary()) return std::nullopt;
      node = o.AsDictionary();
      expected = next->count;
    }
  } catch (const velloria::error& e) {
    if (e.code != kVellorRuntimeCorruptDataErr && e.code != kVellorRuntimeStackLimitErr &&
        e.code != kVellorRuntimeLimitErr)
      throw;
    return std::nullopt;
  }
}

Dictionary GetPageDictionary(store::Store& store, int32_t index) {
  // A tree whose counts hold on the way down to the page is descended by them; any other tree,
  // and every tree once recovery has read it, gives its pages as recovery finds them, which is
  // also how the page count of such a tree is taken.
  if (!store.recovered_pages()) {
    if (const std::optional<Reference> ref = FindPageReferenceByCheckedCounts(store, index)) {
      Object page = store.ResolveReference(*ref);
      if (page.IsDictionary()) return page.AsDictionary();
    }
  }
  return GetRecoveredPageDictionary(store, index);
}

int32_t GetPageIndexInTree(store::Store& store, Reference page) {
  Object node = store.ResolveReference(page);
  if (!node.IsDictionary()) Corrupt();
  Reference current = page;
  std::optional<Reference> parent = node.AsDictionary().GetOptionalReference("Parent");
  int32_t index = 0;
  for (int level = -1000; parent; ++level) {
    if (level == -1) Corrupt();
    Object p = store.ResolveReference(*parent);
    if (!p.IsDictionary()) Corrupt();
    Dictionary pd = p.AsDictionary();
    store::Array kids = pd.GetRequiredArray("Kids");
    bool found = false;
    for (store::ArrayCursor cur(kids); !cur.AtEnd(); cur.Next()) {
      Object k = cur.GetDirect();
      if (!k.IsReference()) Corrupt();
      if (k.ReferenceValue() == current) {
        found = true;
        break;
      }
      Object kid = k.Resolved();
      if (!kid.IsDictionary()) Corrupt();
      // Kids are counted as the index walk counts them: leaves 1, intermediate nodes their
      // /Count, and nodes that are neither (templates) nothing.
      const NodeKind kind = Classify(kid.AsDictionary());
      const int32_t c = kind == NodeKind::kLeaf ? 1 : kind == NodeKind::kNeither ? 0 : kid.AsDictionary().GetInteger("Count", 1);
      if (__builtin_add_overflow(index, c, &index)) ThrowRuntimeError(kVellorRuntimeLimitErr);
    }
    if (!found) Corrupt();
    current = *parent;
    parent = pd.GetOptionalReference("Parent");
  }
  return index;
}

int32_t GetPageIndex(store::Store& store, const Object& page) {
  if (!page.IsIndirect()) Corrupt();
  const Reference ref = page.indirectObject()->reference();
  if (ref.generation == 0) {
    const int32_t index = store.GetLinearizedPageIndex(ref.number);
    if (index >= 0) return index;
  }
  return GetPageIndexInTree(store, ref);
}

void GetInheritedAttribute(Object& result, Dictionary& node, std::string_view key, int mode) {
  for (int level = -1000;; ++level) {
    if (level == -1) Corrupt();
    Object v = mode == 1 ? Object(node, Dictionary::FindValue(*node.value(), key)) : node.Get(key);
    if (!v.IsNull()) {
      result = v;
      return;
    }
    Object parent = node.Get("Parent");
    if (!parent.IsDictionary()) {
      result = parent;
      return;
    }
    node = parent.AsDictionary();
  }
}

namespace {

// The /Parent chain of a page, climbed once for the several attributes looked up on it: each key
// is searched as GetInheritedAttribute (mode 0) searches it, but a parent is resolved only the
// first time a search reaches it (a page without /CropBox and /Rotate had its chain resolved
// three times over).
class InheritanceChain {
 public:
  explicit InheritanceChain(const Dictionary& page) {
    nodes_.reserve(8);  // a page and its ancestors in most trees
    nodes_.push_back(page);
  }

  Object Find(std::string_view key) {
    for (size_t i = 0;; ++i) {
      if (i == kMaxLevels) Corrupt();
      Object v = nodes_[i].Get(key);
      if (!v.IsNull()) return v;
      if (i + 1 < nodes_.size()) continue;
      if (ended_) return end_;
      Object parent = nodes_[i].Get("Parent");
      if (!parent.IsDictionary()) {
        ended_ = true;
        end_ = parent;
        return parent;
      }
      nodes_.push_back(parent.AsDictionary());
    }
  }

 private:
  // As GetInheritedAttribute: a chain this long is taken as a loop.
  static constexpr size_t kMaxLevels = 999;
  std::vector<Dictionary> nodes_;
  Object end_;  // the /Parent value that is no dictionary, once a search has reached it
  bool ended_ = false;
};

}  // namespace

PageBoxes GetPageBoxes(const Dictionary& page) {
  PageBoxes out;
  out.rect = {0, 0, 612, 792};
  InheritanceChain chain(page);
  Object v = chain.Find("MediaBox");
  if (!v.IsNull()) out.rect = store::GetRectangle(v.AsArray());
  v = chain.Find("CropBox");
  if (!v.IsNull()) {
    const store::Rect crop = store::GetRectangle(v.AsArray());
    store::Rect& m = out.rect;
    const float x0 = std::max(crop.x0, m.x0), y0 = std::max(crop.y0, m.y0);
    const float x1 = std::max(std::min(m.x1, crop.x1), x0), y1 = std::max(std::min(m.y1, crop.y1), y0);
    m = {x0, y0, x1, y1};
  }
  v = chain.Find("Rotate");
  if (!v.IsNull()) {
    if (!v.IsInteger()) Corrupt();
    const int32_t r = v.IntegerValue();
    if (r % 90 != 0) Corrupt();
    out.rotation = r % 360;
    if (out.rotation < 0) out.rotation += 360;
  }
  return out;
}

namespace {

struct Walk {
  const PageOperation& op;
  std::unordered_set<int32_t> entered;
  size_t steps = 0;

  void Enter(const Dictionary& node) {
    // Each intermediate node is entered once: kids leading back to an ancestor, or a subtree
    // shared between parents, cannot make the walk loop or grow without bound.
    if (!entered.insert(NodeId(node)).second) Corrupt();
  }

  void Run(Dictionary node, int32_t first, int32_t last) {
    store::RecursionGuard guard;
    Enter(node);
    for (;;) {
      store::Array kids = node.GetRequiredArray("Kids");
      const size_t n = kids.Count();
      int32_t l = first;
      bool continued = false;
      for (store::ArrayCursor cur(kids); !cur.AtEnd() && l <= last; cur.Next()) {
        if (++steps > kMaxWalkSteps) ThrowRuntimeError(kVellorRuntimeLimitErr);
        const size_t i = cur.index();
        Dictionary kid = ResolveKid(cur.GetDirect());
        switch (Classify(kid)) {
          case NodeKind::kIntermediate: {
            int32_t b = kid.GetRequiredInteger("Count");
            if (b < 0) Corrupt();
            if (static_cast<int64_t>(last) < static_cast<int64_t>(l) + b - 1) b = last - l + 1;
            if (i + 1 == n) {
              // The last kid continues this walk without a new level.
              Enter(kid);
              node = kid;
              first = l;
              last = l + b - 1;
              continued = true;
            } else {
              Run(kid, l, l + b - 1);
              l += b;
            }
            break;
          }
          case NodeKind::kLeaf:
            op(l, kid);
            ++l;
            break;
          case NodeKind::kNeither:
            break;
        }
      }
      if (!continued) return;
    }
  }
};

}  // namespace

void WalkPageTree(const Dictionary& node, int32_t first, int32_t last, const PageOperation& op) {
  Walk w{op, {}, 0};
  w.Run(node, first, last);
}

void ForEachPage(store::Store& store, int32_t n, const PageOperation& op) {
  if (n <= 0) return;
  WalkPageTree(GetCatalog(store).GetRequiredDictionary("Pages"), 0, n - 1, op);
}

void PageGeometryFunctor::operator()(int32_t index, const Dictionary& page) const {
  if (index < 0 || index >= count) return;
  PageBoxes boxes;
  try {
    boxes = GetPageBoxes(page);
  } catch (const velloria::error& e) {
    // A page whose boxes cannot be read is left without an entry; the pages after it still get theirs.
    if (e.code != kVellorRuntimeCorruptDataErr) throw;
    return;
  }
  rects[index] = boxes.rect;
  rotations[index] = boxes.rotation;
  if (!forms || index != analysed) return;
  bool form = false, formWithResources = false;
  Object resources;
  Dictionary node = page;
  GetInheritedAttribute(resources, node, "Resources", 0);
  if (resources.IsDictionary()) {
    const Object xobjects = resources.AsDictionary().Get("XObject");
    if (xobjects.IsDictionary()) {
      for (store::DictionaryIterator it(xobjects.AsDictionary()); !it.AtEnd() && !formWithResources; it.Next()) {
        const Object x = it.CurrentValue();
        if (!x.IsDictionary()) continue;
        const Object subtype = x.AsDictionary().Get("Subtype");
        if (!subtype.IsName() || subtype.NameValue() != "Form") continue;
        form = true;
        const Object own = x.AsDictionary().Get("Resources");
        formWithResources = own.IsDictionary() && !store::DictionaryIterator(own.AsDictionary()).AtEnd();
      }
    }
  }
  (*forms)[index] = {form, formWithResources};
}

void FindAnnotationPageOp::operator()(int32_t index, const Dictionary& page) {
  if (result != -1) return;
  store::Optional<store::Array> annots = page.GetOptionalArray("Annots");
  if (!annots) return;
  const size_t n = annots->Count();
  for (size_t i = 0; i < n; ++i) {
    Object a = annots->Get(i);
    if (!a.IsDictionary()) Corrupt();
    if (a.SameValue(annotation) && a.indirectObject() == annotation.indirectObject() &&
        a.store() == annotation.store()) {
      result = index;
      return;
    }
  }
}

int32_t FindAnnotationPage(store::Store& store, const Dictionary& annotation) {
  FindAnnotationPageOp op{annotation, -1};
  ForEachPage(store, GetPageCount(store), [&op](int32_t index, const Dictionary& page) { op(index, page); });
  return op.result;
}

int32_t CountPageLeaves(store::Store& store) {
  Dictionary root = GetCatalog(store).GetRequiredDictionary("Pages");
  std::unordered_set<int32_t> entered;
  std::vector<Dictionary> pending{root};
  int64_t leaves = 0;
  size_t steps = 0;
  if (Classify(root) == NodeKind::kLeaf) return 1;
  while (!pending.empty()) {
    Dictionary node = pending.back();
    pending.pop_back();
    if (!entered.insert(NodeId(node)).second) continue;
    store::Optional<store::Array> kids = node.GetOptionalArray("Kids");
    if (!kids) continue;
    const size_t n = kids->Count();
    std::vector<Dictionary> children;
    for (size_t i = 0; i < n; ++i) {
      if (++steps > kMaxWalkSteps) ThrowRuntimeError(kVellorRuntimeLimitErr);
      Object kid = kids->Get(i);
      if (!kid.IsDictionary()) continue;
      Dictionary d = kid.AsDictionary();
      NodeKind kind;
      try {
        kind = Classify(d);
      } catch (const velloria::error&) {
        continue;
      }
      if (kind == NodeKind::kLeaf)
        ++leaves;
      else if (kind == NodeKind::kIntermediate)
        children.push_back(d);
    }
    // Depth first, kids in order.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return static_cast<int32_t>(std::min<int64_t>(leaves, INT32_MAX));
}

}  // namespace velloria::pdf::document
