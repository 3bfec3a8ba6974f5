// String values: `vqt::String` (blocks of kind 0 and 1: atom-index word, bytes, NUL)
// and `vqt::UTF16String` (kind 3: units, then a 0 unit).
//
// Positions are byte offsets for `vqt::String` and unit offsets for `vqt::UTF16String`; searches
// answer −1 when nothing is found. An end of kEnd (−1), beyond the length or below the start means
// the end of the string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zq/Value.h"

namespace vqt {

inline constexpr size_t kEnd = static_cast<size_t>(-1);

class String : public Value {
 public:
  String() noexcept = default;
  // From a NUL-terminated C string; a null pointer gives null. Kind 1 when every byte is below
  // 0x80, else kind 0.
  String(const char* s);  // NOLINT: strings convert from C strings everywhere
  // From len bytes (which may hold NULs); a null pointer gives a kind-0 string of len unspecified
  // bytes, NUL-terminated, for the caller to fill through mutableBytes().
  String(const char* bytes, size_t len);
  static String fromView(std::string_view s) { return String(s.data() ? s.data() : "", s.size()); }

  // The value itself when it is a string, else null.
  static String cast(const Value& v) noexcept;
  // A holder taking over a reference to a string word.
  static String adoptString(Word w) noexcept { return String(w); }
  // The shared empty string: the predefined atom 78.
  static String empty();

  // Number texts (NumberText.cpp): "%d", "%lld", and "%g" of the number (a float widened to double).
  static String fromInt(int32_t n);
  static String fromInt64(int64_t n);
  static String fromFloat(float f);
  static String fromDouble(double d);
  // `vqt::parseNumber` on the string's bytes from the first (no white space is skipped); 0 when no
  // number is found.
  static float toFloat(const String& s);
  using Value::toFloat;

  // UTF-16 to UTF-8: a high surrogate followed by a low one makes one four-byte sequence; every other
  // surrogate unit becomes "?". The result is a kind-0 string.
  static String fromUTF16(const UTF16Unit* units, size_t count);

  // Atoms: the atom of a string value (a new reference).
  static String intern(const String& s);
  // The atom with that text, made when there is none.
  static String intern(std::string_view text);
  // The atom with that text, or null when there is none (nothing is made).
  static String findAtom(std::string_view text);
  bool isAtom() const noexcept { return atomIndex() != 0; }
  uint32_t atomIndex() const noexcept {
    return isString() ? atomIndexOf(blockOf(w_)).load(std::memory_order_relaxed) : 0;
  }

  size_t length() const noexcept { return isNull() ? 0 : stringLengthOf(blockOf(w_)); }
  const char* c_str() const noexcept { return isNull() ? "" : stringBytesOf(blockOf(w_)); }
  std::string_view view() const noexcept { return {c_str(), length()}; }
  // The bytes of a string the caller has just made and holds alone.
  char* mutableBytes() const noexcept { return stringBytesOf(blockOf(w_)); }

  // Same block; else false for two atoms; else equal bytes.
  bool operator==(const String& o) const noexcept;
  bool equals(const char* s) const noexcept;
  bool startsWith(const String& prefix) const noexcept;
  bool startsWith(const char* prefix) const noexcept;
  bool endsWith(const char* suffix) const noexcept;

  // First position p, start ≤ p ≤ end − needle length, where the needle occurs.
  ptrdiff_t indexOf(const String& needle, size_t start, size_t end) const noexcept;
  // First position p ≥ start, p ≤ length − needle length, where the needle occurs.
  ptrdiff_t indexOf(const char* needle, size_t start = 0) const noexcept;
  // First position in [start, end) holding the byte.
  ptrdiff_t indexOf(char byte, size_t start, size_t end) const noexcept;
  // Last position p ≤ end − needle length where the needle occurs.
  ptrdiff_t lastIndexOf(const char* needle, size_t end = kEnd) const noexcept;
  // First position in [min(start, length), end) whose byte is in the set; −1 for an empty set.
  ptrdiff_t indexOfAny(const String& set, size_t start, size_t end) const noexcept;
  ptrdiff_t indexOfAny(const char* set, size_t start = 0) const noexcept;
  // Last position in [min(start, length), end) whose byte is in the set, searching backwards.
  ptrdiff_t lastIndexOfAny(const char* set, size_t end, size_t start) const noexcept;
  // First position in [min(start, length), min(end, length)) whose byte is not in the set.
  ptrdiff_t indexOfNotAny(const String& set, size_t start, size_t end) const noexcept;

  // Transformations answer the string itself (a new reference) when nothing changes.
  String replaceAll(char from, char to) const;
  // Every occurrence of `from`, left to right without overlap, replaced by `to` (null inserts
  // "null"). An empty `from` changes nothing.
  String replaceSubstring(const String& from, const String& to) const;
  // ASCII letters A to Z lowered; other bytes unchanged.
  String toLower() const;

 private:
  explicit String(Word w) noexcept : Value(w) {}
};

class UTF16String : public Value {
 public:
  UTF16String() noexcept = default;
  // From 0-terminated units; a null pointer gives null.
  explicit UTF16String(const UTF16Unit* units);
  // From n units; a null pointer gives n zero units.
  UTF16String(const UTF16Unit* units, size_t n);
  // From NUL-terminated UTF-8; a null pointer gives null.
  explicit UTF16String(const char* utf8);
  // From n bytes of UTF-8. Malformed input (a sequence cut short, a stray continuation or lead
  // byte, an overlong form, an encoded surrogate or a value above U+10FFFF) becomes U+FFFD per
  // maximal ill-formed subpart; nothing outside the input is read.
  UTF16String(const char* utf8, size_t n);

  static UTF16String cast(const Value& v) noexcept;
  // The shared empty UTF-16 string made at start-up.
  static UTF16String empty();

  const UTF16Unit* data() const noexcept;
  UTF16Unit* mutableData() const noexcept { return reinterpret_cast<UTF16Unit*>(payloadOf(blockOf(w_))); }
  size_t length() const noexcept { return isNull() ? 0 : blockOf(w_)->length / 2 - 1; }
  String toUTF8() const { return String::fromUTF16(data(), length()); }

 private:
  explicit UTF16String(Word w) noexcept : Value(w) {}
};

}  // namespace vqt
