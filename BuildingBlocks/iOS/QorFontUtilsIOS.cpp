#include "BuildingBlocks/iOS/QorFontUtilsIOS.h"

#include <map>
#include <memory>
#include <mutex>

#include "BuildingBlocks/iOS/PVPDFAppearanceProperties.h"
#include "platform/graphics/Font.h"

namespace talvoreader {

namespace {

const FontNamePair kFontNameTable[] = {
    {"Arial", "ArialMT"},
    {"Arial,Bold", "Arial-BoldMT"},
    {"Arial,BoldItalic", "Arial-BoldItalicMT"},
    {"Arial,Italic", "Arial-ItalicMT"},
    {"Baskerville,Bold", "Baskerville-Bold"},
    {"Baskerville,BoldItalic", "Baskerville-BoldItalic"},
    {"Baskerville,Italic", "Baskerville-Italic"},
    {"CopperplateGothic", "Copperplate"},
    {"CopperplateGothicBold", "Copperplate-Bold"},
    {"CopperplateGothicLight", "Copperplate-Light"},
    {"CourierNew", "CourierNewPSMT"},
    {"CourierNew,Bold", "CourierNewPS-BoldMT"},
    {"CourierNew,BoldItalic", "CourierNewPS-BoldItalicMT"},
    {"CourierNew,Italic", "CourierNewPS-ItalicMT"},
    // The standard Courier faces, as PDFs name them, open as Courier New.
    {"Courier", "CourierNewPSMT"},
    {"Courier-Bold", "CourierNewPS-BoldMT"},
    {"Courier-BoldOblique", "CourierNewPS-BoldItalicMT"},
    {"Courier-Oblique", "CourierNewPS-ItalicMT"},
    {"Georgia,Bold", "Georgia-Bold"},
    {"Georgia,BoldItalic", "Georgia-BoldItalic"},
    {"Georgia,Italic", "Georgia-Italic"},
    {"GillSansMT", "GillSans"},
    {"GillSansMT,Bold", "GillSans-Bold"},
    {"GillSansMT,BoldItalic", "GillSans-BoldItalic"},
    {"GillSansMT,Italic", "GillSans-Italic"},
    {"HelveticaNeueLTStd", "HelveticaNeue"},
    {"HelveticaNeueLTStd-Bd", "HelveticaNeue-Bold"},
    {"HelveticaNeueLTStd-BdCn", "HelveticaNeue-CondensedBold"},
    {"HelveticaNeueLTStd-BdIt", "HelveticaNeue-BoldItalic"},
    {"HelveticaNeueLTStd-BlkCn", "HelveticaNeue-CondensedBlack"},
    {"HelveticaNeueLTStd-It", "HelveticaNeue-Italic"},
    {"HelveticaNeueLTStd-Lt", "HelveticaNeue-Light"},
    {"HelveticaNeueLTStd-LtIt", "HelveticaNeue-LightItalic"},
    {"HelveticaNeueLTStd-Md", "HelveticaNeue-Medium"},
    {"HelveticaNeueLTStd-UltLt", "HelveticaNeue-UltraLight"},
    {"HelveticaNeueLTStd-UltLtIt", "HelveticaNeue-UltraLightItalic"},
    {"PalatinoLinotype", "Palatino-Roman"},
    {"PalatinoLinotype,Bold", "Palatino-Bold"},
    {"PalatinoLinotype,BoldItalic", "Palatino-BoldItalic"},
    {"PalatinoLinotype,Italic", "Palatino-Italic"},
    {"Symbol", "ZapfDingbatsITC"},
    {"TimesNewRoman", "TimesNewRomanPSMT"},
    {"TimesNewRoman,Bold", "TimesNewRomanPS-BoldMT"},
    {"TimesNewRoman,BoldItalic", "TimesNewRomanPS-BoldItalicMT"},
    {"TimesNewRoman,Italic", "TimesNewRomanPS-ItalicMT"},
    {"Times-Roman", "TimesNewRomanPSMT"},
    {"Times-Italic", "TimesNewRomanPS-ItalicMT"},
    {"Times-Bold", "TimesNewRomanPS-BoldMT"},
    {"Times-BoldItalic", "TimesNewRomanPS-BoldItalicMT"},
    {"TrebuchetMS,Bold", "TrebuchetMS-Bold"},
    {"TrebuchetMS,BoldItalic", "Trebuchet-BoldItalic"},
    {"TrebuchetMS,Italic", "TrebuchetMS-Italic"},
    {"Verdana,Bold", "Verdana-Bold"},
    {"Verdana,BoldItalic", "Verdana-BoldItalic"},
    {"Verdana,Italic", "Verdana-Italic"},
    {"ZapfDingbats", "ZapfDingbatsITC"},
};
static_assert(std::size(kFontNameTable) == 56);

using FontNameMap = std::map<std::string, std::string>;

// Built on first use; a failed build (memory exhausted) leaves the flag unset for the next call.
std::once_flag gMapOnce;
const FontNameMap* gMap = nullptr;

const FontNameMap& LookupMap() {
  std::call_once(gMapOnce, [] {
    auto map = std::make_unique<FontNameMap>();
    for (const FontNamePair& pair : kFontNameTable) map->emplace(pair.first, pair.second);
    gMap = map.release();
  });
  return *gMap;
}

mira::platform::Ref<mira::platform::Font> PlatformFont(float size, const zq::String& name) {
  const std::string text(name.view());
  if (text.empty()) return nullptr;
  return mira::platform::Font::fontWithName(text, size);
}

}  // namespace

const FontNamePair* fontNameTable() { return kFontNameTable; }

size_t fontNameTableCount() { return std::size(kFontNameTable); }

zq::String resolveFontName(const zq::String& pdfFontName) {
  const FontNameMap& map = LookupMap();
  if (!pdfFontName.isNull()) {
    // Up to the first NUL, as the name's C string reads.
    const std::string name(pdfFontName.view().substr(0, pdfFontName.view().find('\0')));
    if (auto it = map.find(name); it != map.end()) return zq::String(it->second);
  }
  return zq::String(PVPDFAppearanceProperties::defaultFontForAppearanceGeneration());
}

float lineHeightForFont(float size, const zq::String& fontName) {
  auto font = PlatformFont(size, fontName);
  return font ? static_cast<float>(font->lineHeight()) : 0.0f;
}

float descenderForFont(float size, const zq::String& fontName) {
  auto font = PlatformFont(size, fontName);
  return font ? static_cast<float>(font->descender()) : 0.0f;
}

}  // namespace talvoreader
