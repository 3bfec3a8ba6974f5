// The script-side handle on one form field, as form scripts see it: getArray, setFocus, name, type,
// value and textColor. Handles come from the document object's getField, from getArray and from the
// event's source and target; each holds its field for as long as the script keeps it.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <memory>

#include "forms/QorField.h"

namespace mira::js {
class ExportedClass;
}

class QorJavaScriptField {
 public:
  explicit QorJavaScriptField(std::shared_ptr<QorField> field) : field_(std::move(field)) {}
  const std::shared_ptr<QorField>& field() const { return field_; }

  // A new script object for the field (null field: an object whose members give their empty
  // answers).
  static JSObjectRef make(JSContextRef context, std::shared_ptr<QorField> field);
  static const mira::js::ExportedClass& exportedClass();

  // "text", "combobox", "listbox", "checkbox", "radiobutton", "button" by the field's kind; "" for
  // any other kind and without a field.
  static const char* typeName(int fieldKind);

 private:
  std::shared_ptr<QorField> field_;
};
