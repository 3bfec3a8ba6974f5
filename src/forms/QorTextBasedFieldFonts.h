// Which installed face stands for a PDF font name in form-field text: the name itself when it is
// installed, its comma-to-hyphen form, the toolkit's font-name table, and last one of twelve
// standard faces chosen by the name's family (serif, monospaced or sans) and style. The twelve
// names are overridable constants; their defaults are the URW faces that stand in for Times,
// Courier and Helvetica.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "zq/Handles.h"

#define QORTEXTBASEDFIELDFONTS_CONSTANTS(X)                   \
  X(string, timesNewRomanPS_BoldMT, "NimbusRoman-Bold")       \
  X(string, timesNewRomanPS_BoldItalicMT, "NimbusRoman-BoldItalic") \
  X(string, timesNewRomanPS_ItalicMT, "NimbusRoman-Italic")   \
  X(string, timesNewRomanPSMT, "NimbusRoman-Regular")         \
  X(string, courier_Bold, "NimbusMonoPS-Bold")                \
  X(string, courier_BoldOblique, "NimbusMonoPS-BoldItalic")   \
  X(string, courier_Oblique, "NimbusMonoPS-Italic")           \
  X(string, courier, "NimbusMonoPS-Regular")                  \
  X(string, helvetica_Bold, "NimbusSans-Bold")                \
  X(string, helvetica_BoldOblique, "NimbusSans-BoldItalic")   \
  X(string, helvetica_Oblique, "NimbusSans-Italic")           \
  X(string, helvetica, "NimbusSans-Regular")

BB_DECLARE_CONSTANTS(QorTextBasedFieldFonts, QORTEXTBASEDFIELDFONTS_CONSTANTS);

namespace talvoreader {

// A font name's family and style: split at "," (empty parts dropped), else at "-"; exactly two
// parts give family and style, anything else keeps the whole name as family with no style.
struct QorFontNameParts {
  std::string family;
  std::optional<std::string> style;
};
QorFontNameParts splitFontName(std::string_view name);

// The style part when the name's family is in the serif (or monospaced) list; nullopt when it is
// not. A family without a style part gives an empty style.
std::optional<std::string> isSerifFontFamily(std::string_view name);
std::optional<std::string> isMonospaceFontFamily(std::string_view name);

// Whether the platform opens a face under this name.
bool platformFontExists(std::string_view name);

// The platform font name for a PDF font name (null allowed). Any thread.
zq::String getPlatformFontName(const zq::String& pdfFontName);

}  // namespace talvoreader
