// The field tree of a document's interactive form, walked in pre-order from /AcroForm /Fields.
#pragma once

#include "vellodoc/PDFField.h"

#include <cstdint>
#include <functional>

namespace vellodoc {

class PDFDocument;

// Calls `visit` with a field object and its depth (0 for the entries of /Fields) for every
// dictionary of the tree, parents before their /Kids in order. A dictionary met a second time (a
// tree that links back) is not visited again; entries that are no dictionaries are skipped.
// Engine errors reach the caller.
void walkFormFields(PDFDocument& document, const std::function<void(PDFField& field, int depth)>& visit);

}  // namespace vellodoc
