/*
 * Exposes a form field to scripts as a JavaScriptCore object whose getters, setters and methods
 * are the free functions listed in the tables of exportedClass(). A callback gets the native field
 * back from the script object through fieldOf, and a missing field turns into an empty answer or
 * an ignored write. Reads go straight to the field, while a write to value passes a nesting check,
 * the field's own acceptance and a permission check before it is committed and redrawn. getArray
 * wraps the fields it finds in new handles that share ownership of them.
 */
#include "forms/QorJavaScriptField.h"

#include <string>
#include <vector>

#include "forms/QorHierarchyField.h"
#include "forms/QorJSFieldServices.h"
#include "forms/QorTextBasedField.h"
#include "forms/QorTextBasedFieldScripts.h"
#include "platform/js/ExportedClass.h"
#include "platform/js/ScriptContext.h"
#include "platform/js/Values.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorJavaScript.h"

using mira::js::ExportedClass;

namespace {
namespace field_members {

// Two cases end in null here: an object that carries no handle, and a handle made for a null
// field. Callers therefore need a single test before they use the field.
std::shared_ptr<QorField> fieldOf(JSContextRef context, JSValueRef self) {
  auto handle = QorJavaScriptField::exportedClass().dataOf<QorJavaScriptField>(context, self);
  return handle ? handle->field() : nullptr;
}

// A field's value as a number for the number formats: every "," read as ".", the leading decimal
// number of the text, 0 when there is none.
double numberOfValue(const zq::String& value) {
  // With the comma read as a decimal point, "12,5 kg" becomes "12.5 kg" and gives 12.5.
  std::string text(value.toVqtString().view());
  for (char& c : text)
    if (c == ',') c = '.';
  return talvoreader::leadingNumber(text);
}

JSValueRef getName(JSContextRef context, JSObjectRef self, JSStringRef, JSValueRef* exception) {
  std::shared_ptr<QorField> field = fieldOf(context, self);
  if (!field) return JSValueMakeNull(context);
  return mira::js::makeString(context, zq::String(field->getFullyQualifiedName()), exception);
}

JSValueRef getType(JSContextRef context, JSObjectRef self, JSStringRef, JSValueRef* exception) {
  std::shared_ptr<QorField> field = fieldOf(context, self);
  // The kind -1 lies outside typeName's table, so an object without a field still answers with a
  // string, the empty one, where name and value answer null.
  return mira::js::makeString(context, zq::String(QorJavaScriptField::typeName(field ? field->getFieldType() : -1)),
                              exception);
}

JSValueRef getValue(JSContextRef context, JSObjectRef self, JSStringRef, JSValueRef* exception) {
  std::shared_ptr<QorField> field = fieldOf(context, self);
  if (!field) return JSValueMakeNull(context);
  const zq::String value = field->getValue();
  // Scripts can do arithmetic on these two formats without converting first. Other formats,
  // percent included, and fields that are not text-based come back as strings.
  if (auto* text = dynamic_cast<QorTextBasedField*>(field.get())) {
    const talvoreader::QorFieldFormatType format = text->getFormatType();
    if (format == talvoreader::kFormatNumber || format == talvoreader::kFormatNumberWithDecimals)
      return JSValueMakeNumber(context, numberOfValue(value));
  }
  return mira::js::makeString(context, value, exception);
}

bool setValue(JSContextRef context, JSObjectRef self, JSStringRef, JSValueRef value, JSValueRef* exception) {
  // Only a string is a value; numbers, booleans, arrays and null are ignored.
  if (!JSValueIsString(context, value)) return true;
  std::shared_ptr<QorField> field = fieldOf(context, self);
  if (!field) return true;
  QorJavaScript* running = QorJavaScript::running();
  // Accepting and committing can run scripts that write value again, so the depth is tested before
  // either starts; at exactly kMaxNesting the write is already refused.
  if (running && running->scriptContext().depth() >= mira::js::ScriptContext::kMaxNesting) {
    // The commit would run more scripts, deeper than the bound: the write is dropped.
    mira::js::ScriptOrigin origin;
    origin.fieldName = field->getFullyQualifiedName();
    origin.actionKey = "value";
    running->scriptContext().report(origin, "value not written: scripts nested more than " +
                                                std::to_string(mira::js::ScriptContext::kMaxNesting) + " deep");
    return true;
  }
  std::optional<zq::String> text = mira::js::toString(context, value, exception);
  if (!text) return true;
  // A text-based field runs its keystroke and validate scripts here, so a refusal has to come
  // before commit to leave the stored value as it was.
  if (!field->acceptValue(*text)) return true;
  talvoreader::QorDocViewManager* view = field->getDocViewManager();
  if (!view || !view->isOperationPermitted(2, 6, true)) return true;
  field->commit(*text);
  // The widgets are drawn anew from the committed value, then shown.
  field->generateAppearances(field->getValue(), QorField::UpdateSiblings);
  field->repaintWidgets(QorField::UpdateSiblings);
  return true;
}

JSValueRef getTextColor(JSContextRef context, JSObjectRef, JSStringRef, JSValueRef*) { return JSValueMakeNull(context); }

bool setTextColor(JSContextRef context, JSObjectRef self, JSStringRef, JSValueRef value, JSValueRef* exception) {
  std::shared_ptr<QorField> field = fieldOf(context, self);
  auto* text = dynamic_cast<QorTextBasedField*>(field.get());
  if (!text) return true;
  std::optional<mira::js::ProtectedValues> elements = mira::js::toArray(context, value, exception);
  // The array opens with the name of its colour space: ["RGB", 1, 0, 0] sets red and ["G", 0.5] a
  // mid grey. Another name, too few components or a component that is not a number changes
  // nothing, and surplus elements are ignored.
  if (!elements || elements->size() == 0 || !JSValueIsString(context, (*elements)[0])) return true;
  std::optional<std::u16string> space = mira::js::toUTF16(context, (*elements)[0], exception);
  if (!space) return true;
  auto number = [&](size_t i) { return JSValueToNumber(context, (*elements)[i], nullptr); };
  auto areNumbers = [&](size_t from, size_t to) {
    for (size_t i = from; i <= to; ++i)
      if (!JSValueIsNumber(context, (*elements)[i])) return false;
    return true;
  };
  if (*space == u"G") {
    if (elements->size() >= 2 && areNumbers(1, 1)) text->setTextGray(static_cast<float>(number(1)));
  } else if (*space == u"RGB") {
    if (elements->size() >= 4 && areNumbers(1, 3))
      text->setTextColor(static_cast<float>(number(1)), static_cast<float>(number(2)), static_cast<float>(number(3)));
  }
  return true;
}

JSValueRef getArray(JSContextRef context, JSObjectRef, JSObjectRef self, size_t, const JSValueRef[], JSValueRef* exception) {
  std::shared_ptr<QorField> field = fieldOf(context, self);
  std::vector<JSValueRef> handles;
  if (auto* node = dynamic_cast<QorHierarchyField*>(field.get())) {
    // A node stands for the fields beneath it; names that find no field are passed over.
    std::vector<zq::String> names;
    node->getArray(names);
    // Making a handle may trigger a garbage collection, and the collector does not scan a vector's
    // heap storage, so the handles made so far stay protected until the array holds them.
    mira::js::ProtectedValues kept(context);
    for (const zq::String& name : names) {
      if (std::shared_ptr<QorField> found = QorJSFieldServices::getField(node->getWidgetHandler(), name))
        kept.push_back(QorJavaScriptField::make(context, std::move(found)));
      if (kept.size() >= mira::js::kMaxArrayLength) break;
    }
    return mira::js::makeArray(context, kept.values(), exception);
  }
  if (field) handles.push_back(QorJavaScriptField::make(context, field));
  return mira::js::makeArray(context, handles, exception);
}

JSValueRef setFocus(JSContextRef context, JSObjectRef, JSObjectRef self, size_t, const JSValueRef[], JSValueRef*) {
  if (std::shared_ptr<QorField> field = fieldOf(context, self)) field->setFocus();
  return JSValueMakeUndefined(context);
}

}  // namespace field_members
}  // namespace

const char* QorJavaScriptField::typeName(int fieldKind) {
  static const char* const kNames[] = {"text", "combobox", "listbox", "checkbox", "radiobutton", "button"};
  return fieldKind >= 0 && fieldKind < 6 ? kNames[fieldKind] : "";
}

const ExportedClass& QorJavaScriptField::exportedClass() {
  static const mira::js::ExportedProperty properties[] = {
      {"name", field_members::getName, nullptr},
      {"type", field_members::getType, nullptr},
      {"value", field_members::getValue, field_members::setValue},
      {"textColor", field_members::getTextColor, field_members::setTextColor},
  };
  static const mira::js::ExportedMethod methods[] = {{"getArray", field_members::getArray}, {"setFocus", field_members::setFocus}};
  // Function-local statics are built once, on the first call, and live until the program ends, so
  // the class can be handed out by reference.
  static const ExportedClass made("QorJavaScriptField", properties, methods);
  return made;
}

JSObjectRef QorJavaScriptField::make(JSContextRef context, std::shared_ptr<QorField> field) {
  return exportedClass().make(context, std::make_shared<QorJavaScriptField>(std::move(field)));
}
