// The message of a reader error code: the viewer table's text of the code's key.
#pragma once

#include <cstdint>

#include "zq/Handles.h"

namespace talvoreader::utils {

// The localized message of the code; the null string for a code without a message key.
zq::String getErrorStringID(int32_t code);

}  // namespace talvoreader::utils
