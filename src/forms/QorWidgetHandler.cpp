#include "forms/QorWidgetHandler.h"

#include <mutex>

#include <set>
#include <vector>

#include "forms/QorButtonField.h"
#include "forms/QorChoiceField.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorUtils.h"
#include "vellodoc/DocumentInterface.h"

using talvoreader::QorDocument;
using talvoreader::QorThreadManager;

QorWidgetHandler::QorWidgetHandler(talvoreader::QorDocViewManager* docViewManager)
    : docViewManager_(docViewManager) {
  // The field kinds built so far; the others give no field object yet.
  setFieldMaker("Btn", [](std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                          talvoreader::QorDocViewManager* viewManager, QorWidgetHandler* handler) {
    return std::shared_ptr<QorField>(QorButtonField::create(std::move(field), point, viewManager, handler));
  });
  setFieldMaker("Ch", [](std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                         talvoreader::QorDocViewManager* viewManager, QorWidgetHandler* handler) {
    return std::shared_ptr<QorField>(QorChoiceField::create(std::move(field), point, viewManager, handler));
  });
}

QorWidgetHandler::~QorWidgetHandler() = default;

void QorWidgetHandler::setFieldMaker(const std::string& fieldType, FieldMaker maker) {
  makers_[fieldType] = std::move(maker);
}

std::shared_ptr<QorField> QorWidgetHandler::createField(const zq::String& fieldType,
                                                        std::shared_ptr<zqdoc::Field> field, const QorPoint& point,
                                                        bool createView) {
  const auto maker = makers_.find(std::string(fieldType.view()));
  if (fieldType.isNull() || maker == makers_.end()) return nullptr;
  if (!docViewManager_) MIRA_CONSISTENCY_FAILURE();
  std::shared_ptr<QorField> made = maker->second(std::move(field), point, docViewManager_, this);
  if (made) made->initialize(createView);
  return made;
}

bool QorWidgetHandler::isCurrentField(const std::shared_ptr<QorField>& field) const {
  if (!current_ || !field) return false;
  return *current_ == *field;
}

void QorWidgetHandler::setCurrentWidget(std::shared_ptr<zqdoc::Field> field, const zq::String& fieldType, int) {
  current_ = createField(fieldType, std::move(field), QorPoint{-1, -1}, true);
}

void QorWidgetHandler::deactivateWidget() {
  if (!QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  if (current_ && current_->acceptPlatformValue()) current_.reset();
}

bool QorWidgetHandler::canSubmit(std::shared_ptr<zqdoc::Field>& field, zq::String& fieldType, int& page) {
  if (!QorThreadManager::isUIThread() && !QorThreadManager::isJSThread()) MIRA_CONSISTENCY_FAILURE();
  QorDocument* document = docViewManager_ ? docViewManager_->getDocument() : nullptr;
  if (!document || document->getState() == talvoreader::kDocumentStateClosed) return true;
  std::shared_ptr<zqdoc::Field> found;
  zq::String type;
  int foundPage = -1;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(document, [&] {
    zqdoc::Document* engine = document->GetDocument();
    zqdoc::FieldManager* fields = engine ? engine->getFieldManager() : nullptr;
    if (fields) found = fields->findRequiredFieldViolation(type, foundPage);
  });
  const std::string_view t = type.view();
  if (found && (t == "Tx" || t == "Ch" || t == "Btn")) {
    field = std::move(found);
    fieldType = type;
    page = foundPage;
    return false;
  }
  return true;
}

void QorWidgetHandler::resetForm(const std::vector<zq::String>* names, bool exclude) {
  QorDocument* document = docViewManager_ ? docViewManager_->getDocument() : nullptr;
  if (!document || document->getState() == talvoreader::kDocumentStateClosed) return;
  std::set<std::string> named;
  if (names)
    for (const zq::String& n : *names) named.insert(std::string(n.view()));
  // The terminal fields of the form, with their names and kinds.
  struct Entry {
    std::shared_ptr<zqdoc::Field> field;
    std::string name;
    zq::String type;
  };
  std::vector<Entry> entries;
  QorThreadManager::postFunctionToBackgroundThreadAndWait(document, [&] {
    zqdoc::Document* engine = document->GetDocument();
    zqdoc::FieldManager* fields = engine ? engine->getFieldManager() : nullptr;
    if (!fields) return;
    std::vector<std::shared_ptr<zqdoc::Field>> list;
    fields->getFieldList(vqt::String("AcroForm/Fields"), list, false);
    for (auto& f : list) entries.push_back({f, f->getFullyQualifiedName(), f->getNameProperty("FT", true)});
  });
  auto isNamed = [&](const std::string& name) {
    for (const std::string& n : named) {
      // A non-terminal name stands for its terminal fields.
      if (name == n || (name.size() > n.size() && name.compare(0, n.size(), n) == 0 && name[n.size()] == '.'))
        return true;
    }
    return false;
  };
  for (Entry& e : entries) {
    const bool chosen = !names || (exclude ? !isNamed(e.name) : isNamed(e.name));
    if (!chosen) continue;
    if (auto made = createField(e.type, e.field, QorPoint{-1, -1}, false)) made->resetValue();
  }
  // The engine fields go back to the document thread to be released there.
  QorThreadManager::postFunctionToBackgroundThread(nullptr, [held = std::move(entries)]() mutable { held.clear(); });
}

// --- Calculations ---

void QorFormsEventHandler::performCalc(const std::shared_ptr<QorField>&) {}

namespace {

std::mutex gRunnerLock;
QorFormsEventHandler::ScriptRunner& runnerSlot() {
  static QorFormsEventHandler::ScriptRunner runner;
  return runner;
}

// Runs the target's script at the key path with the event current; false when nothing ran.
bool runScript(QorJSEvent& event, const zq::String& keyPath) {
  if (!event.getTarget()) return false;
  QorFormsEventHandler::ScriptRunner runner;
  {
    std::lock_guard<std::mutex> guard(gRunnerLock);
    runner = runnerSlot();
  }
  if (!runner) return false;
  const zq::String script = QorFormsEventHandler::getScript(*event.getTarget(), keyPath);
  if (script.isNull() || script.length() == 0) return false;
  QorJSEvent::Dispatch current(event);
  runner(script, event);
  return true;
}

}  // namespace

void QorFormsEventHandler::runActionScript(const zq::String& script, QorJSEvent& event) {
  QorFormsEventHandler::ScriptRunner runner;
  {
    std::lock_guard<std::mutex> guard(gRunnerLock);
    runner = runnerSlot();
  }
  if (!runner || script.isNull() || script.length() == 0) return;
  QorJSEvent::Dispatch current(event);
  runner(script, event);
}

void QorFormsEventHandler::setScriptRunner(ScriptRunner runner) {
  std::lock_guard<std::mutex> guard(gRunnerLock);
  runnerSlot() = std::move(runner);
}

zq::String QorFormsEventHandler::getScript(const QorField& field, const zq::String& keyPath) {
  const zq::String text = field.getStringProperty(keyPath, true);
  if (!text.isNull() && text.length() > 0) return text;
  std::vector<char> bytes;
  if (field.getCharacterStreamProperty(keyPath, bytes, true)) return zq::String(bytes.data(), bytes.size());
  return {};
}

bool QorFormsEventHandler::runKeystrokeScript(QorJSEvent& event) {
  runScript(event, talvoreader::utils::combineKeys(3, "AA", "K", "JS"));
  return event.getRc();
}

bool QorFormsEventHandler::runValidateScript(QorJSEvent& event) {
  runScript(event, talvoreader::utils::combineKeys(3, "AA", "V", "JS"));
  return event.getRc();
}

zq::String QorFormsEventHandler::runFormatScript(QorJSEvent& event) {
  runScript(event, talvoreader::utils::combineKeys(3, "AA", "F", "JS"));
  return event.getValue();
}

zq::String QorFormsEventHandler::getValidateScript(const QorJSEvent& event) {
  if (!event.getTarget()) return {};
  const zq::String script = getScript(*event.getTarget(), talvoreader::utils::combineKeys(3, "AA", "V", "JS"));
  return script.length() > 0 ? script : zq::String();
}

void QorJSEvent::setValue(const zq::String& value) {
  value_ = value;
  if (getCurrentEvent() == this) valueAssigned_ = true;
}

// --- The script event being dispatched ---

namespace {
std::vector<QorJSEvent*>& eventStack() {
  static std::vector<QorJSEvent*> stack;
  return stack;
}
}  // namespace

QorJSEvent* QorJSEvent::getCurrentEvent() { return eventStack().empty() ? nullptr : eventStack().back(); }

QorJSEvent::Dispatch::Dispatch(QorJSEvent& event) { eventStack().push_back(&event); }

QorJSEvent::Dispatch::~Dispatch() { eventStack().pop_back(); }
