/*
 * Implements a text buffer that is a window, an address and a length, onto bytes owned by a
 * reference-counted source, together with the descriptor callbacks that destroy, copy and print
 * such a value. Searches and slices only read the window, and a slice is a second window with its
 * own reference to the same source. append and replace go through setLength, which decides whether
 * the source may be written in place or must be copied to a fresh string, so they write only
 * through the address it returns. c_str can also replace the source, so addresses taken before it
 * or before a write may be stale afterwards.
 */
#include "zq/StringBuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "zq/Buffer.h"

namespace vqt {
namespace {

// The kind is tested before the cast, because only a struct block has a descriptor to compare.
bool isBufferWord(Word w) noexcept {
  return isBlockWord(w) && blockOf(w)->kind() == kKindStruct &&
         static_cast<StructBlock*>(blockOf(w))->descriptor == &kBufferStructDescriptor;
}
// Relies on the string kinds being numbered up to kKindASCIIString, with the other kinds above it.
bool isStringWord(Word w) noexcept { return isBlockWord(w) && blockOf(w)->kind() <= kKindASCIIString; }
BufferStruct* bufferRecordOf(Word w) noexcept { return reinterpret_cast<BufferStruct*>(structPayloadOf(blockOf(w))); }

// Strings and null pass through untouched, so callers need not test the source's kind first. A pin
// taken here is given back by unpinWord before the reference is released.
void pinWord(Word w) {
  if (isBufferWord(w)) {
    BufferStruct* r = bufferRecordOf(w);
    r->manager->pin(*r);
  }
}
void unpinWord(Word w) {
  if (isBufferWord(w)) {
    BufferStruct* r = bufferRecordOf(w);
    r->manager->unpin(*r);
  }
}

// A string the buffer may write into: held by this buffer alone and not an atom (an atom's bytes are
// its key in the atom table, whatever holds it).
bool isPrivateString(Word w) noexcept {
  return isStringWord(w) && blockOf(w)->count() == 1 &&
         atomIndexOf(blockOf(w)).load(std::memory_order_relaxed) == 0;
}

// The bytes of the source's storage that a write may free or move: a string's bytes with its NUL,
// a buffer's allocated bytes.
bool overlapsSource(Word source, const char* bytes, size_t n) noexcept {
  // An empty range never overlaps, so a null address is harmless here when n is 0.
  if (n == 0 || !isBlockWord(source)) return false;
  const char* lo;
  const char* hi;
  if (isStringWord(source)) {
    lo = stringBytesOf(blockOf(source));
    hi = lo + stringLengthOf(blockOf(source)) + 1;
  } else if (isBufferWord(source)) {
    const BufferStruct* r = bufferRecordOf(source);
    lo = reinterpret_cast<const char*>(r->data);
    hi = lo + r->capacity;
  } else {
    return false;
  }
  // Compared as integers, since ordering pointers into unrelated objects is unspecified in C++.
  // The ranges are half open: with storage [100, 110), four bytes at 108 overlap and bytes at 110
  // do not.
  const auto b = reinterpret_cast<uintptr_t>(bytes);
  return b < reinterpret_cast<uintptr_t>(hi) && b + n > reinterpret_cast<uintptr_t>(lo);
}

void sbDestroy(const StructDescriptor*, void* payload) {
  auto* p = static_cast<StringBufferStruct*>(payload);
  // The unpin reads the buffer's record, so it must come before the release that may free that
  // record.
  unpinWord(p->source);
  releaseWord(std::exchange(p->source, kNullWord));
  p->data = nullptr;
  p->length = 0;
}

void sbCopy(const StructDescriptor*, void* to, const void* from) {
  const auto* s = static_cast<const StringBufferStruct*>(from);
  auto* t = static_cast<StringBufferStruct*>(to);
  // The new payload needs its own reference and pin, because each payload gives up one of both in
  // sbDestroy. While both values share a source, its count is above 1, so a write through either
  // one copies first.
  retainWord(s->source);
  pinWord(s->source);
  *t = *s;
}

String windowText(const StringBufferStruct& p) {
  if (isStringWord(p.source)) {
    Block* b = blockOf(p.source);
    // Handing out the source raises its count. While the caller holds that string, a later write
    // through the window copies instead of changing the text returned here.
    if (p.data == stringBytesOf(b) && p.length == stringLengthOf(b)) return String::cast(Value::borrow(p.source));
  }
  return String(p.data ? p.data : "", p.length);
}

void sbToString(Value* result, const StructDescriptor*, const void* payload) {
  *result = windowText(*static_cast<const StringBufferStruct*>(payload));
}

// UTF-8 continuation bytes have the top bits 10. In C3 A9 the first byte masks to C0 and starts
// the character; the second masks to 80 and continues it.
bool isContinuation(char c) noexcept { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

size_t forwardOverContinuation(const char* d, size_t pos, size_t len) noexcept {
  while (pos < len && isContinuation(d[pos])) ++pos;
  return pos;
}

// Besides the space this takes the range 9 to 13: tab, newline, vertical tab, form feed and
// carriage return, whatever the C locale.
bool isCSpace(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The upper bound of a search: kEnd, beyond the length or below the lower bound mean the length.
size_t upperBound(size_t upper, size_t lower, size_t len) noexcept {
  // With len = 10 and lower = 4, upper = 7 gives 7, while 12 and 2 both give 10. An upper equal to
  // lower stays as it is and makes an empty range.
  return upper == kEnd || upper > len || upper < lower ? len : upper;
}

struct ByteSet {
  bool has[256] = {};
  explicit ByteSet(const char* set) {
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed. The
    // terminator ends the set, so a NUL byte is never a member.
    for (const char* s = set; *s; ++s) has[static_cast<uint8_t>(*s)] = true;
  }
  bool operator()(char c) const { return has[static_cast<uint8_t>(c)]; }
};

// max(⌊3n ÷ 2⌋, keep), checked.
size_t grownSize(size_t n, size_t keep) {
  // The limit of a third keeps n + n / 2 from wrapping. n = 10 gives 15; n = 2 with keep = 100
  // gives 100, so setLength can copy the whole old window even when it shortens it.
  if (n > std::numeric_limits<size_t>::max() / 3) throw std::length_error("vqt::StringBuffer too long");
  return std::max(n + n / 2, keep);
}

}  // namespace

// The null entries mean that this kind answers no interface queries, cannot be weakly referenced
// and is not tracked.
const StructDescriptor kStringBufferDescriptor = {sizeof(StringBufferStruct), "StringBuffer", sbDestroy, sbCopy,
                                                  sbToString, nullptr, nullptr, nullptr, 0};

// The room for writing is the source string's length, not the window's: capacity 64 makes a source
// of 64 bytes under a window of 0. The local s drops its reference on return, which leaves the
// record's own.
StringBuffer::StringBuffer(size_t capacity) {
  const String s(nullptr, capacity);
  auto* p = static_cast<StringBufferStruct*>(newStruct(kStringBufferDescriptor, *this));
  p->source = Value(s).detach();
  p->data = stringBytesOf(blockOf(p->source));
  p->length = 0;
}

StringBuffer::StringBuffer(const String& s) : StringBuffer(s, 0, kEnd) {}

StringBuffer::StringBuffer(const String& s, size_t start) : StringBuffer(s, start, kEnd) {}

StringBuffer::StringBuffer(const String& s, size_t start, size_t end) {
  const size_t len = s.length();
  const size_t e = end == kEnd || end > len ? len : end;
  // A start past the end gives an empty window instead of a wrapped length: start = 7 and end = 3
  // give b = e = 3.
  const size_t b = std::min(start, e);
  auto* p = static_cast<StringBufferStruct*>(newStruct(kStringBufferDescriptor, *this));
  p->source = Value(s).detach();
  // Casting const away writes nothing by itself. setLength and c_str test isPrivateString before a
  // string's bytes are written through this address.
  p->data = const_cast<char*>(s.c_str()) + b;
  p->length = e - b;
}

// The caller must make sure that [data, data + n) lies inside the source, as nothing here checks
// it. The record takes its own reference and pin, and the caller keeps its own.
StringBuffer::StringBuffer(const Value& source, const char* data, size_t n) {
  auto* p = static_cast<StringBufferStruct*>(newStruct(kStringBufferDescriptor, *this));
  retainWord(source.word());
  pinWord(source.word());
  p->source = source.word();
  p->data = const_cast<char*>(data);
  p->length = n;
}

StringBuffer StringBuffer::cast(const Value& v) noexcept {
  return v.isStruct(kStringBufferDescriptor) ? StringBuffer(v) : StringBuffer();
}

// Requires start <= end <= length, since end - start is unsigned and would wrap. The slicing
// methods clamp before they call.
StringBuffer StringBuffer::window(size_t start, size_t end) const {
  const StringBufferStruct* p = record();
  return StringBuffer(Value::borrow(p->source), p->data + start, end - start);
}

// Reading.

String StringBuffer::toString() const { return windowText(*record()); }

const char* StringBuffer::c_str() {
  StringBufferStruct* p = record();
  if (isStringWord(p->source)) {
    Block* b = blockOf(p->source);
    const char* end = stringBytesOf(b) + stringLengthOf(b);
    // A window that reaches the string's end is followed by the string's own NUL, and a shorter
    // one may happen to have a NUL next. Neither needs a write or a copy.
    if (p->data + p->length == end || p->data[p->length] == '\0') return p->data;
    if (isPrivateString(p->source)) {  // the bytes after the window are ours: end the text there
      p->data[p->length] = '\0';
      return p->data;
    }
  }
  // The text is copied while the old source is still held, because p->data points into it. The
  // window then covers the whole new string, so the length stays the same.
  String text = windowText(*p);
  unpinWord(p->source);
  releaseWord(std::exchange(p->source, text.detach()));
  p->data = stringBytesOf(blockOf(p->source));
  return p->data;
}

bool StringBuffer::startsWith(const char* prefix) const noexcept {
  const size_t n = std::strlen(prefix);
  return length() >= n && std::memcmp(data(), prefix, n) == 0;
}

ptrdiff_t StringBuffer::indexOf(const char* needle, size_t from) const noexcept {
  const size_t len = length();
  const size_t n = std::strlen(needle);
  if (from >= len && !(from == 0 && n == 0)) return -1;
  // Testing n > len first keeps len - n from wrapping.
  if (n > len || from > len - n) return -1;
  const void* hit = memmem(data() + from, len - from, needle, n);
  return hit ? static_cast<const char*>(hit) - data() : -1;
}

ptrdiff_t StringBuffer::indexOf(char byte, size_t from, size_t upper) const noexcept {
  const size_t len = length();
  if (from >= len) return -1;
  const size_t e = upperBound(upper, from, len);
  if (from >= e) return -1;
  const void* hit = std::memchr(data() + from, byte, e - from);
  return hit ? static_cast<const char*>(hit) - data() : -1;
}

ptrdiff_t StringBuffer::indexOfAny(const char* set, size_t from) const noexcept {
  const size_t len = length();
  if (from >= len || !*set) return -1;
  const ByteSet in(set);
  const char* d = data();
  for (size_t i = from; i < len; ++i) {
    if (in(d[i])) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

ptrdiff_t StringBuffer::lastIndexOf(const char* needle, size_t upper) const noexcept {
  const size_t len = length();
  if (len == 0) return -1;
  const size_t n = std::strlen(needle);
  const size_t e = upperBound(upper, 0, len);
  if (e < n) return -1;
  const char* d = data();
  // e - n is the last start whose match still ends by e: n = 3 and e = 5 begin at 2. Decrementing
  // inside the test lets the unsigned index visit 0 and then stop.
  for (size_t i = e - n + 1; i-- > 0;) {
    if (std::memcmp(d + i, needle, n) == 0) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

ptrdiff_t StringBuffer::lastIndexOf(char byte, size_t upper, size_t lower) const noexcept {
  const size_t len = length();
  if (lower >= len) return -1;
  const size_t e = upperBound(upper, lower, len);
  const char* d = data();
  for (size_t i = e; i-- > lower;) {
    if (d[i] == byte) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

ptrdiff_t StringBuffer::lastIndexOf(const StringBuffer& needle, size_t upper, size_t lower) const noexcept {
  const size_t len = length();
  if (lower >= len) return -1;
  const size_t n = needle.length();
  const size_t e = upperBound(upper, lower, len);
  // The match must lie wholly inside [lower, e). With lower = 4, e = 6 and n = 3 the latest start
  // would be 3, so nothing can match.
  if (e < n || e - n < lower) return -1;
  const char* d = data();
  for (size_t i = e - n + 1; i-- > lower;) {
    if (std::memcmp(d + i, needle.data(), n) == 0) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

ptrdiff_t StringBuffer::lastIndexOfAny(const char* set, size_t upper, size_t lower) const noexcept {
  if (!*set) return -1;
  const size_t len = length();
  // A lower bound past the length is clamped, which leaves an empty range and the answer -1.
  const size_t s = std::min(lower, len);
  const size_t e = upperBound(upper, s, len);
  const ByteSet in(set);
  const char* d = data();
  for (size_t i = e; i-- > s;) {
    if (in(d[i])) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

size_t StringBuffer::nextCharStart(size_t position) const noexcept {
  return forwardOverContinuation(data(), std::min(position, length()), length());
}

// Slicing.

StringBuffer StringBuffer::substring(size_t start) const {
  const size_t len = length();
  // This form cuts at the exact byte; only the form with two arguments moves off continuation
  // bytes.
  return start >= len ? window(len, len) : window(start, len);
}

StringBuffer StringBuffer::substring(size_t start, size_t end) const {
  const size_t len = length();
  const char* d = data();
  size_t e = end == kEnd || end > len ? len : end;
  size_t s = std::min(start, len);
  // A character belongs to the slice that holds its first byte. In the bytes 61 C3 A9 62,
  // substring(0, 2) moves its end to 3 and keeps the whole character, and substring(2, 4) starts
  // at 3. Slices that meet at one offset neither lose nor repeat bytes.
  s = forwardOverContinuation(d, s, len);
  e = forwardOverContinuation(d, e, len);
  if (s > e) s = e;
  return window(s, e);
}

StringBuffer StringBuffer::trim() const {
  const size_t len = length();
  const char* d = data();
  size_t s = 0, e = len;
  while (s < e && isCSpace(d[s])) ++s;
  while (e > s && isCSpace(d[e - 1])) --e;
  s = forwardOverContinuation(d, s, len);
  e = forwardOverContinuation(d, e, len);
  if (s > e) s = e;
  return window(s, e);
}

// Writing.

char* StringBuffer::setLength(size_t n) {
  StringBufferStruct* p = record();
  const Word s = p->source;
  // Writing in place needs a source with no other holder. A null source has no count and falls
  // through to the fresh string.
  if (!isBlockWord(s) || blockOf(s)->count() == 1) {
    if (isBufferWord(s)) {
      BufferStruct* r = bufferRecordOf(s);
      // A window at a later offset takes the copy below, since n would count from a different byte
      // than the buffer's own length does.
      if ((r->flags & kBufferWritable) && (r->flags & kBufferGrowable) &&
          p->data == reinterpret_cast<char*>(r->data)) {
        r->manager->unpin(*r);
        Value holder = Value::borrow(s);
        Buffer::setLength(holder, n);
        const Buffer now = Buffer::cast(holder);
        // The pin given up before the resize is taken again on the value that holder now carries,
        // and the address is read anew because growing may have moved the storage.
        now.pin();
        releaseWord(std::exchange(p->source, holder.detach()));
        p->data = reinterpret_cast<char*>(now.data());
        p->length = n;
        return p->data;
      }
    } else if (isPrivateString(s)) {
      Block* b = blockOf(s);
      // Room counts from the window's first byte to the string's end. With a 10-byte string and a
      // window at offset 4, setLength(6) works in place and setLength(7) makes a fresh string of
      // 10 bytes.
      const size_t room = static_cast<size_t>(stringBytesOf(b) + stringLengthOf(b) - p->data);
      if (room >= n) {
        p->length = n;
        return p->data;
      }
    }
  }
  // Allocation comes before any change to the record, so a throw leaves the buffer as it was. The
  // old bytes are copied while s is still held; bytes past the old length are the caller's to
  // fill.
  String fresh(nullptr, grownSize(n, p->length));
  if (p->length) std::memcpy(fresh.mutableBytes(), p->data, p->length);
  unpinWord(s);
  p->data = fresh.mutableBytes();
  p->source = fresh.detach();
  p->length = n;
  releaseWord(s);
  return p->data;
}

void StringBuffer::append(const char* bytes, size_t n) {
  if (n == 0) return;
  StringBufferStruct* p = record();
  // Bytes from the buffer's own source (itself, another window of its string, its buffer's storage)
  // may be freed or moved by growing: copy them out first.
  std::string copy;
  if (overlapsSource(p->source, bytes, n)) {
    copy.assign(bytes, n);
    bytes = copy.data();
  }
  // Read before setLength overwrites it, because the new bytes go directly behind the old ones.
  const size_t at = p->length;
  if (n > std::numeric_limits<size_t>::max() - at) throw std::length_error("vqt::StringBuffer too long");
  char* a = setLength(at + n);
  std::memcpy(a + at, bytes, n);
}

void StringBuffer::append(const char* s) {
  if (s) append(s, std::strlen(s));
}

void StringBuffer::append(char c) { append(&c, 1); }

void StringBuffer::append(const String& s) {
  if (s.isNull()) {
    append("null", 4);
  } else {
    append(s.c_str(), s.length());
  }
}

void StringBuffer::append(const StringBuffer& b) {
  if (b.isNull()) {
    append("null", 4);
  } else {
    append(b.data(), b.length());
  }
}

void StringBuffer::append(const Value& v) {
  if (v.isStruct(kStringBufferDescriptor)) {
    append(StringBuffer::cast(v));
  } else {
    append(Value::toString(v));
  }
}

void StringBuffer::appendInt(int32_t n) {
  // The longest text, -2147483648, takes 11 bytes and a NUL, so k is never a truncated length.
  char text[32];
  const int k = std::snprintf(text, sizeof text, "%d", n);
  append(text, static_cast<size_t>(k));
}

void StringBuffer::appendFloat(float f) {
  // "%g" keeps six significant digits: 0.1f gives 0.1 and 16777216 gives 1.67772e+07.
  char text[128];
  const int k = std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
  append(text, static_cast<size_t>(k));
}

void StringBuffer::replace(size_t start, size_t end, const char* bytes, size_t n) {
  StringBufferStruct* p = record();
  const size_t len = p->length;
  const size_t e = end == kEnd || end > len ? len : end;
  const size_t s = std::min(start, e);
  // Cleared before the overlap test and the copies, so a null address is never read, whatever n
  // was passed.
  if (!bytes) n = 0;
  std::string copy;
  if (overlapsSource(p->source, bytes, n)) {
    copy.assign(bytes, n);
    bytes = copy.data();
  }
  const size_t tail = len - e;
  const size_t newLen = len - (e - s) + n;
  if (newLen >= len) {
    char* a = setLength(newLen);
    // The tail moves before the new bytes land, or they would overwrite it. Replacing [1, 2) of 5
    // bytes by 3 bytes gives length 7 and moves the 3 tail bytes from 2 to 4; memmove allows for
    // the overlap.
    std::memmove(a + s + n, a + e, tail);
    if (n) std::memcpy(a + s, bytes, n);
  } else {
    // The tail has to move while the window still covers it, so shrinking comes last. Replacing
    // [0, 5) of "hello world" by "hi" moves 6 bytes from 5 to 2 and then sets the length to 8.
    char* a = setLength(len);  // writable first; the bytes after the window stay ours
    std::memmove(a + s + n, a + e, tail);
    if (n) std::memcpy(a + s, bytes, n);
    setLength(newLen);
  }
}

void StringBuffer::replace(size_t start, size_t end, const char* s) { replace(start, end, s, s ? std::strlen(s) : 0); }

// A null String puts in the text "null", unlike a null C string, which only deletes the range.
void StringBuffer::replace(size_t start, size_t end, const String& s) {
  if (s.isNull()) {
    replace(start, end, "null", 4);
  } else {
    replace(start, end, s.c_str(), s.length());
  }
}

void StringBuffer::replace(size_t start, size_t end, const StringBuffer& b) {
  if (b.isNull()) {
    replace(start, end, "null", 4);
  } else {
    replace(start, end, b.data(), b.length());
  }
}

// A null C string counts as empty here, while a null t still adds "null".
StringBuffer concatenate(const char* s, const String& t) {
  const size_t n = s ? std::strlen(s) : 0;
  StringBuffer b(String(s ? s : "", n));
  b.append(t);
  return b;
}

// b starts as a window over s itself. The caller's reference keeps s from being private, so a
// non-empty t is added to a copy and s does not change.
StringBuffer concatenate(const String& s, const char* t) {
  StringBuffer b(s);
  b.append(t);
  return b;
}

}  // namespace vqt
