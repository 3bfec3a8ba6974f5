/*
 * Turns objects into one JSON text and builds them again from it. To write, each object gets a
 * fresh node and a coder that fills it; encoding a child through that coder repeats the step one
 * level deeper, and the finished tree is wrapped in a versioned document. To read, the whole
 * document is parsed and checked first, then each node's class name selects a decoder, which pulls
 * its values through a coder over that node. Decoders and class renames sit in one process-wide
 * registry behind a mutex, so they must be registered before an archive that needs them is read.
 */
#include "platform/foundation/KeyedArchiver.h"

#include <cmath>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

namespace mira::platform {

using json = nlohmann::json;

struct KeyedArchiver::Node {
  json j = json::object();
};

// Borrowed from the parsed document, which must outlive every coder that reads from it.
struct KeyedUnarchiver::Node {
  const json* j;
};

namespace {

constexpr int kVersion = 1;

// Keeps callers' keys apart from "$class" and the tags. The empty key is an ordinary one.
bool ReservedKey(const std::string& key) { return !key.empty() && key[0] == '$'; }

// How deep a plain value nests (a scalar is 0), stopping once past `limit`.
int ValueDepth(const Value& v, int limit) {
  // Below the limit the exact depth no longer matters: each caller adds at least 1, so the total
  // is sure to exceed the limit the walk began with.
  if (limit < 0) return 1;
  int deepest = 0;
  if (const auto* a = v.asArray()) {
    for (const Value& e : *a) deepest = std::max(deepest, 1 + ValueDepth(e, limit - 1));
    // An empty array still counts as one level.
    return std::max(deepest, 1);
  }
  if (const auto* d = v.asDictionary()) {
    // {"$dict": {...}} takes two levels.
    for (const auto& [k, e] : *d) deepest = std::max(deepest, 2 + ValueDepth(e, limit - 2));
    return std::max(deepest, 2);
  }
  // Data, dates and non-finite reals are one-key tagged objects.
  if (v.asData() || v.asDate()) return 1;
  if (auto r = v.asReal(); r && !std::isfinite(*r)) return 1;
  return 0;
}

json RealToJson(double d) {
  // JSON has no notation for NaN or the infinities, so those go out as tagged text.
  if (std::isfinite(d)) return d;
  return json::object({{"$real", std::isnan(d) ? "nan" : d > 0 ? "inf" : "-inf"}});
}

// Recurses without a limit of its own; encodeValue measures the depth before calling it.
json ValueToJson(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return nullptr;
    case Value::Kind::Bool:
      return *v.asBool();
    case Value::Kind::Integer:
      return *v.asInteger();
    case Value::Kind::Real:
      return RealToJson(*v.asReal());
    case Value::Kind::String:
      return *v.asString();
    case Value::Kind::Data:
      return json::object({{"$data", v.asData()->base64EncodedString()}});
    case Value::Kind::Date:
      return json::object({{"$date", v.asDate()->timeIntervalSince1970()}});
    case Value::Kind::Array: {
      json a = json::array();
      for (const Value& e : *v.asArray()) a.push_back(ValueToJson(e));
      return a;
    }
    case Value::Kind::Dictionary: {
      json o = json::object();
      for (const auto& [k, e] : *v.asDictionary()) o[k] = ValueToJson(e);
      // The wrapper lets a dictionary hold any key: one whose only key is "$date" cannot be
      // mistaken for a date when read back.
      return json::object({{"$dict", std::move(o)}});
    }
  }
  return nullptr;
}

// The one-key tagged object {"$tag": value}, or nullptr.
const json* Tagged(const json& j, const char* tag) {
  // Exactly one member is required, so an archived object with values beside its "$class" never
  // passes for a tagged value.
  if (!j.is_object() || j.size() != 1) return nullptr;
  auto it = j.find(tag);
  return it == j.end() ? nullptr : &*it;
}

std::optional<double> RealFromJson(const json& j) {
  // Integers are not converted: 3 reads as absent here, while 3.0 reads as a double.
  if (j.is_number_float()) return j.get<double>();
  if (const json* t = Tagged(j, "$real"); t && t->is_string()) {
    const auto& s = t->get_ref<const std::string&>();
    if (s == "nan") return NAN;
    if (s == "inf") return INFINITY;
    if (s == "-inf") return -INFINITY;
  }
  return std::nullopt;
}

std::optional<Date> DateFromJson(const json& j) {
  const json* t = Tagged(j, "$date");
  if (!t || !t->is_number()) return std::nullopt;
  const double s = t->get<double>();
  if (!std::isfinite(s)) return std::nullopt;
  return Date(s);
}

std::optional<Data> DataFromJson(const json& j) {
  const json* t = Tagged(j, "$data");
  if (!t || !t->is_string()) return std::nullopt;
  return Data::fromBase64(t->get_ref<const std::string&>());
}

std::optional<int64_t> IntegerFromJson(const json& j) {
  // The parser stores non-negative integers as unsigned, and is_number_integer() is true for those
  // too. Testing unsigned first stops values above INT64_MAX from wrapping to negative ones.
  if (j.is_number_unsigned()) {
    const auto u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (j.is_number_integer()) return j.get<int64_t>();
  return std::nullopt;
}

// A plain value; objects, and tags that do not read, become null. The parse bounded the depth.
Value ValueFromJson(const json& j) {
  if (j.is_boolean()) return j.get<bool>();
  // Integers are tried before doubles to keep the two kinds apart. One too large for 64 signed
  // bits, such as 9223372036854775808, falls through to the next line and becomes a double.
  if (auto i = IntegerFromJson(j)) return *i;
  if (j.is_number()) return j.get<double>();
  if (j.is_string()) return j.get<std::string>();
  if (j.is_array()) {
    Value::Array a;
    a.reserve(j.size());
    for (const json& e : j) a.push_back(ValueFromJson(e));
    return a;
  }
  if (!j.is_object()) return Value();
  if (auto r = RealFromJson(j)) return *r;
  if (auto d = DateFromJson(j)) return *d;
  if (auto d = DataFromJson(j)) return std::move(*d);
  if (const json* t = Tagged(j, "$dict"); t && t->is_object()) {
    Value::Dictionary d;
    for (auto it = t->begin(); it != t->end(); ++it) d.emplace(it.key(), ValueFromJson(it.value()));
    return d;
  }
  // Nested archived objects end up here as well, as do tags whose content is of the wrong kind.
  return Value();
}

struct Registry {
  std::mutex lock;
  std::map<std::string, KeyedUnarchiver::Decoder> decoders;
  std::map<std::string, std::string> renamed;
};

Registry& TheRegistry() {
  // Created on first use, so classes can register during static initialization, and never freed,
  // so it stays usable while other statics are destroyed.
  static Registry* registry = new Registry;
  return *registry;
}

// Returns a copy, so the lock is released before the decoder runs. Decoding a child calls this
// function again, and holding the mutex across that would deadlock.
KeyedUnarchiver::Decoder DecoderFor(const std::string& archivedName) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  auto renamed = r.renamed.find(archivedName);
  // A rename wins over a decoder registered under the archived name itself, and is followed once
  // only: with A to B and B to C, A gets the decoder of B.
  const std::string& name = renamed == r.renamed.end() ? archivedName : renamed->second;
  auto it = r.decoders.find(name);
  return it == r.decoders.end() ? nullptr : it->second;
}

std::optional<json> ParseDocument(const Data& data) {
  // Checked before parsing, so an oversized document costs no parse.
  if (data.length() > KeyedUnarchiver::kMaxArchiveBytes) return std::nullopt;
  struct TooDeep {};
  const auto& bytes = data.bytes();
  try {
    json doc = json::parse(
        bytes.begin(), bytes.end(),
        [](int depth, json::parse_event_t, json&) {
          // Returning false would only drop the value and let the parse go on; throwing ends it at
          // once. The depth is the number of containers around a value: the root is at 1 and its
          // members at 2.
          if (depth > KeyedUnarchiver::kMaxDepth) throw TooDeep{};
          return true;
        },
        /*allow_exceptions=*/false);
    // With exceptions off, malformed text yields a discarded value, which is not an object and so
    // is refused here too.
    if (!doc.is_object()) return std::nullopt;
    auto version = doc.find("$archive");
    if (version == doc.end() || !version->is_number_integer() || version->get<int64_t>() != kVersion)
      return std::nullopt;
    if (!doc.contains("root")) return std::nullopt;
    return doc;
  } catch (const TooDeep&) {
    return std::nullopt;
  }
}

}  // namespace

// The friend through which the free-standing steps reach the private nodes and coder constructors,
// which keeps the JSON library out of the header.
struct KeyedArchiverAccess {
  // The object node of `object`, or null when it would lie too deep.
  static json Encode(const KeyedCoding& object, int depth) {
    // `depth` is the object's own level and its members lie one deeper. With a limit of 64, an
    // object at 63 is written and one at 64 becomes null, which is also what ends a cycle.
    if (depth + 1 > KeyedArchiver::kMaxDepth) return nullptr;
    KeyedArchiver::Node node;
    KeyedArchiver coder(&node, depth);
    // The coder points at the local node, so an object must not keep it after this call.
    object.encodeWithCoder(coder);
    // Cannot overwrite a value of the object's, since the encode methods refuse keys beginning
    // with "$".
    node.j["$class"] = object.classNameForKeyedArchiver();
    // A member is not moved implicitly on return; without the move each level would copy its whole
    // subtree.
    return std::move(node.j);
  }
  static json EncodeList(const std::vector<const KeyedCoding*>& objects, int depth) {
    json a = json::array();
    // A null pointer is written as null, so the other elements keep their positions.
    for (const KeyedCoding* o : objects) a.push_back(o ? Encode(*o, depth + 1) : json(nullptr));
    return a;
  }
  static Data Document(json root) {
    json doc = json::object({{"$archive", kVersion}, {"root", std::move(root)}});
    // Invalid UTF-8 in a string is replaced rather than making dump() throw, so arbitrary bytes
    // survive only through encodeData.
    const std::string text = doc.dump(-1, ' ', false, json::error_handler_t::replace);
    return Data(text.data(), text.size());
  }
};

struct KeyedUnarchiverAccess {
  // Null nodes, such as those written for objects that lay too deep, give nullptr like unknown
  // classes do.
  static Ref<Object> Decode(const json& j, int depth) {
    if (!j.is_object()) return nullptr;
    auto name = j.find("$class");
    if (name == j.end() || !name->is_string()) return nullptr;
    auto decoder = DecoderFor(name->get_ref<const std::string&>());
    if (!decoder) return nullptr;
    KeyedUnarchiver::Node node{&j};
    KeyedUnarchiver coder(&node, depth);
    // The coder and its node end with this call, so a decoder must take what it needs before
    // returning.
    return decoder(coder);
  }
  static std::optional<std::vector<Ref<Object>>> DecodeList(const json& j, int depth) {
    if (!j.is_array()) return std::nullopt;
    std::vector<Ref<Object>> out;
    out.reserve(j.size());
    for (const json& e : j) out.push_back(Decode(e, depth + 1));
    return out;
  }
};

KeyedArchiver::~KeyedArchiver() = default;

Data KeyedArchiver::archivedDataWithRootObject(const KeyedCoding& root) {
  // The document object itself is level 0, so the root starts at 1.
  return KeyedArchiverAccess::Document(KeyedArchiverAccess::Encode(root, 1));
}

Data KeyedArchiver::archivedDataWithRootObjects(const std::vector<const KeyedCoding*>& roots) {
  return KeyedArchiverAccess::Document(KeyedArchiverAccess::EncodeList(roots, 1));
}

void KeyedArchiver::encodeString(const std::string& value, const std::string& key) {
  // Encoding the same key again replaces the earlier value.
  if (!ReservedKey(key)) node_->j[key] = value;
}

void KeyedArchiver::encodeInt64(int64_t value, const std::string& key) {
  if (!ReservedKey(key)) node_->j[key] = value;
}

// Goes through encodeValue for the tagging of non-finite numbers, which take one level more than
// finite ones.
void KeyedArchiver::encodeDouble(double value, const std::string& key) { encodeValue(Value(value), key); }

void KeyedArchiver::encodeBool(bool value, const std::string& key) {
  if (!ReservedKey(key)) node_->j[key] = value;
}

void KeyedArchiver::encodeDate(const Date& value, const std::string& key) { encodeValue(Value(value), key); }

void KeyedArchiver::encodeData(const Data& value, const std::string& key) { encodeValue(Value(value), key); }

void KeyedArchiver::encodeValue(const Value& value, const std::string& key) {
  if (ReservedKey(key)) return;
  // The levels left below the member itself. The root's coder has depth 1 and so room for 62; a
  // coder at 63 has none and can write only scalars.
  const int room = kMaxDepth - depth_ - 1;
  // A value that does not fit becomes null as a whole; it is not cut off at the limit.
  node_->j[key] = ValueDepth(value, room) > room ? json(nullptr) : ValueToJson(value);
}

void KeyedArchiver::encodeObject(const KeyedCoding* object, const std::string& key) {
  // A null pointer leaves the key untouched, while an object that lies too deep stores null under
  // it. Both decode as nullptr, but containsValueForKey tells them apart.
  if (object && !ReservedKey(key)) node_->j[key] = KeyedArchiverAccess::Encode(*object, depth_ + 1);
}

void KeyedArchiver::encodeObjects(const std::vector<const KeyedCoding*>& objects, const std::string& key) {
  if (!ReservedKey(key)) node_->j[key] = KeyedArchiverAccess::EncodeList(objects, depth_ + 1);
}

void KeyedUnarchiver::registerClass(const std::string& className, Decoder decoder) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  r.decoders[className] = std::move(decoder);
}

void KeyedUnarchiver::setClassForClassName(const std::string& className, const std::string& archivedName) {
  Registry& r = TheRegistry();
  std::lock_guard guard(r.lock);
  r.renamed[archivedName] = className;
}

Ref<Object> KeyedUnarchiver::unarchivedObjectWithData(const Data& data) {
  auto doc = ParseDocument(data);
  // operator[] would insert a missing key, but ParseDocument has made sure that "root" exists.
  // `doc` stays alive until decoding is done, as the coders point into it.
  return doc ? KeyedUnarchiverAccess::Decode((*doc)["root"], 1) : nullptr;
}

std::optional<std::vector<Ref<Object>>> KeyedUnarchiver::unarchivedObjectsWithData(const Data& data) {
  auto doc = ParseDocument(data);
  if (!doc) return std::nullopt;
  return KeyedUnarchiverAccess::DecodeList((*doc)["root"], 1);
}

namespace {
// Hides the format's own keys from decoders, matching what the archiver refuses to write. The
// result points into the document.
const json* Member(const json& object, const std::string& key) {
  if (ReservedKey(key)) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}
}  // namespace

// True for a key that holds null as well.
bool KeyedUnarchiver::containsValueForKey(const std::string& key) const { return Member(*node_->j, key) != nullptr; }

std::optional<std::string> KeyedUnarchiver::decodeStringForKey(const std::string& key) const {
  const json* m = Member(*node_->j, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::optional<int64_t> KeyedUnarchiver::decodeInt64ForKey(const std::string& key) const {
  const json* m = Member(*node_->j, key);
  return m ? IntegerFromJson(*m) : std::nullopt;
}

std::optional<int32_t> KeyedUnarchiver::decodeInt32ForKey(const std::string& key) const {
  auto v = decodeInt64ForKey(key);
  // Checked before the cast, so 2147483648 reads as absent instead of wrapping to a negative
  // number.
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*v);
}

std::optional<double> KeyedUnarchiver::decodeDoubleForKey(const std::string& key) const {
  const json* m = Member(*node_->j, key);
  return m ? RealFromJson(*m) : std::nullopt;
}

std::optional<bool> KeyedUnarchiver::decodeBoolForKey(const std::string& key) const {
  const json* m = Member(*node_->j, key);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

std::optional<Date> KeyedUnarchiver::decodeDateForKey(const std::string& key) const {
  const json* m = Member(*node_->j, key);
  return m ? DateFromJson(*m) : std::nullopt;
}

std::optional<Data> KeyedUnarchiver::decodeDataForKey(const std::string& key) const {
  const json* m = Member(*node_->j, key);
  return m ? DataFromJson(*m) : std::nullopt;
}

std::optional<Value> KeyedUnarchiver::decodeValueForKey(const std::string& key) const {
  const json* m = Member(*node_->j, key);
  if (!m) return std::nullopt;
  // A stored null gives a null Value, whereas a missing key gave nullopt above.
  return ValueFromJson(*m);
}

Ref<Object> KeyedUnarchiver::decodeObjectForKey(const std::string& key) const {
  const json* m = Member(*node_->j, key);
  return m ? KeyedUnarchiverAccess::Decode(*m, depth_ + 1) : nullptr;
}

std::optional<std::vector<Ref<Object>>> KeyedUnarchiver::decodeObjectsForKey(const std::string& key) const {
  const json* m = Member(*node_->j, key);
  if (!m) return std::nullopt;
  // An empty list gives an empty vector, distinct from the nullopt of a missing key.
  return KeyedUnarchiverAccess::DecodeList(*m, depth_ + 1);
}

}  // namespace mira::platform
