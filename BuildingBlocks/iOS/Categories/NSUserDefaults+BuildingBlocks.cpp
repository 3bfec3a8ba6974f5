/*
 * Carries colours to and from the user defaults as a fixed 16-byte block. Writing goes from
 * setColor through colorData to setMaybeNilObject; reading goes from colorForKey to colorFromData.
 * The encoder writes components as they come, and the decoder is where they are forced into range.
 */
#include "BuildingBlocks/iOS/Categories/NSUserDefaults+BuildingBlocks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/defaults/UserDefaults.h"

using mira::platform::Color;
using mira::platform::Data;
using mira::platform::UserDefaults;
using mira::platform::Value;

Data NSUserDefaults_BuildingBlocks::colorData(const Color& color) {
  const float components[4] = {static_cast<float>(color.red), static_cast<float>(color.green),
                               static_cast<float>(color.blue), static_cast<float>(color.alpha)};
  std::vector<uint8_t> bytes(16);
  for (size_t i = 0; i < 4; ++i) {
    const uint32_t bits = std::bit_cast<uint32_t>(components[i]);
    // Shifting fixes the byte order whatever the machine's own: 1.0f has the bits 0x3F800000 and
    // is written as 00 00 80 3F.
    for (size_t b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(bits >> (8 * b));
  }
  return Data(std::move(bytes));
}

Color NSUserDefaults_BuildingBlocks::colorFromData(const Data& data) {
  uint8_t bytes[16] = {};
  const auto& stored = data.bytes();
  // The buffer starts zeroed and at most 16 bytes are copied, so short data is not read past its
  // end: with 8 bytes stored, blue and alpha decode as 0.
  std::copy_n(stored.begin(), std::min<size_t>(stored.size(), 16), bytes);
  float c[4];
  for (size_t i = 0; i < 4; ++i) {
    uint32_t bits = 0;
    for (size_t b = 0; b < 4; ++b) bits |= uint32_t{bytes[i * 4 + b]} << (8 * b);
    // The defaults file is outside data: a component that is no number or out of range is
    // brought into 0...1.
    const float f = std::bit_cast<float>(bits);
    // The finite test must come first, since clamp would let a NaN through; infinities also become
    // 0, not 1.
    c[i] = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
  }
  return Color::rgba(c[0], c[1], c[2], c[3]);
}

void NSUserDefaults_BuildingBlocks::setColor(UserDefaults& defaults, const Color& color, const std::string& key) {
  setMaybeNilObject(defaults, Value(colorData(color)), key);
}

std::optional<Color> NSUserDefaults_BuildingBlocks::colorForKey(const UserDefaults& defaults, const std::string& key) {
  const Value v = defaults.objectForKey(key);
  const Data* data = v.asData();
  if (!data) return std::nullopt;
  return colorFromData(*data);
}

void NSUserDefaults_BuildingBlocks::setMaybeNilObject(UserDefaults& defaults, Value value, const std::string& key) {
  if (value.isNull())
    defaults.removeObjectForKey(key);
  else
    defaults.setObject(key, std::move(value));
}
