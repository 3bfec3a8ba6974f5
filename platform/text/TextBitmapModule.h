// The entry point of the text module (pango over cairo), which renderTextBitmap opens on first use
// so that a process drawing no such text never maps the text stack's libraries.
#pragma once

#include "platform/text/TextBitmap.h"

namespace platform::text {

// The module's file name, looked for beside the running program and then where the build put it.
inline constexpr const char* kTextModuleFileName = "libplatform_text_pango.so";
inline constexpr const char* kTextModuleEntry = "mira_text_render_bitmap";

using TextModuleEntry = bool (*)(const TextBitmapRequest* request, TextBitmap* out);

}  // namespace platform::text
