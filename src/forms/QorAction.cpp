/*
 * Builds actions from a widget's dictionary and runs them as a linked chain. `create` reads the
 * kind at a key path and hands submissions to `makeSubmit`; each `execute` here ends in `finish`,
 * which walks the "Next" entries and then deletes the object. `runOnChain` creates a follower,
 * gives it the chain record and calls its `execute`, so the walk is a recursion and a parent stays
 * alive until its followers are done. The record is shared by pointer, which makes the limits hold
 * across branches and not per branch.
 */
#include "forms/QorAction.h"

#include <cstdio>
#include <vector>

#include "forms/QorFormsAlert.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorUtils.h"

namespace {

// The key path and one more key below it.
zq::String below(const zq::String& keyPath, const char* key) {
  // Held in a local because `combineKeys` gets a plain pointer into it.
  const vqt::String path = keyPath.toVqtString();
  return talvoreader::utils::combineKeys(2, path.c_str(), key);
}

// Property kinds as the field answers them (a stream counts as a dictionary).
constexpr int kActionString = 5;
constexpr int kActionArray = 6;
constexpr int kActionDictionary = 7;

// The analytics words of a submission: the address's scheme and the export format of its flags.
std::string schemeOf(const std::string& url) {
  const size_t colon = url.find(':');
  return colon != std::string::npos && colon >= 3 ? url.substr(0, colon) : "Other";
}

// The tests run in order of precedence, so 0x104 gives "PDF", 0x24 gives "XFDF" and 0 gives "FDF".
const char* formatOf(int flags) {
  if (flags & 0x100) return "PDF";
  if (flags & 0x20) return "XFDF";
  if (flags & 0x4) return "HTML";
  return "FDF";
}

QorAction* makeSubmit(const zq::String& keyPath, QorJSEvent::QorJSEventType type, const std::shared_ptr<QorField>& field) {
  const int flags = field->getIntegerProperty(below(keyPath, "Flags"), 0, true);
  const zq::String fileSpec = below(keyPath, "F");
  zq::String address;
  const int kind = field->getPropertyType(fileSpec, false);
  // The target is either a plain string or a dictionary with the string in its own "F"; with any
  // other kind the address stays unset.
  if (kind == kActionString) {
    address = field->getStringProperty(fileSpec, false);
  } else if (kind == kActionDictionary) {
    address = field->getStringProperty(below(fileSpec, "F"), false);
  }
  const std::string url(address.toVqtString().view());
  // Only the scheme is recorded, never the address itself.
  if (talvoreader::QorDocViewManager* view = field->getDocViewManager())
    view->addAnalyticsString("Action SubmitForm (URL=" + schemeOf(url) + ", ExportFormat=" + formatOf(flags) + ")");
  // The prefix test is case-sensitive. It comes after the analytics entry, so a submission that is
  // turned down here has still been recorded.
  if ((flags & 0x100) && url.rfind("mailto:", 0) == 0) return new SubmitFormAction(keyPath, type, field, url);
  return nullptr;
}

}  // namespace

QorAction* QorAction::create(const zq::String& keyPath, QorJSEvent::QorJSEventType type, std::shared_ptr<QorField> field) {
  if (!field) return nullptr;
  const zq::String kind = field->getNameProperty(below(keyPath, "S"), false);
  if (kind.isNull()) return nullptr;
  const std::string_view name = kind.toVqtString().view();
  if (name == "SubmitForm") return makeSubmit(keyPath, type, field);
  if (name == "JavaScript") return new JavaScriptAction(keyPath, type, std::move(field));
  if (name == "ResetForm") return new ResetFormAction(keyPath, type, std::move(field));
  return nullptr;
}

QorAction::QorAction(const zq::String& keyPath, QorJSEvent::QorJSEventType type, std::shared_ptr<QorField> field)
    : keyPath_(keyPath), eventType_(type), field_(std::move(field)) {
  if (keyPath_.isNull() || !field_) MIRA_CONSISTENCY_FAILURE();
}

void QorAction::runOnChain(const zq::String& keyPath, QorJSEvent::QorJSEventType type,
                           const std::shared_ptr<QorField>& field, const std::shared_ptr<Chain>& chain) {
  // The flag sits on the shared chain: an array whose remaining elements are all refused prints
  // one line, not one per element.
  auto stop = [&](const char* why) {
    if (chain->warned) return;
    chain->warned = true;
    std::fprintf(stderr, "mira: the actions of field \"%s\" stop at %s: %s\n", field->getFullyQualifiedName().c_str(),
                 std::string(keyPath.toVqtString().view()).c_str(), why);
  };
  if (chain->actions >= kMaxChainActions) return stop("the chain is longer than 64 actions");
  // An action without an identity cannot be recognised when it comes round again; the count alone
  // bounds it.
  const std::optional<std::pair<int64_t, int32_t>> identity = field->getDictionaryIdentity(keyPath, false);
  if (identity && chain->seen.count(*identity)) return stop("the chain leads back to an action it has run");
  // An action that cannot be made is neither counted nor remembered, and its own "Next" is not
  // followed.
  QorAction* next = create(keyPath, type, field);
  if (!next) return;
  // Marked before it runs, because `execute` recurses into the followers and a loop back to this
  // action must find it in the set. `next` deletes itself inside `execute` and must not be used
  // afterwards.
  if (identity) chain->seen.insert(*identity);
  ++chain->actions;
  next->chain_ = chain;
  next->execute();
}

void QorAction::executeNextActions() {
  if (!chain_) {
    // The first action of a chain.
    chain_ = std::make_shared<Chain>();
    // The first action counts too, which leaves room for 63 followers.
    chain_->actions = 1;
    if (auto identity = field_->getDictionaryIdentity(keyPath_, false)) chain_->seen.insert(*identity);
  }
  const zq::String next = below(keyPath_, "Next");
  const int kind = field_->getPropertyType(next, false);
  if (kind == kActionArray) {
    const int count = field_->getArrayLength(next, false);
    // Each element completes its own "Next" chain before the following element starts.
    for (int i = 0; i < count; ++i) runOnChain(below(next, std::to_string(i).c_str()), eventType_, field_, chain_);
  } else if (kind == kActionDictionary) {
    runOnChain(next, eventType_, field_, chain_);
  }
}

// Has to be the last statement of an `execute`: no member may be touched once it returns.
void QorAction::finish() {
  executeNextActions();
  delete this;
}

void JavaScriptAction::execute() {
  QorJSEvent event(QorJSEvent::kSourceField, eventType_, field_->getQorDocument());
  if (eventType_ == QorJSEvent::kFocus || eventType_ == QorJSEvent::kBlur) event.setValue(field_->getValue());
  // The range test relies on the order of the enumerators between `kMouseDown` and `kBlur`.
  if (eventType_ >= QorJSEvent::kMouseDown && eventType_ <= QorJSEvent::kBlur) {
    event.setTarget(field_);
    event.setTargetName(field_->getPartialFieldName());
  }
  const zq::String script = QorFormsEventHandler::getScript(*field_, below(keyPath_, "JS"));
  // A missing or empty script is skipped, but the chain still goes on.
  if (!script.isNull() && script.length() > 0) QorFormsEventHandler::runActionScript(script, event);
  finish();
}

void ResetFormAction::execute() {
  QorWidgetHandler* handler = field_->getWidgetHandler();
  if (!handler) MIRA_CONSISTENCY_FAILURE();
  const zq::String fields = below(keyPath_, "Fields");
  if (field_->getPropertyType(fields, false) == kActionArray) {
    std::vector<zq::String> names;
    const int count = field_->getArrayLength(fields, false);
    for (int i = 0; i < count; ++i) {
      const zq::String element = below(fields, std::to_string(i).c_str());
      // Elements that are not strings are passed over. If that leaves no names, `resetForm` still
      // gets an empty list, not the null of the branch without "Fields".
      if (field_->getPropertyType(element, false) != kActionString) continue;
      const zq::String name = field_->getStringProperty(element, false);
      if (!name.isNull()) names.push_back(name);
    }
    // Any nonzero value turns the list from the fields to reset into the fields to leave alone.
    const bool exclude = field_->getIntegerProperty(below(keyPath_, "Flags"), 0, true) != 0;
    handler->resetForm(&names, exclude);
  } else {
    handler->resetForm(nullptr, false);
  }
  finish();
}

void SubmitFormAction::execute() {
  QorWidgetHandler* handler = field_->getWidgetHandler();
  if (!handler) MIRA_CONSISTENCY_FAILURE();
  std::shared_ptr<zqdoc::Field> missing;
  zq::String type;
  int page = -1;
  // A refusal that names no missing field shows nothing. The "Next" actions run in every case,
  // after a refusal as well.
  if (handler->canSubmit(missing, type, page)) {
    // The mail composer opens with the saved document attached; nothing is sent without the user.
    talvoreader::QorApp::Get().emailDocument(field_->getQorDocument(), zq::String(url_));
  } else if (missing) {
    QorFormsAlert("", talvoreader::PVGetLocalizedString("IDS_WIDGET_REQUIRED_FIELD_VIOLATION")).show();
    handler->setCurrentWidget(std::move(missing), type, page);
  }
  finish();
}
