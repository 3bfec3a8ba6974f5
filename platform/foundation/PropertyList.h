// Property lists as JSON text. Data and dates become one-key tagged objects ({"$data": base64},
// {"$date": seconds since 1970}); a dictionary with a key beginning with "$" is wrapped
// ({"$dict": {...}}) so it reads back as itself; non-finite reals are tagged too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace mira::platform {

std::string JSONStringFromValue(const Value& value, bool pretty = true);
// nullopt when `text` is not JSON or nests too deeply; a malformed tagged entry reads as null.
std::optional<Value> ValueFromJSONString(std::string_view text);

}  // namespace mira::platform
