#include "velloria/pdf/text/ToUnicodeMap.h"

#include <algorithm>
#include <array>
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

std::shared_ptr<const CharCodeMap> FromProgram(const SimpleFontLookup& lookup) {
  const SimpleFontFacts facts = lookup ? lookup() : SimpleFontFacts{};
  if (facts.valid && facts.program) {
    if (facts.program->GetGlyphLookupKind() == 0) {
      const std::vector<std::string> builtin = facts.program->GetBuiltinEncoding();
      if (builtin.empty()) return std::make_shared<const SimpleToUnicodeCharCodeMap>(false);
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

std::shared_ptr<const CharCodeMap> SimpleMap(const store::Dictionary& fontDict, const SimpleFontLookup& font) {
  const store::Object encoding = fontDict.Get("Encoding");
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
    static const std::array<uint16_t, 256> dingbats = [] {
      std::array<uint16_t, 256> t{};
      std::copy(std::begin(tables::kZapfDingbatsUnicode), std::end(tables::kZapfDingbatsUnicode), t.begin());
      return t;
    }();
    return std::make_shared<const SimpleToUnicodeCharCodeMap>(dingbats);
  }
  return FromProgram(font);
}

std::shared_ptr<const CharCodeMap> CompositeMap(const store::Dictionary& fontDict) {
  const store::Object encoding = fontDict.Get("Encoding");
  if (!encoding.IsName() && !encoding.IsStream()) Corrupt();
  const CollectionInfo info = MakeCollectionUCS2CMapName(fontDict);
  if (encoding.IsName()) {
    if (IsPredefinedCollectionCMap(encoding.NameValue(), info.ucs2Name, info.kind))
      return std::make_shared<const Type0ToUnicodeCharCodeMap>(info.kind, encoding.NameValue(), info.ucs2Name);
    return std::make_shared<const SimpleToUnicodeCharCodeMap>(false);
  }
  if (info.kind != 0 && IsPredefinedCollectionCMap("Identity-H", info.ucs2Name, info.kind))
    return std::make_shared<const Type0ToUnicodeCharCodeMap>(info.kind, store::GetDecodedStream(encoding.AsDictionary()),
                                                             info.ucs2Name);
  return std::make_shared<const SimpleToUnicodeCharCodeMap>(false);
}

}  // namespace

std::shared_ptr<const CharCodeMap> CreateToUnicodeMap(const store::Dictionary& fontDict, const SimpleFontLookup& font) {
  const store::Object toUnicode = fontDict.Get("ToUnicode");
  if (toUnicode.IsStream())
    return std::make_shared<const cmap::CMapCharCodeMap>(store::GetDecodedStream(toUnicode.AsDictionary()), 2);
  const std::string subtype(fontDict.GetRequiredName("Subtype").bytes());
  if (subtype == "Type0") return CompositeMap(fontDict);
  return SimpleMap(fontDict, font);
}

}  // namespace velloria::pdf::text
