// Creating colour spaces from family names, resource names and colour-space arrays.
#pragma once

#include "velloria/color/CSArray.h"
#include "velloria/color/ColorSpace.h"
#include "velloria/color/UnmanagedColorSpace.h"

#include <optional>
#include <string_view>
#include <vector>

namespace velloria::pdf::pdfcolor {

// Kind bits of the family table (and of the forbidden-kinds mask).
enum : int32_t {
  kKindColorSpace = 1,
  kKindPattern = 2,
  kKindIndexed = 4,
  kKindSeparation = 8,  // Separation and DeviceN
  kKindResource = 16,
};

// Creation flags of CreateFromFamilyTable.
enum : uint32_t {
  kFlagAbbreviations = 1,
  kFlagSeparations = 2,
  kFlagSixteenBit = 4,
  kFlagResolvingDefault = 8,
};

struct ColorSpaceInfo {
  int32_t kind = 0;           // 1 a colour space, 2 Pattern, 4 Indexed
  color::ColorSpaceRef space;  // empty for a Pattern without underlying space
  int32_t components = 0;
  // The initial colour: 0 for every component except the fourth, which is 1 (CMYK black).
  std::vector<float> initial;
  bool paints_nothing = false;        // Separation "None", or DeviceN whose colorants are all "None"
  bool has_underlying_space = false;  // a Pattern with an underlying space
};

// What creation reads besides the name: the content's resources (may be absent) and the device
// colour-space cache of the application context.
struct ColorSpaceEnvironment {
  std::optional<store::Dictionary> resources;
  color::DeviceColorSpaceCache* cache = nullptr;
};

// Creation nests (alternates, bases, ICC alternates) at most this deep; deeper is error 4.
inline constexpr int kMaxColorSpaceNesting = 16;

// `name` is a family name or a resource name; `array` the colour-space array whose element 0 it is
// (null when the space is given by name alone). Abbreviations ("G", "RGB", "CMYK", "I") are family
// names only when `allow_abbreviations`; Separation and DeviceN are built only when
// `allow_separations`. `forbidden` holds kind bits that fail with error 2.
ColorSpaceInfo CreateColorSpace(const ColorSpaceEnvironment& env, std::string_view name, bool allow_abbreviations,
                                bool allow_separations, const CSArrayBase* array, int32_t forbidden,
                                bool sixteen_bit_image, int depth = 0);

// The value of `name` in the resources' ColorSpace dictionary; error 2 when either is absent.
store::Object LookupColorSpaceResource(const std::optional<store::Dictionary>& resources, std::string_view name);

}  // namespace velloria::pdf::pdfcolor
