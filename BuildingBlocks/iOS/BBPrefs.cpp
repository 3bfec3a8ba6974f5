#include "BuildingBlocks/iOS/BBPrefs.h"

#include "BuildingBlocks/iOS/Categories/NSUserDefaults+BuildingBlocks.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/defaults/UserDefaults.h"

using mira::platform::Data;
using mira::platform::Date;
using mira::platform::UserDefaults;
using mira::platform::Value;

BBPrefs& BBPrefs::shared() {
  // Lives for the whole process.
  static BBPrefs* instance = new BBPrefs();
  return *instance;
}

UserDefaults& BBPrefs::defaults() const { return bb::ConstantsDefaults(); }

Value BBPrefs::valueForKey(const std::string& key) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return defaults().objectForKey(key);
}

bool BBPrefs::boolForKey(const std::string& key, bool fallback) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const Value v = defaults().objectForKey(key);
  if (!v.isNumber()) return fallback;
  return v.numberValue().value_or(0) != 0;
}

int64_t BBPrefs::integerForKey(const std::string& key, int64_t fallback) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const Value v = defaults().objectForKey(key);
  if (!v.isNumber()) return fallback;
  return defaults().integerForKey(key).value_or(fallback);
}

std::string BBPrefs::stringForKey(const std::string& key, const std::string& fallback) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const Value v = defaults().objectForKey(key);
  if (const std::string* s = v.asString()) return *s;
  return fallback;
}

std::optional<Data> BBPrefs::dataForKey(const std::string& key) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const Value v = defaults().objectForKey(key);
  if (const Data* d = v.asData()) return *d;
  return std::nullopt;
}

std::optional<Date> BBPrefs::dateForKey(const std::string& key) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const Value v = defaults().objectForKey(key);
  if (const Date* d = v.asDate()) return *d;
  return std::nullopt;
}

void BBPrefs::setValueForKey(const std::string& key, Value value) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  willChangeValueForKey(key);
  NSUserDefaults_BuildingBlocks::setMaybeNilObject(defaults(), std::move(value), key);
  didChangeValueForKey(key);
}

namespace {

template <class T>
Value ToValue(const std::optional<T>& v) {
  return v ? Value(*v) : Value();
}
template <class T>
Value ToValue(const T& v) {
  return Value(v);
}

}  // namespace

#define BB_PREF_READ_bool(name, fallback) boolForKey(#name, fallback)
#define BB_PREF_READ_integer(name, fallback) integerForKey(#name, fallback)
#define BB_PREF_READ_string(name, fallback) stringForKey(#name, fallback)
#define BB_PREF_READ_data(name, ...) dataForKey(#name)
#define BB_PREF_READ_date(name, ...) dateForKey(#name)

#define BB_PREF_DEFINITIONS(kind, name, ...)                                                     \
  BB_PREF_TYPE_##kind BBPrefs::get_##name() const { return BB_PREF_READ_##kind(name, __VA_ARGS__); } \
  void BBPrefs::set_##name(const BB_PREF_TYPE_##kind& value) { setValueForKey(#name, ToValue(value)); }

BB_PREFS(BB_PREF_DEFINITIONS)
