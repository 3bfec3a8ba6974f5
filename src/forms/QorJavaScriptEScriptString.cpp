/*
 * Lets a script read the viewer's texts by key through one method, get(), which hands the key to
 * the string table and turns the answer into a script string. It keeps no state.
 */
#include "forms/QorJavaScriptEScriptString.h"

#include "platform/js/ExportedClass.h"
#include "platform/js/Values.h"
#include "strings/StringPlaceholders.h"

namespace {
namespace string_members {

JSValueRef get(JSContextRef context, JSObjectRef, JSObjectRef, size_t count, const JSValueRef arguments[],
               JSValueRef* exception) {
  // Other types are refused, not converted: get(5) gives null and does not look up "5".
  if (count == 0 || !JSValueIsString(context, arguments[0])) return JSValueMakeNull(context);
  std::optional<zq::String> key = mira::js::toString(context, arguments[0], exception);
  if (!key) return nullptr;
  // Only the table's keys are looked up: the name picks a text, never code.
  std::optional<std::string> text = talvoreader::ViewerStringForScript(key->toVqtString().view());
  // An unknown key is an ordinary answer, null, and raises no exception.
  if (!text) return JSValueMakeNull(context);
  return mira::js::makeString(context, zq::String(*text), exception);
}

}  // namespace string_members
}  // namespace

const mira::js::ExportedClass& QorJavaScriptEScriptString::exportedClass() {
  static const mira::js::ExportedMethod methods[] = {{"get", string_members::get}};
  static const mira::js::ExportedClass made("QorJavaScriptEScriptString", {}, methods);
  return made;
}

// No data is attached, since the lookup does not depend on the document or its context.
JSObjectRef QorJavaScriptEScriptString::make(JSContextRef context) { return exportedClass().make(context, nullptr); }
