// The device the screens are laid out for: idiom, screen size in points and scale, model, system
// version, gesture and keyboard metrics; plus free memory and free space. Chosen by MIRA_DEVICE:
// "tablet" (the default: 1024×768 points at scale 2), "phone" (320×568 at 2) or "WxH@S".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Geometry.h"

namespace mira::platform {

enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };

struct DeviceProfile {
  UserInterfaceIdiom idiom = UserInterfaceIdiom::Pad;
  Size screenPoints{1024, 768};  // the landscape bounds
  double scale = 2;
  std::string model;              // the hardware model (the machine's `uname`)
  std::string systemName = "iOS";
  std::string systemVersion = "8.0";
  // Gesture metrics.
  double longPressDuration = 0.5;      // seconds
  double doubleTapInterval = 0.35;     // seconds between the taps of a double tap
  double touchSlop = 10;               // points a touch may move and still be a tap
  // Keyboard heights in points.
  double keyboardHeightPortrait = 264;
  double keyboardHeightLandscape = 352;
  // Whether the device offers a camera to the image picker (never on this machine; a test's
  // profile may say so).
  bool camera = false;

  // The profile of MIRA_DEVICE (the tablet when unset or not understood).
  static const DeviceProfile& current();
  // nullopt for a description that is not "tablet", "phone" or "WxH@S" with sane numbers.
  static std::optional<DeviceProfile> fromDescription(std::string_view description);
  static DeviceProfile tablet();
  static DeviceProfile phone();

  // Available memory from /proc/meminfo (MemAvailable), 0 when unknown.
  static uint64_t freeMemoryBytes(const char* meminfo = "/proc/meminfo");
  // Space available to the user on the volume of `path`; nullopt when it cannot be read.
  static std::optional<uint64_t> freeSpaceBytes(const std::string& path);
};

}  // namespace mira::platform
