// Composite and Type 3 fonts of the corpus: every font of the first pages loads (CID-keyed fonts of
// the collections, vertical ones included), the Unicode values that the fonts' maps give per
// character code agree with the text pdftotext extracts from the same pages, and every visible
// character of a composite font reaches a glyph with an outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "FirstPagesStore.h"
#include "IgnoringParserClient.h"
#include "velloria/content/ContentParser.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/pdf/cmap/CharCodeMap.h"
#include "velloria/pdf/text/PDFFontCache.h"
#include "velloria/pdf/text/ToUnicodeMapCache.h"
#include "velloria/pdf/text/ToUnicodeMap.h"
#include "velloria/pdf/text/Type0PDFFont.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {
namespace {

using store::Dictionary;
using store::Object;

bool Flag(const nlohmann::json& facts, const char* key) {
  return facts.contains(key) && facts[key].is_boolean() && facts[key].get<bool>();
}

bool HasSubtype(const mira::testkit::CorpusFile& f, const char* subtype) {
  const auto& facts = f.facts;
  if (!facts.contains("font_subtypes") || !facts["font_subtypes"].is_array()) return false;
  for (const auto& s : facts["font_subtypes"])
    if (s.is_string() && s.get<std::string>() == subtype) return true;
  return false;
}

// Unencrypted files with a font of one of `subtypes`.
std::vector<const mira::testkit::CorpusFile*> FilesWith(std::initializer_list<const char*> subtypes) {
  std::vector<const mira::testkit::CorpusFile*> out;
  for (const auto& f : mira::testkit::Corpus()) {
    if (Flag(f.facts, "encrypted") || !f.password().empty()) continue;
    for (const char* s : subtypes) {
      if (HasSubtype(f, s)) {
        out.push_back(&f);
        break;
      }
    }
  }
  return out;
}

// Calls `f(name, fontDict)` for the font resources of page `n`.
template <class F>
void ForEachPageFont(store::Store& store, int n, Object& resourcesOut, F&& f) {
  Dictionary page = document::GetPageDictionary(store, n);
  document::GetInheritedAttribute(resourcesOut, page, "Resources", 0);
  if (!resourcesOut.IsDictionary()) return;
  const Object fonts = resourcesOut.AsDictionary().Get("Font");
  if (!fonts.IsDictionary()) return;
  for (store::DictionaryIterator it(fonts.AsDictionary()); !it.AtEnd(); it.Next()) {
    const Object dict = it.CurrentValue();
    if (dict.IsDictionary()) f(it.Key(), dict.AsDictionary());
  }
}

TEST(CompositeFontCorpus, CIDAndType3FontsLoad) {
  const auto files = FilesWith({"Type0", "Type3"});
  if (files.empty()) GTEST_SKIP() << "corpus not present";
  const auto start = std::chrono::steady_clock::now();
  std::map<std::string, int> loaded;  // "Type0 collection vertical valid" -> count
  int type0 = 0, type3 = 0, failures = 0;
  for (const auto* f : files) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) break;
    int pages = 0;
    const std::shared_ptr<store::Store> store = fonttest::OpenFirstPages(f->path, 3, pages);
    if (!store) continue;
    PDFFontCache cache;
    for (int n = 0; n < pages; ++n) {
      Object resources;
      try {
        ForEachPageFont(*store, n, resources, [&](std::string_view name, const Dictionary& dict) {
          const Object subtype = dict.Get("Subtype");
          if (!subtype.IsName() || (subtype.NameValue() != "Type0" && subtype.NameValue() != "Type3")) return;
          std::shared_ptr<PDFFont> font;
          try {
            font = GetCachedPDFFont(cache, dict);
          } catch (const error& e) {
            // Only malformed dictionaries may refuse a font.
            ++failures;
            std::printf("refused: %s font %s code %d %s\n", f->rel.c_str(), std::string(name).c_str(), e.code,
                        e.message ? e.message : "");
            EXPECT_EQ(e.code, kVellorRuntimeCorruptDataErr) << f->rel;
            return;
          }
          if (font->IsType3()) {
            ++type3;
            ++loaded[std::string("Type3 ") + (font->GetType3Flag() ? "direct" : "cached")];
            return;
          }
          ++type0;
          const auto* t0 = static_cast<const Type0PDFFont*>(font.get());
          const std::string key = "Type0 collection " + std::to_string(t0->collection()) +
                                  (font->valid() && font->glyph_info()->IsVertical() ? " vertical" : "") +
                                  (t0->embedded() ? " embedded" : " system") + (font->valid() ? "" : " INVALID");
          if (!font->valid())
            std::printf("invalid: %s font %s (%s)\n", f->rel.c_str(), std::string(name).c_str(), key.c_str());
          ++loaded[key];
        });
      } catch (const error&) {
        continue;  // a page the store cannot read
      }
    }
  }
  for (const auto& [key, count] : loaded) std::printf("%s: %d\n", key.c_str(), count);
  EXPECT_GT(type0, 0);
  EXPECT_GT(type3, 0);
  // CID-keyed fonts of every collection, vertical writing and non-embedded fonts drawn with a
  // system typeface all occur in the corpus sample and load.
  auto some = [&](const std::string& part) {
    int n = 0;
    for (const auto& [key, count] : loaded)
      if (key.find(part) != std::string::npos && key.find("INVALID") == std::string::npos) n += count;
    return n;
  };
  EXPECT_GT(some("collection 1"), 0);
  EXPECT_GT(some("vertical"), 0);
  EXPECT_GT(some("system"), 0);
}

// UTF-8 of code points.
std::vector<uint32_t> DecodeUtf8(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t u = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < n && i + k < s.size(); ++k) u = (u << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    out.push_back(u);
    i += n;
  }
  return out;
}

// White space and the direction marks pdftotext adds around right-to-left runs.
bool Ignored(uint32_t u) {
  return (u > 0 && u <= 0x20) || u == 0xA0 || u == 0xFEFF || u == 0x3000 || (u >= 0x2000 && u <= 0x200F) ||
         (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// Collects the Unicode values of every code shown on a page.
class UnicodeWalker final : public fonttest::IgnoringParserClient {
 public:
  UnicodeWalker(PDFFontCache& cache, Dictionary resources) : cache_(cache), resources_(std::move(resources)) {}

  std::vector<uint32_t> text;
  std::set<std::string> kinds;  // font subtypes seen
  int compositeGlyphs = 0;       // visible characters of composite fonts drawn from outlines
  std::vector<std::string> emptyGlyphs;  // those whose glyph has no outline

  int32_t SetFont(float, const Object& name) override {
    font_.reset();
    map_.reset();
    try {
      const Object fonts = resources_.Get("Font");
      const Object dict = fonts.IsDictionary() ? fonts.AsDictionary().Get(name.NameValue()) : Object();
      if (!dict.IsDictionary()) return 1;
      font_ = GetCachedPDFFont(cache_, dict.AsDictionary());
      map_ = font_->GetToUnicodeMap(unicode_);
      const std::string subtype(dict.AsDictionary().GetRequiredName("Subtype").bytes());
      if (!map_) {
        const std::shared_ptr<PDFFont> font = font_;
        map_ = CreateToUnicodeMap(dict.AsDictionary(), [font] {
          return SimpleFontFacts{font->valid(), font->GetFontProgram(), font->symbolic()};
        });
      }
      kinds.insert(subtype);
    } catch (const error&) {
      font_.reset();
      map_.reset();
    }
    return 1;
  }
  int32_t ShowText(const Object& s) override {
    Show(s);
    return 1;
  }
  int32_t ShowTextArray(const Object& array) override {
    const store::Array a = array.AsArray();
    for (size_t i = 0; i < a.Count(); ++i)
      if (a.Get(i).IsString()) Show(a.Get(i));
    return 1;
  }
  int32_t NextLineShowText(const Object& s) override { return ShowText(s); }
  int32_t SetSpacingNextLineShowText(const Object& s, float, float) override { return ShowText(s); }

 private:
  void Show(const Object& string) {
    // An identity placeholder (no mapped values) claims no Unicode values.
    if (!font_ || !map_ || !map_->HasMappedValues()) return;
    const std::string_view bytes = string.StringValue();
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
      // The font's decoding fixes the code (the map's own, for fonts without glyphs); the map
      // gives that code's Unicode value.
      const uint8_t* code = p;
      CodeResult u;
      std::optional<uint32_t> glyph;
      if (font_->glyph_info()) {
        GlyphRecord r;
        font_->glyph_info()->NextGlyph(p, end, r);
        glyph = r.glyph;
        const uint8_t* q = code;
        map_->NextCode(u, q, p);
      } else {
        map_->NextCode(u, p, end);
        if (p == code) ++p;
      }
      std::vector<uint32_t> units = u.first ? std::vector<uint32_t>(u.first, u.last) : std::vector<uint32_t>{u.value};
      if (glyph && units.size() == 1 && units[0] > 0x20 && !Ignored(units[0])) CheckOutline(*glyph, units[0]);
      for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        if (!Ignored(c)) text.push_back(c == 0 ? 0xFFFD : c);  // an unmapped code never matches
      }
    }
  }

  // A visible character of a composite font drawn from outlines must reach a glyph with one.
  void CheckOutline(uint32_t glyph, uint32_t unicode) {
    const auto* t0 = dynamic_cast<const Type0PDFFont*>(font_.get());
    const auto& program = font_->GetFontProgram();
    if (!t0 || !program || !program->HasGlyphOutlines()) return;
    ++compositeGlyphs;
    fonts::GlyphPath path;
    fonts::Matrix answer;
    try {
      program->GetGlyphOutline(path, answer, glyph, fonts::Matrix{1000, 0, 0, 1000, 0, 0});
    } catch (const error&) {
    }
    if (path.empty())
      emptyGlyphs.push_back("U+" + std::to_string(unicode) + " glyph " + std::to_string(glyph) +
                            (t0->embedded() ? " embedded" : " system"));
  }

  PDFFontCache& cache_;
  ToUnicodeMapCache unicode_;
  Dictionary resources_;
  std::shared_ptr<PDFFont> font_;
  std::shared_ptr<const CharCodeMap> map_;
};

// Files whose text differs from pdftotext's for reasons outside the fonts' Unicode maps.
const std::map<std::string, const char*> kKnownDifferences = {
    {"pdfjs/SimFang-variant.pdf",
     "a TrueType font named in GBK, not embedded, with WinAnsiEncoding whose codes are GBK pairs: read as GBK "
     "(as mutool does); pdftotext gives the codes as Latin-1 letters"},
    {"pdfjs/XiaoBiaoSong.pdf", "as SimFang-variant.pdf (a GBK-named TrueType font, not embedded, its codes GBK pairs)"},
    {"pdfjs/javauninstall-7r.pdf",
     "Identity-H TrueType font of Japan1 without /ToUnicode whose CIDs are really glyph indices: the map "
     "follows the collection's CID-to-Unicode map; pdftotext inverts the embedded program's cmap"},
    {"pdfjs/french_diacritics.pdf", "Type 3 glyph names a65, a192...: no glyph-list names; pdftotext reads the code "
                                    "from the digits"},
    {"pdfjs/issue918.pdf", "Type 3 glyph names a45, a66...: as french_diacritics.pdf"},
    {"pdfjs/issue9655_reduced.pdf", "Type 3 glyph names C41, C6c...: pdftotext reads them as hexadecimal codes"},
    {"pdfjs/issue14999_reduced.pdf", "/ToUnicode maps one code only; pdftotext takes the other codes from the "
                                     "encoding"},
    {"pdfjs/issue5751.pdf", "/ToUnicode maps most codes to U+0000; pdftotext falls back to the program's glyph names"},
    {"pdfjs/issue5874.pdf", "/ToUnicode maps many codes to U+0000; as issue5751.pdf"},
    {"pdfjs/issue19802.pdf", "the /ToUnicode stream does not decode (neither does qpdf): no values; pdftotext "
                             "prints the codes' low bytes as characters"},
    {"pdfjs/issue18693.pdf", "pdftotext joins words hyphenated at line ends and drops the hyphen"},
    {"pdfjs/issue19182.pdf", "one-byte strings shown with the two-byte UniCNS-UTF16-H encoding decode to no "
                             "character; pdftotext guesses from the bytes"},
};

TEST(CompositeFontCorpus, UnicodeValuesAgreeWithPdftotext) {
  if (!mira::testkit::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
  const auto files = FilesWith({"Type0", "Type3", "Type1", "TrueType"});
  if (files.empty()) GTEST_SKIP() << "corpus not present";
  const auto start = std::chrono::steady_clock::now();
  std::map<std::string, int> pagesByKind;
  int agreeing = 0, differing = 0, compositeGlyphs = 0, emptyGlyphs = 0;
  std::map<std::string, int> emptyByFile;
  // Composite and Type 3 files first, then simple ones, so the time bound keeps the former.
  std::vector<const mira::testkit::CorpusFile*> ordered;
  for (const auto* f : files)
    if (HasSubtype(*f, "Type0") || HasSubtype(*f, "Type3")) ordered.push_back(f);
  for (const auto* f : files)
    if (!HasSubtype(*f, "Type0") && !HasSubtype(*f, "Type3") && ordered.size() < 400) ordered.push_back(f);
  for (const auto* f : ordered) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(25)) break;
    int pages = 0;
    const std::shared_ptr<store::Store> store = fonttest::OpenFirstPages(f->path, 1, pages);
    if (!store || pages < 1) continue;
    PDFFontCache cache;
    std::vector<uint32_t> ours;
    std::set<std::string> kinds;
    try {
      Dictionary page = document::GetPageDictionary(*store, 0);
      Object resources;
      document::GetInheritedAttribute(resources, page, "Resources", 0);
      const Object contents = page.Get("Contents");
      std::vector<Dictionary> streams;
      if (contents.IsStream()) streams.push_back(contents.AsDictionary());
      if (contents.IsArray())
        for (size_t i = 0; i < contents.AsArray().Count(); ++i)
          if (contents.AsArray().Get(i).IsStream()) streams.push_back(contents.AsArray().Get(i).AsDictionary());
      if (streams.empty() || !resources.IsDictionary()) continue;
      UnicodeWalker walker(cache, resources.AsDictionary());
      content::ContentParser parser(store::MakeUnionStream(streams, true), walker);
      store::ObjectHeap heap(4096, 2048);
      store::ValueVector operands(heap, 64);
      parser.Parse(operands);
      ours = std::move(walker.text);
      kinds = std::move(walker.kinds);
      compositeGlyphs += walker.compositeGlyphs;
      for (const std::string& e : walker.emptyGlyphs) {
        if (emptyByFile[f->rel]++ < 3) std::printf("empty glyph: %s %s\n", f->rel.c_str(), e.c_str());
        ++emptyGlyphs;
      }
    } catch (const error&) {
      continue;
    }
    if (ours.size() < 10) continue;  // pages without text of their own (forms, images)
    const auto result = mira::testkit::RunProcess({"pdftotext", "-f", "1", "-l", "1", "-enc", "UTF-8",
                                                   f->path.string(), "-"}, 30);
    if (result.exit_code != 0) continue;
    std::vector<uint32_t> theirs;
    for (uint32_t u : DecodeUtf8(result.out))
      if (!Ignored(u)) theirs.push_back(u);
    if (theirs.size() < 10) continue;  // text pdftotext does not see (outside the page, invisible)
    std::map<uint32_t, int> count;
    for (uint32_t u : theirs) ++count[u];
    size_t common = 0;
    for (uint32_t u : ours)
      if (count[u]-- > 0) ++common;
    // The share of our values that pdftotext also gives: text we do not walk (annotation
    // appearances, form XObjects) is not counted against the maps.
    const double agreement = static_cast<double>(common) / static_cast<double>(ours.size());
    std::string kindList;
    for (const auto& k : kinds) kindList += k + " ";
    for (const auto& k : kinds) ++pagesByKind[k];
    if (agreement >= 0.9) {
      ++agreeing;
      continue;
    }
    if (kKnownDifferences.count(f->rel)) continue;
    ++differing;
    std::printf("differs: %s (%s) %zu ours, %zu pdftotext, %.2f agree\n", f->rel.c_str(), kindList.c_str(),
                ours.size(), theirs.size(), agreement);
  }
  for (const auto& [k, n] : pagesByKind) std::printf("pages with %s fonts: %d\n", k.c_str(), n);
  std::printf("pages agreeing: %d, differing: %d\n", agreeing, differing);
  std::printf("composite-font characters: %d, without outline: %d\n", compositeGlyphs, emptyGlyphs);
  EXPECT_GT(pagesByKind["Type0"], 0);
  EXPECT_GT(agreeing, 0);
  EXPECT_EQ(differing, 0);
  // Every visible character of a composite font reaches a glyph with an outline (CID to glyph
  // through /CIDToGIDMap, the CFF charset or the system typeface's cmap).
  EXPECT_GT(compositeGlyphs, 0);
  EXPECT_EQ(emptyGlyphs, 0);
}

}  // namespace
}  // namespace velloria::pdf::text
