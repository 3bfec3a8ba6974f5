// Simple fonts of the corpus: every font loads, substitutes keep /Widths, and the advances that the
// fonts give place each word where pdftotext -bbox says it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <map>
#include <memory>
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
#include "velloria/pdf/text/Encodings.h"
#include "velloria/pdf/text/PDFFontCache.h"
#include "velloria/pdf/text/ToUnicodeMapCache.h"
#include "velloria/pdf/text/TrueTypeOrType1PDFFont.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {
namespace {

using store::Dictionary;
using store::Object;

// Unencrypted, intact files whose fonts are all simple.
std::vector<const mira::testkit::CorpusFile*> SimpleFontFiles() {
  // The pointers refer to entries of what Corpus() returns, so they are good only as long as those
  // entries live.
  std::vector<const mira::testkit::CorpusFile*> files;
  for (const auto& f : mira::testkit::Corpus()) {
    const auto& facts = f.facts;
    // A missing key or a value that is not a boolean counts as false, so a file without these
    // facts stays in.
    auto flag = [&](const char* key) { return facts.contains(key) && facts[key].is_boolean() && facts[key].get<bool>(); };
    if (flag("encrypted") || flag("broken")) continue;
    // An empty list has to go here, since the loop below would find nothing against it and call
    // the file simple.
    if (!facts.contains("font_subtypes") || !facts["font_subtypes"].is_array() || facts["font_subtypes"].empty()) continue;
    bool simple = true;
    for (const auto& s : facts["font_subtypes"]) {
      const std::string t = s.is_string() ? s.get<std::string>() : "";
      // One other subtype, or an entry that is not a string, rules out the whole file: Type1 with
      // Type0 is dropped, and so is Type3.
      simple = simple && (t == "Type1" || t == "TrueType" || t == "MMType1");
    }
    if (simple) files.push_back(&f);
  }
  return files;
}

// An affine matrix in PDF's order for row vectors: x' = a*x + c*y + e and y' = b*x + d*y + f. The
// defaults are the identity.
struct Mat {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  // this x o: first this, then o.
  Mat Then(const Mat& o) const {
    // Order matters: a move by 10 and then a scale by 2 gives e = 20, while the scale followed by
    // the move gives e = 10.
    return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d,
            e * o.a + f * o.c + o.e, e * o.b + f * o.d + o.f};
  }
};

// One shown glyph: its origin and the end of its advance on the page (pdftotext's coordinates: points from the
// top left of the crop box) and its text, when its glyph name tells it.
struct Placed {
  // y is the baseline with the text rise applied, growing downwards. Entries with the text "#"
  // hold no real position: x and y are 0 and end is -1.
  double x, y, end;
  std::string text;  // "?" when unknown, "" for a space
};

// Walks a page's content and places every glyph of its simple fonts, upright text only.
class TextWalker final : public fonttest::IgnoringParserClient {
 public:
  // The cache is held by reference and must outlive the walker.
  TextWalker(PDFFontCache& cache, Dictionary resources, const store::Rect& box)
      : cache_(cache), resources_(std::move(resources)), box_(box) {}

  // Glyphs stay in the order in which the content shows them; Spell relies on this, as it reads
  // neighbouring entries as one word.
  std::vector<Placed> placed;
  int unsupported_fonts = 0;

  int32_t SaveGState() override {
    // The text settings and the font are saved along with the matrix, but tm_ and tlm_ lie outside
    // GState and are not restored.
    stack_.push_back(gs_);
    return 1;
  }
  int32_t RestoreGState() override {
    // A restore without a matching save leaves the state as it is.
    if (!stack_.empty()) {
      gs_ = stack_.back();
      stack_.pop_back();
    }
    return 1;
  }
  int32_t ConcatMatrix(const float m[6]) override {
    // The new matrix acts before the current one: after a scale by 2, a move by 10 shifts the
    // origin by 20 on the page.
    gs_.ctm = Mat{m[0], m[1], m[2], m[3], m[4], m[5]}.Then(gs_.ctm);
    return 1;
  }
  int32_t BeginText() override {
    // Only the two text matrices start afresh; font, size and spacing carry over from one text
    // object to the next.
    tm_ = tlm_ = Mat{};
    return 1;
  }
  int32_t SetCharSpacing(float v) override {
    gs_.tc = v;
    return 1;
  }
  int32_t SetWordSpacing(float v) override {
    gs_.tw = v;
    return 1;
  }
  int32_t SetHorizontalScaling(float fraction) override {
    gs_.th = fraction;
    return 1;
  }
  int32_t SetLeading(float v) override {
    gs_.tl = v;
    return 1;
  }
  int32_t SetTextRise(float v) override {
    gs_.rise = v;
    return 1;
  }
  int32_t SetFont(float size, const Object& name) override {
    gs_.size = size;
    // Cleared first, so that a font that is missing or refused leaves none set, and Show does not
    // measure the text with the previous font's widths.
    gs_.font.reset();
    try {
      const Object dict = resources_.GetOptionalDictionary("Font") ? resources_.GetRequiredDictionary("Font").Get(name.NameValue()) : Object();
      if (dict.IsDictionary()) gs_.font = GetCachedPDFFont(cache_, dict.AsDictionary());
    } catch (const error&) {
      // The error ends here, so the rest of the page is still walked.
      ++unsupported_fonts;
    }
    return 1;
  }
  int32_t MoveTextPosition(float tx, float ty) override {
    // The move counts from the start of the current line, not from the end of the last glyph, so
    // tlm_ is the base and tm_ is then set to it.
    tlm_ = Mat{1, 0, 0, 1, tx, ty}.Then(tlm_);
    tm_ = tlm_;
    return 1;
  }
  int32_t MoveTextPositionSetLeading(float tx, float ty) override {
    // Leading is stored as a positive distance downwards: a move of (0, -14) sets 14, and a later
    // NextLine moves by -14 again.
    gs_.tl = -ty;
    return MoveTextPosition(tx, ty);
  }
  int32_t SetTextMatrix(const float m[6]) override {
    tm_ = tlm_ = Mat{m[0], m[1], m[2], m[3], m[4], m[5]};
    return 1;
  }
  int32_t NextLine() override { return MoveTextPosition(0, -gs_.tl); }
  int32_t ShowText(const Object& s) override {
    Show(s);
    return 1;
  }
  int32_t ShowTextArray(const Object& array) override {
    const store::Array a = array.AsArray();
    for (size_t i = 0; i < a.Count(); ++i) {
      const Object e = a.Get(i);
      // Numbers are thousandths of the font size and are subtracted: -250 at size 12 with scaling
      // 1 moves the next glyph 3 units to the right. Elements of other kinds are ignored.
      if (e.IsString()) Show(e);
      else if (e.IsNumber()) tm_ = Mat{1, 0, 0, 1, -e.NumberValue() / 1000.0 * gs_.size * gs_.th, 0}.Then(tm_);
    }
    return 1;
  }
  int32_t NextLineShowText(const Object& s) override {
    NextLine();
    return ShowText(s);
  }
  int32_t SetSpacingNextLineShowText(const Object& s, float tw, float tc) override {
    // Both spacings are set before the text is shown, and they stay in force for later strings.
    gs_.tw = tw;
    gs_.tc = tc;
    return NextLineShowText(s);
  }

 private:
  // th starts at 1, that is unscaled; a start of 0 would collapse every advance until the content
  // sets a scaling.
  struct GState {
    Mat ctm;
    double tc = 0, tw = 0, th = 1, tl = 0, rise = 0, size = 0;
    std::shared_ptr<PDFFont> font;
  };

  // The font's Unicode map decides; without a mapped value the glyph's name does.
  std::string TextOf(const PDFFont& font, uint32_t glyph, uint8_t code) {
    // Code 32 is taken as a space without asking the map or the glyph name. The empty text stops
    // Spell, so a word cannot run across it.
    if (code == 32) return "";
    std::optional<uint32_t> u;
    if (const auto map = font.GetToUnicodeMap(unicode_); map && map->HasMappedValues()) {
      CodeResult result;
      const uint8_t* p = &code;
      map->NextCode(result, p, p + 1);
      // Any other result, such as one with value 0, leaves u unset, and the glyph name is tried
      // next.
      if (result.first == result.last && result.value != 0) u = result.value;
    }
    const auto& program = font.GetFontProgram();
    const std::vector<std::string> names = program->GetGlyphNames();
    const std::string name = glyph < names.size() ? names[glyph] : "";
    if (!u && name == "space") return "";
    if (!u) u = GlyphNameToUnicode(name);
    // Names such as "uni0041" carry the code as four hex digits, here 0x41 or "A".
    if (!u && name.size() == 7 && name.compare(0, 3, "uni") == 0) u = std::stoul(name.substr(3), nullptr, 16);
    if (u && *u == 0x20) return "";
    if (!u || *u == 0 || *u > 0x10FFFF) return "?";
    // Ligature glyphs become their letters so that they can be compared with words written in
    // plain letters: U+FB01 has to match the two bytes "fi".
    static const std::map<uint32_t, std::string> kLigatures = {
        {0xFB00, "ff"}, {0xFB01, "fi"}, {0xFB02, "fl"}, {0xFB03, "ffi"}, {0xFB04, "ffl"}};
    const auto it = kLigatures.find(*u);
    if (it != kLigatures.end()) return it->second;
    std::string out;  // UTF-8
    const uint32_t c = *u;
    // For example, U+00E9 takes the two-byte branch: 0xC0 | 3 is 0xC3 and 0x80 | 0x29 is 0xA9.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
  }

  void Show(const Object& string) {
    const std::shared_ptr<PDFFont> font = gs_.font;
    const std::string_view bytes = string.StringValue();
    if (!font || !font->valid() || font->IsType3()) {
      placed.push_back({0, 0, -1, "#"});  // breaks any match across unknown text
      return;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
      // Read before NextGlyph, which moves p past the code.
      const uint8_t code = *p;
      GlyphRecord r;
      const bool space = font->glyph_info()->NextGlyph(p, end, r);
      // r.advance is a fraction of the font size, and the scaling applies to the spacing too. A
      // space with advance 0.5 at size 12, tc 1, tw 2 and th 1 moves by 6 + 1 + 2 = 9.
      const double tx = (r.advance * gs_.size + gs_.tc + (space ? gs_.tw : 0)) * gs_.th;
      // From glyph to page: size, scaling and rise first, then the text matrix, then the page
      // matrix.
      const Mat trm = Mat{gs_.size * gs_.th, 0, 0, gs_.size, 0, gs_.rise}.Then(tm_).Then(gs_.ctm);
      // Rotated, skewed or mirrored text gets a marker instead, because an end measured along x
      // alone would not describe it.
      if (std::fabs(trm.b) < 1e-6 && std::fabs(trm.c) < 1e-6 && trm.a > 0 && trm.d > 0) {
        // The glyph ends one advance after its origin; character and word spacing come after it.
        const double end = trm.e + trm.a * r.advance;
        // Page y grows upwards from the bottom, so it is flipped at the top of the box: with y1 =
        // 792, a baseline at 700 becomes 92.
        placed.push_back({trm.e - box_.x0, box_.y1 - trm.f, end - box_.x0, TextOf(*font, r.glyph, code)});
      } else {
        placed.push_back({0, 0, -1, "#"});
      }
      // Done for markers as well, so that the glyphs after them keep their places.
      tm_ = Mat{1, 0, 0, 1, tx, 0}.Then(tm_);
    }
  }

  PDFFontCache& cache_;
  ToUnicodeMapCache unicode_;
  Dictionary resources_;
  store::Rect box_;
  GState gs_;
  std::vector<GState> stack_;
  Mat tm_, tlm_;
};

// Uses the same coordinates as Placed, so yMin is the upper edge of the word.
struct Word {
  double xMin, yMin, xMax, yMax;
  std::string text;
};

std::string Unescape(std::string s) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}};
  for (const auto& [from, to] : kEntities) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, strlen(from), to);
  }
  return s;
}

// The words of one page by pdftotext -bbox.
std::vector<Word> PdftotextWords(const std::string& path, int page) {
  // Pages count from 1 here, and the final "-" sends the output to stdout, where result.out picks
  // it up.
  const auto result = mira::testkit::RunProcess(
      {"pdftotext", "-bbox", "-f", std::to_string(page), "-l", std::to_string(page), path, "-"}, 30);
  std::vector<Word> words;
  // A failed run looks like a page without words, so it adds to neither count in the test.
  if (result.exit_code != 0) return words;
  for (size_t at = result.out.find("<word "); at != std::string::npos; at = result.out.find("<word ", at + 1)) {
    Word w;
    // If no '>' is found, close is npos, the next search fails too, and the check below ends the
    // loop.
    const size_t close = result.out.find('>', at);
    const size_t stop = result.out.find("</word>", close);
    if (close == std::string::npos || stop == std::string::npos) break;
    if (std::sscanf(result.out.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &w.xMin,
                    &w.yMin, &w.xMax, &w.yMax) != 4)
      continue;
    w.text = Unescape(result.out.substr(close + 1, stop - close - 1));
    words.push_back(w);
  }
  return words;
}

// Our glyphs from `first` spelling `text` (ligatures spelt out); the index of the last glyph, or -1.
// Glyphs whose text is unknown spell nothing.
long Spell(const std::vector<Placed>& placed, size_t first, const std::string& text) {
  size_t i = first, at = 0;
  while (i < placed.size() && at < text.size()) {
    const std::string& t = placed[i].text;
    // Empty text has to be refused explicitly: it would compare equal at any offset and let a word
    // span a space.
    if (t.empty() || t == "#" || t == "?" || text.compare(at, t.size(), t) != 0) return -1;
    at += t.size();
    ++i;
  }
  // For "office", glyphs "o", "ffi", "c", "e" use up all six bytes and give first + 3. If the
  // glyphs run out before the text does, the result is -1.
  return at == text.size() ? static_cast<long>(i) - 1 : -1;
}

TEST(SimpleFontCorpus, EveryFontLoadsAndSubstitutesKeepTheirWidths) {
  const auto files = SimpleFontFiles();
  if (files.empty()) GTEST_SKIP() << "corpus not present";
  const auto start = std::chrono::steady_clock::now();
  int fonts = 0, invalid = 0, substituted = 0, checkedWidths = 0, files_read = 0;
  for (const auto* f : files) {
    // The time is checked between files, so a slow machine covers fewer of them and the totals
    // vary from run to run.
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) break;
    std::shared_ptr<store::Store> store;
    try {
      store = std::make_shared<store::Store>(data_io::FileDataStore::Open(f->path.string()));
    } catch (const error&) {
      continue;
    }
    ++files_read;
    PDFFontCache cache;
    int pages = 0;
    try {
      // If the count throws, pages stays 0 and the file adds no fonts.
      pages = std::min(document::GetPageCount(*store), 3);
    } catch (const error&) {
    }
    for (int n = 0; n < pages; ++n) {
      Object resources;
      try {
        Dictionary page = document::GetPageDictionary(*store, n);
        // Resources may sit on a parent node of the page tree instead of on the page itself.
        document::GetInheritedAttribute(resources, page, "Resources", 0);
        if (!resources.IsDictionary() || !resources.AsDictionary().GetOptionalDictionary("Font")) continue;
      } catch (const error&) {
        continue;
      }
      const Dictionary fontDicts = resources.AsDictionary().GetRequiredDictionary("Font");
      for (store::DictionaryIterator it(fontDicts); !it.AtEnd(); it.Next()) {
        const Object dict = it.CurrentValue();
        if (!dict.IsDictionary()) continue;
        std::shared_ptr<PDFFont> font;
        try {
          font = GetCachedPDFFont(cache, dict.AsDictionary());
        } catch (const error& e) {
          // Only malformed dictionaries and unsupported kinds may refuse a font.
          EXPECT_TRUE(e.code == kVellorRuntimeCorruptDataErr || e.code == kVellorRuntimeUnsupportedErr)
              << f->rel << " font " << it.Key() << " code " << e.code;
          continue;
        }
        // Counts entries per page, so a font used on three pages counts three times.
        ++fonts;
        if (!font->valid()) {
          std::printf("without glyphs: %s font %s\n", f->rel.c_str(), std::string(it.Key()).c_str());
          // Fonts without glyphs are reported and counted but do not fail the test.
          ++invalid;
          continue;
        }
        const auto* simple = dynamic_cast<const TrueTypeOrType1PDFFont*>(font.get());
        if (!simple || simple->embedded()) continue;
        const Dictionary d = dict.AsDictionary();
        if (simple->substituted()) ++substituted;
        // The expected table needs both: the widths themselves and the descriptor, from which the
        // default width comes.
        if (!d.Has("Widths") || !d.Has("FontDescriptor")) continue;
        // A font drawn without its own program keeps the advances that /Widths gives.
        SimpleWidthTable expected;
        try {
          ReadSimpleWidths(expected, d, DefaultSimpleWidth(d.Get("FontDescriptor")), 0.001f);
        } catch (const error&) {
          continue;
        }
        for (int c = 0; c < 256; ++c) {
          // The cast relies on the dynamic_cast above having shown the font to be a
          // TrueTypeOrType1PDFFont.
          const auto* si = static_cast<const SimpleGlyphInfo*>(font->glyph_info());
          EXPECT_EQ(si->GetWidth(static_cast<uint8_t>(c)), expected[c]) << f->rel << " code " << c;
        }
        ++checkedWidths;
      }
    }
  }
  std::printf("simple fonts: %d files, %d fonts, %d without glyphs, %d substitutes, %d width tables checked\n",
              files_read, fonts, invalid, substituted, checkedWidths);
  // Keeps the test from passing when every file was skipped.
  EXPECT_GT(fonts, 0);
}

TEST(SimpleFontCorpus, WordsEndWherePdftotextPlacesThem) {
  if (!mira::testkit::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
  const auto files = SimpleFontFiles();
  if (files.empty()) GTEST_SKIP() << "corpus not present";
  const auto start = std::chrono::steady_clock::now();
  int matched = 0, off = 0, pages_seen = 0;
  std::map<std::string, int> offByFile;
  for (const auto* f : files) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(25)) break;
    int pages = 0;
    const std::shared_ptr<store::Store> store = fonttest::OpenFirstPages(f->path, 2, pages);
    if (!store) continue;
    PDFFontCache cache;
    for (int n = 0; n < pages; ++n) {
      std::vector<Placed> placed;
      try {
        Dictionary page = document::GetPageDictionary(*store, n);
        const document::PageBoxes boxes = document::GetPageBoxes(page);
        // The walker subtracts the box origin but applies no page rotation, so its positions hold
        // for unrotated pages only.
        if (boxes.rotation != 0) continue;
        Object resources;
        document::GetInheritedAttribute(resources, page, "Resources", 0);
        const Object contents = page.Get("Contents");
        std::vector<Dictionary> streams;
        if (contents.IsStream()) streams.push_back(contents.AsDictionary());
        if (contents.IsArray()) {
          for (size_t i = 0; i < contents.AsArray().Count(); ++i) {
            const Object s = contents.AsArray().Get(i);
            if (s.IsStream()) streams.push_back(s.AsDictionary());
          }
        }
        if (streams.empty() || !resources.IsDictionary()) continue;
        TextWalker walker(cache, resources.AsDictionary(), boxes.rect);
        // The streams of an array form one content, so they are joined and parsed in one go, with
        // the graphics state running through.
        content::ContentParser parser(store::MakeUnionStream(streams, true), walker);
        store::ObjectHeap heap(4096, 2048);
        store::ValueVector operands(heap, 64);
        parser.Parse(operands);
        // Reached only when the whole page parsed; an error drops the page rather than leaving
        // part of its glyphs.
        placed = std::move(walker.placed);
      } catch (const error&) {
        continue;
      }
      if (placed.empty()) continue;
      ++pages_seen;
      for (const Word& w : PdftotextWords(f->path.string(), n + 1)) {
        // The size is in bytes, so "a" is skipped while a single accented letter, two bytes long,
        // is still looked up.
        if (w.text.size() < 2) continue;
        for (size_t i = 0; i < placed.size(); ++i) {
          const Placed& p = placed[i];
          // A candidate must start within 0.3 of the word's left edge, with its baseline inside
          // the word's box give or take 0.5. For xMin 72.0, an x of 72.2 is tried and 72.4 is not.
          if (std::fabs(p.x - w.xMin) > 0.3 || p.y < w.yMin - 0.5 || p.y > w.yMax + 0.5) continue;
          const long last = Spell(placed, i, w.text);
          // The next glyph is tried instead. A word that no glyph run spells counts neither as
          // matched nor as off.
          if (last < 0) continue;
          const double diff = placed[static_cast<size_t>(last)].end - w.xMax;
          if (std::fabs(diff) <= 0.5) {
            ++matched;
          } else {
            ++off;
            // Prints the first three misses of each file. The increment also creates the file's
            // entry, so the map's size is the number of files with misses.
            if (offByFile[f->rel]++ < 3)
              std::printf("%s p%d \"%s\": ends at %.2f, pdftotext %.2f\n", f->rel.c_str(), n + 1, w.text.c_str(),
                          placed[static_cast<size_t>(last)].end, w.xMax);
          }
          // The first run that spells the word decides, so each word counts at most once.
          break;
        }
      }
    }
  }
  std::printf("words: %d end within 0.5 pt of pdftotext, %d do not (%zu files), %d pages\n", matched, off,
              offByFile.size(), pages_seen);
  // Without this, a run in which no word could be compared would pass, since off would be 0 as
  // well.
  EXPECT_GT(matched, 0);
  EXPECT_EQ(off, 0);
}

}  // namespace
}  // namespace velloria::pdf::text
