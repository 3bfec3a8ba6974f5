// The script-side view of the event being run: change, rc, selEnd, selStart, silenceErrors, source,
// target, targetName, value and willCommit. It holds nothing itself; every member reads or writes
// the current event, and answers empty (null, false, -1) and ignores writes when no event is
// being dispatched.
#pragma once

#include <JavaScriptCore/JavaScript.h>

namespace mira::js {
class ExportedClass;
}

class QorJavaScriptEvent {
 public:
  static JSObjectRef make(JSContextRef context);
  static const mira::js::ExportedClass& exportedClass();
};
