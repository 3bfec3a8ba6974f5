// The form document's script context (the reader core's QorJavaScript, its per-document part).
#include "talvoreader/QorJavaScript.h"

#include <cmath>
#include <vector>

#include "forms/QorJavaScriptDoc.h"
#include "forms/QorJavaScriptEvent.h"
#include "forms/QorWidgetHandler.h"
#include "platform/js/ScriptContext.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/DocumentInterface.h"

using talvoreader::QorDocument;
using talvoreader::QorThreadManager;

namespace {

// The contexts whose scripts are running, innermost last (main thread only).
std::vector<QorJavaScript*>& runningContexts() {
  static std::vector<QorJavaScript*> running;
  return running;
}

// The action key of an event type's script, for the log.
const char* actionKeyOf(QorJSEvent::QorJSEventType type) {
  switch (type) {
    case QorJSEvent::kKeystroke: return "AA/K";
    case QorJSEvent::kValidate: return "AA/V";
    case QorJSEvent::kCalculate: return "AA/C";
    case QorJSEvent::kFormat: return "AA/F";
    case QorJSEvent::kDocumentOpen: return "";
    case QorJSEvent::kMouseDown: return "AA/D";
    case QorJSEvent::kActivation: return "A";
    case QorJSEvent::kFocus: return "AA/Fo";
    case QorJSEvent::kBlur: return "AA/Bl";
  }
  return "";
}

// The preference's limit in seconds; a value that is not a positive number, or above a minute,
// gives the default.
double timeLimit() {
  const float seconds = talvoreader::QorPrefs::shared().get_formScriptTimeLimit();
  if (!std::isfinite(seconds) || seconds <= 0 || seconds > 60) return mira::js::ScriptContext::kDefaultTimeLimit;
  return seconds;
}

}  // namespace

std::unique_ptr<QorJavaScript> QorJavaScript::create(QorWidgetHandler* handler) {
  if (!QorThreadManager::isUIThread()) return nullptr;
  std::unique_ptr<mira::js::ScriptContext> context = mira::js::ScriptContext::create(timeLimit());
  if (!context) return nullptr;
  std::unique_ptr<QorJavaScript> made(new QorJavaScript(handler, std::move(context)));
  mira::js::ScriptContext& c = *made->context_;
  c.install("QorJavaScriptDoc", QorJavaScriptDoc::make(c.context(), made.get()));
  c.install("QorJavaScriptEvent", QorJavaScriptEvent::make(c.context()));
  return made;
}

QorJavaScript::QorJavaScript(QorWidgetHandler* handler, std::unique_ptr<mira::js::ScriptContext> context)
    : handler_(handler), context_(std::move(context)) {}

QorJavaScript::~QorJavaScript() {
  // The script objects go first (the collector finalizes them here, on the main thread); the field
  // objects they and the registry held are released after them.
  context_.reset();
  registry_.clear();
}

QorJSEvent* QorJavaScript::getCurrentEvent() { return QorJSEvent::getCurrentEvent(); }

QorJavaScript* QorJavaScript::running() { return runningContexts().empty() ? nullptr : runningContexts().back(); }

void QorJavaScript::run(const zq::String& script, QorJSEvent& event) {
  if (script.isNull() || script.length() == 0) return;
  const QorJSEvent before = event;
  mira::js::ScriptOrigin origin;
  if (event.getTarget()) origin.fieldName = event.getTarget()->getFullyQualifiedName();
  origin.actionKey = actionKeyOf(event.getType());
  mira::js::Evaluation result;
  {
    QorJSEvent::Dispatch current(event);
    runningContexts().push_back(this);
    result = context_->evaluate(script.toVqtString().view(), origin);
    runningContexts().pop_back();
  }
  // A script stopped half-way leaves nothing of its changes to the event.
  if (result.outcome == mira::js::Outcome::Stopped) event = before;
}

std::shared_ptr<QorField> QorJavaScript::getField(const zq::String& name) {
  const std::string key(name.toVqtString().view());
  if (auto known = registry_.find(key); known != registry_.end()) return known->second;
  talvoreader::QorDocViewManager* view = handler_ ? handler_->getDocViewManager() : nullptr;
  QorDocument* document = view ? view->getDocument() : nullptr;
  if (!document || document->getState() == talvoreader::kDocumentStateClosed) return nullptr;
  std::shared_ptr<zqdoc::Field> found;
  zq::String type;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(document, [&] {
    zqdoc::Document* engine = document->GetDocument();
    zqdoc::FieldManager* fields = engine ? engine->getFieldManager() : nullptr;
    if (!fields) return;
    bool isWidget = false;
    found = fields->getFieldByName(name, &isWidget);
    if (found) type = found->getNameProperty("FT", true);
  });
  std::shared_ptr<QorField> made = found ? handler_->createField(type, found, QorPoint{-1, -1}, false) : nullptr;
  // Engine fields die on the document thread.
  if (found) QorThreadManager::postFunctionToBackgroundThread(document, [held = std::move(found)]() mutable { held.reset(); });
  if (made) registry_[key] = made;
  return made;
}
