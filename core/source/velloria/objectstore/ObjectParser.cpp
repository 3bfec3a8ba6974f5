/*
 * Turns PDF text into values: token handlers push what they read onto the end of the target
 * vector, and the keyword R takes its two operands back off it. Records are placed in the target's
 * heap. Arrays and dictionaries are read by nested parsers that share the input and fill the new
 * container's elements, and the finished container is pushed afterwards. Where the base parser
 * raises a corrupt-data error, dictionary parsing drops a limited number of bad tokens and repairs
 * the pairs at the closing mark. ParseIndirectObject and ParseStandaloneValue run the parser for
 * whole objects and for loose bytes.
 */
#include "velloria/objectstore/ObjectParser.h"

#include <cstring>

#include "velloria/objectstore/CharClass.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/RecursionGuard.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::store {

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// Indexed by the number of fraction digits read, 0 to 9.
constexpr float kNegativePowersOfTen[10] = {1.0f, 0.1f, 0.01f, 0.001f, 0.0001f, 0.00001f, 0.000001f,
                                            0.0000001f, 0.00000001f, 0.000000001f};

int HexDigitValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Compares a run of decimal digits without leading zeros against a limit of the same length.
bool DigitsGreater(const uint8_t* digits, size_t n, const char* limit) {
  return std::memcmp(digits, limit, n) > 0;
}

// Fraction digits after ".": consumed; the first nine count.
float ReadFraction(ParserInput& in, float integerPart) {
  std::span<const uint8_t> run = in.PeekUntilClass(0, kCharClasses, kClassNotDigit);
  const size_t k = run.size() < 9 ? run.size() : 9;
  uint32_t v = 0;
  for (size_t i = 0; i < k; ++i) v = v * 10 + (run[i] - '0');
  in.Consume(run.size());
  return integerPart + static_cast<float>(v) * kNegativePowersOfTen[k];
}

}  // namespace

// The common number, read where it lies in memory: at most nine integer digits, an optional
// fraction, and a token end after it before the end of the bytes at hand. The value is the one
// the general path computes. False (nothing consumed) for anything else.
bool ObjectStoreParser::ParseShortNumber(ParserInput& in, bool negative) {
  const uint8_t* p = in.cursor;
  const uint8_t* const end = in.data_end;
  const uint8_t* q = p;
  uint32_t value = 0;
  while (q < end && static_cast<uint8_t>(*q - '0') <= 9) value = value * 10 + (*q++ - '0');
  // Beyond nine digits `value` may have wrapped, so it is thrown away here. At the end of the
  // buffered bytes the number could go on in the next part, which only the general path can fetch.
  // No digits count as zero, so ".5" is accepted.
  if (q - p > 9 || q == end) return false;
  if (*q != '.') {
    if (!HasClass(*q, kClassTokenEnd)) return false;
    const auto v = static_cast<int32_t>(value);
    in.Consume(static_cast<size_t>(q - p));
    target_->Push(Value::Integer(negative ? -v : v));
    return true;
  }
  // "12.50" gives value 12, fraction 50 and two digits: 12 + 50 * 0.01 = 12.5.
  const uint8_t* f = ++q;
  uint32_t fraction = 0;
  while (q < end && static_cast<uint8_t>(*q - '0') <= 9) {
    if (q - f < 9) fraction = fraction * 10 + (*q - '0');
    ++q;
  }
  if (q == end || !HasClass(*q, kClassTokenEnd)) return false;
  const size_t k = q - f < 9 ? static_cast<size_t>(q - f) : 9;
  const float r = static_cast<float>(value) + static_cast<float>(fraction) * kNegativePowersOfTen[k];
  // Input is consumed only once the whole token has been accepted, so that a false result leaves
  // the cursor on the first digit for the general path.
  in.Consume(static_cast<size_t>(q - p));
  target_->Push(Value::Real(negative ? -r : r));
  return true;
}

namespace {

void SkipRestOfToken(ParserInput& in) {
  std::span<const uint8_t> run = in.PeekUntilClass(0, kCharClasses, kClassTokenEnd);
  in.Consume(run.size());
}

}  // namespace

void* ObjectStoreParser::Allocate(size_t size, size_t alignment) { return target_->heap().Allocate(size, alignment); }

// The new target stays set after the call; later parsing with this object goes on pushing there.
int ObjectStoreParser::ParseInto(ParserInput& reader, ValueVector& target, int64_t baseOffset, int32_t sourceValue) {
  target_ = &target;
  return Parse(reader, baseOffset, sourceValue);
}

int ObjectStoreParser::OnInvalidToken(bool atEnd) {
  ThrowRuntimeError(kVellorRuntimeCorruptDataErr, atEnd ? nullptr : "InvalidToken");
}

int ObjectStoreParser::OnUnexpectedDelimiter() { Corrupt(); }

int ObjectStoreParser::OnTrue() {
  target_->Push(Value::Boolean(true));
  return continue_;
}

int ObjectStoreParser::OnFalse() {
  target_->Push(Value::Boolean(false));
  return continue_;
}

int ObjectStoreParser::OnNull() {
  target_->Push(Value::Null());
  return continue_;
}

// For "12 0 R" the integers 12 and 0 are already in the target, with the generation last.
Reference ObjectStoreParser::PopTwoIntegers() {
  if (target_->count() < 2) Corrupt();
  Value generation = *target_->Last();
  if (generation.tag != kIntegerTag) Corrupt();
  target_->RemoveLast();
  Value number = *target_->Last();
  if (number.tag != kIntegerTag) {
    // Puts the generation back, so that a failed call leaves the target as it was.
    target_->Push(generation);
    Corrupt();
  }
  target_->RemoveLast();
  return {number.payload.integer, generation.payload.integer};
}

int ObjectStoreParser::OnReference() {
  Reference ref = PopTwoIntegers();
  auto* record = static_cast<Reference*>(Allocate(sizeof(Reference), alignof(Reference)));
  *record = ref;
  target_->Push(Value::Ref(record));
  return 1;
}

// Drops the two numbers of an "n g obj" header met among the values; they are not compared with
// anything.
int ObjectStoreParser::OnObj() {
  PopTwoIntegers();
  return 1;
}

int ObjectStoreParser::ParseNumber() {
  ParserInput& in = *reader_;
  bool negative = false;
  // The sign is consumed first, so both number paths start on the same digit.
  if (*in.cursor == '-' || *in.cursor == '+') {
    negative = *in.cursor == '-';
    in.Consume(1);
  }
  if (ParseShortNumber(in, negative)) return continue_;
  std::span<const uint8_t> run = in.PeekUntilClass(0, kCharClasses, kClassNotDigit);
  const size_t m = run.size();
  // Leading zeros must not count towards the length tests below. One digit is always kept: "007"
  // becomes "7" and "000" becomes "0".
  size_t z = 0;
  while (m - z > 1 && run[z] == '0') ++z;
  const uint8_t* digits = run.data() + z;
  const size_t n = m - z;

  // The magnitude is tested without its sign, so negating cannot overflow. 2147483647 is a 32-bit
  // integer, while 2147483648 and also -2147483648 become 64-bit ones.
  if (n < 10 || (n == 10 && !DigitsGreater(digits, n, "2147483647"))) {
    int64_t value = 0;
    // Computed before the digits are consumed, because `digits` points into the input's buffer.
    for (size_t i = 0; i < n; ++i) value = value * 10 + (digits[i] - '0');
    in.Consume(m);
    if (in.FillBuffer(false) && *in.cursor == '.') {
      in.Consume(1);
      const float r = ReadFraction(in, static_cast<float>(value));
      target_->Push(Value::Real(negative ? -r : r));
    } else {
      const auto v = static_cast<int32_t>(value);
      target_->Push(Value::Integer(negative ? -v : v));
    }
  } else if (n < 19 || (n == 19 && !DigitsGreater(digits, n, "9223372036854775807"))) {
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) value = value * 10 + (digits[i] - '0');
    in.Consume(m);
    if (in.FillBuffer(false) && *in.cursor == '.') {
      in.Consume(1);
      const float r = ReadFraction(in, static_cast<float>(value));
      target_->Push(Value::Real(negative ? -r : r));
    } else {
      auto* record = static_cast<int64_t*>(Allocate(sizeof(int64_t), alignof(int64_t)));
      const auto v = static_cast<int64_t>(value);
      *record = negative ? -v : v;
      target_->Push(Value::Int64(record));
    }
  } else {
    // Magnitudes above the 64-bit range are clamped to its ends, and whatever follows the digits
    // in the token is skipped.
    auto* record = static_cast<int64_t*>(Allocate(sizeof(int64_t), alignof(int64_t)));
    *record = negative ? INT64_MIN : INT64_MAX;
    target_->Push(Value::Int64(record));
  }
  SkipRestOfToken(in);
  return continue_;
}

int ObjectStoreParser::ParseName() {
  ParserInput& in = *reader_;
  // The search starts at 1 because the slash at the cursor would itself end the token. The run
  // includes the slash.
  std::span<const uint8_t> run = in.PeekUntilClass(1, kCharClasses, kClassTokenEnd);
  if (run.empty()) Corrupt();
  const size_t L = run.size();
  // The byte counted for the slash makes room for the closing zero. "/A#20B" has a run of 6 and
  // yields the three bytes "A B"; a lone "/" yields an empty name.
  auto* record = static_cast<NameRecord*>(Allocate(sizeof(NameRecord) + L, alignof(NameRecord)));
  char* out = record->bytes();
  size_t produced = 0;
  for (size_t i = 1; i < L;) {
    const uint8_t c = run[i++];
    if (c != '#') {
      out[produced++] = static_cast<char>(c);
      continue;
    }
    // "#" and two hexadecimal digits is one byte; any other "#" is kept as it stands (/Im#1 is the
    // name Im#1), as other readers read such names.
    const int hi = i < L ? HexDigitValue(run[i]) : -1;
    const int lo = hi >= 0 && i + 1 < L ? HexDigitValue(run[i + 1]) : -1;
    if (lo < 0) {
      out[produced++] = '#';
      continue;
    }
    i += 2;
    out[produced++] = static_cast<char>(hi * 16 + lo);
  }
  out[produced] = 0;
  record->length = static_cast<int32_t>(produced);
  record->flag = 0;
  target_->Push(Value::Name(record));
  in.Consume(L);
  return continue_;
}

int ObjectStoreParser::ParseLiteralString() {
  ParserInput& in = *reader_;
  // Find the closing parenthesis, keeping the whole string contiguous from the cursor.
  size_t offset = 1;
  // The opening parenthesis at the cursor is already counted. In "(a(b)c)" the depth goes 1, 2, 1,
  // 0, so `close` is 6 and the raw text is 5 bytes long.
  int64_t depth = 1;
  size_t close = 0;
  for (;;) {
    std::span<const uint8_t> run = in.PeekUntilClass(offset, kCharClasses, kClassStringSpecial);
    const size_t at = run.size();
    std::span<const uint8_t> window = in.Peek(at + 1);
    // The data ended before a closing parenthesis.
    if (window.size() < at + 1) Corrupt();
    const uint8_t special = window[at];
    if (special == '\\') {
      // Steps over the escaped byte as well, so that an escaped parenthesis does not change the
      // depth.
      offset = at + 2;
    } else if (special == '(') {
      ++depth;
      offset = at + 1;
    } else {
      if (--depth == 0) {
        close = at;
        break;
      }
      offset = at + 1;
    }
  }
  std::span<const uint8_t> all = in.Peek(close + 1);
  if (all.size() < close + 1) Corrupt();
  const uint8_t* raw = all.data() + 1;
  const size_t rawLength = close - 1;
  if (rawLength > INT32_MAX) ThrowRuntimeError(kVellorRuntimeLimitErr);

  // Decoding never makes the text longer, so the raw length is enough room. No closing zero is
  // stored; readers must use the length.
  auto* record = static_cast<StringRecord*>(Allocate(sizeof(StringRecord) + rawLength, alignof(StringRecord)));
  uint8_t* out = record->bytes();
  size_t produced = 0;
  for (size_t i = 0; i < rawLength;) {
    uint8_t c = raw[i++];
    // A bare carriage return and a carriage return with line feed both become one line feed.
    if (c == '\r') {
      if (i < rawLength && raw[i] == '\n') ++i;
      out[produced++] = '\n';
      continue;
    }
    if (c != '\\') {
      out[produced++] = c;
      continue;
    }
    if (i >= rawLength) break;  // cannot happen: a backslash always escapes the byte after it
    c = raw[i++];
    switch (c) {
      // A backslash before a line end joins the lines and adds nothing to the string.
      case '\r':
        if (i < rawLength && raw[i] == '\n') ++i;
        break;
      case '\n':
        break;
      case 'n': out[produced++] = 0x0A; break;
      case 'r': out[produced++] = 0x0D; break;
      case 't': out[produced++] = 0x09; break;
      case 'b': out[produced++] = 0x08; break;
      case 'f': out[produced++] = 0x0C; break;
      default:
        if (HasClass(c, kClassOctal)) {
          // Up to three octal digits: \101 is 65, the letter A. \777 is 511, of which the low
          // eight bits, 255, are kept.
          unsigned v = c - '0';
          for (int k = 0; k < 2 && i < rawLength && HasClass(raw[i], kClassOctal); ++k) v = v * 8 + (raw[i++] - '0');
          out[produced++] = static_cast<uint8_t>(v & 0xFF);
        } else {
          // Covers escaped parentheses and backslashes; for an unknown escape the backslash is
          // dropped.
          out[produced++] = c;
        }
    }
  }
  // Decryption works in place and must follow the unescaping, since the escapes were applied to
  // the encrypted bytes. The stored length never grows past what was decoded.
  if (ObjectDecrypter* d = GetStringDecrypter()) {
    const size_t n = d->DecryptString(out, produced);
    produced = n < produced ? n : produced;
  }
  record->length = static_cast<int32_t>(produced);
  record->hexForm = 0;
  target_->Push(Value::String(record));
  in.Consume(close + 1);
  return continue_;
}

int ObjectStoreParser::ParseHexString() {
  ParserInput& in = *reader_;
  // The run starts at the cursor, so the opening "<" must already have been consumed.
  std::span<const uint8_t> run = in.PeekUntilClass(0, kCharClasses, kClassNotHexOrSpace);
  const size_t a = run.size();
  if (a / 2 + 1 > INT32_MAX) ThrowRuntimeError(kVellorRuntimeLimitErr);
  auto* record = static_cast<StringRecord*>(Allocate(sizeof(StringRecord) + a / 2 + 1, alignof(StringRecord)));
  uint8_t* out = record->bytes();
  size_t produced = 0;
  int high = -1;
  for (uint8_t c : run) {
    const int v = HexDigitValue(c);
    if (v < 0) continue;  // white space
    if (high < 0) {
      high = v;
    } else {
      out[produced++] = static_cast<uint8_t>(high * 16 + v);
      high = -1;
    }
  }
  // A missing last digit counts as 0: "901FA" gives the bytes 90, 1F and A0, which is why the
  // record has room for half the run plus one.
  if (high >= 0) out[produced++] = static_cast<uint8_t>(high * 16);
  if (ObjectDecrypter* d = GetStringDecrypter()) {
    const size_t n = d->DecryptString(out, produced);
    produced = n < produced ? n : produced;
  }
  record->length = static_cast<int32_t>(produced);
  record->hexForm = 1;
  // The run and the byte that ended it; a string the data ends inside is malformed.
  in.Consume(a);
  in.FillBuffer(true);
  in.Consume(1);
  target_->Push(Value::String(record));
  return continue_;
}

int ObjectStoreParser::ParseArray() {
  RecursionGuard guard;
  ParserInput& in = *reader_;
  in.Consume(1);
  // The position in the data serves as the container's identity. The container is pushed only
  // after its elements parsed, so an error inside it leaves no half-filled array in the target.
  Container* c = Container::Create(target_->heap(), baseOffset_ + static_cast<int64_t>(in.position), source_, GetOwner());
  ArrayParser nested(c->elements, owner_, decrypter_);
  nested.Parse(in, baseOffset_, 0);
  target_->Push(Value::Array(c));
  return continue_;
}

int ObjectStoreParser::ParseDictionary(bool inlineImage) {
  RecursionGuard guard;
  ParserInput& in = *reader_;
  Container* c = Container::Create(target_->heap(), baseOffset_ + static_cast<int64_t>(in.position), source_, GetOwner());
  if (inlineImage) {
    // Inline images get no decrypter, and no stream keyword is looked for after them.
    InlineImageParser nested(c->elements, owner_);
    nested.Parse(in, baseOffset_, 0);
  } else {
    DictParser nested(c->elements, owner_, decrypter_);
    nested.Parse(in, baseOffset_, 0);
    c->streamDataOffset = ParseStreamKeyword(in);
  }
  target_->Push(Value::Dictionary(c));
  return continue_;
}

int ArrayParser::OnArrayEnd() {
  reader_->Consume(1);
  return 0;
}

int DictParser::OnGreater() {
  ParserInput& in = *reader_;
  in.Consume(1);
  in.FillBuffer(true);
  // The second ">" must follow at once; white space between the two is an error.
  if (*in.cursor != '>') Corrupt();
  in.Consume(1);
  if (recoveries_ > 0) RestorePairs();
  return 0;
}

// Counts one dropped token and restores an even number of elements. In "/A ) /B 1" the key A has
// lost its value, so it is removed and B again starts a pair.
void DictParser::Recovered() {
  if (++recoveries_ > kMaxRecoveries) Corrupt();
  if (target_->count() % 2 == 1) target_->RemoveLast();
}

// Runs a handler and turns its corrupt-data error into a dropped token. This relies on the
// handlers pushing their value last, so a failed one leaves nothing in the target.
template <class F>
int DictParser::Recovering(F&& handler) {
  const uint64_t start = reader_->position;
  try {
    return handler();
  } catch (const velloria::error& e) {
    // Other errors, such as running out of memory, pass through. So does a failure that consumed
    // nothing, because the same token would be met again without progress.
    if (e.code != kVellorRuntimeCorruptDataErr || reader_->position == start || recoveries_ >= kMaxRecoveries) throw;
  }
  Recovered();
  return 1;
}

int DictParser::OnInvalidToken(bool atEnd) {
  if (atEnd || recoveries_ >= kMaxRecoveries) return ObjectStoreParser::OnInvalidToken(atEnd);
  // The rest of the token (the keyword matcher may have read its first bytes), at least one byte.
  ParserInput& in = *reader_;
  std::span<const uint8_t> run = in.PeekUntilClass(0, kCharClasses, kClassTokenEnd);
  in.Consume(run.empty() ? 1 : run.size());
  Recovered();
  return 1;
}

int DictParser::OnUnexpectedDelimiter() {
  if (recoveries_ >= kMaxRecoveries) Corrupt();
  reader_->Consume(1);
  Recovered();
  return 1;
}

int DictParser::OnID() {
  // The keyword was read: a token out of place.
  if (recoveries_ >= kMaxRecoveries) Corrupt();
  Recovered();
  return 1;
}

int DictParser::OnReference() {
  // The keyword was read; only its operands can be wrong.
  try {
    ObjectStoreParser::OnReference();
  } catch (const velloria::error& e) {
    if (e.code != kVellorRuntimeCorruptDataErr || recoveries_ >= kMaxRecoveries) throw;
    Recovered();
    return 1;
  }
  // A reference where a key belongs (a stray "n g R" between entries: first, or after a value that
  // is no name) is dropped like any other stray token; the entries around it are kept.
  const size_t n = target_->count();
  // After "/A 1 5 0 R" the element before the reference is the integer 1, so the reference is
  // dropped. After "/A 5 0 R" it is the name A, so the reference is kept as its value.
  if ((n == 1 || target_->At(n - 2)->tag != kNameTag) && recoveries_ < kMaxRecoveries) {
    target_->RemoveLast();
    Recovered();
  }
  return 1;
}

int DictParser::OnLiteralString() {
  return Recovering([this] { return ParseLiteralString(); });
}

int DictParser::OnHexString() {
  return Recovering([this] { return ParseHexString(); });
}

int DictParser::OnArrayStart() {
  return Recovering([this] { return ParseArray(); });
}

int DictParser::OnDictionaryStart(bool inlineImage) {
  // The nested dictionary has its own count of recoveries; this level sees only the errors it gave
  // up on.
  return Recovering([this, inlineImage] { return ParseDictionary(inlineImage); });
}

// Moves the usable pairs to the front: /A 1 2 /B 3 becomes /A 1 /B 3. An element that is no name
// where a key belongs is skipped, and a last key without a value is cut off. Writing never
// overtakes reading, because `kept` is at most `i`.
void DictParser::RestorePairs() {
  ValueVector& v = *target_;
  const size_t n = v.count();
  size_t kept = 0;
  for (size_t i = 0; i < n;) {
    const Value key = *v.At(i);
    if (key.tag != kNameTag) {
      ++i;
      continue;
    }
    if (i + 1 >= n) break;
    const Value value = *v.At(i + 1);
    *v.At(kept) = key;
    *v.At(kept + 1) = value;
    kept += 2;
    i += 2;
  }
  if (kept < n) v.Erase(kept, n);
}

// Returns the position of the first data byte, or 0 when no stream follows. White space before the
// keyword is consumed in either case.
int64_t ParseStreamKeyword(ParserInput& in) {
  while (in.FillBuffer(false) && HasClass(*in.cursor, kClassWhiteSpace)) in.Consume(1);
  std::span<const uint8_t> head = in.Peek(6);
  if (head.size() < 6 || std::memcmp(head.data(), "stream", 6) != 0) return 0;
  in.Consume(6);
  while (in.FillBuffer(false) && (*in.cursor == ' ' || *in.cursor == '\t')) in.Consume(1);
  in.FillBuffer(true);
  // Only one line end belongs to the keyword; further bytes are data. With "stream" at position
  // 100, followed by a carriage return and line feed, the data starts at 108.
  if (*in.cursor == '\n') {
    in.Consume(1);
  } else if (*in.cursor == '\r') {
    in.Consume(1);
    if (in.FillBuffer(false) && *in.cursor == '\n') in.Consume(1);
  } else {
    Corrupt();
  }
  return static_cast<int64_t>(in.position);
}

namespace {

void SkipWhiteSpaceAndComments(ParserInput& in) {
  // Reaching the end of the data is no error here; callers that need another byte ask for it
  // themselves.
  while (in.FillBuffer(false)) {
    if (HasClass(*in.cursor, kClassWhiteSpace)) {
      in.Consume(1);
    } else if (*in.cursor == '%') {
      in.SkipLine();
    } else {
      break;
    }
  }
}

}  // namespace

// Works in three ways. A reference without header gives the object its numbers and the input must
// stand at the value; with a header, "12 0 obj" is read first and supplies the numbers; without a
// reference the numbers stay untouched.
void ParseIndirectObject(IndirectObject& object, ParserInput& in, const Reference* ref, int32_t sourceValue,
                         bool skipNumberCheck, bool parseHeader) {
  if (ref != nullptr && !parseHeader) {
    object.number = ref->number;
    object.generation = ref->generation;
  } else if (ref != nullptr) {
    ValueVector& root = object.root();
    ObjectStoreParser header(root, &object, nullptr);
    int32_t numbers[2];
    for (int32_t& number : numbers) {
      SkipWhiteSpaceAndComments(in);
      in.FillBuffer(true);
      const uint8_t c = *in.cursor;
      // Checked before parsing, so that nothing but a number can be started in the header.
      if (!(c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'))) Corrupt();
      header.ParseInto(in, root, 0, 0);
      const Value v = *root.Last();
      // The object's root serves as scratch space for the header numbers and must be empty again
      // before the value is parsed.
      root.RemoveLast();
      if (v.tag != kIntegerTag) Corrupt();
      number = v.payload.integer;
    }
    // Only the object number is compared; the generation found in the header is accepted as it is.
    if (!skipNumberCheck && numbers[0] != ref->number) Corrupt();
    SkipWhiteSpaceAndComments(in);
    for (const char* k = "obj"; *k; ++k) {
      in.FillBuffer(true);
      if (*in.cursor != static_cast<uint8_t>(*k)) Corrupt();
      in.Consume(1);
    }
    object.number = numbers[0];
    object.generation = numbers[1];
    // The decrypter is made from the numbers just read, and has to be in place before the value
    // parser below takes its pointer.
    if (ObjectResolver* store = object.store()) object.setDecrypter(store->MakeDecrypter(object.reference(), object));
  }
  ObjectStoreParser parser(object.root(), &object, object.decrypter().get());
  parser.Parse(in, static_cast<int64_t>(in.position), sourceValue);
}

// The returned handle owns the new object and thereby the parsed records. If no value was pushed,
// the root is empty and making the handle raises a corrupt-data error.
Object ParseStandaloneValue(std::span<const uint8_t> bytes, ObjectResolver* store) {
  auto object = std::make_shared<IndirectObject>(store, Reference{});
  object->standalone = true;
  auto in = data_io::MakeBufferedDataStore(data_io::MakeMemoryStore(bytes));
  ParseIndirectObject(*object, *in, nullptr, 0, false, false);
  return Object::MakeFromIndirectObject(object, store);
}

}  // namespace velloria::pdf::store
