// String buffers: the struct kind "StringBuffer", a window onto the bytes of a source (a string or a
// buffer value) that copies nothing until it is written to. The first write to a window over a
// source held elsewhere copies it into a private string; later writes go in place until the room
// runs out, and then the private string grows by half again of the requested length.
//
// Positions are byte offsets into the window; searches answer −1 when nothing is found. An upper
// bound of kEnd (−1), beyond the length or below the lower bound means the length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zq/String.h"
#include "zq/StructDescriptor.h"
#include "zq/Value.h"

namespace vqt {

// The payload of a "StringBuffer" value.
struct StringBufferStruct {
  Word source;  // a string, a buffer value or null; one reference (and one pin on a buffer)
  char* data;   // the window's first byte, inside the source's bytes
  size_t length;
};

extern const StructDescriptor kStringBufferDescriptor;

class StringBuffer : public Value {
 public:
  // A null holder.
  StringBuffer() noexcept = default;
  // A new private string of `capacity` bytes as source, window at its start, length 0.
  explicit StringBuffer(size_t capacity);
  // Windows over a string: the whole, [start, length), [start, end) with end kEnd meaning the
  // length. Nothing is copied. A null string gives an empty window.
  explicit StringBuffer(const String& s);
  StringBuffer(const String& s, size_t start);
  StringBuffer(const String& s, size_t start, size_t end);
  // A window of n bytes at `data` inside the source's bytes; a buffer source is pinned.
  StringBuffer(const Value& source, const char* data, size_t n);

  // The value itself when it is a string buffer, else null.
  static StringBuffer cast(const Value& v) noexcept;

  StringBufferStruct* record() const noexcept { return static_cast<StringBufferStruct*>(structPayload()); }
  size_t length() const noexcept { return record()->length; }
  const char* data() const noexcept { return record()->data; }
  std::string_view view() const noexcept { return {record()->data, record()->length}; }
  Value source() const noexcept { return Value::borrow(record()->source); }

  // Reading.
  // The source itself when the window is exactly a whole source string, else a new string.
  String toString() const;
  // A NUL-terminated address of the window's bytes (the source may be replaced first).
  const char* c_str();
  bool startsWith(const char* prefix) const noexcept;

  ptrdiff_t indexOf(const char* needle, size_t from = 0) const noexcept;
  ptrdiff_t indexOf(char byte, size_t from = 0, size_t upper = kEnd) const noexcept;
  ptrdiff_t indexOfAny(const char* set, size_t from = 0) const noexcept;
  ptrdiff_t lastIndexOf(const char* needle, size_t upper = kEnd) const noexcept;
  ptrdiff_t lastIndexOf(char byte, size_t upper, size_t lower) const noexcept;
  ptrdiff_t lastIndexOf(const StringBuffer& needle, size_t upper, size_t lower) const noexcept;
  ptrdiff_t lastIndexOfAny(const char* set, size_t upper, size_t lower) const noexcept;
  // The first position at or after `position`, below the length, that does not hold a UTF-8
  // continuation byte; the length when there is none.
  size_t nextCharStart(size_t position) const noexcept;

  // Slicing: new buffers over the same source, nothing copied.
  StringBuffer substring(size_t start) const;
  // Both ends moved forward over continuation bytes; end kEnd means the length.
  StringBuffer substring(size_t start, size_t end) const;
  // Leading and trailing white space dropped, then both ends moved forward over continuation bytes.
  StringBuffer trim() const;

  // Writing.
  // Makes the window n bytes long and writable, keeping its first min(n, length) bytes; answers
  // the address of its first byte.
  char* setLength(size_t n);
  // A string buffer value contributes its bytes; any other value its text form (null: "null").
  void append(const Value& v);
  void append(const String& s);
  void append(const StringBuffer& b);
  void append(const char* s);
  void append(const char* bytes, size_t n);
  void append(char c);
  void appendInt(int32_t n);      // "%d"
  void appendFloat(float f);      // "%g" of the float widened to double
  // Replaces [start, end) (end kEnd meaning the length) by the replacement; a null C string deletes
  // the range, start = end inserts.
  void replace(size_t start, size_t end, const char* s);
  void replace(size_t start, size_t end, const char* bytes, size_t n);
  void replace(size_t start, size_t end, const String& s);
  void replace(size_t start, size_t end, const StringBuffer& b);

 private:
  explicit StringBuffer(Value v) noexcept : Value(std::move(v)) {}
  StringBuffer window(size_t start, size_t end) const;
};

// A buffer over a new string of the C string with the string appended (null appends "null").
StringBuffer concatenate(const char* s, const String& t);
// A buffer over the string with the C string appended.
StringBuffer concatenate(const String& s, const char* t);

// Number texts.
// An optional sign, then decimal digits up to the first non-digit or `end` (null: the text ends at
// its first byte that is not a digit). Stores sign × value clamped to the 32-bit range and answers
// the position after the last digit; answers `begin` and leaves the result untouched when there is
// no digit.
const char* parseInt(const char* begin, int32_t* result, const char* end);
// A decimal number: optional sign, digits, optionally '.' and digits, optionally an exponent
// ('e' or 'E', optional sign, digits). An exponent beyond ±400 gives infinity or zero. Answers the
// position after the number, or `begin` when there is no digit; `end` may be null.
const char* parseNumber(const char* begin, double* result, const char* end);

}  // namespace vqt
