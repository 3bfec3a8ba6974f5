#include "vellodoc/FieldWalk.h"

#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFFieldManager.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

#include <set>
#include <utility>
#include <vector>

namespace vellodoc {

using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;

void walkFormFields(PDFDocument& document, const std::function<void(PDFField& field, int depth)>& visit) {
  EngineEntry entry;
  velloria::pdf::store::Store* s = document.store();
  if (!s) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  const auto form = velloria::pdf::document::GetCatalog(*s).GetOptionalDictionary("AcroForm");
  if (!form) return;
  const auto fields = form->GetOptionalArray("Fields");
  if (!fields) return;
  auto* manager = static_cast<PDFFieldManager*>(document.getFieldManager());
  // One cursor per level of the tree: each step is constant time, however long a /Kids array is.
  std::vector<velloria::pdf::store::ArrayCursor> stack;
  stack.emplace_back(*fields);
  std::set<std::pair<const void*, const void*>> met;
  // The dictionaries met, held so that their identities stay theirs during the walk.
  std::vector<Object> held;
  while (!stack.empty()) {
    velloria::pdf::store::ArrayCursor& level = stack.back();
    if (level.AtEnd()) {
      stack.pop_back();
      continue;
    }
    const Object node = level.Get();
    level.Next();
    const int depth = static_cast<int>(stack.size()) - 1;
    if (!node.IsDictionary()) continue;
    if (!met.insert({node.indirectObject(), node.value()}).second) continue;
    held.push_back(node);
    const std::shared_ptr<PDFField> field = PDFField::create(&document, manager, -1, node);
    visit(*field, depth);
    const Object kids = node.AsDictionary().Get("Kids");
    if (kids.IsArray()) stack.emplace_back(kids.AsArray());
  }
}

ListedParents::ListedParents(velloria::pdf::store::Store& store) {
  try {
    walk(store);
  } catch (...) {
    // A damaged tree keeps the links read before the damage.
  }
}

void ListedParents::walk(velloria::pdf::store::Store& store) {
  EngineEntry entry;
  const auto form = velloria::pdf::document::GetCatalog(store).GetOptionalDictionary("AcroForm");
  if (!form) return;
  const auto fields = form->GetOptionalArray("Fields");
  if (!fields) return;
  std::set<std::pair<const void*, const void*>> met;
  // The dictionaries met, held so that their identities stay theirs during the walk.
  std::vector<Object> held;
  auto meet = [&](const Object& node) {
    if (held.size() >= kMaxNodes || !met.insert({node.indirectObject(), node.value()}).second) return false;
    held.push_back(node);
    return true;
  };
  // Every root is met before any kid, so that a root some /Kids lists again stays a root.
  std::vector<Object> roots;
  for (velloria::pdf::store::ArrayCursor c(*fields); !c.AtEnd(); c.Next()) {
    const Object node = c.Get();
    if (node.IsDictionary() && meet(node)) roots.push_back(node);
  }
  // One cursor per level below the root, with the field whose /Kids it reads.
  struct Level {
    velloria::pdf::store::ArrayCursor kids;
    Object field;
  };
  std::vector<Level> stack;
  auto descend = [&](const Object& node) {
    const Object kids = node.AsDictionary().Get("Kids");
    if (kids.IsArray()) stack.push_back({velloria::pdf::store::ArrayCursor(kids.AsArray()), node});
  };
  for (const Object& root : roots) {
    descend(root);
    while (!stack.empty()) {
      Level& level = stack.back();
      if (level.kids.AtEnd()) {
        stack.pop_back();
        continue;
      }
      const Object kid = level.kids.Get();
      level.kids.Next();
      if (!kid.IsDictionary() || !meet(kid)) continue;
      const Dictionary dict = kid.AsDictionary();
      if (kid.IsIndirect() && !dict.Get("Parent").IsDictionary() && dict.Get("T").IsNull()) {
        const velloria::pdf::store::Reference r = kid.indirectObject()->reference();
        parents_.emplace(std::make_pair(r.number, r.generation), level.field);
      }
      descend(kid);
    }
  }
}

Object ListedParents::parentOf(const Object& kid) const {
  if (parents_.empty() || !kid.IsDictionary() || !kid.IsIndirect()) return Object::Null(kid.store());
  const velloria::pdf::store::Reference r = kid.indirectObject()->reference();
  const auto it = parents_.find(std::make_pair(r.number, r.generation));
  return it == parents_.end() ? Object::Null(kid.store()) : it->second;
}

}  // namespace vellodoc
