// Choosing the Unicode map of a font from its dictionary: /ToUnicode, else the encoding's table or
// glyph names, the font program's built-in encoding, or (composite fonts) the collection's
// CID-to-Unicode map chained with the encoding CMap.
#pragma once

#include <functional>
#include <memory>

#include "velloria/objectstore/Object.h"
#include "velloria/pdf/cmap/CharCodeMap.h"

namespace velloria::fonts {
class Font;
}

namespace velloria::pdf::text {

// What the map choice needs to know of a simple font's own font object (asked only when neither
// /ToUnicode nor the encoding decides).
struct SimpleFontFacts {
  bool valid = false;
  std::shared_ptr<const fonts::Font> program;  // may be empty
  bool symbolic = false;
};
using SimpleFontLookup = std::function<SimpleFontFacts()>;

// A new map for the font dictionary. Malformed /Encoding, /Differences or /CIDSystemInfo, a
// missing /Subtype: engine error 2; errors of a ToUnicode CMap propagate.
std::shared_ptr<const CharCodeMap> CreateToUnicodeMap(const store::Dictionary& fontDict,
                                                      const SimpleFontLookup& font);

}  // namespace velloria::pdf::text
