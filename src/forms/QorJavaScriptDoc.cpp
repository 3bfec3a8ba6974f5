/*
 * Carries a script's calls on the document object over to the form's widget handler. Each call
 * first finds the QorJavaScript stored as the object's data, then converts its arguments, and only
 * then acts, so a failed conversion leaves the form as it was. getField() goes through the
 * QorJavaScript to the document's field map, while the other members use the handler directly.
 * Without a handler the members give a neutral answer (0, null or undefined) and raise no script
 * error.
 */
#include "forms/QorJavaScriptDoc.h"

#include <vector>

#include "forms/QorJavaScriptField.h"
#include "forms/QorWidgetHandler.h"
#include "platform/js/ExportedClass.h"
#include "platform/js/Values.h"
#include "talvoreader/QorJavaScript.h"

namespace {
namespace doc_members {

// The raw pointer is good for the current call: the object's data owns neither the QorJavaScript
// nor its handler.
QorWidgetHandler* handlerOf(JSContextRef context, JSObjectRef self) {
  std::shared_ptr<QorJavaScript> owner = QorJavaScriptDoc::exportedClass().dataOf<QorJavaScript>(context, self);
  return owner ? owner->getWidgetHandler() : nullptr;
}

// A string argument's text; none for any other value (or a missing argument).
std::optional<zq::String> stringArgument(JSContextRef context, size_t count, const JSValueRef arguments[], size_t i,
                                         JSValueRef* exception) {
  // The index is tested first, so `arguments` is not read past `count`. A number or an object is
  // not converted here, unlike the name given to getField().
  if (i >= count || !JSValueIsString(context, arguments[i])) return std::nullopt;
  return mira::js::toString(context, arguments[i], exception);
}

JSValueRef getField(JSContextRef context, JSObjectRef, JSObjectRef self, size_t count, const JSValueRef arguments[],
                    JSValueRef* exception) {
  std::shared_ptr<QorJavaScript> owner = QorJavaScriptDoc::exportedClass().dataOf<QorJavaScript>(context, self);
  if (!owner) return JSValueMakeNull(context);
  std::shared_ptr<QorField> field;
  // A missing, null or undefined name skips the lookup, which would otherwise search for a field
  // called "null" or "undefined". The script still receives a handle, made around an empty field
  // pointer. Other values are looked up by their string form, so 12 finds the field named "12".
  if (count > 0 && !JSValueIsNull(context, arguments[0]) && !JSValueIsUndefined(context, arguments[0])) {
    std::optional<zq::String> name = mira::js::toString(context, arguments[0], exception);
    if (!name) return nullptr;
    field = owner->getField(*name);
  }
  return QorJavaScriptField::make(context, std::move(field));
}

JSValueRef getNumFields(JSContextRef context, JSObjectRef self, JSStringRef, JSValueRef*) {
  QorWidgetHandler* handler = handlerOf(context, self);
  return JSValueMakeNumber(context, handler ? handler->getNumberOfFields() : 0);
}

JSValueRef getNthFieldName(JSContextRef context, JSObjectRef, JSObjectRef self, size_t count,
                           const JSValueRef arguments[], JSValueRef* exception) {
  QorWidgetHandler* handler = handlerOf(context, self);
  if (!handler || count == 0) return JSValueMakeNull(context);
  std::optional<double> n = mira::js::toNumber(context, arguments[0], exception);
  if (!n) return nullptr;
  // Written as a negated range so that NaN, which fails every comparison, gives null too. The
  // bounds also keep the cast below within int: 2.9 asks for field 2, while -1 and 2147483647 give
  // null.
  if (!(*n >= 0 && *n < 2147483647.0)) return JSValueMakeNull(context);
  const std::string name = handler->getNthFieldName(static_cast<int>(*n));
  // An empty name from the handler is passed on as null, which lets a script tell it from a
  // field's name.
  if (name.empty()) return JSValueMakeNull(context);
  return mira::js::makeString(context, zq::String(name.data(), name.size()), exception);
}

// Gathers the names first and resets once at the end. A string names one field; an array gives its
// string elements, so ["a", 3, "b"] resets a and b. Any other argument, or an array without
// strings, leaves the list empty.
JSValueRef resetForm(JSContextRef context, JSObjectRef, JSObjectRef self, size_t count, const JSValueRef arguments[],
                     JSValueRef* exception) {
  QorWidgetHandler* handler = handlerOf(context, self);
  if (!handler) return JSValueMakeUndefined(context);
  std::vector<zq::String> names;
  if (count > 0 && JSValueIsString(context, arguments[0])) {
    std::optional<zq::String> name = mira::js::toString(context, arguments[0], exception);
    if (!name) return nullptr;
    names.push_back(*name);
  } else if (count > 0 && JSValueIsArray(context, arguments[0])) {
    std::optional<mira::js::ProtectedValues> elements = mira::js::toArray(context, arguments[0], exception);
    if (!elements) return nullptr;
    for (JSValueRef element : elements->values()) {
      if (!JSValueIsString(context, element)) continue;
      std::optional<zq::String> name = mira::js::toString(context, element, exception);
      if (!name) return nullptr;
      names.push_back(*name);
    }
  }
  // No names: the whole form.
  handler->resetForm(names.empty() ? nullptr : &names, false);
  return JSValueMakeUndefined(context);
}

JSValueRef submitForm(JSContextRef context, JSObjectRef, JSObjectRef self, size_t count, const JSValueRef arguments[],
                      JSValueRef* exception) {
  QorWidgetHandler* handler = handlerOf(context, self);
  if (!handler) return JSValueMakeUndefined(context);
  // The parts go by position, and one that is missing or not a string stays empty: submitForm("u",
  // 5) passes "u" and two empty strings.
  std::string parts[3];
  for (size_t i = 0; i < 3; ++i) {
    // An empty result has two meanings here, and the exception slot tells them apart: if it is set
    // the conversion failed and nothing is submitted, otherwise the argument was not a string.
    if (std::optional<zq::String> text = stringArgument(context, count, arguments, i, exception))
      parts[i] = std::string(text->toVqtString().view());
    else if (exception && *exception)
      return nullptr;
  }
  handler->submitForm(parts[0], parts[1], parts[2]);
  return JSValueMakeUndefined(context);
}

}  // namespace doc_members
}  // namespace

const mira::js::ExportedClass& QorJavaScriptDoc::exportedClass() {
  static const mira::js::ExportedProperty properties[] = {{"numFields", doc_members::getNumFields, nullptr}};
  static const mira::js::ExportedMethod methods[] = {
      {"getField", doc_members::getField},
      {"getNthFieldName", doc_members::getNthFieldName},
      {"resetForm", doc_members::resetForm},
      {"submitForm", doc_members::submitForm},
  };
  static const mira::js::ExportedClass made("QorJavaScriptDoc", properties, methods);
  return made;
}

JSObjectRef QorJavaScriptDoc::make(JSContextRef context, QorJavaScript* owner) {
  // Not an owner: the context, and this object with it, is released by the QorJavaScript itself.
  return exportedClass().make(context, std::shared_ptr<QorJavaScript>(std::shared_ptr<void>(), owner));
}
