// Overridable constants. Every tunable value of the user interface (a metric, colour, duration,
// count, name or notification name) is a static member function of a constants class that answers a
// compiled default unless the user defaults hold an override under the class name immediately
// followed by the constant's name ("UIDeviceConstantsiOSSystem7Point1").
//
// A constants class is declared from one table of (kind, name, default...) rows:
//
//   #define UIDEVICE_CONSTANTS(X)                    (each row ends the line with a backslash)
//     X(float, iOSSystem7Point1, 7.1f)
//     X(color, tintColor, 0.0, 0.48, 1.0, 1.0)
//     X(notification, notificationSomethingHappened)
//   BB_DECLARE_CONSTANTS(UIDeviceConstants, UIDEVICE_CONSTANTS);     // in the header
//
//   BB_DEFINE_CONSTANTS_CLASS(UIDeviceConstants)                      // in one source file
//   #define BB_CONSTANTS_CLASS UIDeviceConstants
//   UIDEVICE_CONSTANTS(BB_CONSTANT_DEFINITION)
//   #undef BB_CONSTANTS_CLASS
//
// Kinds: float, double, integer (int32_t), unsigned (uint32_t), color, string, notification, rect,
// size and point. Every read goes to the user defaults afresh under the class's recursive lock, so
// a changed override takes effect at the next read. A stored override of another kind (or a
// notification name that already begins with the class name) is never used: the default is
// answered and one warning per key is written to standard error.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Color.h"

namespace mira::platform {
class UserDefaults;
}

namespace bb {

using mira::platform::Color;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Size;

// The user defaults every constant reads: the standard store unless a test installs another
// (nullptr restores the standard one).
mira::platform::UserDefaults& ConstantsDefaults();
void SetConstantsDefaults(mira::platform::UserDefaults* defaults);

// The platform's string forms of geometry: "{x, y}", "{w, h}" and "{{x, y}, {w, h}}". Text that is
// not in that form gives zero values.
Point PointFromString(const std::string& text);
Size SizeFromString(const std::string& text);
Rect RectFromString(const std::string& text);

// One constants class: its name and its lock.
class ConstantsClass {
 public:
  explicit ConstantsClass(const char* className) : name_(className) {}
  ConstantsClass(const ConstantsClass&) = delete;
  ConstantsClass& operator=(const ConstantsClass&) = delete;

  const std::string& className() const { return name_; }
  // The override key: class name immediately followed by the constant name.
  std::string keyFor(const char* constant) const { return name_ + constant; }

  float readFloat(const char* constant, float fallback) const;
  double readDouble(const char* constant, double fallback) const;
  int32_t readInteger(const char* constant, int32_t fallback) const;
  uint32_t readUnsigned(const char* constant, uint32_t fallback) const;
  Color readColor(const char* constant, double r, double g, double b, double a) const;
  std::string readString(const char* constant, const char* fallback) const;
  // Class name followed by the override's text, or by the constant's own name without one.
  std::string readNotificationName(const char* constant) const;
  Rect readRect(const char* constant, double x, double y, double w, double h) const;
  Size readSize(const char* constant, double w, double h) const;
  Point readPoint(const char* constant, double x, double y) const;

 private:
  // The stored override, or null.
  mira::platform::Value lookup(const std::string& key) const;
  void warnOnce(const std::string& key, const char* expected) const;

  std::string name_;
  mutable std::recursive_mutex lock_;
  mutable std::set<std::string> warned_;
};

}  // namespace bb

// The C++ type each kind answers.
#define BB_KIND_TYPE_float float
#define BB_KIND_TYPE_double double
#define BB_KIND_TYPE_integer int32_t
#define BB_KIND_TYPE_unsigned uint32_t
#define BB_KIND_TYPE_color ::bb::Color
#define BB_KIND_TYPE_string std::string
#define BB_KIND_TYPE_notification std::string
#define BB_KIND_TYPE_rect ::bb::Rect
#define BB_KIND_TYPE_size ::bb::Size
#define BB_KIND_TYPE_point ::bb::Point

// The read each kind makes.
#define BB_KIND_READ_float(name, ...) readFloat(#name, __VA_ARGS__)
#define BB_KIND_READ_double(name, ...) readDouble(#name, __VA_ARGS__)
#define BB_KIND_READ_integer(name, ...) readInteger(#name, __VA_ARGS__)
#define BB_KIND_READ_unsigned(name, ...) readUnsigned(#name, __VA_ARGS__)
#define BB_KIND_READ_color(name, ...) readColor(#name, __VA_ARGS__)
#define BB_KIND_READ_string(name, ...) readString(#name, __VA_ARGS__)
#define BB_KIND_READ_notification(name, ...) readNotificationName(#name)
#define BB_KIND_READ_rect(name, ...) readRect(#name, __VA_ARGS__)
#define BB_KIND_READ_size(name, ...) readSize(#name, __VA_ARGS__)
#define BB_KIND_READ_point(name, ...) readPoint(#name, __VA_ARGS__)

#define BB_CONSTANT_DECLARATION(kind, name, ...) static BB_KIND_TYPE_##kind name();

#define BB_DECLARE_CONSTANTS(Class, TABLE)                \
  class Class {                                           \
   public:                                                \
    static const ::bb::ConstantsClass& constantsClass();  \
    TABLE(BB_CONSTANT_DECLARATION)                        \
  }

// Defines the accessors of a class declared with BB_DECLARE_CONSTANTS. `BB_CONSTANTS_CLASS` names
// the class while its table expands.
#define BB_CONSTANT_DEFINITION(kind, name, ...) \
  BB_KIND_TYPE_##kind BB_CONSTANTS_CLASS::name() { return constantsClass().BB_KIND_READ_##kind(name, __VA_ARGS__); }

#define BB_DEFINE_CONSTANTS_CLASS(Class)                         \
  const ::bb::ConstantsClass& Class::constantsClass() {          \
    static const ::bb::ConstantsClass instance(#Class);          \
    return instance;                                             \
  }
