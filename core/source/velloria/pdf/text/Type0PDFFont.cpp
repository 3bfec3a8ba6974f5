#include "velloria/pdf/text/Type0PDFFont.h"

#include <algorithm>

#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/pdf/cmap/CMapCharCodeMap.h"
#include "velloria/pdf/cmap/PredefinedCMaps.h"
#include "velloria/pdf/text/CIDCollection.h"
#include "velloria/pdf/text/EmbeddedFontProgram.h"
#include "velloria/pdf/text/SystemCIDFont.h"
#include "velloria/pdf/text/ToUnicodeMap.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {

namespace {

[[noreturn]] void Corrupt(const char* what) { ThrowRuntimeError(kVellorRuntimeCorruptDataErr, what); }

constexpr size_t kMaxCidToGidBytes = 131072;  // 65,536 CIDs

// A non-embedded font whose collection has no installed typeface, shown through an Identity
// encoding: when /ToUnicode tells each code's character (a map, or the name Identity-H or
// Identity-V for codes that are Unicode values), a Latin system typeface draws the characters by
// their Unicode values. False, leaving the glyph information as it was, otherwise.
bool UseLatinStandIn(Type0GlyphInfo& gi, const store::Dictionary& dict, bool sansSerif, bool bold) {
  const store::Object toUnicode = dict.Get("ToUnicode");
  std::shared_ptr<const CharCodeMap> map;
  bool codesAreUnicode = false;
  if (toUnicode.IsStream()) {
    try {
      map = std::make_shared<const cmap::CMapCharCodeMap>(store::GetDecodedStream(toUnicode.AsDictionary()), 2);
    } catch (const velloria::error&) {
      return false;  // an unreadable map tells no characters
    }
  } else if (toUnicode.IsName()) {
    codesAreUnicode = toUnicode.NameValue() == "Identity-H" || toUnicode.NameValue() == "Identity-V";
    if (!codesAreUnicode) return false;
  } else {
    return false;
  }
  auto latin = SystemCIDFont::FindLatin(sansSerif, bold);
  if (!latin) return false;
  gi.systemFont = std::move(latin);
  gi.unicode = std::move(map);
  gi.cidIsUnicode = codesAreUnicode;
  return true;
}

}  // namespace

uint32_t Type0GlyphInfo::NextCID(const uint8_t*& cursor, const uint8_t* end, bool* space) const {
  if (space) *space = false;
  if (!encoding) {
    if (end - cursor >= 2) {
      const uint32_t cid = (uint32_t{cursor[0]} << 8) | cursor[1];
      cursor += 2;
      return cid;
    }
    cursor += 1;
    return 0;
  }
  CodeResult r;
  const uint8_t* before = cursor;
  encoding->NextCode(r, cursor, end, space);
  if (cursor == before) ++cursor;  // never stall on a map that consumed nothing
  if (r.first) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "encoding CMap maps a code to several values");
  return r.value;
}

bool Type0GlyphInfo::NextGlyph(const uint8_t*& cursor, const uint8_t* end, GlyphRecord& out) const {
  bool space = false;
  uint32_t cid = NextCID(cursor, end, &space);
  if (cid == 0) cid = substituteCid;
  uint32_t glyph = cid;
  if (!cidToGid.empty()) {
    const uint64_t at = 2 * uint64_t{cid};
    glyph = at + 1 < cidToGid.size() ? (uint32_t{cidToGid[at]} << 8) | cidToGid[at + 1] : 0;
  } else if (unicode || cidIsUnicode) {
    if (unicode) {
      const uint8_t bytes[2] = {static_cast<uint8_t>(cid >> 8), static_cast<uint8_t>(cid)};
      const uint8_t* p = bytes;
      CodeResult r;
      unicode->NextCode(r, p, bytes + 2, nullptr);
      glyph = r.first ? (r.first != r.last ? *r.first : 0) : r.value;
    }
    if (systemFont) glyph = vertical ? systemFont->VerticalGlyphForUnicode(glyph) : systemFont->GlyphForUnicode(glyph);
  }
  out.glyph = glyph;
  out.advance = metrics.Width(cid);
  if (vertical) {
    const VerticalMetrics v = metrics.Vertical(cid);
    out.vAdvance = v.w1y;
    out.vOriginX = v.vx;
    out.vOriginY = v.vy;
  } else {
    out.vAdvance = out.vOriginX = out.vOriginY = 0;
  }
  out.singleByteSpace = space;
  return space;
}

Type0PDFFont::Type0PDFFont(const store::Dictionary& dict) : NormalPDFFont(dict) {
  const store::Dictionary cidFont = dict.GetRequiredArray("DescendantFonts").GetRequiredDictionary(0);
  // Files that omit the descriptor of a non-embedded font are common; they are read as an empty
  // descriptor (no program, default metrics) so the text still reaches a system typeface.
  const store::Optional<store::Dictionary> desc = cidFont.GetOptionalDictionary("FontDescriptor");
  if (desc) {
    const store::Dictionary& descriptor = *desc;
    ascent_ = std::clamp(descriptor.GetNumber("Ascent", 850), 850.0f, 1500.0f);
    descent_ = std::clamp(descriptor.GetNumber("Descent", -300), -600.0f, -300.0f);
    embedded_ = LoadEmbeddedFontProgram(*this, program_, descriptor, false);
  }

  const store::Dictionary info = cidFont.GetRequiredDictionary("CIDSystemInfo");
  const std::string registry(info.GetRequiredString("Registry").view());
  const std::string ordering(info.GetRequiredString("Ordering").view());
  info.GetRequiredInteger("Supplement");
  collection_ = GetCIDCollection(registry, ordering);
  const std::string subtype(cidFont.GetRequiredName("Subtype").bytes());

  std::unique_ptr<Type0GlyphInfo> gi;
  const store::Object encoding = dict.Get("Encoding");
  bool identity = false;
  if (encoding.IsName()) {
    const std::string_view name = encoding.NameValue();
    if (name == "Identity-H" || name == "Identity-V") {
      gi = std::make_unique<Type0GlyphInfo>(cidFont);
      gi->identity = identity = true;
      gi->vertical = name == "Identity-V";
    } else if (auto map = cmap::FindPredefinedCMap(name, collection_, 0)) {
      gi = std::make_unique<Type0GlyphInfo>(cidFont);
      gi->vertical = map->GetWritingMode() == 1;
      gi->encoding = std::move(map);
    } else {
      valid_ = false;
    }
  } else if (encoding.IsStream()) {
    gi = std::make_unique<Type0GlyphInfo>(cidFont);
    auto map = std::make_shared<const cmap::CMapCharCodeMap>(store::GetDecodedStream(encoding.AsDictionary()), 0);
    gi->vertical = map->GetWritingMode() == 1;
    gi->encoding = std::move(map);
  } else {
    Corrupt("composite font /Encoding is neither a name nor a stream");
  }

  bool system = false;
  if (!embedded_ && valid_) {
    const std::string baseFont(cidFont.GetRequiredName("BaseFont").bytes());
    const store::Object flags = desc ? desc->Get("Flags") : store::Object();
    const bool sansSerif = flags.IsInteger() ? (flags.IntegerValue() & 2) == 0 : true;
    if (auto sys = SystemCIDFont::Find(collection_, sansSerif)) {
      program_ = sys->program();
      gi->systemFont = std::move(sys);
      system = true;
    } else if (identity && UseLatinStandIn(*gi, dict, sansSerif, baseFont.find("Bold") != std::string::npos)) {
      program_ = gi->systemFont->program();
    } else {
      valid_ = false;
    }
  }

  if (valid_) {
    if (system) gi->unicode = cmap::FindPredefinedCMap(registry + "-" + ordering + "-UCS2", collection_, 2);
    if (registry == "Adobe") {
      gi->substituteCid = ordering == "Japan1" ? 633 : ordering == "CNS1" ? 99 : ordering == "GB1" ? 96
                          : ordering == "Korea1" ? 101 : 0;
    }
    if (subtype == "CIDFontType2") {
      const store::Object map = cidFont.Get("CIDToGIDMap");
      if (map.IsNull() || map.IsName()) {
        // A refused program of an Identity font is replaced like a missing one (the stand-in above,
        // through /ToUnicode), rather than dropping the text; without a stand-in the font is
        // already invalid.
      } else if (map.IsStream()) {
        if (embedded_) {
          auto stream = store::GetDecodedStream(map.AsDictionary());
          gi->cidToGid = store::ReadAll(*stream, kMaxCidToGidBytes);
        }
      } else {
        Corrupt("/CIDToGIDMap of the wrong type");
      }
    } else if (embedded_ && program_ && program_->GetGlyphLookupKind() != fonts::kLookupByIndex) {
      // A CIDFontType0 whose embedded program has no CID keys (a name-keyed CFF, often inside an
      // OpenType wrapper) selects glyphs by index; a /CIDToGIDMap stream then gives each CID its
      // glyph, as writers of such fonts intend. A map of any other kind leaves CID = glyph index.
      const store::Object map = cidFont.Get("CIDToGIDMap");
      if (map.IsStream()) {
        gi->cidToGid = store::ReadAll(*store::GetDecodedStream(map.AsDictionary()), kMaxCidToGidBytes);
      }
    }
  }
  if (gi) glyph_info_ = std::move(gi);
  if (!valid_) glyph_info_.reset();
}

store::Optional<store::Dictionary> Type0PDFFont::Descriptor() const {
  return dict_.GetRequiredArray("DescendantFonts").GetRequiredDictionary(0).GetOptionalDictionary("FontDescriptor");
}

std::pair<float, float> Type0PDFFont::GetAscentDescent() const {
  const auto d = Descriptor();
  if (!d) return {ascent_, descent_};
  return {d->GetRequiredNumber("Ascent"), d->GetRequiredNumber("Descent")};
}

std::array<float, 4> Type0PDFFont::GetFontBBox() const {
  const auto d = Descriptor();
  if (!d) return {0, descent_, 1000, ascent_};
  return ReadRectangle(d->Get("FontBBox"));
}

std::shared_ptr<const CharCodeMap> Type0PDFFont::BuildToUnicodeMap() const {
  try {
    return CreateToUnicodeMap(dict_, nullptr);
  } catch (const velloria::error& e) {
    if (e.Is(kVellorRuntimeDomain, kVellorRuntimeOutOfMemoryErr)) throw;
    return nullptr;  // a malformed map leaves the font without Unicode values
  }
}

}  // namespace velloria::pdf::text
