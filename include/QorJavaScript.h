// The form-script context. The reader core asks only whether one exists; the forms model builds it,
// one per form document: a sandboxed script engine context holding the document and event
// objects, in which field, action and document scripts run with their event current. Tests may
// stand in a context state.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "zq/Handles.h"

class QorField;
class QorJSEvent;
class QorWidgetHandler;
namespace mira::js {
class ScriptContext;
}

class QorJavaScript {
 public:
  // True while a form-script context exists.
  static bool isEnabled();
  // True when the context can run document scripts.
  static bool isReady();
  // Stands in a context of the given readiness (or none) until called again.
  static void setContextStateForTesting(bool enabled, bool ready);

  // --- The context of one form document (built by the forms model) ---

  // The context of the widget handler's document, on the main thread; null when scripts are off in
  // this process (the engine's time limit failed its self-test).
  static std::unique_ptr<QorJavaScript> create(QorWidgetHandler* handler);
  // Releases the context and collects it, finalizing the script objects (and so releasing the
  // field objects they held) before the document closes.
  ~QorJavaScript();
  QorJavaScript(const QorJavaScript&) = delete;
  QorJavaScript& operator=(const QorJavaScript&) = delete;

  // Runs the script with the event current. An exception is logged with the script's origin (the
  // event target's name and the action key of the event type); a script stopped by the time limit
  // is logged the same way and its event is put back as it was before the run. A null or empty
  // script does nothing.
  void run(const zq::String& script, QorJSEvent& event);

  // The event now being dispatched, or null.
  static QorJSEvent* getCurrentEvent();

  // The field object registered under a fully qualified name, else the one the document's field
  // manager finds by that name (then registered); null when there is none.
  std::shared_ptr<QorField> getField(const zq::String& name);

  QorWidgetHandler* getWidgetHandler() const { return handler_; }
  mira::js::ScriptContext& scriptContext() const { return *context_; }

  // The context a script callback runs in (the innermost one running), or null.
  static QorJavaScript* running();

 private:
  QorJavaScript(QorWidgetHandler* handler, std::unique_ptr<mira::js::ScriptContext> context);

  QorWidgetHandler* handler_;
  std::unique_ptr<mira::js::ScriptContext> context_;
  std::map<std::string, std::shared_ptr<QorField>> registry_;
};
