/*
 * Reads named constants that user defaults can override. Each reader takes the lock, builds the
 * key from the constant's name, looks it up in the current defaults and returns the built-in value
 * when nothing is stored. A stored value of the wrong kind also gives the built-in value, with one
 * warning per key. Points, sizes and rectangles are stored as text and share one number parser,
 * and the defaults consulted can be swapped at run time.
 */
#include "BuildingBlocks/iOS/OverridableConstants.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "BuildingBlocks/iOS/Categories/NSUserDefaults+BuildingBlocks.h"
#include "platform/defaults/UserDefaults.h"

namespace bb {

using mira::platform::UserDefaults;
using mira::platform::Value;

namespace {

// Null stands for the standard user defaults. The pointer is not owned, so the object set here
// must outlive its use.
std::atomic<UserDefaults*> gDefaults{nullptr};

// Reads the numbers of "{a, b}" or "{{a, b}, {c, d}}": every number in order, braces and commas
// as separators. Anything else in the text makes it unreadable (all zero).
bool NumbersOf(const std::string& text, double* out, size_t count) {
  size_t found = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '{' || c == '}' || c == ',' || c == ' ') {
      ++i;
      continue;
    }
    // A number too many makes the text unreadable: "{1, 2, 3}" is no point.
    if (found == count) return false;
    // Numbers in the C locale's form, whatever locale the process runs in.
    const char* start = text.data() + i + (c == '+' ? 1 : 0);
    // std::from_chars takes a leading minus but no plus, which is why a plus is skipped above.
    double v = 0;
    const auto [end, error] = std::from_chars(start, text.data() + text.size(), v);
    // The parser also accepts "inf" and "nan", so finiteness is checked separately.
    if (error != std::errc() || !std::isfinite(v)) return false;
    out[found++] = v;
    i = static_cast<size_t>(end - text.data());
  }
  // Too few numbers fail as well. Braces are only skipped, not matched, so "10 20" reads the same
  // as "{10, 20}".
  return found == count;
}

}  // namespace

// The acquiring load pairs with the releasing store in the setter, so a thread that sees the new
// pointer also sees the object as it was set up before.
UserDefaults& ConstantsDefaults() {
  UserDefaults* d = gDefaults.load(std::memory_order_acquire);
  return d ? *d : UserDefaults::Standard();
}

void SetConstantsDefaults(UserDefaults* defaults) { gDefaults.store(defaults, std::memory_order_release); }

Point PointFromString(const std::string& text) {
  double v[2] = {};
  // On failure the array may be partly filled ("{5, x}" leaves 5 in the first slot), so a fresh
  // zero value is returned instead of its contents.
  if (!NumbersOf(text, v, 2)) return {};
  return {v[0], v[1]};
}

Size SizeFromString(const std::string& text) {
  double v[2] = {};
  if (!NumbersOf(text, v, 2)) return {};
  return {v[0], v[1]};
}

Rect RectFromString(const std::string& text) {
  double v[4] = {};
  if (!NumbersOf(text, v, 4)) return {};
  return Rect::make(v[0], v[1], v[2], v[3]);
}

// The defaults are consulted on every read, so a changed override takes effect at the next one.
Value ConstantsClass::lookup(const std::string& key) const { return ConstantsDefaults().objectForKey(key); }

void ConstantsClass::warnOnce(const std::string& key, const char* expected) const {
  // The insertion fails for a key already reported, which limits the warning to one. The set has
  // no lock of its own here; the readers call this while holding theirs.
  if (!warned_.insert(key).second) return;
  // The key and the kind only: an override's value is the user's and stays out of the log.
  std::fprintf(stderr, "mira: warning: the override %s is not %s; the built-in value is used\n", key.c_str(),
               expected);
}

float ConstantsClass::readFloat(const char* constant, float fallback) const {
  // The lock covers both the lookup and the warning set. It is recursive, so a reader entered
  // again on the same thread does not block itself.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::string key = keyFor(constant);
  const Value v = lookup(key);
  // An absent override is the normal case and gives no warning, unlike one of the wrong kind.
  if (v.isNull()) return fallback;
  if (!v.isNumber()) {
    warnOnce(key, "a number");
    return fallback;
  }
  return static_cast<float>(v.numberValue().value_or(fallback));
}

double ConstantsClass::readDouble(const char* constant, double fallback) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::string key = keyFor(constant);
  const Value v = lookup(key);
  if (v.isNull()) return fallback;
  if (!v.isNumber()) {
    warnOnce(key, "a number");
    return fallback;
  }
  return v.numberValue().value_or(fallback);
}

namespace {

// The user defaults' integer reading: a fractional number truncated towards zero, clamped to the
// 64-bit range (NaN reads as 0).
int64_t IntegerReading(const Value& v) {
  // An integer is returned directly, without passing through a double, which holds integers
  // exactly only up to 2^53.
  if (auto i = v.asInteger()) return *i;
  const double d = v.numberValue().value_or(0);
  if (std::isnan(d)) return 0;
  // Converting a double outside the 64-bit range is undefined, so large values are clamped before
  // the cast. The threshold lies just below 2^63, about 9.223e18. In between, −2.7 becomes −2.
  if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::trunc(d));
}

}  // namespace

int32_t ConstantsClass::readInteger(const char* constant, int32_t fallback) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::string key = keyFor(constant);
  const Value v = lookup(key);
  if (v.isNull()) return fallback;
  if (!v.isNumber()) {
    warnOnce(key, "a number");
    return fallback;
  }
  return static_cast<int32_t>(IntegerReading(v));
}

uint32_t ConstantsClass::readUnsigned(const char* constant, uint32_t fallback) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::string key = keyFor(constant);
  const Value v = lookup(key);
  if (v.isNull()) return fallback;
  if (!v.isNumber()) {
    warnOnce(key, "a number");
    return fallback;
  }
  return static_cast<uint32_t>(IntegerReading(v));
}

Color ConstantsClass::readColor(const char* constant, double r, double g, double b, double a) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::string key = keyFor(constant);
  // Built before the lookup because both the absent and the wrong-kind case return it.
  const Color fallback = Color::rgba(r, g, b, a);
  const Value v = lookup(key);
  if (v.isNull()) return fallback;
  const mira::platform::Data* data = v.asData();
  if (!data) {
    warnOnce(key, "colour data");
    return fallback;
  }
  // Only the kind of the value is checked here; decoding the bytes is left to the colour helper.
  return NSUserDefaults_BuildingBlocks::colorFromData(*data);
}

std::string ConstantsClass::readString(const char* constant, const char* fallback) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::string key = keyFor(constant);
  const Value v = lookup(key);
  if (v.isNull()) return fallback;
  if (const std::string* s = v.asString()) return *s;
  warnOnce(key, "a string");
  return fallback;
}

std::string ConstantsClass::readNotificationName(const char* constant) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::string key = keyFor(constant);
  const Value v = lookup(key);
  // Without an override the key itself serves as the notification's name.
  if (v.isNull()) return key;
  const std::string* s = v.asString();
  if (!s) {
    warnOnce(key, "a string");
    return key;
  }
  // An override is stored without the class name, which is put in front below. For class
  // "UITextField", "Changed" gives "UITextFieldChanged", while a stored "UITextFieldChanged" is
  // refused, as the prefix would appear twice.
  if (s->compare(0, name_.size(), name_) == 0) {
    warnOnce(key, "a name without its class name");
    return key;
  }
  return name_ + *s;
}

Rect ConstantsClass::readRect(const char* constant, double x, double y, double w, double h) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::string key = keyFor(constant);
  const Value v = lookup(key);
  if (v.isNull()) return Rect::make(x, y, w, h);
  // Any string counts as the right kind: one that cannot be parsed gives a zero rectangle, not the
  // built-in one, and no warning. Sizes and points behave alike.
  if (const std::string* s = v.asString()) return RectFromString(*s);
  warnOnce(key, "a rectangle string");
  return Rect::make(x, y, w, h);
}

Size ConstantsClass::readSize(const char* constant, double w, double h) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::string key = keyFor(constant);
  const Value v = lookup(key);
  // The built-in size applies only when nothing is stored or the stored value is not a string.
  if (v.isNull()) return {w, h};
  if (const std::string* s = v.asString()) return SizeFromString(*s);
  warnOnce(key, "a size string");
  return {w, h};
}

Point ConstantsClass::readPoint(const char* constant, double x, double y) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::string key = keyFor(constant);
  const Value v = lookup(key);
  if (v.isNull()) return {x, y};
  // "{3, 4}" gives x 3 and y 4.
  if (const std::string* s = v.asString()) return PointFromString(*s);
  warnOnce(key, "a point string");
  return {x, y};
}

}  // namespace bb
