/*
 * Gives scripts the event being dispatched. The script object holds no event of its own: each read
 * or write asks for the current one, which QorJavaScript::run() sets with QorJSEvent::Dispatch
 * around the evaluation. One object per context therefore serves all of its events, and after a
 * nested script ends the outer script sees its own event again. With no event current, reads give
 * null, false or -1 and writes are dropped without an error. What a script writes to change, rc or
 * value stays in the event for the code that dispatched it.
 */
#include "forms/QorJavaScriptEvent.h"

#include "forms/QorJavaScriptField.h"
#include "forms/QorWidgetHandler.h"
#include "platform/js/ExportedClass.h"
#include "platform/js/Values.h"
#include "talvoreader/QorJavaScript.h"

namespace {
namespace event_members {

// Asked for afresh in each accessor and not kept, because a script may hold on to the event object
// after the dispatch is over.
QorJSEvent* current() { return QorJavaScript::getCurrentEvent(); }

// A string property of the event: null without an event; a null engine string reads as "".
JSValueRef stringOf(JSContextRef context, const zq::String* text, JSValueRef* exception) {
  if (!text) return JSValueMakeNull(context);
  return mira::js::makeString(context, *text, exception);
}

// A script value written to a string member: null and undefined store the null string, anything
// else its string form.
std::optional<zq::String> writtenString(JSContextRef context, JSValueRef value, JSValueRef* exception) {
  // Tested before the conversion, which would turn null into the text "null" and put that word
  // into the event.
  if (JSValueIsNull(context, value) || JSValueIsUndefined(context, value)) return zq::String();
  return mira::js::toString(context, value, exception);
}

JSValueRef getChange(JSContextRef context, JSObjectRef, JSStringRef, JSValueRef* exception) {
  QorJSEvent* event = current();
  return stringOf(context, event ? &event->getChange() : nullptr, exception);
}

bool setChange(JSContextRef context, JSObjectRef, JSStringRef, JSValueRef value, JSValueRef* exception) {
  QorJSEvent* event = current();
  if (!event) return true;
  // If the conversion fails, the member keeps its earlier text and the exception slot carries the
  // error.
  if (std::optional<zq::String> text = writtenString(context, value, exception)) event->setChange(*text);
  return true;
}

JSValueRef getRc(JSContextRef context, JSObjectRef, JSStringRef, JSValueRef*) {
  QorJSEvent* event = current();
  return JSValueMakeBoolean(context, event && event->getRc());
}

bool setRc(JSContextRef context, JSObjectRef, JSStringRef, JSValueRef value, JSValueRef*) {
  // Follows script truthiness, not the text: 0, "" and null store false, while the string "false"
  // stores true.
  if (QorJSEvent* event = current()) event->setRc(JSValueToBoolean(context, value));
  return true;
}

JSValueRef getSelEnd(JSContextRef context, JSObjectRef, JSStringRef, JSValueRef*) {
  QorJSEvent* event = current();
  // -1 stands for no event, since 0 would read as a position at the start of the text.
  return JSValueMakeNumber(context, event ? event->getSelEnd() : -1);
}

JSValueRef getSelStart(JSContextRef context, JSObjectRef, JSStringRef, JSValueRef*) {
  QorJSEvent* event = current();
  return JSValueMakeNumber(context, event ? event->getSelStart() : -1);
}

JSValueRef getSilenceErrors(JSContextRef context, JSObjectRef, JSStringRef, JSValueRef*) {
  QorJSEvent* event = current();
  return JSValueMakeBoolean(context, event && event->getSilenceErrors());
}

// There are two ways to have no field: a null pointer means no event is current, and an empty
// shared_ptr means the event has no such field. Both read as null, so a script's test for a
// missing target covers the two cases.
JSValueRef fieldHandle(JSContextRef context, const std::shared_ptr<QorField>* field) {
  if (!field || !*field) return JSValueMakeNull(context);
  return QorJavaScriptField::make(context, *field);
}

JSValueRef getSource(JSContextRef context, JSObjectRef, JSStringRef, JSValueRef*) {
  QorJSEvent* event = current();
  return fieldHandle(context, event ? &event->getSourceField() : nullptr);
}

JSValueRef getTarget(JSContextRef context, JSObjectRef, JSStringRef, JSValueRef*) {
  QorJSEvent* event = current();
  return fieldHandle(context, event ? &event->getTarget() : nullptr);
}

JSValueRef getTargetName(JSContextRef context, JSObjectRef, JSStringRef, JSValueRef* exception) {
  QorJSEvent* event = current();
  return stringOf(context, event ? &event->getTargetName() : nullptr, exception);
}

JSValueRef getValue(JSContextRef context, JSObjectRef, JSStringRef, JSValueRef* exception) {
  QorJSEvent* event = current();
  return stringOf(context, event ? &event->getValue() : nullptr, exception);
}

// The value is stored as text, whatever type the script assigns: writing 12 stores "12", and
// writing null or undefined stores the null string.
bool setValue(JSContextRef context, JSObjectRef, JSStringRef, JSValueRef value, JSValueRef* exception) {
  QorJSEvent* event = current();
  if (!event) return true;
  // The event marks the value as assigned by a script, since it is the current one.
  if (std::optional<zq::String> text = writtenString(context, value, exception)) event->setValue(*text);
  return true;
}

JSValueRef getWillCommit(JSContextRef context, JSObjectRef, JSStringRef, JSValueRef*) {
  QorJSEvent* event = current();
  return JSValueMakeBoolean(context, event && event->getWillCommit());
}

}  // namespace event_members
}  // namespace

// Pairs each script name with its accessors. A null third entry means there is no setter, so
// change, rc and value are the members a script can write.
const mira::js::ExportedClass& QorJavaScriptEvent::exportedClass() {
  static const mira::js::ExportedProperty properties[] = {
      {"change", event_members::getChange, event_members::setChange},
      {"rc", event_members::getRc, event_members::setRc},
      {"selEnd", event_members::getSelEnd, nullptr},
      {"selStart", event_members::getSelStart, nullptr},
      {"silenceErrors", event_members::getSilenceErrors, nullptr},
      {"source", event_members::getSource, nullptr},
      {"target", event_members::getTarget, nullptr},
      {"targetName", event_members::getTargetName, nullptr},
      {"value", event_members::getValue, event_members::setValue},
      {"willCommit", event_members::getWillCommit, nullptr},
  };
  static const mira::js::ExportedClass made("QorJavaScriptEvent", properties, {});
  return made;
}

// No data is attached: the accessors find their event through current(), not through the object.
JSObjectRef QorJavaScriptEvent::make(JSContextRef context) { return exportedClass().make(context, nullptr); }
