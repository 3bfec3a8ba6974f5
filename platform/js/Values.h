// Values crossing between scripts and the reader. Script strings travel as UTF-16 units, so a NUL
// or a lone surrogate arrives as it was; values are data, and a string or an array too large to be
// a form's value is refused with an exception in the script instead of being copied.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zq/Handles.h"
#include "zq/Value.h"

namespace mira::js {

// Owns one engine string reference.
class StringRef {
 public:
  explicit StringRef(JSStringRef s) : s_(s) {}
  ~StringRef() {
    if (s_) JSStringRelease(s_);
  }
  StringRef(const StringRef&) = delete;
  StringRef& operator=(const StringRef&) = delete;
  JSStringRef get() const { return s_; }

 private:
  JSStringRef s_;
};

// Largest string taken or given: 16 MiB of UTF-16 units.
inline constexpr size_t kMaxStringUnits = 16u * 1024u * 1024u / 2u;
// Largest array taken or given.
inline constexpr size_t kMaxArrayLength = 100000;

// Sets *exception (when the caller gave a slot) to a new error object of the given constructor
// ("TypeError", "RangeError", "Error") with the message.
void throwError(JSContextRef context, JSValueRef* exception, const char* kind, std::string_view message);

// The value's string form (the language's ToString); none, with *exception set, when the conversion
// throws or the string is longer than kMaxStringUnits.
std::optional<std::u16string> toUTF16(JSContextRef context, JSValueRef value, JSValueRef* exception);
// A script string of the units; null, with *exception set, when it is longer than kMaxStringUnits.
JSValueRef makeString(JSContextRef context, std::u16string_view units, JSValueRef* exception);

// The same through UTF-8 for the reader's strings: a lone surrogate becomes "?" on the way in
// (UTF-8 cannot hold it); a NUL stays. A null handle is given as the empty string.
std::optional<zq::String> toString(JSContextRef context, JSValueRef value, JSValueRef* exception);
JSValueRef makeString(JSContextRef context, const zq::String& text, JSValueRef* exception);

// The value's number form (the language's ToNumber); none, with *exception set, when it throws.
std::optional<double> toNumber(JSContextRef context, JSValueRef value, JSValueRef* exception);

// Values kept from the collector while the holder lives (an element read from an array may run a
// script getter that drops the elements read before it). Used on the context's thread only.
class ProtectedValues {
 public:
  explicit ProtectedValues(JSContextRef context) : context_(context) {}
  ~ProtectedValues();
  ProtectedValues(ProtectedValues&& other) noexcept;
  ProtectedValues(const ProtectedValues&) = delete;
  ProtectedValues& operator=(const ProtectedValues&) = delete;
  ProtectedValues& operator=(ProtectedValues&&) = delete;

  void push_back(JSValueRef value);
  size_t size() const { return values_.size(); }
  JSValueRef operator[](size_t i) const { return values_[i]; }
  std::span<const JSValueRef> values() const { return values_; }

 private:
  JSContextRef context_;
  std::vector<JSValueRef> values_;
};

// The elements of an array, in order (holes read as undefined); none when the value is not an
// array, and none with *exception set when it is longer than kMaxArrayLength or an element read
// throws.
std::optional<ProtectedValues> toArray(JSContextRef context, JSValueRef value, JSValueRef* exception);
// A new array of the values; null, with *exception set, when there are more than kMaxArrayLength.
JSValueRef makeArray(JSContextRef context, std::span<const JSValueRef> values, JSValueRef* exception);

// Values of the reader's tagged runtime, into scripts and back.
//
// Into a script (makeValue): null as null; small integers, floats and the "int64" and "double"
// structs as numbers; strings, UTF-8 or UTF-16, as strings; tuples as arrays. Any other struct is
// refused with a TypeError.
//
// Out of a script (toValue): undefined and null as null; true and false as the integers 1 and 0; a
// number as a small integer when it is integral and within 32 bits (not -0), else as a "double"; a
// string as a UTF-8 string, or as a UTF-16 string when it holds a lone surrogate (which UTF-8 cannot
// carry), so every string comes back unit for unit; an array as a tuple (holes as null). Objects,
// functions and symbols are refused with a TypeError.
//
// Either way one value holds, all its nested arrays counted together, at most kMaxStringUnits units
// of text and kMaxArrayLength elements, nested at most kMaxValueDepth arrays deep; more is refused
// with a RangeError, so an array that contains itself is refused rather than followed.
inline constexpr int kMaxValueDepth = 32;
std::optional<vqt::Value> toValue(JSContextRef context, JSValueRef value, JSValueRef* exception);
JSValueRef makeValue(JSContextRef context, const vqt::Value& value, JSValueRef* exception);

// The UTF-16 units of an engine string.
std::u16string unitsOf(JSStringRef string);

}  // namespace mira::js
