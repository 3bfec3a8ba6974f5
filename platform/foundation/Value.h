// Property-list values: null, booleans, integers, reals, strings, data, dates, arrays and
// dictionaries. Arrays and dictionaries are immutable once made and shared between copies.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace mira::platform {

// Bytes, with Base64 in both directions.
class Data {
 public:
  Data() = default;
  explicit Data(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  Data(const void* p, size_t n) : bytes_(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n) {}
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t length() const { return bytes_.size(); }
  std::string base64EncodedString() const;
  // nullopt when `text` is not Base64 (white space is ignored, padding is optional).
  static std::optional<Data> fromBase64(std::string_view text);
  friend bool operator==(const Data&, const Data&) = default;

 private:
  std::vector<uint8_t> bytes_;
};

// A point in time: seconds since 1970-01-01 00:00:00 UTC.
class Date {
 public:
  Date() = default;
  explicit Date(double secondsSince1970) : t_(secondsSince1970) {}
  // The current date of the shared clock (virtual under test).
  static Date now();
  double timeIntervalSince1970() const { return t_; }
  double timeIntervalSinceDate(const Date& other) const { return t_ - other.t_; }
  Date dateByAddingTimeInterval(double s) const { return Date(t_ + s); }
  friend bool operator==(const Date&, const Date&) = default;
  friend auto operator<=>(const Date&, const Date&) = default;

 private:
  double t_ = 0;
};

class Value {
 public:
  using Array = std::vector<Value>;
  using Dictionary = std::map<std::string, Value>;
  enum class Kind { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(int64_t{i}) {}
  Value(int64_t i) : v_(i) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(Data d) : v_(std::move(d)) {}
  Value(Date d) : v_(d) {}
  Value(Array a) : v_(std::make_shared<const Array>(std::move(a))) {}
  Value(Dictionary d) : v_(std::make_shared<const Dictionary>(std::move(d))) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isNumber() const { return kind() == Kind::Integer || kind() == Kind::Real || kind() == Kind::Bool; }

  // Exact-kind reads: nullptr/nullopt for any other kind.
  std::optional<bool> asBool() const;
  std::optional<int64_t> asInteger() const;
  std::optional<double> asReal() const;
  const std::string* asString() const { return std::get_if<std::string>(&v_); }
  const platform::Data* asData() const { return std::get_if<platform::Data>(&v_); }
  const platform::Date* asDate() const { return std::get_if<platform::Date>(&v_); }
  const Array* asArray() const;
  const Dictionary* asDictionary() const;

  // Numeric reads across the number kinds (booleans are 0 or 1); nullopt for other kinds.
  std::optional<double> numberValue() const;

  // A dictionary's entry, or a null value when this is no dictionary or the key is missing.
  const Value& operator[](const std::string& key) const&;
  // On a temporary: a copy, so the entry outlives it.
  Value operator[](const std::string& key) && { return static_cast<const Value&>(*this)[key]; }

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, platform::Data, platform::Date,
               std::shared_ptr<const Array>, std::shared_ptr<const Dictionary>>
      v_;
};

}  // namespace mira::platform
