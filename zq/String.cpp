/*
 * Builds immutable-style string values on reference-counted runtime blocks and searches or
 * transforms their bytes. Construction goes through one allocator per encoding, which checks the
 * size, writes the header and terminator and returns a word with count 1 that the holder takes
 * over. Searches work on byte offsets, clamp their range first and answer −1 on failure.
 * Transformations look for the first change before allocating, so an unchanged string is shared
 * instead of copied. Interning is left to the runtime, and equality relies on its atoms being
 * unique.
 */
#include "zq/String.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "zq/PredefinedAtoms.h"
#include "zq/RuntimeImpl.h"
#include "zq/UTF.h"

namespace vqt {
namespace {

// Tests eight bytes at a time for a set high bit, then the tail singly: 11 bytes take one word and
// three single steps. Empty input counts as ASCII.
bool allASCII(const char* bytes, size_t n) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    // Copying into w allows the load from any alignment.
    std::memcpy(&w, p + i, sizeof w);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i) {
    if (p[i] & 0x80) return false;
  }
  return true;
}

// A new string block of len bytes (not filled) and its NUL; count 1, atom index 0.
Word allocString(size_t len, uint32_t kind) {
  // The block length is 32 bits and also counts the atom index and the NUL, so the limit must be
  // checked before the narrowing cast.
  if (len > std::numeric_limits<uint32_t>::max() - kStringOverhead) throw std::length_error("vqt::String too long");
  const uint32_t length = static_cast<uint32_t>(len + kStringOverhead);
  Block* b = initBlock(runtime().allocBlock(kBlockPayloadOffset + length), kind, 1, length);
  // Index 0 marks a string that is not an atom; isAtom() depends on it.
  new (payloadOf(b)) std::atomic<uint32_t>(0);
  stringBytesOf(b)[len] = '\0';
  return wordOf(b);
}

Word makeString(const char* bytes, size_t len) {
  const Word w = allocString(len, allASCII(bytes, len) ? kKindASCIIString : kKindUTF8String);
  if (len) std::memcpy(stringBytesOf(blockOf(w)), bytes, len);
  return w;
}

// Membership table of a byte set.
struct ByteSet {
  // Membership is per byte, not per character: a set holding "é" (C3 A9) also matches the first
  // byte of "è" (C3 A8).
  bool has[256] = {};
  ByteSet(const char* set, size_t n) {
    // Without the cast, a byte of 0x80 or more could be a negative index where char is signed.
    for (size_t i = 0; i < n; ++i) has[static_cast<uint8_t>(set[i])] = true;
  }
  bool operator()(char c) const { return has[static_cast<uint8_t>(c)]; }
};

// The end of a search range: kEnd, an end beyond the length or below the start mean the length.
size_t rangeEnd(size_t end, size_t start, size_t length) { return end == kEnd || end > length || end < start ? length : end; }

// The answer counts from hay, not from `from`. The first test also keeps the unsigned subtraction
// from wrapping.
ptrdiff_t find(const char* hay, size_t from, size_t to, const char* needle, size_t nlen) {
  if (to < from || to - from < nlen) return -1;
  const void* p = memmem(hay + from, to - from, needle, nlen);
  return p ? static_cast<const char*>(p) - hay : -1;
}

}  // namespace

String::String(const char* s) : Value(s ? makeString(s, std::strlen(s)) : kNullWord) {}

String::String(const char* bytes, size_t len)
    : Value(bytes ? makeString(bytes, len) : allocString(len, kKindUTF8String)) {}

String String::cast(const Value& v) noexcept {
  if (!v.isString()) return String();
  // The private constructor adopts a reference without adding one, so the new holder needs its own
  // here.
  retainWord(v.word());
  return String(v.word());
}

String String::empty() { return cast(runtime().atomAt(kAtomEmpty)); }

String String::fromUTF16(const UTF16Unit* units, size_t count) {
  if (!units) return String();
  // Measured first because the block cannot grow; the conversion must write exactly n bytes, in
  // front of the NUL already placed.
  const size_t n = utf16ToUTF8Length(units, count);
  const Word w = allocString(n, kKindUTF8String);
  utf16ToUTF8(units, count, stringBytesOf(blockOf(w)));
  return String(w);
}

// The runtime answers strings or null, so its references pass straight to the String holders.
String String::intern(const String& s) { return String(runtime().intern(s).detach()); }

String String::intern(std::string_view text) {
  return String(runtimeImpl().internBytes(text.data() ? text.data() : "", text.size()).detach());
}

String String::findAtom(std::string_view text) {
  return String(runtimeImpl().findAtom(text.data() ? text.data() : "", text.size()).detach());
}

bool String::operator==(const String& o) const noexcept {
  if (w_ == o.w_) return true;
  // Null equals only null here, so a null and an empty string differ.
  if (!isString() || !o.isString()) return false;
  if (isAtom() && o.isAtom()) return false;  // two atoms never share a text
  const Block* a = blockOf(w_);
  const Block* b = blockOf(o.w_);
  // Kinds are not compared: equal bytes are equal text even if one block is marked ASCII and the
  // other UTF-8.
  return a->length == b->length && std::memcmp(c_str(), o.c_str(), length()) == 0;
}

bool String::equals(const char* s) const noexcept {
  if (!s) return false;
  const size_t n = std::strlen(s);
  // A null string has length 0, so it equals "" here, unlike with operator==.
  return length() == n && std::memcmp(c_str(), s, n) == 0;
}

bool String::startsWith(const String& prefix) const noexcept {
  const size_t n = prefix.length();
  return length() >= n && std::memcmp(c_str(), prefix.c_str(), n) == 0;
}

bool String::startsWith(const char* prefix) const noexcept {
  const size_t n = std::strlen(prefix);
  return length() >= n && std::memcmp(c_str(), prefix, n) == 0;
}

bool String::endsWith(const char* suffix) const noexcept {
  const size_t n = std::strlen(suffix);
  // The length test comes first so that length() - n cannot wrap.
  return length() >= n && std::memcmp(c_str() + length() - n, suffix, n) == 0;
}

ptrdiff_t String::indexOf(const String& needle, size_t start, size_t end) const noexcept {
  const size_t len = length();
  // A start equal to the length is let through, so an empty needle can match at the very end.
  if (start > len) return -1;
  return find(c_str(), start, rangeEnd(end, start, len), needle.c_str(), needle.length());
}

ptrdiff_t String::indexOf(const char* needle, size_t start) const noexcept {
  const size_t len = length();
  const size_t nlen = std::strlen(needle);
  // Testing nlen first keeps len - nlen from wrapping.
  if (nlen > len || start > len - nlen) return -1;
  return find(c_str(), start, len, needle, nlen);
}

ptrdiff_t String::indexOf(char byte, size_t start, size_t end) const noexcept {
  const size_t len = length();
  if (start >= len) return -1;
  const size_t e = rangeEnd(end, start, len);
  if (start >= e) return -1;
  const void* p = std::memchr(c_str() + start, byte, e - start);
  return p ? static_cast<const char*>(p) - c_str() : -1;
}

ptrdiff_t String::lastIndexOf(const char* needle, size_t end) const noexcept {
  const size_t len = length();
  const size_t nlen = std::strlen(needle);
  const size_t e = end == kEnd || end > len ? len : end;
  if (e < nlen) return -1;
  const char* s = c_str();
  // Begins one past the last candidate because p drops before each comparison: "bc" in "abcabc"
  // has e = 6, p = 5, and the first position tried is 4.
  for (size_t p = e - nlen + 1; p-- > 0;) {
    if (std::memcmp(s + p, needle, nlen) == 0) return static_cast<ptrdiff_t>(p);
  }
  return -1;
}

ptrdiff_t String::indexOfAny(const String& set, size_t start, size_t end) const noexcept {
  if (set.length() == 0) return -1;
  const ByteSet in(set.c_str(), set.length());
  const size_t len = length();
  const size_t s = std::min(start, len);
  const size_t e = rangeEnd(end, s, len);
  const char* b = c_str();
  for (size_t p = s; p < e; ++p) {
    if (in(b[p])) return static_cast<ptrdiff_t>(p);
  }
  return -1;
}

ptrdiff_t String::indexOfAny(const char* set, size_t start) const noexcept {
  const size_t n = std::strlen(set);
  if (n == 0) return -1;
  const ByteSet in(set, n);
  const size_t len = length();
  const char* b = c_str();
  for (size_t p = std::min(start, len); p < len; ++p) {
    if (in(b[p])) return static_cast<ptrdiff_t>(p);
  }
  return -1;
}

// The end comes before the start in the parameters, the reverse of indexOfAny.
ptrdiff_t String::lastIndexOfAny(const char* set, size_t end, size_t start) const noexcept {
  const size_t n = std::strlen(set);
  if (n == 0) return -1;
  const ByteSet in(set, n);
  const size_t len = length();
  const size_t s = std::min(start, len);
  const size_t e = rangeEnd(end, s, len);
  const char* b = c_str();
  // The test precedes the decrement, so position s is still examined and the loop ends correctly
  // when s is 0.
  for (size_t p = e; p-- > s;) {
    if (in(b[p])) return static_cast<ptrdiff_t>(p);
  }
  return -1;
}

ptrdiff_t String::indexOfNotAny(const String& set, size_t start, size_t end) const noexcept {
  // An empty set needs no early exit: no byte is in it, so the first position of a non-empty range
  // is the answer.
  const ByteSet in(set.c_str(), set.length());
  const size_t len = length();
  const size_t s = std::min(start, len);
  const size_t e = rangeEnd(end, s, len);
  const char* b = c_str();
  for (size_t p = s; p < e; ++p) {
    if (!in(b[p])) return static_cast<ptrdiff_t>(p);
  }
  return -1;
}

String String::replaceAll(char from, char to) const {
  const char* b = c_str();
  const size_t len = length();
  const void* first = std::memchr(b, from, len);
  if (!first) return *this;
  std::string out(b, len);
  for (size_t p = static_cast<const char*>(first) - b; p < len; ++p) {
    if (out[p] == from) out[p] = to;
  }
  // Building anew classifies the bytes again, since the replacement can add or remove the only
  // non-ASCII ones.
  return fromView(out);
}

String String::replaceSubstring(const String& from, const String& to) const {
  const size_t flen = from.length();
  if (flen == 0) return *this;
  const char* b = c_str();
  const size_t len = length();
  ptrdiff_t at = find(b, 0, len, from.c_str(), flen);
  if (at < 0) return *this;
  const std::string_view replacement = to.isNull() ? std::string_view("null") : to.view();
  std::string out;
  out.reserve(len + replacement.size());
  size_t pos = 0;
  while (at >= 0) {
    out.append(b + pos, static_cast<size_t>(at) - pos);
    out.append(replacement);
    // Resumes after the match in the source, so inserted text is never searched: "aaa" with "aa"
    // replaced by "a" gives "aa".
    pos = static_cast<size_t>(at) + flen;
    at = find(b, pos, len, from.c_str(), flen);
  }
  out.append(b + pos, len - pos);
  return fromView(out);
}

String String::toLower() const {
  const char* b = c_str();
  const size_t len = length();
  size_t p = 0;
  while (p < len && !(b[p] >= 'A' && b[p] <= 'Z')) ++p;
  // A null string has length 0 and leaves here, before blockOf reads its word.
  if (p == len) return *this;
  // The kind carries over because lowering turns ASCII letters into ASCII letters and leaves other
  // bytes alone.
  const Word w = allocString(len, blockOf(w_)->kind());
  char* o = stringBytesOf(blockOf(w));
  std::memcpy(o, b, len);
  for (; p < len; ++p) {
    if (o[p] >= 'A' && o[p] <= 'Z') o[p] = static_cast<char>(o[p] + 32);
  }
  return String(w);
}

// UTF16String.

namespace {

Word allocUTF16(size_t n) {
  // Keeps 2 * n + 2 within 32 bits. The stored length includes the terminator: 3 units give 8,
  // which length() turns back into 3.
  if (n > (std::numeric_limits<uint32_t>::max() - 2) / 2) throw std::length_error("vqt::UTF16String too long");
  const uint32_t length = static_cast<uint32_t>(2 * n + 2);
  Block* b = initBlock(runtime().allocBlock(kBlockPayloadOffset + length), kKindUTF16String, 1, length);
  reinterpret_cast<UTF16Unit*>(payloadOf(b))[n] = 0;
  return wordOf(b);
}

size_t unitCount(const UTF16Unit* u) {
  size_t n = 0;
  while (u[n]) ++n;
  return n;
}

}  // namespace

// Stops at the first 0 unit; text with embedded zeros needs the counted constructor.
UTF16String::UTF16String(const UTF16Unit* units) : UTF16String(units ? UTF16String(units, unitCount(units)) : UTF16String()) {}

UTF16String::UTF16String(const UTF16Unit* units, size_t n) : Value(allocUTF16(n)) {
  // A count of 0 still yields a non-null, terminated block.
  if (n == 0) return;
  if (units) {
    std::memcpy(mutableData(), units, n * sizeof(UTF16Unit));
  } else {
    std::memset(mutableData(), 0, n * sizeof(UTF16Unit));
  }
}

UTF16String::UTF16String(const char* utf8) : UTF16String(utf8 ? UTF16String(utf8, std::strlen(utf8)) : UTF16String()) {}

UTF16String::UTF16String(const char* utf8, size_t n) {
  // Null bytes give a null string whatever n is, whereas null units above give n zeros.
  if (!utf8) return;
  w_ = allocUTF16(utf8ToUTF16Length(utf8, n));
  utf8ToUTF16(utf8, n, mutableData());
}

UTF16String UTF16String::cast(const Value& v) noexcept {
  if (!v.isUTF16String()) return UTF16String();
  retainWord(v.word());
  return UTF16String(v.word());
}

UTF16String UTF16String::empty() {
  const Word w = runtimeImpl().emptyUTF16Word();
  // The accessor hands out the bare word, so this reference balances the one the returned holder
  // will drop.
  retainWord(w);
  return UTF16String(w);
}

// A null string reads as a lone terminator, so callers get a valid pointer; mutableData() makes no
// such check.
const UTF16Unit* UTF16String::data() const noexcept {
  static const UTF16Unit kNone = 0;
  return isNull() ? &kNone : mutableData();
}

}  // namespace vqt
