#include "forms/QorJavaScriptDoc.h"

#include "forms/QorJavaScriptField.h"
#include "platform/js/ExportedClass.h"
#include "platform/js/Values.h"
#include "talvoreader/QorJavaScript.h"

namespace {
namespace doc_members {

JSValueRef getField(JSContextRef context, JSObjectRef, JSObjectRef self, size_t count, const JSValueRef arguments[],
                    JSValueRef* exception) {
  std::shared_ptr<QorJavaScript> owner = QorJavaScriptDoc::exportedClass().dataOf<QorJavaScript>(context, self);
  if (!owner) return JSValueMakeNull(context);
  std::shared_ptr<QorField> field;
  if (count > 0 && !JSValueIsNull(context, arguments[0]) && !JSValueIsUndefined(context, arguments[0])) {
    std::optional<zq::String> name = mira::js::toString(context, arguments[0], exception);
    if (!name) return nullptr;
    field = owner->getField(*name);
  }
  return QorJavaScriptField::make(context, std::move(field));
}

}  // namespace doc_members
}  // namespace

const mira::js::ExportedClass& QorJavaScriptDoc::exportedClass() {
  static const mira::js::ExportedMethod methods[] = {{"getField", doc_members::getField}};
  static const mira::js::ExportedClass made("QorJavaScriptDoc", {}, methods);
  return made;
}

JSObjectRef QorJavaScriptDoc::make(JSContextRef context, QorJavaScript* owner) {
  // Not an owner: the context, and this object with it, is released by the QorJavaScript itself.
  return exportedClass().make(context, std::shared_ptr<QorJavaScript>(std::shared_ptr<void>(), owner));
}
