/*
 * Finds field objects by name for scripts and runs the document's open script. Each document has
 * one map, bound to one widget handler; init binds it, registerField fills it, and shutdown
 * removes it. getField answers from the map first and otherwise asks the engine on the document
 * thread, wraps the result on the calling thread and registers it, so a later lookup returns the
 * same object. The map has no lock, so these calls belong on the UI thread.
 */
#include "forms/QorJSFieldServices.h"

#include <map>
#include <string>
#include <unordered_map>

#include "forms/QorHierarchyField.h"
#include "forms/QorWidgetHandler.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorJavaScript.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/DocumentInterface.h"

using talvoreader::QorDocument;
using talvoreader::QorThreadManager;

namespace {

struct FieldMap {
  QorWidgetHandler* handler = nullptr;
  std::unordered_map<std::string, std::shared_ptr<QorField>> fields;
};

// One map per form document (UI thread only); emptied, never destroyed.
std::map<const QorDocument*, FieldMap>& maps() {
  static auto* all = new std::map<const QorDocument*, FieldMap>;
  return *all;
}

std::string keyOf(const zq::String& name) { return std::string(name.toVqtString().view()); }

}  // namespace

void QorJSFieldServices::init(QorWidgetHandler* handler) {
  if (!handler) return;
  FieldMap& map = maps()[handler->getDocument()];
  std::unordered_map<std::string, std::shared_ptr<QorField>> earlier;
  // The old objects are moved to a local and released when init returns, after the new handler is
  // set. A release that calls back in then finds an empty map and not one in the middle of being
  // cleared.
  earlier.swap(map.fields);
  map.handler = handler;
}

void QorJSFieldServices::shutdown(QorWidgetHandler* handler) {
  if (!handler) return;
  const auto found = maps().find(handler->getDocument());
  // A handler that a later init has replaced must not tear down its successor's entry.
  if (found == maps().end() || found->second.handler != handler) return;
  // The objects go after the entry: a field's release may ask the services again.
  std::unordered_map<std::string, std::shared_ptr<QorField>> released;
  released.swap(found->second.fields);
  maps().erase(found);
}

void QorJSFieldServices::registerField(QorWidgetHandler* handler, std::shared_ptr<QorField> field,
                                       const zq::String& name) {
  if (!handler || !field || name.isNull()) return;
  FieldMap& map = maps()[handler->getDocument()];
  // Registration may come before init: the first handler to register claims the entry, and other
  // handlers are turned away below.
  if (!map.handler) map.handler = handler;
  if (map.handler != handler) return;
  map.fields[keyOf(name)] = std::move(field);
}

std::shared_ptr<QorField> QorJSFieldServices::getField(QorWidgetHandler* handler, const zq::String& name) {
  if (!handler || name.isNull()) return nullptr;
  QorDocument* document = handler->getDocument();
  if (const auto map = maps().find(document); map != maps().end() && map->second.handler == handler) {
    // A known field is returned before the document's state is looked at, without a trip to the
    // document thread.
    if (const auto known = map->second.fields.find(keyOf(name)); known != map->second.fields.end()) return known->second;
  }
  if (!document || document->getState() == talvoreader::kDocumentStateClosed) return nullptr;
  std::shared_ptr<zqdoc::Field> found;
  zq::String type;
  bool hasKids = false;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(document, [&] {
    zqdoc::Document* engine = document->GetDocument();
    zqdoc::FieldManager* fields = engine ? engine->getFieldManager() : nullptr;
    if (!fields) return;
    bool isWidget = false;
    found = fields->getFieldByName(name, &isWidget);
    if (!found) return;
    // The inherited type decides first: a node with a type goes to createField even if it is no
    // widget. Only a typeless node that is not a widget becomes a hierarchy field, and a typeless
    // widget yields null.
    type = found->getNameProperty("FT", true);
    hasKids = !isWidget;
  });
  std::shared_ptr<QorField> made;
  if (found && !type.isNull() && type.length() > 0) {
    made = handler->createField(type, found, QorPoint{-1, -1}, false);
  } else if (found && hasKids) {
    // No kind of its own: a node above other fields.
    made = QorHierarchyField::create(found, QorPoint{-1, -1}, handler->getDocViewManager(), handler, name);
  }
  // Engine fields die on the document thread.
  if (found) QorThreadManager::postFunctionToBackgroundThread(document, [held = std::move(found)]() mutable { held.reset(); });
  // Only successes are remembered, so asking for an unknown name goes to the document thread each
  // time.
  if (made) registerField(handler, made, name);
  return made;
}

vqt::String QorJSFieldServices::getDocOpenScript(QorDocument* document) {
  vqt::String script("");
  if (!document || document->getState() == talvoreader::kDocumentStateClosed) return script;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(document, [&] {
    if (zqdoc::Document* engine = document->GetDocument()) script = engine->getDocOpenJS();
  });
  // The engine's answer may have replaced the empty string with a null one; callers get an empty
  // string in both cases.
  if (script.isNull()) script = vqt::String("");
  return script;
}

void QorJSFieldServices::runDocumentOpenScript(QorDocument* document) {
  // Looked up before the script is read, so a document without a context costs no wait.
  QorJavaScript* context = QorJavaScript::forDocument(document);
  if (!context) return;
  const vqt::String script = getDocOpenScript(document);
  if (script.isNull() || script.length() == 0) return;
  // The event lives on this stack frame, so it is valid only until executeScript returns.
  QorJSEvent event(QorJSEvent::kSourceDocument, QorJSEvent::kDocumentOpen, document);
  QorJavaScript::executeScript(script, &event);
  // Fields the script changed are not repainted one by one while it runs; the page shown may
  // already have been drawn, so it is drawn again once.
  QorWidgetHandler* handler = context->getWidgetHandler();
  if (handler && handler->getDocViewManager() && QorJavaScript::forDocument(document) == context)
    handler->getDocViewManager()->requestFullCanvasRedraw();
}
