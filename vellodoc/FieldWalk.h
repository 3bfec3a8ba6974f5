// The field tree of a document's interactive form, walked in pre-order from /AcroForm /Fields.
#pragma once

#include "vellodoc/PDFField.h"
#include "velloria/objectstore/Object.h"

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace velloria::pdf::store {
class Store;
}

namespace vellodoc {

class PDFDocument;

// Calls `visit` with a field object and its depth (0 for the entries of /Fields) for every
// dictionary of the tree, parents before their /Kids in order. A dictionary met a second time (a
// tree that links back) is not visited again; entries that are no dictionaries are skipped.
// Engine errors reach the caller.
void walkFormFields(PDFDocument& document, const std::function<void(PDFField& field, int depth)>& visit);

// The fields whose /Kids list an indirect dictionary that has neither /Parent nor /T, as found in
// one walk of the tree: forms whose writers added widgets to a field's /Kids without the link back
// are read as if the link were there. A kid with a /T of its own names a field by itself and keeps
// to its own name. Only the first meeting of a dictionary counts, so a kid listed by two fields
// belongs to the first in pre-order, the entries of /Fields (met before anything below them) belong
// to none, and a /Kids that lists an ancestor adds nothing. Nothing is written to the document.
class ListedParents {
 public:
  // The most dictionaries the walk meets; a larger tree keeps the links found before.
  static constexpr size_t kMaxNodes = size_t{1} << 20;

  // Walks the tree of `store`'s form. An engine error while reading it ends the walk with the links
  // found so far.
  explicit ListedParents(velloria::pdf::store::Store& store);

  // The field whose /Kids lists `kid`, when the walk found `kid` without /Parent and /T; a null
  // handle otherwise (also for direct dictionaries, which a page cannot share with the tree).
  velloria::pdf::store::Object parentOf(const velloria::pdf::store::Object& kid) const;

 private:
  void walk(velloria::pdf::store::Store& store);

  std::map<std::pair<int32_t, int32_t>, velloria::pdf::store::Object> parents_;
};

}  // namespace vellodoc
