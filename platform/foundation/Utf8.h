// UTF-8 output of code points.
#pragma once

#include <cstdint>
#include <string>

namespace mira::platform {

// `cp` as UTF-8; lone surrogates and values past Unicode are written as U+FFFD.
void AppendUtf8(std::string& out, uint32_t cp);

}  // namespace mira::platform
