// The user defaults' colour format and optional objects. A colour is 16 bytes: red, green, blue and
// alpha as 32-bit IEEE floats, little-endian, each from 0 to 1.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/graphics/Color.h"

namespace mira::platform {
class UserDefaults;
}

struct NSUserDefaults_BuildingBlocks {
  using UserDefaults = mira::platform::UserDefaults;
  using Color = mira::platform::Color;

  // Stores the colour as 16 bytes of data (through setMaybeNilObject).
  static void setColor(UserDefaults& defaults, const Color& color, const std::string& key);
  // nullopt when the key is absent or holds no data; otherwise the four floats read from up to 16
  // bytes of the data, the components it does not reach being 0 (and components that are no
  // number or lie outside 0...1 brought into that range).
  static std::optional<Color> colorForKey(const UserDefaults& defaults, const std::string& key);
  // Stores the value, or removes the key when the value is null.
  static void setMaybeNilObject(UserDefaults& defaults, mira::platform::Value value, const std::string& key);

  // The colour format itself.
  static mira::platform::Data colorData(const Color& color);
  static Color colorFromData(const mira::platform::Data& data);
};
