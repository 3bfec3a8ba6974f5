#include "velloria/pdf/text/TrueTypeOrType1PDFFont.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "velloria/fonts/CFF.h"
#include "velloria/fonts/TrueType.h"
#include "velloria/io/DataStoreFromStream.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/pdf/text/EmbeddedFontProgram.h"
#include "velloria/pdf/text/Encodings.h"
#include "velloria/pdf/text/FauxFont.h"
#include "velloria/pdf/text/StandardFontPrograms.h"
#include "velloria/pdf/text/StandardFonts.h"
#include "velloria/pdf/text/ToUnicodeMap.h"
#include "velloria/runtime/CacheMap.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {

namespace {

[[noreturn]] void Corrupt(const char* what) { ThrowRuntimeError(kVellorRuntimeCorruptDataErr, what); }

std::vector<std::string_view> Views(const std::vector<std::string>& names) {
  return std::vector<std::string_view>(names.begin(), names.end());
}

// 256 pointers into `names` (null for empty entries); empty when `names` is not 256 long.
std::vector<const char*> NameTable(const std::vector<std::string>& names) {
  std::vector<const char*> table;
  if (names.size() != 256) return table;
  table.resize(256);
  for (size_t i = 0; i < 256; ++i) table[i] = names[i].empty() ? nullptr : names[i].c_str();
  return table;
}

// Encoding identifier of the cmap route: 1 MacRoman, 2 MacExpert, 3 WinAnsi, else 0.
int32_t CMapEncodingKind(const store::Object& encoding) {
  if (!encoding.IsName()) return 0;
  const std::string_view n = encoding.NameValue();
  if (n == "MacRomanEncoding") return 1;
  if (n == "MacExpertEncoding") return 2;
  if (n == "WinAnsiEncoding") return 3;
  return 0;
}

// The Unicode value a glyph name stands for: the glyph list, "uniXXXX" or "uXXXX" to "uXXXXXX".
std::optional<uint32_t> UnicodeOfGlyphName(std::string_view name) {
  if (auto u = GlyphNameToUnicode(name)) return u;
  std::string_view hex;
  if (name.size() == 7 && name.substr(0, 3) == "uni") hex = name.substr(3);
  else if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') hex = name.substr(1);
  if (hex.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char ch : hex) {
    const int digit = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value <= 0x10FFFF ? std::optional<uint32_t>(value) : std::nullopt;
}

// /Differences of an encoding dictionary on a TrueType program. A name is looked up among the
// program's glyph names (the first equal name wins); a name the program does not carry (many
// programs have no names at all) is looked up by its Unicode value in the program's Unicode cmap,
// then, for a non-symbolic font, by its MacRomanEncoding code in the Macintosh cmap (a symbolic
// font's Macintosh cmap holds the font's own codes, not MacRoman ones); a name found nowhere
// leaves its code as it was.
void ApplyTrueTypeDifferences(std::array<uint32_t, 256>& glyphs, const store::Object& differences,
                              const fonts::Font& program, bool symbolic) {
  const std::vector<std::string> programNames = program.GetGlyphNames();
  const store::Object d = differences.Resolved();
  const bool wellFormed = d.IsArray() && d.AsArray().Count() > 0 && d.AsArray().Get(0).IsInteger();
  // Without glyph names of its own the program takes /Differences only when it is well formed.
  if (!wellFormed && programNames.empty()) return;
  if (!d.IsArray()) Corrupt("/Differences is not an array");
  const store::Array array = d.AsArray();
  if (array.Count() == 0 || !array.Get(0).IsInteger()) Corrupt("/Differences does not start with a code");
  // First glyph of each name, so that a long array costs one lookup per element.
  std::map<std::string_view, uint32_t> byName;
  for (size_t g = 0; g < programNames.size(); ++g) byName.emplace(programNames[g], static_cast<uint32_t>(g));
  const auto* tt = dynamic_cast<const fonts::parsers::TrueType*>(&program);
  const char* const* macNames = GetEncodingGlyphNames("MacRomanEncoding");
  std::optional<std::vector<uint16_t>> macTable;  // built on first need
  auto byOtherMeans = [&](std::string_view name) -> uint32_t {
    if (tt == nullptr) return 0;
    if (const auto u = UnicodeOfGlyphName(name)) {
      if (const uint16_t g = tt->GlyphForUnicode(*u)) return g;
    }
    if (symbolic) return 0;
    for (int code = 0; code < 256; ++code) {
      if (macNames[code] == nullptr || name != macNames[code]) continue;
      if (!macTable) {
        try {
          macTable = tt->GetCMapEncoding(1, false, nullptr);
        } catch (const error& e) {
          if (!e.Is(kVellorRuntimeDomain, kVellorRuntimeCorruptDataErr)) throw;
          macTable.emplace();
        }
      }
      return static_cast<size_t>(code) < macTable->size() ? (*macTable)[static_cast<size_t>(code)] : 0;
    }
    return 0;
  };
  int64_t base = 0, counter = 0;
  for (store::ArrayCursor cur(array); !cur.AtEnd(); cur.Next()) {
    const store::Object e = cur.Get();
    if (e.IsInteger()) {
      base = e.IntegerValue();
      counter = 0;
    } else if (e.IsName()) {
      const int64_t code = base + counter++;
      if (code < 0 || code >= 256) continue;
      const auto it = byName.find(e.NameValue());
      const uint32_t g = it != byName.end() ? it->second : byOtherMeans(e.NameValue());
      if (g != 0 || it != byName.end()) glyphs[static_cast<size_t>(code)] = g;
    } else {
      Corrupt("/Differences element is neither integer nor name");
    }
  }
}

}  // namespace

void SetUpTrueTypeOrType1Encoding(std::array<uint32_t, 256>& glyphs, const fonts::Font& program,
                                  const store::Dictionary& fontDict, bool symbolic,
                                  const char* const* builtinOverride) {
  const store::Object encoding = fontDict.Get("Encoding");
  if (program.GetGlyphLookupKind() == fonts::kLookupByCMap) {
    std::vector<std::string> names;
    const std::vector<uint16_t> table = program.GetCMapEncoding(CMapEncodingKind(encoding), symbolic, &names);
    if (!names.empty()) {
      SetUpSimpleEncoding(glyphs, Views(names), fontDict, builtinOverride, symbolic);
    } else {
      glyphs.fill(0);
      for (size_t c = 0; c < std::min<size_t>(table.size(), 256); ++c) glyphs[c] = table[c];
    }
    if (encoding.IsDictionary()) {
      const store::Object differences = encoding.AsDictionary().Get("Differences");
      if (!differences.IsNull()) ApplyTrueTypeDifferences(glyphs, differences, program, symbolic);
    }
    return;
  }
  const std::vector<std::string> names = program.GetGlyphNames();
  const std::vector<std::string> builtin = builtinOverride ? std::vector<std::string>{} : program.GetBuiltinEncoding();
  const std::vector<const char*> builtinTable = NameTable(builtin);
  const char* const* start = builtinOverride ? builtinOverride : builtinTable.empty() ? nullptr : builtinTable.data();
  SetUpSimpleEncoding(glyphs, Views(names), fontDict, start, symbolic);
}

bool ProgramAdvances(SimpleWidthTable& widths, const std::array<uint32_t, 256>& glyphs, const fonts::Font& program) {
  if (const auto* tt = dynamic_cast<const fonts::parsers::TrueType*>(&program)) {
    const float upem = tt->units_per_em();
    if (upem <= 0) return false;
    for (size_t c = 0; c < 256; ++c) {
      int32_t advance = 0, lsb = 0;
      try {
        if (glyphs[c] < tt->GetGlyphCount()) tt->HorizontalMetrics(glyphs[c], &advance, &lsb);
      } catch (const error& e) {
        if (!e.Is(kVellorRuntimeDomain, kVellorRuntimeCorruptDataErr)) throw;
        advance = 0;  // metrics past the table: the glyph takes no room
      }
      widths[c] = static_cast<float>(advance) / upem;
    }
    return true;
  }
  const int32_t standard = StandardIndexOfProgram(program);
  if (standard == 14) {
    const auto* cff = dynamic_cast<const fonts::parsers::CFF*>(&program);
    if (cff == nullptr) return false;
    const float scale = cff->GetFontMatrix()[0];
    for (size_t c = 0; c < 256; ++c) {
      float advance = 0;
      try {
        if (glyphs[c] >= cff->GetGlyphCount() || !cff->GetGlyphAdvance(glyphs[c], &advance)) advance = 0;
      } catch (const error& e) {
        if (!e.Is(kVellorRuntimeDomain, kVellorRuntimeCorruptDataErr)) throw;
        advance = 0;  // a glyph that cannot be drawn takes no room
      }
      widths[c] = advance * scale;
    }
    return true;
  }
  const std::vector<std::string> names = program.GetGlyphNames();
  for (size_t c = 0; c < 256; ++c) {
    const auto w = glyphs[c] < names.size() ? GetStandardWidth(standard, names[glyphs[c]]) : std::nullopt;
    widths[c] = w ? *w * 0.001f : 0;
  }
  return true;
}

bool CanSubstituteEncoding(const store::Dictionary& fontDict, bool symbolic) {
  if (!symbolic) return true;
  const store::Object encoding = fontDict.Get("Encoding");
  if (encoding.IsName()) return IsStandardEncodingName(encoding.NameValue());
  if (encoding.IsDictionary()) return !encoding.AsDictionary().Has("Differences");
  return false;
}

TrueTypeOrType1PDFFont::TrueTypeOrType1PDFFont(const store::Dictionary& dict) : TrueTypeOrType1PDFFont(dict, true) {}

TrueTypeOrType1PDFFont::TrueTypeOrType1PDFFont(const store::Dictionary& dict, bool programMayWait)
    : NormalPDFFont(dict) {
  const store::Optional<store::Dictionary> descriptor = dict.GetOptionalDictionary("FontDescriptor");
  if (descriptor) {
    symbolic_ = (descriptor->GetRequiredInteger("Flags") & 32) == 0;
    ascent_ = std::clamp(descriptor->GetNumber("Ascent", 850), 850.0f, 1500.0f);
    descent_ = std::clamp(descriptor->GetNumber("Descent", -300), -600.0f, -300.0f);
  }
  const store::Object baseFont = dict.Get("BaseFont");
  if (baseFont.IsNull()) Corrupt("simple font without /BaseFont");
  standard_index_ = GetStandardFontIndex(baseFont);
  if (programMayWait && descriptor && ProgramCanWait(*descriptor)) {
    // Text takes only the advances of /Widths: the program (often most of the file) is read when
    // glyphs are first asked for.
    auto codes = std::make_unique<SimpleGlyphInfo>();
    for (size_t c = 0; c < 256; ++c) codes->glyphs[c] = static_cast<uint32_t>(c);
    if (ReadWidthsOfDictionary(codes->widths, *descriptor)) {
      code_info_ = std::move(codes);
      program_pending_.store(true, std::memory_order_release);
      return;
    }
  }
  ReadProgram(descriptor);
}

void TrueTypeOrType1PDFFont::ReadPendingProgram() const {
  // Read outside the lock, as the font would have been built at once: reading takes the engine
  // lock, which a thread asking for glyphs may hold. A thread that finds another one reading waits
  // for that read when it may wait for a cached value's build (it builds nothing itself and is
  // outside the engine lock, so it holds nothing the read could need): the bands of a page reach
  // a font's first glyphs together, and each reading the program would decode it once per band,
  // one after another under the engine lock. Otherwise, or after a wait past the builds' limit,
  // it reads too; the first to publish wins. A read that fails leaves the program waiting, and a
  // thread that waited reads it then.
  bool reading = false;
  {
    std::unique_lock<std::mutex> lock(pending_mutex_);
    std::optional<std::chrono::steady_clock::time_point> limit;
    for (;;) {
      if (!program_pending_.load(std::memory_order_acquire)) return;
      if (!program_reading_) {
        program_reading_ = reading = true;
        break;
      }
      if (!kz4::cache_detail::may_wait_for_build()) break;
      if (!limit) limit = std::chrono::steady_clock::now() + kz4::cache_detail::kBuildWaitLimit;
      if (program_read_.wait_until(lock, *limit) == std::cv_status::timeout) break;
    }
  }
  struct Claim {
    const TrueTypeOrType1PDFFont* font;
    ~Claim() {
      if (!font) return;
      {
        std::lock_guard<std::mutex> lock(font->pending_mutex_);
        font->program_reading_ = false;
      }
      font->program_read_.notify_all();
    }
  } claim{reading ? this : nullptr};
  std::unique_ptr<TrueTypeOrType1PDFFont> read;
  {
    kz4::cache_detail::build_scope building;
    read.reset(new TrueTypeOrType1PDFFont(dict_, false));
  }
  std::lock_guard<std::mutex> lock(pending_mutex_);
  if (!program_pending_.load(std::memory_order_acquire)) return;
  // The font is shared as const; what the program fills is written once, here, and published by
  // clearing the flag.
  auto& self = const_cast<TrueTypeOrType1PDFFont&>(*this);
  self.program_ = std::move(read->program_);
  self.glyph_info_ = std::move(read->glyph_info_);
  self.valid_ = read->valid_;
  self.file_failed_ = read->file_failed_;
  self.rejected_font_file_ = read->rejected_font_file_;
  self.embedded_ = read->embedded_;
  self.substituted_ = read->substituted_;
  program_pending_.store(false, std::memory_order_release);
}

bool TrueTypeOrType1PDFFont::ProgramCanWait(const store::Dictionary& descriptor) const {
  // The one program is a TrueType program, told by the head of its data: when it proves unusable
  // the standard font or a substitute takes its place, so that the font stays valid either way.
  if (descriptor.Get("FontFile").IsStream() || descriptor.Get("FontFile3").IsStream()) return false;
  const store::Object file = descriptor.Get("FontFile2");
  if (!file.IsStream()) return false;
  if (standard_index_ >= 14 && !CanSubstituteEncoding(dict_, symbolic_)) return false;
  // The glyph set-up must not be able to fail on the dictionary's own data (it would fail only
  // when the program is read): a known /BaseEncoding, a well-formed /Differences and, for a
  // symbolic font, an encoding.
  const store::Object encoding = dict_.Get("Encoding");
  if (encoding.IsDictionary()) {
    const store::Dictionary e = encoding.AsDictionary();
    const store::Object base = e.Get("BaseEncoding");
    if (!base.IsNull() && !(base.IsName() && GetEncodingGlyphNames(base.NameValue()))) return false;
    const store::Object differences = e.Get("Differences").Resolved();
    if (!differences.IsNull()) {
      if (!differences.IsArray()) return false;
      const store::Array array = differences.AsArray();
      if (array.Count() == 0 || !array.Get(0).IsInteger()) return false;
      for (store::ArrayCursor cur(array); !cur.AtEnd(); cur.Next()) {
        const store::Object item = cur.Get();
        if (!item.IsInteger() && !item.IsName()) return false;
      }
    }
  } else if (encoding.IsName()) {
    if (symbolic_ && !IsStandardEncodingName(encoding.NameValue())) return false;
  } else if (!encoding.IsNull() || symbolic_) {
    return false;
  }
  try {
    auto data = std::make_shared<data_io::DataStoreFromStream>(store::GetDecodedStream(file.AsDictionary()));
    return fonts::DetectFontProgramKind(data) == fonts::kFontProgramTrueType;
  } catch (const error& e) {
    if (e.Is(kVellorRuntimeDomain, kVellorRuntimeOutOfMemoryErr)) throw;
    return false;  // the program is read now, and found wanting as it would be later
  }
}

bool TrueTypeOrType1PDFFont::ReadWidthsOfDictionary(SimpleWidthTable& widths,
                                                    const store::Dictionary& descriptor) const {
  if (!dict_.Has("Widths")) return false;
  const float missing = std::floor(descriptor.GetNumber("MissingWidth", 0)) * 0.001f;
  try {
    ReadSimpleWidths(widths, dict_, missing, 0.001f);
    return true;
  } catch (const error& e) {
    if (!e.Is(kVellorRuntimeDomain, kVellorRuntimeCorruptDataErr)) throw;
    return false;
  }
}

void TrueTypeOrType1PDFFont::ReadProgram(const store::Optional<store::Dictionary>& descriptor) {
  const store::Dictionary& dict = dict_;
  const store::Object baseFont = dict.Get("BaseFont");
  if (descriptor) embedded_ = LoadEmbeddedFontProgram(*this, program_, *descriptor, true);
  if (!embedded_) program_ = CreateStandardFontProgram(standard_index_);

  auto info = std::make_unique<SimpleGlyphInfo>();
  if (!program_) {
    if (!descriptor || !CanSubstituteEncoding(dict, symbolic_)) {
      valid_ = false;
      return;
    }
    // A substitute drawn from the descriptor: an installed face fitted to /Widths.
    const int32_t face = ChooseSubstituteFace(*descriptor, baseFont.IsName() ? baseFont.NameValue() : "");
    std::shared_ptr<fonts::Font> base = CreateStandardFontProgram(face);
    if (!base) {
      valid_ = false;
      return;
    }
    const std::vector<std::string> names = base->GetGlyphNames();
    SetUpSimpleEncoding(info->glyphs, Views(names), dict, StandardFontBuiltinEncoding(face), false);
    program_ = base;  // answers the advances when /Widths is missing
    SetUpWidths(*info, descriptor);
    program_ = std::make_shared<fonts::substitution::FauxFont>(
        base, FitSubstituteGlyphs(face, names, info->glyphs, info->widths, descriptor->GetInteger("Flags", 0),
                                  descriptor->GetNumber("XHeight", 0)));
    substituted_ = true;
    glyph_info_ = std::move(info);
    return;
  }
  if (program_->GetGlyphLookupKind() == fonts::kLookupByIndex) {
    valid_ = false;
    return;
  }
  SetUpTrueTypeOrType1Encoding(info->glyphs, *program_, dict, symbolic_,
                               embedded_ ? nullptr : StandardFontBuiltinEncoding(standard_index_));
  SetUpWidths(*info, descriptor);
  glyph_info_ = std::move(info);
}

void TrueTypeOrType1PDFFont::SetUpWidths(SimpleGlyphInfo& info, const store::Optional<store::Dictionary>& descriptor) {
  // A /Widths that cannot be read (a /LastChar past 255 not cut back by a short array, a mistyped
  // entry) leaves the advances to the program rather than losing the font.
  if (descriptor && ReadWidthsOfDictionary(info.widths, *descriptor)) return;
  const std::vector<std::string> names = program_ ? program_->GetGlyphNames() : std::vector<std::string>{};
  if (standard_index_ < 14 && !names.empty()) {
    // The standard metrics, by the glyph name each code reaches.
    for (size_t c = 0; c < 256; ++c) {
      const uint32_t g = info.glyphs[c];
      const auto w = g < names.size() ? GetStandardWidth(standard_index_, names[g]) : std::nullopt;
      info.widths[c] = w ? *w * 0.001f : 0;
    }
    return;
  }
  if (program_ && ProgramAdvances(info.widths, info.glyphs, *program_)) return;
  Corrupt("simple font without usable widths");
}

std::shared_ptr<const CharCodeMap> TrueTypeOrType1PDFFont::BuildToUnicodeMap() const {
  try {
    // The program is read only when the map must come from it.
    return CreateToUnicodeMap(dict_, [this] {
      const std::shared_ptr<fonts::Font>& program = GetFontProgram();
      return SimpleFontFacts{valid_, program, symbolic_};
    });
  } catch (const error& e) {
    if (e.Is(kVellorRuntimeDomain, kVellorRuntimeOutOfMemoryErr)) throw;
    return nullptr;  // a malformed map leaves the font without Unicode values
  }
}

std::pair<float, float> TrueTypeOrType1PDFFont::GetAscentDescent() const {
  if (dict_.GetOptionalDictionary("FontDescriptor")) return {ascent_, descent_};
  const store::Object baseFont = dict_.Get("BaseFont");
  if (baseFont.IsNull()) Corrupt("simple font without /BaseFont");
  const int32_t index = GetStandardFontIndex(baseFont);
  if (index >= 14) Corrupt("/BaseFont names no standard font");
  const StandardFontMetrics& m = GetStandardFontMetrics(index);
  return {m.ascent, m.descent};
}

std::array<float, 4> TrueTypeOrType1PDFFont::GetFontBBox() const {
  if (const auto descriptor = dict_.GetOptionalDictionary("FontDescriptor")) {
    return ReadRectangle(descriptor->Get("FontBBox"));
  }
  const store::Object baseFont = dict_.Get("BaseFont");
  if (baseFont.IsNull()) Corrupt("simple font without /BaseFont");
  const int32_t index = GetStandardFontIndex(baseFont);
  if (index >= 14) Corrupt("/BaseFont names no standard font");
  const StandardFontMetrics& m = GetStandardFontMetrics(index);
  return {static_cast<float>(m.bbox[0]), static_cast<float>(m.bbox[1]), static_cast<float>(m.bbox[2]),
          static_cast<float>(m.bbox[3])};
}

}  // namespace velloria::pdf::text
