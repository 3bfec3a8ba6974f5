// Installed CJK typefaces for the four character collections (Japanese, simplified Chinese,
// traditional Chinese, Korean), found through fontconfig by the characters and language they cover.
#pragma once

#include <optional>

#include "platform/fonts/SystemFonts.h"

namespace mira::platform::fonts {

// The file of an installed face covering collection `collection` (1 Japan1, 2 GB1, 3 CNS1,
// 4 Korea1), preferring a sans-serif or serif design as asked and a regular weight; nullopt for
// other collections or when none is installed. Thread-safe; results are remembered.
std::optional<FontFile> FindCJKFontFile(int collection, bool sansSerif);

}  // namespace mira::platform::fonts
