// The system-font service: finds the file of an installed typeface by family and style through
// fontconfig. Only exact family matches count; fontconfig's nearest-match fallback is refused so
// that callers can tell a missing typeface from a present one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct _FcConfig;  // fontconfig's FcConfig

namespace mira::platform::fonts {

struct FontFile {
  std::string path;
  int index = 0;  // face index inside a collection file
};

// The file of the face `family` with `style` ("Regular", "Bold", "Italic", "Bold Italic", ...).
// nullopt when no installed face has exactly that family and style. The faces of the URW base 35
// package are taken from where the package installs them, when it is installed, without asking
// fontconfig. Thread-safe; results are remembered for the life of the process.
std::optional<FontFile> FindFontFile(std::string_view family, std::string_view style);

// The process's fontconfig configuration (an FcConfig*), loaded on first use and released at exit;
// null when fontconfig cannot load one. For the lookups of this folder.
::_FcConfig* SharedFontConfig();

}  // namespace mira::platform::fonts
