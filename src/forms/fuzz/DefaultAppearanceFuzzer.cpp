// Arbitrary default appearance strings: reading them never fails, and a colour written into one
// reads back as that colour whenever the result sets a single colour.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "forms/QorTextBasedFieldScripts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // The first bytes choose the colour; the rest is the default appearance.
  const bool rgb = data[0] & 1;
  const float c[3] = {data[1] / 255.0f, data[2] / 255.0f, data[3] / 255.0f};
  const std::string da(reinterpret_cast<const char*>(data + 4), size - 4);
  (void)talvoreader::colorOfDefaultAppearance(da);
  std::string colour = talvoreader::formatColorComponent(c[0]);
  if (rgb) colour += " " + talvoreader::formatColorComponent(c[1]) + " " + talvoreader::formatColorComponent(c[2]) + " rg";
  else colour += " g";
  const std::string written = talvoreader::replaceColorInDefaultAppearance(da, colour);
  size_t operators = 0;
  for (const std::string& token : talvoreader::splitDefaultAppearance(written))
    operators += token.rfind("rg", 0) == 0 || token.rfind("g", 0) == 0;
  if (operators != 1) return 0;
  const std::vector<float> back = talvoreader::colorOfDefaultAppearance(written);
  if (back.size() != (rgb ? 3u : 1u)) std::abort();
  for (size_t i = 0; i < back.size(); ++i)
    if (std::fabs(back[i] - c[i]) > 1e-6f) std::abort();
  return 0;
}
