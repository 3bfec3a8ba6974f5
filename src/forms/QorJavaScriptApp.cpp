/*
 * Answers a script's alert(), language and platform, and turns a burst of alerts into a chain
 * shown one by one. alert() puts its text in the queue kept for its QorJavaScript and, if nothing
 * is showing, calls showNext(), which presents the front message and is called again from that
 * alert's callback until the queue is empty. The script gets 1 back whether its message shows,
 * waits or is dropped. The queues are keyed by the address of the QorJavaScript, so its destructor
 * calls forget() to take its entry out of the shared map.
 */
#include "forms/QorJavaScriptApp.h"

#include <deque>
#include <map>
#include <memory>

#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "platform/foundation/Bundle.h"
#include "platform/js/ExportedClass.h"
#include "platform/js/Values.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorJavaScript.h"

namespace {

struct AlertQueue {
  bool showing = false;
  bool dropLogged = false;
  std::deque<std::string> waiting;
};

// The alert queue of each context (main thread only).
std::map<QorJavaScript*, std::shared_ptr<AlertQueue>>& queues() {
  // Left allocated until the process ends, so a forget() late in the exit still finds the map.
  static auto* all = new std::map<QorJavaScript*, std::shared_ptr<AlertQueue>>;
  return *all;
}

// Takes the next message off the queue and shows it; with none left it clears `showing`, which
// lets the next alert() start the chain again.
void showNext(const std::shared_ptr<AlertQueue>& queue) {
  if (queue->waiting.empty()) {
    queue->showing = false;
    return;
  }
  const std::string message = std::move(queue->waiting.front());
  queue->waiting.pop_front();
  queue->showing = true;
  // Each alert shown allows one more log line, so a later overflow is reported again.
  queue->dropLogged = false;
  // The callback holds the queue weakly: once forget() has erased it, dismissing the alert on
  // screen brings up nothing more.
  std::weak_ptr<AlertQueue> weak = queue;
  auto alert = QorAlertView::initWithTitle("", message, [weak](QorAlertView*) {
    if (std::shared_ptr<AlertQueue> q = weak.lock()) showNext(q);
  });
  alert->show();
}

namespace app_members {

QorJavaScript* ownerOf(JSContextRef context, JSObjectRef self) {
  return QorJavaScriptApp::exportedClass().dataOf<QorJavaScript>(context, self).get();
}

JSValueRef alert(JSContextRef context, JSObjectRef, JSObjectRef self, size_t count, const JSValueRef arguments[],
                 JSValueRef* exception) {
  QorJavaScript* owner = ownerOf(context, self);
  // No argument gives an empty message; a value whose conversion fails ends the call with nothing
  // queued.
  std::optional<zq::String> message = count > 0 ? mira::js::toString(context, arguments[0], exception) : zq::String("");
  if (!message) return nullptr;
  if (!owner) return JSValueMakeNumber(context, 1);
  std::shared_ptr<AlertQueue>& queue = queues()[owner];
  if (!queue) queue = std::make_shared<AlertQueue>();
  // With one showing and ten waiting, the twelfth alert() in a row is the first one dropped.
  if (queue->showing && queue->waiting.size() >= QorJavaScriptApp::kMaxWaitingAlerts) {
    if (!queue->dropLogged) {
      queue->dropLogged = true;
      owner->report("alerts dropped: " + std::to_string(QorJavaScriptApp::kMaxWaitingAlerts) + " already wait");
    }
    return JSValueMakeNumber(context, 1);
  }
  queue->waiting.emplace_back(message->toVqtString().view());
  if (!queue->showing) showNext(queue);
  return JSValueMakeNumber(context, 1);
}

JSValueRef getLanguage(JSContextRef context, JSObjectRef, JSStringRef, JSValueRef* exception) {
  // Worked out on the first read and kept for the process; an empty list of localizations ends up
  // as "ENU".
  static const std::string code = [] {
    const std::vector<std::string> preferred = mira::platform::Bundle::main().preferredLocalizations();
    return QorJavaScriptApp::languageCode(preferred.empty() ? std::string() : preferred.front());
  }();
  return mira::js::makeString(context, zq::String(code), exception);
}

JSValueRef getPlatform(JSContextRef context, JSObjectRef, JSStringRef, JSValueRef* exception) {
  talvoreader::QorApp* app = talvoreader::QorApp::GetIfRegistered();
  return mira::js::makeString(context, app ? app->getPlatformName() : zq::String("iOS"), exception);
}

}  // namespace app_members
}  // namespace

std::string QorJavaScriptApp::languageCode(const std::string& localization) {
  static const std::pair<const char*, const char*> kCodes[] = {
      {"cs", "CZE"}, {"da", "DAN"}, {"de", "DEU"}, {"en", "ENU"}, {"es", "ESP"}, {"fr", "FRA"},
      {"it", "ITA"}, {"ja", "JPN"}, {"ko", "KOR"}, {"nl", "NLD"}, {"pl", "POL"}, {"pt", "PTB"},
      {"ru", "RUS"}, {"sv", "SVE"}, {"tr", "TUR"}, {"zh_CN", "CHS"}, {"zh_TW", "CHT"},
  };
  // The whole name has to match: "zh_TW" gives "CHT", while "zh" alone falls through to "ENU".
  for (const auto& [name, code] : kCodes)
    if (localization == name) return code;
  return "ENU";
}

void QorJavaScriptApp::forget(QorJavaScript* owner) {
  const auto it = queues().find(owner);
  if (it == queues().end()) return;
  it->second->waiting.clear();
  queues().erase(it);
}

size_t QorJavaScriptApp::waitingAlerts(QorJavaScript* owner) {
  const auto it = queues().find(owner);
  return it == queues().end() ? 0 : it->second->waiting.size();
}

const mira::js::ExportedClass& QorJavaScriptApp::exportedClass() {
  static const mira::js::ExportedProperty properties[] = {
      {"language", app_members::getLanguage, nullptr},
      {"platform", app_members::getPlatform, nullptr},
  };
  static const mira::js::ExportedMethod methods[] = {{"alert", app_members::alert}};
  static const mira::js::ExportedClass made("QorJavaScriptApp", properties, methods);
  return made;
}

JSObjectRef QorJavaScriptApp::make(JSContextRef context, QorJavaScript* owner) {
  // Pairs the owner's address with an empty reference count, so releasing the script object never
  // deletes the QorJavaScript.
  return exportedClass().make(context, std::shared_ptr<QorJavaScript>(std::shared_ptr<void>(), owner));
}
