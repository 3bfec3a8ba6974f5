// The type table of file-name extensions: the MIME type the system's table (/etc/mime.types of
// Debian's media-types) gives an extension, read once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mira::platform {

// The MIME type of a file-name extension (compared without regard to ASCII case; no leading dot),
// or nullopt when the table has none. When an extension is listed more than once, its first type
// wins.
std::optional<std::string> PreferredMIMETypeForExtension(std::string_view extension);

}  // namespace mira::platform
