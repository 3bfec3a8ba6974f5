/*
 * Turns a base name into a device-specific one and looks the storyboard up under it: "Main"
 * becomes "Main_iPad" on the Pad idiom and "Main_iPhone" on every other idiom.
 */
#include "BuildingBlocks/iOS/Categories/UIStoryboard+BuildingBlocks.h"

#include "platform/foundation/DeviceProfile.h"

std::string UIStoryboard_BuildingBlocks::storyboardNameForCurrentDevice(const std::string& name) {
  const bool tablet = mira::platform::DeviceProfile::current().idiom == mira::platform::UserInterfaceIdiom::Pad;
  return name + (tablet ? "_iPad" : "_iPhone");
}

mira::platform::Ref<mira::ui::Storyboard> UIStoryboard_BuildingBlocks::storyboardForCurrentDeviceWithName(
    const std::string& name, const mira::platform::Bundle*) {
  return mira::ui::Storyboard::storyboardWithName(storyboardNameForCurrentDevice(name));
}
