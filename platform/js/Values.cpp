#include "platform/js/Values.h"

#include <string>

#include "zq/String.h"

namespace mira::js {

namespace {

std::string tooLong(const char* what, size_t limit) {
  return std::string(what) + " longer than " + std::to_string(limit) + " is refused";
}

}  // namespace

void throwError(JSContextRef context, JSValueRef* exception, const char* kind, std::string_view message) {
  if (!exception) return;
  const std::u16string text(message.begin(), message.end());  // our messages are ASCII
  StringRef messageString(JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.data()), text.size()));
  JSValueRef argument = JSValueMakeString(context, messageString.get());
  JSObjectRef global = JSContextGetGlobalObject(context);
  StringRef kindName(JSStringCreateWithUTF8CString(kind));
  JSValueRef constructor = JSObjectGetProperty(context, global, kindName.get(), nullptr);
  JSValueRef made = nullptr;
  if (constructor && JSValueIsObject(context, constructor)) {
    JSObjectRef constructorObject = JSValueToObject(context, constructor, nullptr);
    if (JSObjectIsConstructor(context, constructorObject))
      made = JSObjectCallAsConstructor(context, constructorObject, 1, &argument, nullptr);
  }
  // A script may have replaced the error constructors; the message alone still reports the refusal.
  *exception = made ? made : argument;
}

std::u16string unitsOf(JSStringRef string) {
  const JSChar* units = JSStringGetCharactersPtr(string);
  return std::u16string(reinterpret_cast<const char16_t*>(units), JSStringGetLength(string));
}

std::optional<std::u16string> toUTF16(JSContextRef context, JSValueRef value, JSValueRef* exception) {
  JSValueRef thrown = nullptr;
  StringRef string(JSValueToStringCopy(context, value, &thrown));
  if (thrown || !string.get()) {
    if (exception) *exception = thrown;
    return std::nullopt;
  }
  if (JSStringGetLength(string.get()) > kMaxStringUnits) {
    throwError(context, exception, "RangeError", tooLong("a string", kMaxStringUnits));
    return std::nullopt;
  }
  return unitsOf(string.get());
}

JSValueRef makeString(JSContextRef context, std::u16string_view units, JSValueRef* exception) {
  if (units.size() > kMaxStringUnits) {
    throwError(context, exception, "RangeError", tooLong("a string", kMaxStringUnits));
    return nullptr;
  }
  StringRef string(JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size()));
  return JSValueMakeString(context, string.get());
}

std::optional<zq::String> toString(JSContextRef context, JSValueRef value, JSValueRef* exception) {
  std::optional<std::u16string> units = toUTF16(context, value, exception);
  if (!units) return std::nullopt;
  const vqt::UTF16String wide(reinterpret_cast<const vqt::UTF16Unit*>(units->data()), units->size());
  return zq::String(wide.toUTF8());
}

JSValueRef makeString(JSContextRef context, const zq::String& text, JSValueRef* exception) {
  const vqt::String bytes = text.toVqtString();
  const vqt::UTF16String wide(bytes.c_str(), bytes.length());
  return makeString(context, std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.length()),
                    exception);
}

std::optional<double> toNumber(JSContextRef context, JSValueRef value, JSValueRef* exception) {
  JSValueRef thrown = nullptr;
  const double number = JSValueToNumber(context, value, &thrown);
  if (thrown) {
    if (exception) *exception = thrown;
    return std::nullopt;
  }
  return number;
}

ProtectedValues::~ProtectedValues() {
  for (JSValueRef v : values_) JSValueUnprotect(context_, v);
}

ProtectedValues::ProtectedValues(ProtectedValues&& other) noexcept
    : context_(other.context_), values_(std::move(other.values_)) {
  other.values_.clear();
}

void ProtectedValues::push_back(JSValueRef value) {
  JSValueProtect(context_, value);
  values_.push_back(value);
}

std::optional<ProtectedValues> toArray(JSContextRef context, JSValueRef value, JSValueRef* exception) {
  if (!JSValueIsArray(context, value)) return std::nullopt;
  JSObjectRef array = JSValueToObject(context, value, nullptr);
  StringRef lengthName(JSStringCreateWithUTF8CString("length"));
  JSValueRef thrown = nullptr;
  const double length = JSValueToNumber(context, JSObjectGetProperty(context, array, lengthName.get(), &thrown), &thrown);
  if (thrown) {
    if (exception) *exception = thrown;
    return std::nullopt;
  }
  if (!(length >= 0) || length > static_cast<double>(kMaxArrayLength)) {
    throwError(context, exception, "RangeError", tooLong("an array", kMaxArrayLength));
    return std::nullopt;
  }
  ProtectedValues elements(context);
  for (unsigned i = 0; i < static_cast<unsigned>(length); ++i) {
    JSValueRef element = JSObjectGetPropertyAtIndex(context, array, i, &thrown);
    if (thrown) {
      if (exception) *exception = thrown;
      return std::nullopt;
    }
    elements.push_back(element);
  }
  return elements;
}

JSValueRef makeArray(JSContextRef context, std::span<const JSValueRef> values, JSValueRef* exception) {
  if (values.size() > kMaxArrayLength) {
    throwError(context, exception, "RangeError", tooLong("an array", kMaxArrayLength));
    return nullptr;
  }
  return JSObjectMakeArray(context, values.size(), values.data(), exception);
}

}  // namespace mira::js
