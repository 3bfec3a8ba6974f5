// The font catalogue of the devices the screens were made for, over the faces installed here: each
// device font name maps to an installed face of the same metrics where Debian ships one
// (fonts-liberation2 for Arial, Times New Roman and Courier New; fonts-urw-base35 for Helvetica,
// Palatino and Zapf Dingbats), else to the nearest installed face of its style.
#pragma once

#include <optional>
#include <string_view>

namespace mira::platform {

// The PostScript name of the installed face standing in for a device font, or nullopt.
std::optional<std::string_view> InstalledFaceForDeviceFont(std::string_view deviceFontName);

}  // namespace mira::platform
