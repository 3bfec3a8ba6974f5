/*
 * Turns a value tree into PDF text on an output stream. Numbers, booleans, null and references
 * open with a space, while names, strings and containers open with their own delimiter, so
 * elements follow one another without separators: an array of 1, a name A and 2 becomes [ 1/A 2].
 * Containers recurse, references are written and not followed, and an encrypter, when given,
 * touches strings alone. Output is written as the walk goes, so a throw leaves the earlier part in
 * the stream.
 */
#include "velloria/objectstore/ValueWriter.h"

#include "velloria/io/OutputStream.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/ObjectResolver.h"
#include "velloria/objectstore/RecursionGuard.h"
#include "velloria/runtime/Error.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace velloria::pdf::store {

namespace {

using data_io::data_io_detail::OutputStream;

constexpr char kHex[] = "0123456789ABCDEF";

// The eleven delimiters and '#', written escaped inside names.
bool NameByteNeedsEscape(uint8_t c) {
  // Space is 0x20, so it falls under the range test and is written as #20; left bare it would end
  // the name.
  if (c < 0x21 || c > 0x7E) return true;
  switch (c) {
    case '#': case '%': case '(': case ')': case '/': case '<': case '>':
    case '[': case ']': case '{': case '}':
      return true;
    default:
      return false;
  }
}

void WriteName(std::string_view bytes, OutputStream& out) {
  std::string text;
  text.reserve(bytes.size() + 1);
  text.push_back('/');
  for (unsigned char c : bytes) {
    if (NameByteNeedsEscape(c)) {
      text.push_back('#');
      text.push_back(kHex[c >> 4]);
      text.push_back(kHex[c & 15]);
    } else {
      text.push_back(static_cast<char>(c));
    }
  }
  out.Write(text);
}

void WriteStringBytes(const uint8_t* p, size_t n, bool hex, OutputStream& out) {
  std::string text;
  if (hex) {
    text.reserve(2 * n + 2);
    text.push_back('<');
    for (size_t i = 0; i < n; ++i) {
      text.push_back(kHex[p[i] >> 4]);
      text.push_back(kHex[p[i] & 15]);
    }
    text.push_back('>');
  } else {
    text.reserve(n + 2);
    text.push_back('(');
    for (size_t i = 0; i < n; ++i) {
      switch (p[i]) {
        case '\n': text += "\\n"; break;
        // A bare carriage return inside a literal string is read back as a line feed, so it has to
        // be escaped to survive.
        case '\r': text += "\\r"; break;
        case '(': text += "\\("; break;
        case ')': text += "\\)"; break;
        case '\\': text += "\\\\"; break;
        default: text.push_back(static_cast<char>(p[i]));
      }
    }
    text.push_back(')');
  }
  out.Write(text);
}

void WriteString(const StringRecord& s, OutputStream& out, ObjectDecrypter* encrypter) {
  // A negative length counts as empty, before the cast could turn it into a huge size.
  const size_t n = s.length > 0 ? static_cast<size_t>(s.length) : 0;
  if (!encrypter) {
    WriteStringBytes(s.bytes(), n, s.hexForm != 0, out);
    return;
  }
  // Encrypted bytes are arbitrary: hexadecimal keeps them readable whatever their form was.
  const std::vector<uint8_t> sealed = encrypter->EncryptString({s.bytes(), n});
  WriteStringBytes(sealed.data(), sealed.size(), true, out);
}

// The count n is what snprintf returned, the length the full text needs, so 32 or more means the
// caller's 32-byte buffer holds it cut short. The longest 64-bit integer takes 20 characters.
void WriteNumberText(const char* text, int n, OutputStream& out) {
  // A number whose text needs 32 characters or more cannot be written.
  if (n < 0 || n >= 32) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  char buffer[33];
  buffer[0] = ' ';
  std::memcpy(buffer + 1, text, static_cast<size_t>(n));
  out.Write(buffer, static_cast<size_t>(n) + 1);
}

void WriteValueAt(const Value& value, OutputStream& out, ObjectDecrypter* encrypter) {
  char buffer[32];
  switch (value.tag) {
    case kNullTag:
      out.Write(" null");
      return;
    case kBooleanTag:
      out.Write(value.payload.boolean ? " true" : " false");
      return;
    case kIntegerTag: {
      const int n = std::snprintf(buffer, sizeof buffer, "%d", value.payload.integer);
      WriteNumberText(buffer, n, out);
      return;
    }
    case kInt64Tag: {
      const int n = std::snprintf(buffer, sizeof buffer, "%" PRId64, *value.payload.int64);
      WriteNumberText(buffer, n, out);
      return;
    }
    case kRealTag: {
      const std::string text = FormatReal(value.payload.real);
      out.Write(" ");
      out.Write(text);
      return;
    }
    case kNameTag:
      WriteName(value.payload.name->view(), out);
      return;
    case kStringTag:
      WriteString(*value.payload.string, out, encrypter);
      return;
    case kArrayTag:
    case kDictionaryTag: {
      // Held while the elements are written, so one guard is alive for each open container on the
      // path; scalars take none.
      RecursionGuard guard;
      const bool dict = value.tag == kDictionaryTag;
      out.Write(dict ? "<<" : "[");
      // A dictionary's elements go out in stored order, just like an array's; nothing here pairs
      // keys with values.
      const ValueVector& elements = value.payload.container->elements;
      ValuePosition p = elements.Begin();
      const ValuePosition end = elements.End();
      for (size_t i = 0, n = elements.count(); i < n && !(p == end); ++i, ValueVector::Advance(p))
        WriteValueAt(*p.slot, out, encrypter);
      out.Write(dict ? ">>" : "]");
      return;
    }
    case kReferenceTag:
      WriteReference(*value.payload.reference, out);
      return;
    default:
      return;  // no text for an unknown tag
  }
}

}  // namespace

std::string FormatReal(float value) {
  // PDF has no notation for infinities or NaN.
  if (!std::isfinite(value)) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  // Shortest round-trip digits in fixed notation: at most 39 integer digits for the largest float,
  // and 45 fraction digits for the smallest subnormal.
  char buffer[96];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  std::string text(buffer, result.ptr);
  // 1.0f comes out of to_chars as 1, which would read back as an integer; the suffix keeps it a
  // real.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

void WriteReference(const Reference& ref, OutputStream& out) {
  char buffer[40];
  // Two 32-bit numbers of up to 11 characters each plus the fixed part make 26 at most, so the
  // text fits.
  const int n = std::snprintf(buffer, sizeof buffer, " %d %d R", ref.number, ref.generation);
  out.Write(buffer, static_cast<size_t>(n));
}

void WriteValue(const Value& value, OutputStream& out, ObjectDecrypter* encrypter) {
  WriteValueAt(value, out, encrypter);
}

}  // namespace velloria::pdf::store
