/*
 * Gives typed access to the application's stored preferences, with a default for each key that has
 * no usable value. Most accessors are generated by macros from key lists, and the key's own name
 * doubles as its storage name, so renaming a key loses the stored value unless it is moved over as
 * in updatePreviousVersionKeys. Generated accessors hold the recursive lock_, and setters go
 * through change, which puts the write between the two change notifications. Values live in
 * UserDefaults; nothing is cached here.
 */
#include "talvoreader/QorPrefs.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/defaults/UserDefaults.h"

namespace talvoreader {

using mira::platform::UserDefaults;
using mira::platform::Value;

namespace {

UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

// The stored number of the key, when a number is stored there.
std::optional<double> storedNumber(const char* key) {
  Value v = defaults().objectForKey(key);
  // An empty optional keeps "not stored" apart from a stored 0: a boolean whose default is true
  // still reads false once 0 is stored. A value of another type, such as a string, also falls back
  // to the default.
  if (!v.isNumber()) return std::nullopt;
  return v.numberValue();
}

// Writes an object, or removes the key for none.
template <class T>
void setMaybeNilObject(const std::optional<T>& value, const char* key) {
  // Removing the key makes later reads answer the default again.
  if (value)
    defaults().setObject(key, Value(*value));
  else
    defaults().removeObjectForKey(key);
}

// What an object key answers when nothing of its kind is stored.
template <class T>
std::optional<T> objectDefault(const char*) {
  return std::nullopt;
}
// The one key with a default among the object kinds: clearing exportLocale makes it read as
// "en-us", not as empty.
template <>
std::optional<std::string> objectDefault<std::string>(const char* key) {
  // Compares the text, since equal key literals need not share an address.
  if (std::strcmp(key, "exportLocale") == 0) return std::string("en-us");
  return std::nullopt;
}

bool isTrimmedSpace(char c) { return c == ' ' || c == '\t'; }

}  // namespace

QorPrefs& QorPrefs::shared() {
  // Never deleted, so it can still be used while other static objects are being destroyed; the
  // language makes this first initialisation thread-safe.
  static QorPrefs* prefs = new QorPrefs();
  return *prefs;
}

// The write runs between the two notifications, so an observer can see the old value in the first
// and the new one in the second. Code that writes to defaults() directly notifies nobody through
// this object.
template <class F>
void QorPrefs::change(const char* key, F&& write) {
  willChangeValueForKey(key);
  write();
  didChangeValueForKey(key);
}

// The raw stored value: none of the defaults known to the typed getters is applied.
Value QorPrefs::valueForKey(const std::string& key) const { return defaults().objectForKey(key); }

// Reads the layout setColor writes: four floats in the order red, green, blue, alpha, 16 bytes in
// the machine's own byte order. Longer data is accepted and only its first 16 bytes count. The
// generated colour getters turn an empty result into their default.
std::optional<QorColor> QorPrefs::colorForKey(const std::string& key) {
  Value v = defaults().objectForKey(key);
  const mira::platform::Data* data = v.asData();
  // Anything shorter than four components is no colour (never read past the stored bytes).
  if (!data || data->length() < 4 * sizeof(float)) return std::nullopt;
  float c[4];
  // Copied rather than cast, as the stored bytes need not be aligned for a float.
  std::memcpy(c, data->bytes().data(), sizeof c);
  return QorColor{c[0], c[1], c[2], c[3]};
}

// Sends no change notification itself; the generated colour setters wrap it in change.
void QorPrefs::setColor(const QorColor& color, const std::string& key) {
  const float c[4] = {color.red, color.green, color.blue, color.alpha};
  defaults().setObject(key, Value(mira::platform::Data(c, sizeof c)));
}

// Pattern for the accessor macros below: #key turns the key's name into the storage string, and
// the default is evaluated only when no number is stored. A bool is any number other than 0. The
// integer version also falls back to its default for NaN and infinity, which have no integer
// value, and otherwise drops the fraction, so 2.9 reads as 2.
#define QOR_DEFINE_BOOL(key, def)                                         \
  bool QorPrefs::get_##key() {                                            \
    std::lock_guard<mira::platform::RecursiveLock> g(lock_);              \
    auto n = storedNumber(#key);                                          \
    return n ? *n != 0 : (def);                                           \
  }                                                                       \
  void QorPrefs::set_##key(bool value) {                                  \
    std::lock_guard<mira::platform::RecursiveLock> g(lock_);              \
    change(#key, [&] { defaults().setBool(#key, value); });               \
  }
// Expands to one getter and one setter for each entry in the key list, so a new preference is
// added to the list rather than here.
QOR_PREFS_BOOL_KEYS(QOR_DEFINE_BOOL)
#undef QOR_DEFINE_BOOL

#define QOR_DEFINE_INTEGER(key, def)                                      \
  int32_t QorPrefs::get_##key() {                                         \
    std::lock_guard<mira::platform::RecursiveLock> g(lock_);              \
    auto n = storedNumber(#key);                                          \
    return n && std::isfinite(*n) ? static_cast<int32_t>(*n) : (def);     \
  }                                                                       \
  void QorPrefs::set_##key(int32_t value) {                               \
    std::lock_guard<mira::platform::RecursiveLock> g(lock_);              \
    change(#key, [&] { defaults().setInteger(#key, value); });            \
  }
QOR_PREFS_INTEGER_KEYS(QOR_DEFINE_INTEGER)
#undef QOR_DEFINE_INTEGER

#define QOR_DEFINE_FLOAT(key, def)                                        \
  float QorPrefs::get_##key() {                                           \
    std::lock_guard<mira::platform::RecursiveLock> g(lock_);              \
    auto n = storedNumber(#key);                                          \
    return n ? static_cast<float>(*n) : (def);                            \
  }                                                                       \
  void QorPrefs::set_##key(float value) {                                 \
    std::lock_guard<mira::platform::RecursiveLock> g(lock_);              \
    change(#key, [&] { defaults().setDouble(#key, static_cast<double>(value)); }); \
  }
QOR_PREFS_FLOAT_KEYS(QOR_DEFINE_FLOAT)
#undef QOR_DEFINE_FLOAT

#define QOR_DEFINE_COLOR(key, r, g, b, a)                                 \
  QorColor QorPrefs::get_##key() {                                        \
    std::lock_guard<mira::platform::RecursiveLock> lk(lock_);             \
    return colorForKey(#key).value_or(QorColor{r, g, b, a});              \
  }                                                                       \
  void QorPrefs::set_##key(const QorColor& value) {                       \
    std::lock_guard<mira::platform::RecursiveLock> lk(lock_);             \
    change(#key, [&] { setColor(value, #key); });                         \
  }
QOR_PREFS_COLOR_KEYS(QOR_DEFINE_COLOR)
#undef QOR_DEFINE_COLOR

#define QOR_DEFINE_OBJECT(key, type, kind)                                \
  std::optional<type> QorPrefs::get_##key() {                             \
    std::lock_guard<mira::platform::RecursiveLock> g(lock_);              \
    Value v = defaults().objectForKey(#key);                              \
    if (const type* p = v.as##kind()) return *p;                          \
    return objectDefault<type>(#key);                                     \
  }                                                                       \
  void QorPrefs::set_##key(const std::optional<type>& value) {            \
    std::lock_guard<mira::platform::RecursiveLock> g(lock_);              \
    change(#key, [&] { setMaybeNilObject(value, #key); });                \
  }
QOR_PREFS_OBJECT_KEYS(QOR_DEFINE_OBJECT)
#undef QOR_DEFINE_OBJECT

std::optional<std::string> QorPrefs::get_commentAuthor() {
  std::optional<std::string> stored = defaults().stringForKey("commentAuthor");
  // No stored name stays distinct from an empty one, which is returned as an empty string.
  if (!stored) return std::nullopt;
  // Narrows [b, e) from both ends: "  Ann " gives b = 2 and e = 5, hence "Ann". For text of blanks
  // alone b reaches e and the result is empty; the second loop's test against b keeps it from
  // running past the start.
  size_t b = 0, e = stored->size();
  while (b < e && isTrimmedSpace((*stored)[b])) ++b;
  while (e > b && isTrimmedSpace((*stored)[e - 1])) --e;
  std::string trimmed = stored->substr(b, e - b);
  // Reading can therefore write: an untrimmed name is stored back once, with change notifications,
  // and later reads find nothing to trim.
  if (trimmed != *stored) set_commentAuthor(trimmed);
  return trimmed;
}

void QorPrefs::set_commentAuthor(const std::optional<std::string>& value) {
  // No name removes the key (rather than storing a null).
  change("commentAuthor", [&] { setMaybeNilObject(value, "commentAuthor"); });
}

// Moves values stored under old key names to their present ones. Running it again is harmless, as
// a moved key is gone and gets skipped.
void QorPrefs::updatePreviousVersionKeys() {
  static constexpr std::pair<const char*, const char*> kRenamed[] = {
      {"kDidFirstLaunchScenario", "didFirstLaunchScenario"},
      {"InkSignaturePlist", "signatureInkList"},
      {"InkSignatureBoundingBoxPList", "signatureBoundingBox"},
  };
  for (const auto& [oldKey, newKey] : kRenamed) {
    Value v = defaults().objectForKey(oldKey);
    if (v.isNull()) continue;
    // Stored under the new name before the old one is removed, so the value is always held under
    // at least one key. A value already under the new key is replaced.
    defaults().setObject(newKey, v);
    defaults().removeObjectForKey(oldKey);
    defaults().synchronize();
  }
}

}  // namespace talvoreader
