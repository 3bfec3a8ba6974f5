// Storyboards chosen by device family.
#pragma once

#include <string>

#include "platform/uikit/Nib.h"

namespace mira::platform {
class Bundle;
}

// UIStoryboard(BuildingBlocks)
struct UIStoryboard_BuildingBlocks {
  // The name of the storyboard for the current device: "<name>_iPad" on a tablet, else
  // "<name>_iPhone".
  static std::string storyboardNameForCurrentDevice(const std::string& name);
  // That storyboard from the builder registry (storyboards are registered builders, whatever the
  // bundle).
  static mira::platform::Ref<mira::ui::Storyboard> storyboardForCurrentDeviceWithName(
      const std::string& name, const mira::platform::Bundle* bundle = nullptr);
};
