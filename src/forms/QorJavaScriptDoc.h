// The script-side document object: numFields, getNthFieldName(n), getField(name) (a field handle
// for a fully qualified name), resetForm(fields) and submitForm(url, submitAs, charset).
#pragma once

#include <JavaScriptCore/JavaScript.h>

class QorJavaScript;
namespace mira::js {
class ExportedClass;
}

class QorJavaScriptDoc {
 public:
  // The object of one context; it refers to the context without keeping it.
  static JSObjectRef make(JSContextRef context, QorJavaScript* owner);
  static const mira::js::ExportedClass& exportedClass();
};
