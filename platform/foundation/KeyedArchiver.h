// Keyed archiving of objects into a JSON document of our own, and back.
//
// An archived object is a JSON object {"$class": name, key: value, ...}. Values are texts, 64-bit
// integers and doubles (kept apart: a double is always written with a fraction or an exponent),
// booleans, dates ({"$date": seconds since 1970}), data ({"$data": base64}), arrays, dictionaries
// ({"$dict": {...}}) and nested objects. The document is {"$archive": 1, "root": value}.
//
// Stored archives are outside input: decoding checks the kind of every value (a value of another
// kind reads as absent), an unknown class decodes as absent, and both the size of the document and
// the depth of its nesting are bounded. Classes register a decoder by name once per process; a
// class name can be mapped to another registered name for the rest of the process (to read the
// archives of renamed classes).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace mira::platform {

class KeyedArchiver;
class KeyedUnarchiver;

// An object that can be written into a keyed archive.
class KeyedCoding {
 public:
  virtual ~KeyedCoding() = default;
  // The name the object is archived under; its decoder is registered under the same name.
  virtual std::string classNameForKeyedArchiver() const = 0;
  virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

class KeyedArchiver {
 public:
  // Values that would lie deeper in the document than the unarchiver reads are written as null
  // (so a cycle of objects cannot run away).
  static constexpr int kMaxDepth = 64;

  static Data archivedDataWithRootObject(const KeyedCoding& root);
  static Data archivedDataWithRootObjects(const std::vector<const KeyedCoding*>& roots);
  template <class T>
  static Data archivedDataWithRootObjects(const std::vector<Ref<T>>& roots) {
    return archivedDataWithRootObjects(Pointers(roots));
  }

  // Keys beginning with "$" are the format's own; values under such keys are not written.
  void encodeString(const std::string& value, const std::string& key);
  void encodeInt64(int64_t value, const std::string& key);
  void encodeInt32(int32_t value, const std::string& key) { encodeInt64(value, key); }
  void encodeDouble(double value, const std::string& key);
  void encodeBool(bool value, const std::string& key);
  void encodeDate(const Date& value, const std::string& key);
  void encodeData(const Data& value, const std::string& key);
  // A plain value: arrays and dictionaries of the kinds above, without objects.
  void encodeValue(const Value& value, const std::string& key);
  // nullptr writes nothing, so the key reads as absent.
  void encodeObject(const KeyedCoding* object, const std::string& key);
  void encodeObjects(const std::vector<const KeyedCoding*>& objects, const std::string& key);
  template <class T>
  void encodeObjects(const std::vector<Ref<T>>& objects, const std::string& key) {
    encodeObjects(Pointers(objects), key);
  }

  KeyedArchiver(const KeyedArchiver&) = delete;
  KeyedArchiver& operator=(const KeyedArchiver&) = delete;
  ~KeyedArchiver();

 private:
  struct Node;
  KeyedArchiver(Node* node, int depth) : node_(node), depth_(depth) {}
  template <class T>
  static std::vector<const KeyedCoding*> Pointers(const std::vector<Ref<T>>& list) {
    std::vector<const KeyedCoding*> out;
    out.reserve(list.size());
    for (const auto& r : list) out.push_back(r.get());
    return out;
  }
  friend struct KeyedArchiverAccess;

  Node* node_;
  int depth_;
};

class KeyedUnarchiver {
 public:
  // Documents larger than this, or nesting JSON values deeper than kMaxDepth, are refused whole.
  static constexpr size_t kMaxArchiveBytes = 64u << 20;
  static constexpr int kMaxDepth = KeyedArchiver::kMaxDepth;

  using Decoder = std::function<Ref<Object>(KeyedUnarchiver& coder)>;
  // Registers (or replaces) the decoder of a class name, for the whole process.
  static void registerClass(const std::string& className, Decoder decoder);
  // Objects archived under `archivedName` decode with the decoder of `className`, from now on.
  static void setClassForClassName(const std::string& className, const std::string& archivedName);

  // The root object; nullptr when the data is no archive, the root is no object or its class is
  // unknown.
  static Ref<Object> unarchivedObjectWithData(const Data& data);
  // A root list of objects; nullopt when the data is no archive or the root is no list. Elements
  // that do not decode are nullptr in their places.
  static std::optional<std::vector<Ref<Object>>> unarchivedObjectsWithData(const Data& data);

  bool containsValueForKey(const std::string& key) const;
  // Each answers nullopt (nullptr) when the key is absent or holds another kind.
  std::optional<std::string> decodeStringForKey(const std::string& key) const;
  std::optional<int64_t> decodeInt64ForKey(const std::string& key) const;
  // Integers outside the 32-bit range read as absent.
  std::optional<int32_t> decodeInt32ForKey(const std::string& key) const;
  std::optional<double> decodeDoubleForKey(const std::string& key) const;
  std::optional<bool> decodeBoolForKey(const std::string& key) const;
  std::optional<Date> decodeDateForKey(const std::string& key) const;
  std::optional<Data> decodeDataForKey(const std::string& key) const;
  // A plain value; objects inside it read as null.
  std::optional<Value> decodeValueForKey(const std::string& key) const;
  Ref<Object> decodeObjectForKey(const std::string& key) const;
  // nullopt when the key holds no list; elements that do not decode are nullptr.
  std::optional<std::vector<Ref<Object>>> decodeObjectsForKey(const std::string& key) const;

  KeyedUnarchiver(const KeyedUnarchiver&) = delete;
  KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

 private:
  struct Node;
  KeyedUnarchiver(const Node* node, int depth) : node_(node), depth_(depth) {}
  friend struct KeyedUnarchiverAccess;

  const Node* node_;
  int depth_;
};

}  // namespace mira::platform
