/*
 * Chooses the map that turns a PDF font's character codes into Unicode. CreateToUnicodeMap prefers
 * the font's own ToUnicode stream, then branches on the subtype: CompositeMap works from the
 * character collection of a Type0 font, and SimpleMap from the encoding of any other. Each branch
 * tries its sources from most to least specific and ends in a default map, so an unknown encoding
 * name is no error, while an Encoding of the wrong type is reported as corrupt data.
 */
#include "velloria/pdf/text/ToUnicodeMap.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <string>

#include "velloria/fonts/Font.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/pdf/cmap/CMapCharCodeMap.h"
#include "velloria/pdf/text/CIDCollection.h"
#include "velloria/pdf/text/FontTables.h"
#include "velloria/pdf/text/SimpleToUnicodeCharCodeMap.h"
#include "velloria/pdf/text/StandardFonts.h"
#include "velloria/pdf/text/Type0ToUnicodeCharCodeMap.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// The last source for a simple font: the encoding built into its program. The lookup may be an
// empty function, in which case default facts are used.
std::shared_ptr<const CharCodeMap> FromProgram(const SimpleFontLookup& lookup) {
  const SimpleFontFacts facts = lookup ? lookup() : SimpleFontFacts{};
  if (facts.valid && facts.program) {
    if (facts.program->GetGlyphLookupKind() == 0) {
      const std::vector<std::string> builtin = facts.program->GetBuiltinEncoding();
      if (builtin.empty()) return std::make_shared<const SimpleToUnicodeCharCodeMap>(false);
      // The pointers refer to strings owned by builtin, which outlives the constructor call below.
      // Codes without a name stay null.
      const char* names[256] = {};
      for (size_t c = 0; c < builtin.size() && c < 256; ++c)
        if (!builtin[c].empty()) names[c] = builtin[c].c_str();
      return std::make_shared<const SimpleToUnicodeCharCodeMap>(names);
    }
    if (facts.program->GetGlyphLookupKind() == 1 && facts.symbolic)
      return std::make_shared<const SimpleToUnicodeCharCodeMap>(true);
  }
  return std::make_shared<const SimpleToUnicodeCharCodeMap>(false);
}

// A name written in GBK: it starts with a double-byte character (lead 0x81-0xFE, trail 0x40-0xFE
// but 0x7F) and holds only such characters and ASCII letters, digits, "_" and "-", up to a "," that
// starts a style ("\xB7\xC2\xCB\xCE_GB2312", "\xCB\xCE\xCC\xE5,Bold").
bool IsGbkName(std::string_view name) {
  // Cutting at the first comma cannot split a character, because a comma (0x2C) is below the
  // smallest trail byte, 0x40. Without a comma the whole name is kept.
  name = name.substr(0, name.find(','));
  if (name.empty() || static_cast<uint8_t>(name[0]) < 0x81) return false;
  for (size_t i = 0; i < name.size();) {
    const auto c = static_cast<uint8_t>(name[i]);
    if (c < 0x80) {
      if (!std::isalnum(c) && c != '_' && c != '-') return false;
      ++i;
      continue;
    }
    // A lead byte at the very end has no trail byte, so the name is not GBK.
    if (i + 1 >= name.size()) return false;
    const auto trail = static_cast<uint8_t>(name[i + 1]);
    if (c < 0x81 || c > 0xFE || trail < 0x40 || trail > 0xFE || trail == 0x7F) return false;
    // Moves on by pairs because a trail byte can look like an ASCII character: 0x41 after a lead
    // byte is not the letter A.
    i += 2;
  }
  return true;
}

// A TrueType font that is not embedded, named in GBK (a Chinese face such as SimSun) and given a
// Latin encoding: some Chinese producers write GBK text in such fonts, two codes per character, and
// rely on the system's Chinese face to draw it. Its codes are read as GBK.
bool IsGbkTrueTypeFont(const store::Dictionary& fontDict) {
  const store::Object subtype = fontDict.Get("Subtype");
  if (!subtype.IsName() || subtype.NameValue() != "TrueType") return false;
  const store::Object encoding = fontDict.Get("Encoding");
  // Only a missing encoding or plain WinAnsiEncoding qualifies; an encoding dictionary rules the
  // font out.
  if (!encoding.IsNull() && !(encoding.IsName() && encoding.NameValue() == "WinAnsiEncoding")) return false;
  const store::Object base = fontDict.Get("BaseFont");
  if (!base.IsName() || !IsGbkName(base.NameValue())) return false;
  const store::Object descriptor = fontDict.Get("FontDescriptor");
  // A font without a descriptor counts as not embedded.
  if (descriptor.IsDictionary()) {
    const store::Dictionary d = descriptor.AsDictionary();
    if (!d.Get("FontFile").IsNull() || !d.Get("FontFile2").IsNull() || !d.Get("FontFile3").IsNull()) return false;
  }
  return true;
}

std::shared_ptr<const CharCodeMap> SimpleMap(const store::Dictionary& fontDict, const SimpleFontLookup& font) {
  // Has to come before the encoding is looked at: such a font may name WinAnsiEncoding, and the
  // table lookup further down would then read each half of a GBK pair as a Latin character.
  if (IsGbkTrueTypeFont(fontDict) && IsPredefinedCollectionCMap("GBK-EUC-H", "Adobe-GB1-UCS2", 2))
    return std::make_shared<const Type0ToUnicodeCharCodeMap>(2, "GBK-EUC-H", "Adobe-GB1-UCS2");
  const store::Object encoding = fontDict.Get("Encoding");
  // Stays empty when no encoding is named, which the ZapfDingbats test below depends on.
  std::string name;
  if (encoding.IsName()) {
    name = std::string(encoding.NameValue());
  } else if (encoding.IsDictionary()) {
    const store::Dictionary d = encoding.AsDictionary();
    const store::Object base = d.Get("BaseEncoding");
    if (base.IsName()) name = std::string(base.NameValue());
    const store::Object differences = d.Get("Differences");
    if (differences.IsArray()) {
      const auto* table = NamedEncodingUnicodeTable(name);
      // The differences need a table to modify, so WinAnsiEncoding steps in when the base is
      // absent or unknown.
      if (!table) table = NamedEncodingUnicodeTable("WinAnsiEncoding");
      return std::make_shared<const SimpleToUnicodeCharCodeMap>(*table, differences);
    }
  } else if (!encoding.IsNull()) {
    Corrupt();
  }
  if (const auto* table = NamedEncodingUnicodeTable(name)) return std::make_shared<const SimpleToUnicodeCharCodeMap>(*table);
  // The standard ZapfDingbats font read in its built-in encoding: its glyphs are dingbat
  // characters, whatever codes (mostly ASCII letters and digits) show them.
  if (name.empty() && GetStandardFontIndex(fontDict.Get("BaseFont")) == kZapfDingbatsFont) {
    // Built once, on first use, and shared by later calls. Codes beyond the end of the source
    // table keep the value 0.
    static const std::array<uint16_t, 256> dingbats = [] {
      std::array<uint16_t, 256> t{};
      std::copy(std::begin(tables::kZapfDingbatsUnicode), std::end(tables::kZapfDingbatsUnicode), t.begin());
      return t;
    }();
    return std::make_shared<const SimpleToUnicodeCharCodeMap>(dingbats);
  }
  // The only place where the font lookup is called, so it costs nothing when the dictionary has
  // already settled the map.
  return FromProgram(font);
}

std::shared_ptr<const CharCodeMap> CompositeMap(const store::Dictionary& fontDict) {
  const store::Object encoding = fontDict.Get("Encoding");
  // A composite font must have an encoding, whereas SimpleMap accepts a missing one.
  if (!encoding.IsName() && !encoding.IsStream()) Corrupt();
  const CollectionInfo info = MakeCollectionUCS2CMapName(fontDict);
  if (encoding.IsName()) {
    if (IsPredefinedCollectionCMap(encoding.NameValue(), info.ucs2Name, info.kind))
      return std::make_shared<const Type0ToUnicodeCharCodeMap>(info.kind, encoding.NameValue(), info.ucs2Name);
    return std::make_shared<const SimpleToUnicodeCharCodeMap>(false);
  }
  // An embedded CMap has no predefined name to test, so Identity-H takes its place in asking
  // whether the collection has a usable Unicode map. The codes themselves are read through the
  // decoded stream.
  if (info.kind != 0 && IsPredefinedCollectionCMap("Identity-H", info.ucs2Name, info.kind))
    return std::make_shared<const Type0ToUnicodeCharCodeMap>(info.kind, store::GetDecodedStream(encoding.AsDictionary()),
                                                             info.ucs2Name);
  return std::make_shared<const SimpleToUnicodeCharCodeMap>(false);
}

}  // namespace

std::shared_ptr<const CharCodeMap> CreateToUnicodeMap(const store::Dictionary& fontDict, const SimpleFontLookup& font) {
  const store::Object toUnicode = fontDict.Get("ToUnicode");
  // A ToUnicode entry that is not a stream, for instance a name, is ignored and the map is derived
  // from the encoding.
  if (toUnicode.IsStream())
    return std::make_shared<const cmap::CMapCharCodeMap>(store::GetDecodedStream(toUnicode.AsDictionary()), 2);
  // Subtype is required only from here on; a font with a ToUnicode stream is served without it.
  const std::string subtype(fontDict.GetRequiredName("Subtype").bytes());
  if (subtype == "Type0") return CompositeMap(fontDict);
  return SimpleMap(fontDict, font);
}

}  // namespace velloria::pdf::text
