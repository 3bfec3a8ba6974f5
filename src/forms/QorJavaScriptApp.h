// The script-side application object: alert(message), language and platform. Alerts of one
// document show one at a time; while one shows at most kMaxWaitingAlerts wait their turn and the
// rest are dropped with one log line, so a script that loops on alert() cannot bury the screen.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <string>

class QorJavaScript;
namespace mira::js {
class ExportedClass;
}

class QorJavaScriptApp {
 public:
  static constexpr size_t kMaxWaitingAlerts = 10;

  // The object of one context; it refers to the context without keeping it.
  static JSObjectRef make(JSContextRef context, QorJavaScript* owner);
  static const mira::js::ExportedClass& exportedClass();
  // Drops the context's waiting alerts (the one showing stays until dismissed).
  static void forget(QorJavaScript* owner);
  // How many of the context's alerts wait behind the one showing.
  static size_t waitingAlerts(QorJavaScript* owner);

  // The three-letter code of a localization ("de" "DEU"; "ENU" for one not in the table).
  static std::string languageCode(const std::string& localization);
};
