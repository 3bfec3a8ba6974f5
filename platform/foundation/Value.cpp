/*
 * Implements Base64 for byte data and the typed reads, lookup and equality of property-list
 * values. The reads test which variant alternative is held and answer empty for others, without
 * converting; numberValue is the one that crosses number kinds. Lookup and equality are built on
 * the array and dictionary reads.
 */
#include "platform/foundation/Value.h"

#include "platform/foundation/Clock.h"

namespace mira::platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Data::base64EncodedString() const {
  std::string out;
  // Each started group of three bytes takes four characters: 5 bytes need 8.
  out.reserve((bytes_.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes_.size(); i += 3) {
    uint32_t v = (uint32_t{bytes_[i]} << 16) | (uint32_t{bytes_[i + 1]} << 8) | bytes_[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  const size_t rest = bytes_.size() - i;
  if (rest) {
    // The missing bytes count as zero bits. One byte 0x4D gives sextets 19 and 16, so "TQ==".
    uint32_t v = uint32_t{bytes_[i]} << 16;
    if (rest == 2) v |= uint32_t{bytes_[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<Data> Data::fromBase64(std::string_view text) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  size_t padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    if (padding) return std::nullopt;  // data after padding
    int s = Sextet(c);
    if (s < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(s);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
      // Keeps only the bits not yet written. For "TQ", 12 bits hold 1232; shifting by 4 writes 77
      // and leaves four bits.
      acc &= (1u << bits) - 1;
    }
  }
  // Four or two leftover bits are normal after a short last group, so "TQ" passes without padding;
  // "T" leaves six and fails.
  if (bits >= 6 || padding > 2) return std::nullopt;  // a lone sextet is no byte
  return Data(std::move(out));
}

Date Date::now() { return Clock::shared().date(); }

std::optional<bool> Value::asBool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

std::optional<int64_t> Value::asInteger() const {
  if (auto* i = std::get_if<int64_t>(&v_)) return *i;
  return std::nullopt;
}

std::optional<double> Value::asReal() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  return std::nullopt;
}

const Value::Array* Value::asArray() const {
  auto* a = std::get_if<std::shared_ptr<const Array>>(&v_);
  return a ? a->get() : nullptr;
}

const Value::Dictionary* Value::asDictionary() const {
  auto* d = std::get_if<std::shared_ptr<const Dictionary>>(&v_);
  return d ? d->get() : nullptr;
}

std::optional<double> Value::numberValue() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b ? 1.0 : 0.0;
  // Integers beyond 2^53 may be rounded here; asInteger keeps them exact.
  if (auto* i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
  if (auto* d = std::get_if<double>(&v_)) return *d;
  return std::nullopt;
}

const Value& Value::operator[](const std::string& key) const& {
  // The shared null lets a miss return a reference, so lookups can be chained through absent keys.
  static const Value kNull;
  const Dictionary* d = asDictionary();
  if (!d) return kNull;
  auto it = d->find(key);
  return it == d->end() ? kNull : it->second;
}

bool operator==(const Value& a, const Value& b) {
  // Integer 1 and real 1.0 differ by kind and are unequal. Equal kinds also make the dereferences
  // of b below valid.
  if (a.kind() != b.kind()) return false;
  // Compares contents; the variant's own comparison would only compare the shared pointers'
  // addresses.
  if (const auto* x = a.asArray()) return *x == *b.asArray();
  if (const auto* x = a.asDictionary()) return *x == *b.asDictionary();
  return a.v_ == b.v_;
}

}  // namespace mira::platform
