/*
 * Translates a device font name into the name of an installed face through one fixed table. The
 * table's order is checked while compiling, and the lookup relies on it for a binary search.
 * Font.cpp asks here only after fontconfig's list has no match for the name, then searches that
 * list again for the face returned.
 */
#include "platform/graphics/DeviceFonts.h"

#include <algorithm>
#include <iterator>

namespace mira::platform {

namespace {

// One row of the table. Both views point at string literals, so they stay valid for the whole run.
// The mapping goes one way: several device names may share a face, as HelveticaNeue-Light and
// HelveticaNeue-Medium do.
struct DeviceFont {
  std::string_view device;
  std::string_view installed;
};

// Sorted by device name.
constexpr DeviceFont kDeviceFonts[] = {
    {"Arial-BoldItalicMT", "LiberationSans-BoldItalic"},
    {"Arial-BoldMT", "LiberationSans-Bold"},
    {"Arial-ItalicMT", "LiberationSans-Italic"},
    {"ArialMT", "LiberationSans"},
    {"Baskerville", "C059-Roman"},
    {"Baskerville-Bold", "C059-Bold"},
    {"Baskerville-BoldItalic", "C059-BdIta"},
    {"Baskerville-Italic", "C059-Italic"},
    {"Copperplate", "URWGothic-Book"},
    {"Copperplate-Bold", "URWGothic-Demi"},
    {"Copperplate-Light", "URWGothic-Book"},
    {"Courier", "NimbusMonoPS-Regular"},
    {"Courier-Bold", "NimbusMonoPS-Bold"},
    {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic"},
    {"Courier-Oblique", "NimbusMonoPS-Italic"},
    {"CourierNewPS-BoldItalicMT", "LiberationMono-BoldItalic"},
    {"CourierNewPS-BoldMT", "LiberationMono-Bold"},
    {"CourierNewPS-ItalicMT", "LiberationMono-Italic"},
    {"CourierNewPSMT", "LiberationMono"},
    {"Georgia", "DejaVuSerif"},
    {"Georgia-Bold", "DejaVuSerif-Bold"},
    {"Georgia-BoldItalic", "DejaVuSerif-BoldItalic"},
    {"Georgia-Italic", "DejaVuSerif-Italic"},
    {"GillSans", "NimbusSans-Regular"},
    {"GillSans-Bold", "NimbusSans-Bold"},
    {"GillSans-BoldItalic", "NimbusSans-BoldItalic"},
    {"GillSans-Italic", "NimbusSans-Italic"},
    {"Helvetica", "NimbusSans-Regular"},
    {"Helvetica-Bold", "NimbusSans-Bold"},
    {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
    {"Helvetica-Oblique", "NimbusSans-Italic"},
    {"HelveticaNeue", "NimbusSans-Regular"},
    {"HelveticaNeue-Bold", "NimbusSans-Bold"},
    {"HelveticaNeue-BoldItalic", "NimbusSans-BoldItalic"},
    {"HelveticaNeue-CondensedBlack", "NimbusSansNarrow-Bold"},
    {"HelveticaNeue-CondensedBold", "NimbusSansNarrow-Bold"},
    {"HelveticaNeue-Italic", "NimbusSans-Italic"},
    {"HelveticaNeue-Light", "NimbusSans-Regular"},
    {"HelveticaNeue-LightItalic", "NimbusSans-Italic"},
    {"HelveticaNeue-Medium", "NimbusSans-Regular"},
    {"HelveticaNeue-UltraLight", "NimbusSans-Regular"},
    {"HelveticaNeue-UltraLightItalic", "NimbusSans-Italic"},
    {"Palatino-Bold", "P052-Bold"},
    {"Palatino-BoldItalic", "P052-BoldItalic"},
    {"Palatino-Italic", "P052-Italic"},
    {"Palatino-Roman", "P052-Roman"},
    {"Symbol", "StandardSymbolsPS"},
    {"Times-Bold", "NimbusRoman-Bold"},
    {"Times-BoldItalic", "NimbusRoman-BoldItalic"},
    {"Times-Italic", "NimbusRoman-Italic"},
    {"Times-Roman", "NimbusRoman-Regular"},
    {"TimesNewRomanPS-BoldItalicMT", "LiberationSerif-BoldItalic"},
    {"TimesNewRomanPS-BoldMT", "LiberationSerif-Bold"},
    {"TimesNewRomanPS-ItalicMT", "LiberationSerif-Italic"},
    {"TimesNewRomanPSMT", "LiberationSerif"},
    {"Trebuchet-BoldItalic", "DejaVuSans-BoldOblique"},
    {"TrebuchetMS", "DejaVuSans"},
    {"TrebuchetMS-Bold", "DejaVuSans-Bold"},
    {"TrebuchetMS-Italic", "DejaVuSans-Oblique"},
    {"Verdana", "DejaVuSans"},
    {"Verdana-Bold", "DejaVuSans-Bold"},
    {"Verdana-BoldItalic", "DejaVuSans-BoldOblique"},
    {"Verdana-Italic", "DejaVuSans-Oblique"},
    {"ZapfDingbatsITC", "D050000L"},
};

// The strict comparison rejects duplicates as well as misplaced rows. Order is by character code,
// so a hyphen sorts before letters and "Arial-BoldMT" precedes "ArialMT".
constexpr bool Sorted() {
  for (size_t i = 1; i < std::size(kDeviceFonts); ++i)
    if (!(kDeviceFonts[i - 1].device < kDeviceFonts[i].device)) return false;
  return true;
}
// A row added in the wrong place stops the build here, where otherwise some names would silently
// fail to be found.
static_assert(Sorted(), "the device fonts are looked up by binary search");

}  // namespace

// The match is exact and case-sensitive, unlike the fontconfig search in Font.cpp.
std::optional<std::string_view> InstalledFaceForDeviceFont(std::string_view deviceFontName) {
  auto it = std::lower_bound(std::begin(kDeviceFonts), std::end(kDeviceFonts), deviceFontName,
                             [](const DeviceFont& f, std::string_view n) { return f.device < n; });
  // lower_bound gives the first row not less than the name, which need not be equal:
  // "Courier-Black" lands on "Courier-Bold" and yields nullopt. A name after the last row gives
  // the end, so that test must come before the dereference.
  if (it == std::end(kDeviceFonts) || it->device != deviceFontName) return std::nullopt;
  return it->installed;
}

}  // namespace mira::platform
