/*
 * Turns a simple font's /Encoding into 256 glyph indices by going from code to glyph name to
 * glyph. SetUpSimpleEncoding picks or assembles a table of 256 names, with ApplyDifferences
 * overwriting single codes, and MapCodesToGlyphsByName then looks those names up among the font
 * program's own. The predefined tables are shared constant data, so changes are made in a local
 * copy. Malformed input raises a corrupt-data error before any glyph index is written.
 */
#include "velloria/pdf/text/Encodings.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "velloria/objectstore/Array.h"
#include "velloria/pdf/text/FontTables.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {

const char* const* GetEncodingGlyphNames(std::string_view name) {
  if (name == "MacRomanEncoding") return tables::kMacRomanEncoding;
  if (name == "MacExpertEncoding") return tables::kMacExpertEncoding;
  if (name == "WinAnsiEncoding" || name == "PDFDocEncoding") return tables::kWinAnsiEncoding;
  if (name == "StandardEncoding") return tables::kStandardEncoding;
  return nullptr;
}

// StandardEncoding is left out although it has a table: a font whose /Encoding is that name falls
// through to its built-in encoding in SetUpSimpleEncoding.
bool IsStandardEncodingName(std::string_view name) {
  return name == "MacRomanEncoding" || name == "MacExpertEncoding" || name == "WinAnsiEncoding" ||
         name == "PDFDocEncoding";
}

const char* const* SymbolEncodingGlyphNames() { return tables::kSymbolEncoding; }
const char* const* ZapfDingbatsEncodingGlyphNames() { return tables::kZapfDingbatsEncoding; }

void ApplyDifferences(const store::Object& differences, GlyphNameTable& table,
                      std::vector<std::string>& storage) {
  const store::Object resolved = differences.Resolved();
  if (!resolved.IsArray()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "/Differences is not an array");
  const store::Array array = resolved.AsArray();
  // Names are kept first and pointed at afterwards so that growing the storage moves nothing used.
  std::vector<std::pair<uint32_t, size_t>> stores;
  // Names ahead of the first integer count from code 0. For [65 /A /B 97 /a] the codes are 65, 66
  // and 97.
  int64_t base = 0;
  int64_t counter = 0;
  for (store::ArrayCursor cur(array); !cur.AtEnd(); cur.Next()) {
    const store::Object element = cur.Get();
    if (element.IsInteger()) {
      base = element.IntegerValue();
      counter = 0;
    } else if (element.IsName()) {
      const int64_t code = base + counter;
      // Counted even when the code is out of range: after 255 the first name is stored and the
      // second, at 256, is dropped.
      ++counter;
      if (code >= 0 && code < 256) {
        storage.emplace_back(element.NameValue());
        stores.emplace_back(static_cast<uint32_t>(code), storage.size() - 1);
      }
    } else {
      ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "/Differences element is neither integer nor name");
    }
  }
  // Done in array order, so the last name given for a code wins. An error thrown in the loop above
  // leaves the table as it was.
  for (const auto& [code, index] : stores) table[code] = storage[index].c_str();
}

std::optional<uint32_t> GlyphNameToUnicode(std::string_view name) {
  const auto* begin = tables::kGlyphList;
  const auto* end = tables::kGlyphList + tables::kGlyphListCount;
  // The binary search needs the glyph list sorted by name in plain byte order, the order
  // string_view compares in.
  const auto* it = std::lower_bound(begin, end, name, [](const tables::GlyphUnicode& g, std::string_view n) {
    return std::string_view(tables::GlyphName(g.name)) < n;
  });
  // lower_bound gives the first name not less than the one sought, so the match still has to be
  // checked.
  if (it == end || std::string_view(tables::GlyphName(it->name)) != name) return std::nullopt;
  return it->unicode;
}

namespace {

uint32_t HashName(std::string_view name) {
  uint32_t h = 2166136261u;
  // The cast makes bytes above 127 hash alike whether char is signed or not; the product wraps
  // modulo 2^32.
  for (const char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
  return h;
}

}  // namespace

void MapCodesToGlyphsByName(std::array<uint32_t, 256>& glyphs, const std::vector<std::string_view>& programNames,
                            const char* const* table) {
  // The program's glyphs by name, the last of a name winning, in an open-addressed table of glyph
  // numbers (kNone: empty) at most half full: a tree of the names took a node per glyph and most
  // of a simple font's set-up.
  constexpr uint32_t kNone = UINT32_MAX;
  // A power of two, so that masking replaces a division. 229 names need at least 458 slots and get
  // 512; an empty list still gets 16.
  size_t size = 16;
  while (size < 2 * programNames.size()) size *= 2;
  std::vector<uint32_t> slots(size, kNone);
  const size_t mask = size - 1;
  // Returns the slot that holds the name, or the empty slot where it would go. The probing ends
  // because at least half the slots stay empty. Assigning through the reference inserts the name
  // or replaces an earlier duplicate.
  auto slotOf = [&](std::string_view name) -> uint32_t& {
    for (size_t i = HashName(name) & mask;; i = (i + 1) & mask) {
      if (slots[i] == kNone || programNames[slots[i]] == name) return slots[i];
    }
  };
  for (size_t i = 0; i < programNames.size(); ++i) {
    if (!programNames[i].empty()) slotOf(programNames[i]) = static_cast<uint32_t>(i);
  }
  // From here on slots are only read, so looking up a missing name yields kNone and adds nothing.
  const uint32_t notdef = slotOf(".notdef");
  const uint32_t fallback = notdef == kNone ? 0 : notdef;
  for (size_t code = 0; code < 256; ++code) {
    uint32_t g = fallback;
    if (table != nullptr && table[code] != nullptr) {
      const uint32_t found = slotOf(table[code]);
      if (found != kNone) g = found;
    }
    glyphs[code] = g;
  }
}

void SetUpSimpleEncoding(std::array<uint32_t, 256>& glyphs, const std::vector<std::string_view>& programNames,
                         const store::Object& fontDict, const char* const* builtinEncoding, bool symbolic) {
  const store::Object dict = fontDict.Resolved();
  if (!dict.IsDictionary()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "font is not a dictionary");
  const store::Object encoding = dict.AsDictionary().Get("Encoding");

  if (encoding.IsDictionary()) {
    const store::Dictionary e = encoding.AsDictionary();
    // Starts with all entries null, so codes that neither the base nor /Differences names get the
    // fallback glyph.
    GlyphNameTable table{};
    const store::Object base = e.Get("BaseEncoding");
    const char* const* start = nullptr;
    if (!base.IsNull()) {
      if (!base.IsName()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "/BaseEncoding is not a name");
      start = GetEncodingGlyphNames(base.NameValue());
      if (start == nullptr) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "unknown /BaseEncoding");
    } else if (builtinEncoding != nullptr) {
      start = builtinEncoding;
    } else if (!symbolic) {
      start = tables::kStandardEncoding;
    }
    if (start != nullptr) std::copy(start, start + 256, table.begin());
    // Owns the names the table points to, so it has to live until the mapping below is done.
    std::vector<std::string> storage;
    const store::Object differences = e.Get("Differences");
    if (!differences.IsNull()) ApplyDifferences(differences, table, storage);
    MapCodesToGlyphsByName(glyphs, programNames, table.data());
    return;
  }
  if (encoding.IsName() && IsStandardEncodingName(encoding.NameValue())) {
    MapCodesToGlyphsByName(glyphs, programNames, GetEncodingGlyphNames(encoding.NameValue()));
    return;
  }
  // A name that selects no table here is not an error; it is treated like a missing /Encoding.
  if (!encoding.IsNull() && !encoding.IsName())
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "/Encoding is neither a name nor a dictionary");
  if (builtinEncoding != nullptr) {
    MapCodesToGlyphsByName(glyphs, programNames, builtinEncoding);
  } else if (symbolic) {
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "symbolic font without program or encoding");
  } else {
    MapCodesToGlyphsByName(glyphs, programNames, tables::kStandardEncoding);
  }
}

}  // namespace velloria::pdf::text
