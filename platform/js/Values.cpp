/*
 * Carries values between scripts and the reader's own types in both directions, with limits on
 * text length, array length and nesting. toValue and makeValue walk a value recursively, drawing
 * on one allowance for the whole walk, and build on the string and array helpers. Failure is an
 * empty optional or a null value, and refusals for size, depth or kind go through throwError.
 */
#include "platform/js/Values.h"

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include "zq/BasicStructs.h"
#include "zq/String.h"

namespace mira::js {

namespace {

std::string tooLong(const char* what, size_t limit) {
  return std::string(what) + " longer than " + std::to_string(limit) + " is refused";
}

}  // namespace

// Looks the constructor up by name on the script's global, so that a script's catch receives an
// error object of that kind with the message as its one argument. Without a slot to fill, nothing
// is built.
void throwError(JSContextRef context, JSValueRef* exception, const char* kind, std::string_view message) {
  if (!exception) return;
  const std::u16string text(message.begin(), message.end());  // our messages are ASCII
  StringRef messageString(JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.data()), text.size()));
  JSValueRef argument = JSValueMakeString(context, messageString.get());
  JSObjectRef global = JSContextGetGlobalObject(context);
  StringRef kindName(JSStringCreateWithUTF8CString(kind));
  JSValueRef constructor = JSObjectGetProperty(context, global, kindName.get(), nullptr);
  JSValueRef made = nullptr;
  // The lookup and the call pass no exception slot: a failure in either just leaves `made` null.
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
  // Copied by length, not up to a terminator, so embedded zero units survive.
  return std::u16string(reinterpret_cast<const char16_t*>(units), JSStringGetLength(string));
}

// Converting an object may run its toString, which is script code and can throw; that exception is
// handed on. A string of exactly kMaxStringUnits is still accepted.
std::optional<std::u16string> toUTF16(JSContextRef context, JSValueRef value, JSValueRef* exception) {
  // A local slot, because the caller's may be null and the failure has to be noticed here either
  // way.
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

// The limit applies to UTF-16 units, before the text becomes UTF-8, where one unit can take up to
// three bytes.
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

// NaN is a result, not a failure: "abc" gives NaN, while an object whose valueOf throws gives
// nullopt.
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
  // The source must hold nothing afterwards, or its destructor would unprotect values that now
  // belong to this object.
  other.values_.clear();
}

// The collector does not look into the vector's heap storage, so each value is protected for as
// long as it is held. The destructor undoes this once per entry, so a value pushed twice stays
// balanced.
void ProtectedValues::push_back(JSValueRef value) {
  JSValueProtect(context_, value);
  values_.push_back(value);
}

// A value that is not an array gives nullopt with the exception slot untouched; a caller that
// wants an error for that case must test for it first, as toValueAt does.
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
  // Written as a negated comparison so that NaN is refused too, before the cast to unsigned below.
  if (!(length >= 0) || length > static_cast<double>(kMaxArrayLength)) {
    throwError(context, exception, "RangeError", tooLong("an array", kMaxArrayLength));
    return std::nullopt;
  }
  ProtectedValues elements(context);
  // Reading an element can run a getter. The length was read once, so a getter that resizes the
  // array does not change the number of reads, and holes arrive as undefined: [1,,3] gives three
  // elements.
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

namespace {

// What is left of one value's allowance while it is converted.
struct Allowance {
  // Strings anywhere in the value draw on the same sum, so two strings of three fifths of the
  // limit each are refused together.
  size_t units = kMaxStringUnits;
  // Counts the elements of the outer and nested arrays alike: [[1,2],[3]] takes 2, then 2, then 1,
  // five in all. An array reached twice is charged twice, which bounds small values that expand
  // greatly.
  size_t elements = kMaxArrayLength;

  bool takeUnits(JSContextRef context, size_t n, JSValueRef* exception) {
    // Compared before subtracting, so the unsigned remainder cannot wrap.
    if (n > units) {
      throwError(context, exception, "RangeError", tooLong("a value's text", kMaxStringUnits));
      return false;
    }
    units -= n;
    return true;
  }
  bool takeElements(JSContextRef context, size_t n, JSValueRef* exception) {
    if (n > elements) {
      throwError(context, exception, "RangeError", tooLong("a value's arrays", kMaxArrayLength));
      return false;
    }
    elements -= n;
    return true;
  }
};

// The depth is that of the array about to be entered, 1 for the outermost, and kMaxValueDepth
// itself is allowed. This also bounds the walk of an array that contains itself.
bool tooDeep(JSContextRef context, int depth, JSValueRef* exception) {
  if (depth <= kMaxValueDepth) return false;
  throwError(context, exception, "RangeError",
             "arrays nested more than " + std::to_string(kMaxValueDepth) + " deep are refused");
  return true;
}

bool hasLoneSurrogate(std::u16string_view units) {
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // A high unit followed by a low one is a pair and is skipped whole: D83D DE00 passes, while
    // D83D at the end or DE00 on its own is reported.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

vqt::Value numberValue(double d) {
  // Scripts cannot tell NaNs apart; the runtime value is the one quiet NaN whatever bits the engine had.
  if (std::isnan(d)) return vqt::Value::fromDouble(std::numeric_limits<double>::quiet_NaN());
  // The range is tested before the cast, which would be undefined outside it. So 3.0 becomes the
  // integer 3, while 2.5, 2147483648 and infinity stay doubles; so does -0, as an integer has no
  // signed zero.
  const bool integral = std::trunc(d) == d && d >= INT32_MIN && d <= INT32_MAX && !(d == 0 && std::signbit(d));
  return integral ? vqt::Value::fromInt(static_cast<int32_t>(d)) : vqt::Value::fromDouble(d);
}

// The depth is the number of arrays around this value, 0 at the top.
std::optional<vqt::Value> toValueAt(JSContextRef context, JSValueRef value, JSValueRef* exception, Allowance& left,
                                    int depth) {
  switch (JSValueGetType(context, value)) {
    case kJSTypeUndefined:
    case kJSTypeNull:
      // A value is present in the optional here; nullopt is kept for failure.
      return vqt::Value();
    case kJSTypeBoolean:
      // The boolean type is not kept: true becomes 1 and goes back to a script as a number.
      return vqt::Value::fromInt(JSValueToBoolean(context, value) ? 1 : 0);
    case kJSTypeNumber:
      return numberValue(JSValueToNumber(context, value, nullptr));
    case kJSTypeString: {
      StringRef string(JSValueToStringCopy(context, value, nullptr));
      if (!string.get()) return std::nullopt;
      const size_t length = JSStringGetLength(string.get());
      // Charged before the units are copied, so an oversized string costs no copy here.
      if (!left.takeUnits(context, length, exception)) return std::nullopt;
      const std::u16string units = unitsOf(string.get());
      const auto* data = reinterpret_cast<const vqt::UTF16Unit*>(units.data());
      // UTF-8 cannot represent a lone surrogate, so such text stays in UTF-16 and keeps its units;
      // other text becomes a byte string.
      if (hasLoneSurrogate(units)) return vqt::UTF16String(data, units.size());
      return vqt::String::fromUTF16(data, units.size());
    }
    case kJSTypeObject: {
      if (!JSValueIsArray(context, value)) break;
      // Checked before the elements are read, so an array nested too deep runs none of its
      // getters.
      if (tooDeep(context, depth + 1, exception)) return std::nullopt;
      std::optional<ProtectedValues> elements = toArray(context, value, exception);
      if (!elements || !left.takeElements(context, elements->size(), exception)) return std::nullopt;
      vqt::Tuple tuple = vqt::Tuple::create(elements->size());
      for (size_t i = 0; i < elements->size(); ++i) {
        std::optional<vqt::Value> element = toValueAt(context, (*elements)[i], exception, left, depth + 1);
        if (!element) return std::nullopt;
        tuple.set(i, std::move(*element));
      }
      return tuple;
    }
    default:
      break;
  }
  // Objects other than arrays, symbols and further types end up here.
  throwError(context, exception, "TypeError", "only strings, numbers, booleans, null and arrays of them are taken");
  return std::nullopt;
}

JSValueRef makeValueAt(JSContextRef context, const vqt::Value& value, JSValueRef* exception, Allowance& left,
                       int depth) {
  if (value.isNull()) return JSValueMakeNull(context);
  if (value.isInt()) return JSValueMakeNumber(context, value.toInt());
  if (value.isFloat()) return JSValueMakeNumber(context, value.toFloat());
  // A double holds integers exactly only up to 2^53: 9007199254740993 reaches the script as
  // 9007199254740992.
  if (value.isStruct(vqt::kInt64Descriptor)) return JSValueMakeNumber(context, static_cast<double>(value.toInt64()));
  if (value.isStruct(vqt::kDoubleDescriptor)) return JSValueMakeNumber(context, value.toDouble());
  if (value.isString()) {
    const vqt::String bytes = vqt::String::cast(value);
    const vqt::UTF16String wide(bytes.c_str(), bytes.length());
    // Passing this also satisfies makeString's own limit, since the allowance starts at the same
    // figure.
    if (!left.takeUnits(context, wide.length(), exception)) return nullptr;
    return makeString(context, std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.length()),
                      exception);
  }
  if (value.isUTF16String()) {
    const vqt::UTF16String wide = vqt::UTF16String::cast(value);
    if (!left.takeUnits(context, wide.length(), exception)) return nullptr;
    return makeString(context, std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.length()),
                      exception);
  }
  if (value.isTuple()) {
    if (tooDeep(context, depth + 1, exception)) return nullptr;
    const vqt::Tuple tuple = vqt::Tuple::cast(value);
    if (!left.takeElements(context, tuple.size(), exception)) return nullptr;
    // Making a later element can trigger a collection, so the earlier ones stay protected until
    // the array holds them.
    ProtectedValues elements(context);
    for (size_t i = 0; i < tuple.size(); ++i) {
      JSValueRef element = makeValueAt(context, tuple.get(i), exception, left, depth + 1);
      if (!element) return nullptr;
      elements.push_back(element);
    }
    return makeArray(context, elements.values(), exception);
  }
  throwError(context, exception, "TypeError", "a value of this kind does not cross into scripts");
  return nullptr;
}

}  // namespace

// Each call starts with a full allowance; nothing carries over from one value to the next.
std::optional<vqt::Value> toValue(JSContextRef context, JSValueRef value, JSValueRef* exception) {
  Allowance left;
  return toValueAt(context, value, exception, left, 0);
}

JSValueRef makeValue(JSContextRef context, const vqt::Value& value, JSValueRef* exception) {
  Allowance left;
  return makeValueAt(context, value, exception, left, 0);
}

}  // namespace mira::js
