// Whether an operation on a document is permitted, from its two permission sources: the signature
// permissions (DocMDP and field locks) and the security handler's permission word (/P).
#pragma once

#include <cstdint>

namespace velloria::pdf::store {
class Store;
}

namespace velloria::pdf::document {

// Object classes: 0 the document, 1 annotations, 2 form fields. Operations of the document: 2
// modify, 3 copy, 4 high-quality print, 5 print; of annotations 0 to 2 (create, change, delete);
// of form fields 0 to 2 (editing) and 6 (filling in). With `mode` 1 the signature table of the
// permission handler is asked instead of its permission table.
// Answers 1 permitted, 0 refused, 2 an unknown object class, 3 an operation that does not apply.
// The store's permission handler is made from the catalog on first use (from an empty dictionary
// when a damaged file has no readable catalog: no signature restricts it); when it permits, the store
// must have a security handler (kVellorRuntimeOperationErr otherwise). An encrypted document never
// permits modify, annotate, fill-in or assemble, whatever its /P says.
int QueryPermission(store::Store& store, int object, int operation, int mode);

}  // namespace velloria::pdf::document
