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

using velloria::pdf::store::Array;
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
  // Pending entries, last first: an array and the position of the next entry to visit.
  struct Level {
    Array kids;
    size_t next;
  };
  std::vector<Level> stack{{*fields, 0}};
  std::set<std::pair<const void*, const void*>> met;
  // The dictionaries met, held so that their identities stay theirs during the walk.
  std::vector<Object> held;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next >= level.kids.Count()) {
      stack.pop_back();
      continue;
    }
    const Object node = level.kids.Get(level.next++);
    const int depth = static_cast<int>(stack.size()) - 1;
    if (!node.IsDictionary()) continue;
    if (!met.insert({node.indirectObject(), node.value()}).second) continue;
    held.push_back(node);
    const std::shared_ptr<PDFField> field = PDFField::create(&document, manager, -1, node);
    visit(*field, depth);
    const Object kids = node.AsDictionary().Get("Kids");
    if (kids.IsArray()) stack.push_back({kids.AsArray(), 0});
  }
}

}  // namespace vellodoc
