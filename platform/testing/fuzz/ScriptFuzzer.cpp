// Arbitrary bytes as an event script: parsing either answers commands whose points lie inside the
// window and whose numbers are in range, or one error naming a line of the script.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/testing/ScriptPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  std::optional<mira::platform::ScriptError> error;
  const auto commands = mira::platform::ScriptPlayer::parse(script, {400, 300}, error);
  if (error && !commands.empty()) std::abort();
  if (error) {
    size_t lines = 1;
    for (char c : script) lines += c == '\n';
    if (error->line > lines) std::abort();
  }
  for (const auto& c : commands)
    for (double v : c.numbers)
      if (v < 0 || v > 1000) std::abort();  // points inside a 400×300 window (after turns), scales up to 20
  return 0;
}
