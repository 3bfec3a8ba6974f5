// The form-script context as the reader core asks after it. Until a form-script engine is linked
// in, there is no context: scripting answers disabled. Tests may stand one in.
#pragma once

class QorJavaScript {
 public:
  // True while a form-script context exists.
  static bool isEnabled();
  // True when the context can run document scripts.
  static bool isReady();
  // Stands in a context of the given readiness (or none) until called again.
  static void setContextStateForTesting(bool enabled, bool ready);
};
