/*
 * Maps the font name found in a PDF form field to a platform face that can draw the field's text.
 * getPlatformFontName drives the work: it first probes names derived from the given one by asking
 * the platform to open them, and takes the first that opens. When none does, splitFontName cuts
 * the name into family and style, the family lists pick a serif, monospaced or sans group, and
 * styleOf picks the weight and slant within it. The only shared state is the lookup map, which is
 * built on first use and then only read.
 */
#include "forms/QorTextBasedFieldFonts.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <vector>

#include "BuildingBlocks/iOS/QorFontUtilsIOS.h"
#include "platform/graphics/Font.h"

// The constant list in the header is expanded here a second time, now as definitions, so a face
// added to that list needs no further line in this file.
BB_DEFINE_CONSTANTS_CLASS(QorTextBasedFieldFonts)
#define BB_CONSTANTS_CLASS QorTextBasedFieldFonts
QORTEXTBASEDFIELDFONTS_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace talvoreader {
namespace {

// Names are compared exactly: case matters and none of the entries has a space, so "Times New
// Roman" with spaces does not match "TimesNewRoman". The array length is written out by hand and
// has to follow the list: too small a number does not compile, and too large a one leaves empty
// entries at the end that would match an empty family.
constexpr std::array<std::string_view, 164> kSerifFamilies = {
    "TalvoJenson", "TalvoText", "Albertus", "Aldus", "Alexandria", "Algerian", "AmericanTypewriter", "Antiqua",
    "Apex", "AppleMyungjo", "Arno", "Aster", "Aurora", "Baskerville", "BaskervilleOldFace", "Batang",
    "BauerBodoni", "Bell", "BellMT", "Bembo", "BemboSchoolbook", "Benguiat", "BerkeleyOldStyle",
    "BernardMTCondensed", "BernhardModern", "BertholdCity", "BitstreamVera", "Bodoni", "BookAntiqua", "Bookman",
    "BookmanOldStyle", "BordeauxRoman", "CalifornianFB", "Calisto", "CalistoMT", "Calvert", "Capitals", "Cambria",
    "Cartier", "Caslon", "CaslonAntique", "Catull", "Centaur", "Century", "CenturyOldStyle", "CenturySchoolbook",
    "CenturySchoolbookInfant", "Chaparral", "CharisSIL", "Cheltenham", "ChollaSlab", "Clarendon", "Clearface",
    "Cochin", "Colonna", "ColonnaMT", "ComputerModern", "ConcreteRoman", "Constantia", "CooperBlack", "Corona",
    "DejaVuSerif", "Ecotype", "Egyptienne", "Elephant", "EngraversMT", "EspySerif", "Excelsior", "Fairfield",
    "FFScala", "FifteenthCentury", "Folkard", "Footlight", "FootlightMTLight", "FreeSerif", "FrizQuadrata",
    "Garamond", "Gentium", "Georgia", "Gloucester", "GloucesterMTExtraCondensed", "Goudy", "GoudyOldStyle",
    "GoudyProFont", "GoudySchoolbook", "Granjon", "GuardianEgyptian", "Heather", "Hercules", "HighTowerText",
    "Hiroshige", "HoeflerText", "HumanaSerif", "Imprint", "ImprintMTShadow", "IonicNo.5", "Janson", "Jenson",
    "Joanna", "Korinna", "LegacySerif", "Lexicon", "LiberationSerif", "LinuxLibertine", "Literaturnaya",
    "LucidaBright", "LucidaFax", "Melior", "Memphis", "Miller", "Minion", "MinionPro", "Modern", "ModernNo.20",
    "MonaLisa", "MrsEaves", "MSSerif", "MuseoSlab", "NewCenturySchoolbook", "NewYork", "News701", "News702",
    "News705", "News706", "NimbusRoman", "NPSRawlinsonRoadway", "Palatino", "Perpetua", "PerpetuaTitlingMT",
    "Plantin", "PlantinSchoolbook", "Playbill", "PoorRichard", "RawlinsonRoadway", "Renault", "Requiem",
    "Rockwell", "RockwellExtraBold", "Roman", "RotisSerif", "Sabon", "Scala", "Seagull", "Sistina", "Souvenir",
    "STIX", "StoneInformal", "StoneSerif", "Sylfaen", "Times", "TimesNewRoman", "Trajan", "Trinite",
    "TrumpMediaeval", "Utopia", "ValeType", "VeraSerif", "Versailles", "Wanted", "Weiss", "WideLatin", "Windsor",
    "Wyld", "XITS"};

// Consulted only after the serif list has failed, so a family named in both, such as
// BitstreamVera, gets a serif face.
constexpr std::array<std::string_view, 50> kMonospaceFamilies = {
    "AndaleMono", "ArialMonospaced", "BitstreamVera", "Consolas", "Courier", "CourierHP", "CourierNew",
    "CourierPS", "FontcraftCourier", "DejaVuSansMono", "DroidSansMono", "EversonMono", "EversonMonoUnicode",
    "FedraMono", "Fixed", "Fixedsys", "FixedsysExcelsior", "Inconsolata", "HyperFont", "LetterGothic",
    "LiberationMono", "LucidaConsole", "LucidaSansTypewriter", "LucidaTypewriter", "MICR", "Menlo", "MiriamFixed",
    "Monaco", "Monofur", "Monospace", "MSGothic", "MSMincho", "NimbusMonoL", "OCR-A", "OCR-B", "Orator", "Ormaxx",
    "PragmataPro", "Prestige", "PrestigeElite", "ProFont", "ProggyProgrammingFonts", "SmallFonts", "Sydnie",
    "Terminal", "Terminus", "TexGyreCursor", "UMTypewriter", "VeraSansMono", "WilliamMonospace"};

// The three style lists are matched against the whole style part, not a piece of it: "BoldItalic"
// is found only in the second list, although it starts with "Bold". Semibold and demi weights
// count as bold, and condensed styles map to the face of normal width.
constexpr std::array<std::string_view, 6> kBoldStyles = {"Bold", "Demi", "BoldCn", "Semibold", "SemiboldCn", "Bd"};
constexpr std::array<std::string_view, 7> kBoldItalicStyles = {"BoldItalic", "BoldIt",   "BoldOblique", "DemiItalic",
                                                               "BoldCnIt",   "SemiboldCnIt", "SemiboldIt"};
constexpr std::array<std::string_view, 4> kItalicStyles = {"Italic", "It", "Oblique", "CnIt"};

enum class Style { Regular, Bold, BoldItalic, Italic };

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// A missing, empty or unlisted style, such as "Light", ends as Regular, so every font name leads
// to some face.
Style styleOf(const std::optional<std::string>& style) {
  if (!style) return Style::Regular;
  if (contains(kBoldStyles, *style)) return Style::Bold;
  if (contains(kBoldItalicStyles, *style)) return Style::BoldItalic;
  if (contains(kItalicStyles, *style)) return Style::Italic;
  return Style::Regular;
}

// Cuts at every separator and drops empty parts, so "Arial,,Bold" gives "Arial" and "Bold", and an
// empty text gives no parts at all.
std::vector<std::string> splitAt(std::string_view s, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= s.size()) {
    // find returns npos when no separator is left; the min turns that into the end of the text,
    // and the next start, one past the end, stops the loop.
    const size_t end = std::min(s.find(separator, start), s.size());
    if (end > start) parts.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The toolkit's table as a lookup, built once.
const std::map<std::string, std::string, std::less<>>& fontTable() {
  // A function-local static is initialised once even when several threads arrive together, which
  // getPlatformFontName relies on. The map is never deleted, so it stays usable while other
  // statics are being destroyed.
  static const auto* table = [] {
    auto* map = new std::map<std::string, std::string, std::less<>>();
    const FontNamePair* pairs = fontNameTable();
    // emplace does not overwrite, so when the toolkit's table repeats a name its first entry
    // counts.
    for (size_t i = 0; i < fontNameTableCount(); ++i) map->emplace(pairs[i].first, pairs[i].second);
    return map;
  }();
  return *table;
}

zq::String fromStd(const std::string& s) { return zq::String(s.data(), s.size()); }

}  // namespace

// The hyphen is tried only when the comma gives fewer than two parts. "Courier-Bold" becomes
// "Courier" and "Bold", while "A-B-C" has three parts and comes back whole, without a style.
QorFontNameParts splitFontName(std::string_view name) {
  std::vector<std::string> parts = splitAt(name, ',');
  if (parts.size() < 2) parts = splitAt(name, '-');
  if (parts.size() == 2) return {parts[0], parts[1]};
  return {std::string(name), std::nullopt};
}

// Callers test the optional for the family match and read the string for the style, so a family
// without a style must return an empty string and not nullopt, which would read as "not serif".
std::optional<std::string> isSerifFontFamily(std::string_view name) {
  QorFontNameParts parts = splitFontName(name);
  if (!contains(kSerifFamilies, parts.family)) return std::nullopt;
  return parts.style.value_or(std::string());
}

std::optional<std::string> isMonospaceFontFamily(std::string_view name) {
  QorFontNameParts parts = splitFontName(name);
  if (!contains(kMonospaceFamilies, parts.family)) return std::nullopt;
  return parts.style.value_or(std::string());
}

// The size of 12 serves only to open the face; the result is compared with null and dropped. An
// empty name is refused without asking the platform.
bool platformFontExists(std::string_view name) {
  return !name.empty() && mira::platform::Font::fontWithName(name, 12) != nullptr;
}

// Goes from the most faithful match to the loosest, so the order of the steps matters: a face that
// is installed must win over a substitute from the table or the family lists.
zq::String getPlatformFontName(const zq::String& pdfFontName) {
  // A null name goes straight to the regular sans face. An empty but non-null name takes the long
  // way through the probes and ends at the same face.
  if (!pdfFontName.isNull()) {
    // Up to the first NUL, as the name's C string reads.
    const std::string name(pdfFontName.view().substr(0, pdfFontName.view().find('\0')));
    if (platformFontExists(name)) return fromStd(name);
    // "Arial,Bold" is tried as "Arial-Bold", since platform face names join family and style with
    // a hyphen.
    std::string hyphenated = name;
    std::replace(hyphenated.begin(), hyphenated.end(), ',', '-');
    if (platformFontExists(hyphenated)) return fromStd(hyphenated);
    const auto& table = fontTable();
    // The table is searched with the original spelling, not the hyphenated one, and its answer is
    // used only if that face opens.
    if (auto it = table.find(name); it != table.end() && platformFontExists(it->second)) return fromStd(it->second);
  } else {
    return fromStd(QorTextBasedFieldFonts::helvetica());
  }
  const std::string name(pdfFontName.view().substr(0, pdfFontName.view().find('\0')));
  // Takes the accessors themselves rather than their values, so only the constant for the chosen
  // style is read. Faces chosen this way are returned without being probed.
  const auto pick = [](Style style, auto regular, auto bold, auto boldItalic, auto italic) {
    switch (style) {
      case Style::Bold: return bold();
      case Style::BoldItalic: return boldItalic();
      case Style::Italic: return italic();
      default: return regular();
    }
  };
  using F = QorTextBasedFieldFonts;
  // For "Garamond,BoldItalic" that no earlier step resolved, the family is in the serif list and
  // the style is BoldItalic, so the result is NimbusRoman-BoldItalic unless the constant is
  // overridden.
  if (auto style = isSerifFontFamily(name))
    return fromStd(pick(styleOf(*style), F::timesNewRomanPSMT, F::timesNewRomanPS_BoldMT,
                        F::timesNewRomanPS_BoldItalicMT, F::timesNewRomanPS_ItalicMT));
  if (auto style = isMonospaceFontFamily(name))
    return fromStd(pick(styleOf(*style), F::courier, F::courier_Bold, F::courier_BoldOblique, F::courier_Oblique));
  // Sans is the fallback for every family in neither list; the style still counts, so an unknown
  // "Foo-Oblique" gives the slanted sans face.
  return fromStd(pick(styleOf(splitFontName(name).style), F::helvetica, F::helvetica_Bold, F::helvetica_BoldOblique,
                      F::helvetica_Oblique));
}

}  // namespace talvoreader
