// The script-side error logger: logError(error) logs the error's text with the running script's
// origin and tracks it for the document. The script wrapper calls it for every uncaught error.
#pragma once

#include <JavaScriptCore/JavaScript.h>

class QorJavaScript;
namespace mira::js {
class ExportedClass;
}

class QorJavaScriptLogger {
 public:
  // The object of one context; it refers to the context without keeping it.
  static JSObjectRef make(JSContextRef context, QorJavaScript* owner);
  static const mira::js::ExportedClass& exportedClass();
};
