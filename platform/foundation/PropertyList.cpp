/*
 * Converts Values to JSON text and back through a tree of the JSON library. Data, dates and
 * non-finite numbers have no JSON form, so ToJson writes them as objects with one "$" key and
 * FromJson turns those back. Text that doesn't parse or is nested too deep gives nullopt, not an
 * exception.
 */
#include "platform/foundation/PropertyList.h"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace mira::platform {
namespace {

using json = nlohmann::json;

// Bounds FromJson's recursion. The outermost value has depth 0, so depth 64 still reads, and one
// value at depth 65 fails the whole text.
constexpr int kMaxDepth = 64;

// Data and dates become one-key tagged objects; a dictionary whose keys could be taken for a tag is
// wrapped so it reads back as itself.
json ToJson(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return nullptr;
    case Value::Kind::Bool:
      return *v.asBool();
    case Value::Kind::Integer:
      return *v.asInteger();
    case Value::Kind::Real: {
      const double d = *v.asReal();
      return std::isfinite(d) ? json(d) : json::object({{"$real", std::isnan(d) ? "nan" : d > 0 ? "inf" : "-inf"}});
    }
    case Value::Kind::String:
      return *v.asString();
    case Value::Kind::Data:
      return json::object({{"$data", v.asData()->base64EncodedString()}});
    case Value::Kind::Date:
      return json::object({{"$date", v.asDate()->timeIntervalSince1970()}});
    case Value::Kind::Array: {
      json a = json::array();
      for (const Value& e : *v.asArray()) a.push_back(ToJson(e));
      return a;
    }
    case Value::Kind::Dictionary: {
      json o = json::object();
      bool tagLike = false;
      for (const auto& [k, e] : *v.asDictionary()) {
        o[k] = ToJson(e);
        // One key starting with "$" is enough to wrap the dictionary. Unwrapped, {"$date": 5}
        // would read back as a date; it is written as {"$dict": {"$date": 5}}.
        tagLike |= !k.empty() && k[0] == '$';
      }
      return tagLike ? json::object({{"$dict", std::move(o)}}) : o;
    }
  }
  return nullptr;
}

std::optional<Value> FromJson(const json& j, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  if (j.is_null()) return Value();
  if (j.is_boolean()) return Value(j.get<bool>());
  if (j.is_number_integer()) {
    // Integers past the signed 64-bit range become reals: 9223372036854775808 would not fit an
    // int64_t.
    if (j.is_number_unsigned() && j.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return Value(j.get<double>());
    return Value(j.get<int64_t>());
  }
  if (j.is_number()) return Value(j.get<double>());
  if (j.is_string()) return Value(j.get<std::string>());
  if (j.is_array()) {
    Value::Array a;
    for (const auto& e : j) {
      auto v = FromJson(e, depth + 1);
      if (!v) return std::nullopt;
      a.push_back(std::move(*v));
    }
    return Value(std::move(a));
  }
  if (!j.is_object()) return std::nullopt;
  // A tag is the sole key of its object and has the expected content type. {"$date": "x"} fails
  // that and falls through to an ordinary dictionary.
  if (j.size() == 1) {
    const auto first = j.begin();
    const std::string& k = first.key();
    const json& e = first.value();
    if (k == "$data" && e.is_string()) {
      auto d = Data::fromBase64(e.get<std::string>());
      // Undecodable base64 turns into a null value; the rest of the text still reads.
      return d ? Value(std::move(*d)) : Value();
    }
    if (k == "$date" && e.is_number()) return Value(Date(e.get<double>()));
    if (k == "$real" && e.is_string()) {
      const std::string s = e.get<std::string>();
      return Value(s == "nan" ? NAN : s == "inf" ? INFINITY : -INFINITY);
    }
    if (k == "$dict" && e.is_object()) {
      Value::Dictionary d;
      // The wrapped keys are taken literally, with no tag test at this level, but each value goes
      // through FromJson, so tags deeper down still count.
      for (auto it = e.begin(); it != e.end(); ++it) {
        auto v = FromJson(it.value(), depth + 1);
        if (!v) return std::nullopt;
        d.emplace(it.key(), std::move(*v));
      }
      return Value(std::move(d));
    }
  }
  Value::Dictionary d;
  for (auto it = j.begin(); it != j.end(); ++it) {
    auto v = FromJson(it.value(), depth + 1);
    if (!v) return std::nullopt;
    d.emplace(it.key(), std::move(*v));
  }
  return Value(std::move(d));
}

}  // namespace

std::string JSONStringFromValue(const Value& value, bool pretty) {
  // An indent of -1 gives a single line. The replace handler substitutes U+FFFD for invalid UTF-8,
  // where the default handler would throw.
  return ToJson(value).dump(pretty ? 2 : -1, ' ', false, json::error_handler_t::replace);
}

std::optional<Value> ValueFromJSONString(std::string_view text) {
  // With exceptions off, a syntax error comes back as a discarded value, which the next line
  // tests.
  auto j = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return std::nullopt;
  return FromJson(j, 0);
}

}  // namespace mira::platform
