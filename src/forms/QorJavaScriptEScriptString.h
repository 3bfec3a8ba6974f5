// The script-side string lookup: get(key) gives the viewer's string of that key with every "%@"
// as "%s", and null for a name that is not a key of the viewer's string table.
#pragma once

#include <JavaScriptCore/JavaScript.h>

namespace mira::js {
class ExportedClass;
}

class QorJavaScriptEScriptString {
 public:
  static JSObjectRef make(JSContextRef context);
  static const mira::js::ExportedClass& exportedClass();
};
