/*
 * Hands the text of a script's error to the QorJavaScript behind the script object; make ties the
 * two together and logError finds the owner again through dataOf.
 */
#include "forms/QorJavaScriptLogger.h"

#include <memory>

#include "platform/js/ExportedClass.h"
#include "platform/js/Values.h"
#include "talvoreader/QorJavaScript.h"

namespace {
namespace logger_members {

JSValueRef logError(JSContextRef context, JSObjectRef, JSObjectRef self, size_t count, const JSValueRef arguments[],
                    JSValueRef*) {
  std::shared_ptr<QorJavaScript> owner = QorJavaScriptLogger::exportedClass().dataOf<QorJavaScript>(context, self);
  if (!owner) return JSValueMakeUndefined(context);
  // The error's own string form; one that cannot be had (a throwing toString) is named as such.
  JSValueRef ignored = nullptr;
  // Called without an argument, it logs "undefined", the text a script would get for a missing
  // value.
  std::optional<zq::String> text =
      count > 0 ? mira::js::toString(context, arguments[0], &ignored) : std::optional<zq::String>(zq::String("undefined"));
  owner->logError(text ? std::string(text->toVqtString().view()) : std::string("an error without text"));
  return JSValueMakeUndefined(context);
}

}  // namespace logger_members
}  // namespace

const mira::js::ExportedClass& QorJavaScriptLogger::exportedClass() {
  static const mira::js::ExportedMethod methods[] = {{"logError", logger_members::logError}};
  static const mira::js::ExportedClass made("QorJavaScriptLogger", {}, methods);
  return made;
}

JSObjectRef QorJavaScriptLogger::make(JSContextRef context, QorJavaScript* owner) {
  // The aliasing constructor with an empty first pointer yields a shared_ptr that points at owner
  // but counts no reference, so owner must outlive any use of the object.
  return exportedClass().make(context, std::shared_ptr<QorJavaScript>(std::shared_ptr<void>(), owner));
}
