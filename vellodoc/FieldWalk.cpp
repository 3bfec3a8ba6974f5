#include "vellodoc/FieldWalk.h"

#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFFieldManager.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

#include <set>
#include <utility>
#include <vector>

namespace vellodoc {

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

}  // namespace vellodoc
