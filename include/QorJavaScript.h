// The form-script context. The reader core asks only whether one exists; the forms model builds it,
// one per form document: a sandboxed script engine context holding the document and event
// objects, in which field, action and document scripts run with their event current. Tests may
// stand in a context state.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zq/Handles.h"

class QorField;
class QorJSEvent;
class QorWidgetHandler;
namespace mira::js {
class ScriptContext;
struct ScriptOrigin;
}
namespace talvoreader {
class QorDocument;
}

class QorJavaScript {
 public:
  // True while a form-script context exists.
  static bool isEnabled();
  // True when the context can run document scripts.
  static bool isReady();
  // Stands in a context of the given readiness (or none) until called again.
  static void setContextStateForTesting(bool enabled, bool ready);
  // Counts the form documents' contexts made (+1, once their scripts are loaded) and ended (-1).
  static void countContext(int change);

  // --- The context of one form document (built by the forms model) ---

  // The context of the widget handler's document, on the main thread, with the application's form
  // scripts loaded (or those of scriptFolder when given); null when scripts are off in this process
  // (the engine's time limit failed its self-test). It becomes its document's context, in place of
  // an earlier one of the same document; the field services' map of that document starts empty.
  static std::unique_ptr<QorJavaScript> create(QorWidgetHandler* handler);
  static std::unique_ptr<QorJavaScript> create(QorWidgetHandler* handler, const std::string& scriptFolder);
  // Called when a document's opening has been asked for: once it has opened, if it has AcroForm
  // fields, the engine is made ready (its library loaded, its time limit checked) on the document's
  // thread, which is otherwise idle while the main thread finishes the loading screen and builds
  // the document's screen. Their form context then finds it ready rather than waiting for it.
  static void prepareEngine(talvoreader::QorDocument* document);
  // Releases the context and collects it, finalizing the script objects (and so releasing the
  // field objects they held) before the document closes. Only the document's own context and map
  // end: another document's, or a later context of the same document, stay.
  ~QorJavaScript();
  QorJavaScript(const QorJavaScript&) = delete;
  QorJavaScript& operator=(const QorJavaScript&) = delete;

  // Runs the script, placed into the tryCatch() wrapper, with the event current. An exception goes
  // to the script logger; a script stopped by the time limit is logged the same way and leaves the
  // event as the script had set it. A null or empty script does nothing.
  void run(const zq::String& script, QorJSEvent& event);
  // Runs the script in the context of the event's document; nothing without one.
  static void executeScript(const vqt::String& script, QorJSEvent* event);
  // The document's context, or null.
  static QorJavaScript* forDocument(const talvoreader::QorDocument* document);

  // The event now being dispatched, or null.
  static QorJSEvent* getCurrentEvent();

  // The field object of a fully qualified name in this document (QorJSFieldServices::getField).
  std::shared_ptr<QorField> getField(const zq::String& name);

  QorWidgetHandler* getWidgetHandler() const { return handler_; }
  mira::js::ScriptContext& scriptContext() const { return *context_; }

  // The context a script callback runs in (the innermost one running), or null.
  static QorJavaScript* running();

  // The wrapper every script text is placed into: QorJavaScriptConstants' "tryCatch" when it holds
  // exactly one "%@"; otherwise the built-in one (with one warning).
  static std::string tryCatch();
  // The order in which the scripts of a folder listing load: "utils.js" first, the other names
  // sorted, "Fldscript.js" last (both named whether the listing holds them or not).
  static std::vector<std::string> scriptLoadOrder(std::vector<std::string> listing);
  // The application's form script folder.
  static std::string scriptFolder();

  // A script error, logged with the running script's origin ("JavaScript exception: <text>.", at
  // most 512 bytes of the text) and tracked for the document ("Forms: <text>.", at most 100).
  // Control characters of the text are shown as spaces.
  void logError(const std::string& text);
  // Logs a line about the running script (its origin first).
  void report(const std::string& what);

 private:
  QorJavaScript(QorWidgetHandler* handler, std::unique_ptr<mira::js::ScriptContext> context);
  void loadScripts(const std::string& folder);

  QorWidgetHandler* handler_;
  const talvoreader::QorDocument* document_ = nullptr;
  bool counted_ = false;  // counted among the contexts alive
  std::unique_ptr<mira::js::ScriptContext> context_;
  std::unique_ptr<mira::js::ScriptOrigin> origin_;  // of the script running now
};
