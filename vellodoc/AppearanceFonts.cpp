/*
 * Splits UTF-8 text into runs that one font encoding each can write, measures characters, and puts
 * the fonts for those runs into a document's form resources. appendEncodedText does the splitting:
 * it decodes the text, groups code points by script and tries that script's encodings, and
 * canEncodeText and canWriteText judge its runs. Measuring and writing share the same tables,
 * because a character's width depends on the code it is written with. Lookup tables and CMaps are
 * made on first use and kept for the process. Only getDocumentAppearanceFont and its helpers
 * change the document.
 */
#include "vellodoc/AppearanceFonts.h"

#include "velloria/pdf/text/LoadCMapByName.h"

#include "vellodoc/FormFontResource.h"

#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/PdfDocEncoding.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/cmap/CMapCharCodeMap.h"
#include "velloria/pdf/cmap/CharCodeMap.h"
#include "velloria/pdf/cmap/PredefinedCMaps.h"
#include "velloria/pdf/text/Encodings.h"
#include "velloria/pdf/text/StandardFonts.h"
#include "velloria/pdf/text/SystemCIDFont.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;

namespace {

// Both ends are included, so a single character such as 0x20AC has first equal to last.
struct ScriptRange {
  uint32_t first;
  uint32_t last;
  int32_t script;
};

// The code points of the scripts the appearance encodings can carry, sorted and disjoint.
constexpr ScriptRange kScriptRanges[] = {
    {0x0000, 0x007F, kScriptLatin},    {0x00A1, 0x00AC, kScriptLatin},    {0x00AE, 0x0236, kScriptLatin},
    {0x0250, 0x02B8, kScriptLatin},    {0x02C6, 0x02C7, kScriptLatin},    {0x02D8, 0x02DD, kScriptLatin},
    {0x02E0, 0x02E4, kScriptLatin},    {0x1100, 0x1159, kScriptHangul},   {0x115F, 0x11A2, kScriptHangul},
    {0x11A8, 0x11F9, kScriptHangul},   {0x1D00, 0x1D25, kScriptLatin},    {0x1D2C, 0x1D5C, kScriptLatin},
    {0x1D62, 0x1D65, kScriptLatin},    {0x1D6B, 0x1D6B, kScriptLatin},    {0x1E00, 0x1E9B, kScriptLatin},
    {0x1EA0, 0x1EF9, kScriptLatin},    {0x2013, 0x2014, kScriptLatin},    {0x2018, 0x201A, kScriptLatin},
    {0x201C, 0x201E, kScriptLatin},    {0x2020, 0x2022, kScriptLatin},    {0x2026, 0x2026, kScriptLatin},
    {0x2030, 0x2030, kScriptLatin},    {0x2039, 0x203A, kScriptLatin},    {0x2044, 0x2044, kScriptLatin},
    {0x2071, 0x2071, kScriptLatin},    {0x207F, 0x207F, kScriptLatin},    {0x20AC, 0x20AC, kScriptLatin},
    {0x2122, 0x2122, kScriptLatin},    {0x212A, 0x212B, kScriptLatin},    {0x2212, 0x2212, kScriptLatin},
    {0x2E80, 0x2E99, kScriptHan},      {0x2E9B, 0x2EF3, kScriptHan},      {0x2F00, 0x2FD5, kScriptHan},
    {0x3005, 0x3005, kScriptHan},      {0x3007, 0x3007, kScriptHan},      {0x3021, 0x3029, kScriptHan},
    {0x3038, 0x303B, kScriptHan},      {0x3041, 0x3096, kScriptHiragana}, {0x309D, 0x309F, kScriptHiragana},
    {0x30A1, 0x30FA, kScriptKatakana}, {0x30FD, 0x30FF, kScriptKatakana}, {0x3105, 0x312C, kScriptBopomofo},
    {0x3131, 0x318E, kScriptHangul},   {0x31A0, 0x31B7, kScriptBopomofo}, {0x31F0, 0x31FF, kScriptKatakana},
    {0x3400, 0x4DB5, kScriptHan},      {0x4E00, 0x9FA5, kScriptHan},      {0xAC00, 0xD7A3, kScriptHangul},
    {0xF900, 0xFA2D, kScriptHan},      {0xFA30, 0xFA6A, kScriptHan},      {0xFB00, 0xFB06, kScriptLatin},
    {0xFF21, 0xFF3A, kScriptLatin},    {0xFF41, 0xFF5A, kScriptLatin},    {0xFF66, 0xFF6F, kScriptKatakana},
    {0xFF71, 0xFF9D, kScriptKatakana}, {0xFFA0, 0xFFBE, kScriptHangul},   {0xFFC2, 0xFFC7, kScriptHangul},
    {0xFFCA, 0xFFCF, kScriptHangul},   {0xFFD2, 0xFFD7, kScriptHangul},   {0xFFDA, 0xFFDC, kScriptHangul},
    {0x20000, 0x2A6D6, kScriptHan},    {0x2F800, 0x2FA1D, kScriptHan},
};

// Each of these names serves as the key for loading a CMap, as the encoding of a text run and as
// the /Encoding written into the font. They must stay spelled exactly as PDF names its predefined
// CMaps.
constexpr std::string_view kJIS = "UniJIS-UTF16-H";
constexpr std::string_view kKS = "UniKS-UTF16-H";
constexpr std::string_view kGB = "UniGB-UTF16-H";
constexpr std::string_view kCNS = "UniCNS-UTF16-H";
// findUnicodeCMapForCodes tries them in this order. candidatesFor has its own lists, so reordering
// here does not change how text is split into runs.
constexpr std::string_view kUnicodeCMaps[] = {kJIS, kKS, kGB, kCNS};

// The CIDs from first to last, both included, share one width in thousandths of the font size.
struct WidthRange {
  int32_t first, last, width;
};

// The name, CMap, ordering and widths of a face must belong to one character collection: the CMap
// turns text into CIDs, the widths are looked up by those CIDs, and the ordering tells a reader
// which glyphs they mean.
struct CJKFace {
  std::string_view name;
  std::string_view cmap;
  std::string_view ordering;
  int32_t supplement;
  int32_t italicAngle, ascent, capHeight, descent, flags, stemV, xHeight;
  int32_t bbox[4];
  std::vector<WidthRange> widths;
  int32_t defaultWidth;
};

// The built-in CJK faces, named as the CJK font packs name them so that readers substitute an
// installed face of the collection. The width lists give the proportional Latin glyphs at the
// start of each collection and the half-width forms; every other CID is 1000 wide.
const std::vector<CJKFace>& cjkFaces() {
  // The list is built once and never changes, so the pointers that faceForName and faceForCMap
  // hand out stay valid for the process. appearanceCharWidth takes the first range that holds a
  // CID and writeCompositeFont writes the ranges as listed, so keep them ascending and without
  // overlap.
  static const std::vector<CJKFace> faces = {
      {"HeiseiMin-W3", kJIS, "Japan1", 2, 0, 752, 737, -221, 4, 114, 553, {-92, -250, 1010, 992},
       {{1, 1, 250}, {2, 2, 333}, {3, 3, 408}, {4, 5, 500}, {6, 6, 833}, {7, 7, 778}, {8, 8, 180},
        {9, 10, 333}, {11, 11, 500}, {12, 12, 564}, {13, 13, 250}, {14, 14, 333}, {15, 15, 250},
        {16, 16, 278}, {17, 26, 500}, {27, 28, 278}, {29, 31, 564}, {32, 32, 444}, {33, 33, 921},
        {34, 34, 722}, {35, 35, 667}, {36, 36, 667}, {37, 37, 722}, {38, 38, 611}, {39, 39, 556},
        {40, 40, 722}, {41, 41, 722}, {42, 42, 333}, {43, 43, 389}, {44, 44, 722}, {45, 45, 611},
        {46, 46, 889}, {47, 47, 722}, {48, 48, 722}, {49, 49, 556}, {50, 50, 722}, {51, 51, 667},
        {52, 52, 556}, {53, 53, 611}, {54, 54, 722}, {55, 55, 722}, {56, 56, 944}, {57, 59, 722},
        {60, 60, 611}, {61, 61, 333}, {62, 62, 500}, {63, 63, 333}, {64, 64, 469}, {65, 65, 500},
        {66, 66, 333}, {67, 67, 444}, {68, 68, 500}, {69, 69, 444}, {70, 71, 500}, {72, 72, 333},
        {73, 73, 500}, {74, 74, 500}, {75, 76, 278}, {77, 77, 500}, {78, 78, 278}, {79, 79, 778},
        {80, 81, 500}, {82, 83, 500}, {84, 84, 333}, {85, 85, 389}, {86, 86, 278}, {87, 87, 500},
        {88, 88, 500}, {89, 89, 722}, {90, 92, 500}, {93, 93, 444}, {94, 94, 480}, {95, 95, 200},
        {96, 96, 480}, {97, 97, 333}, {231, 632, 500}, {8718, 8719, 500}},
       1000},
      {"STSong-Light", kGB, "GB1", 4, 0, 905, 626, -254, 34, 58, 416, {-134, -254, 1001, 905},
       {{1, 1, 207}, {2, 2, 270}, {3, 3, 342}, {4, 4, 467}, {5, 5, 462}, {6, 6, 797}, {7, 7, 710},
        {8, 8, 239}, {9, 10, 374}, {11, 11, 423}, {12, 12, 605}, {13, 13, 238}, {14, 14, 375},
        {15, 15, 238}, {16, 16, 334}, {17, 26, 462}, {27, 28, 238}, {29, 31, 605}, {32, 32, 344},
        {33, 33, 748}, {34, 34, 684}, {35, 35, 560}, {36, 36, 695}, {37, 37, 739}, {38, 38, 563},
        {39, 39, 511}, {40, 40, 729}, {41, 41, 793}, {42, 42, 318}, {43, 43, 312}, {44, 44, 666},
        {45, 45, 526}, {46, 46, 896}, {47, 47, 758}, {48, 48, 772}, {49, 49, 544}, {50, 50, 772},
        {51, 51, 628}, {52, 52, 465}, {53, 53, 607}, {54, 54, 753}, {55, 55, 711}, {56, 56, 972},
        {57, 57, 647}, {58, 58, 620}, {59, 59, 607}, {60, 60, 374}, {61, 61, 333}, {62, 62, 374},
        {63, 63, 606}, {64, 64, 500}, {65, 65, 239}, {66, 66, 417}, {67, 67, 503}, {68, 68, 427},
        {69, 69, 529}, {70, 70, 415}, {71, 71, 264}, {72, 72, 444}, {73, 73, 518}, {74, 75, 241},
        {76, 76, 468}, {77, 77, 241}, {78, 78, 793}, {79, 79, 518}, {80, 80, 508}, {81, 81, 529},
        {82, 82, 508}, {83, 83, 354}, {84, 84, 333}, {85, 85, 263}, {86, 86, 518}, {87, 87, 468},
        {88, 88, 701}, {89, 89, 474}, {90, 90, 468}, {91, 91, 436}, {92, 92, 374}, {93, 93, 209},
        {94, 94, 374}, {95, 95, 606}, {7716, 7716, 500}},
       1000},
      {"HYSMyeongJo-Medium", kKS, "Korea1", 1, 0, 883, 719, -148, 34, 60, 478, {-28, -148, 1001, 883},
       {{1, 1, 333}, {2, 3, 416}, {4, 4, 833}, {5, 5, 625}, {6, 6, 916}, {7, 7, 833}, {8, 8, 250},
        {9, 10, 500}, {11, 12, 583}, {13, 13, 416}, {14, 14, 583}, {15, 15, 416}, {16, 16, 750},
        {17, 26, 583}, {27, 28, 416}, {29, 29, 750}, {30, 30, 583}, {31, 31, 750}, {32, 32, 583},
        {33, 33, 916}, {34, 59, 666}, {60, 60, 583}, {61, 61, 500}, {62, 62, 583}, {63, 63, 500},
        {64, 64, 500}, {65, 65, 333}, {66, 91, 583}, {92, 92, 500}, {93, 93, 416}, {94, 94, 500},
        {95, 95, 750}, {8094, 8190, 500}},
       1000},
      {"MHei-Medium", kCNS, "CNS1", 0, 0, 752, 737, -271, 6, 58, 553, {-45, -250, 1015, 887},
       {{1, 2, 278}, {3, 3, 355}, {4, 5, 556}, {6, 6, 889}, {7, 7, 667}, {8, 8, 191}, {9, 10, 333},
        {11, 11, 389}, {12, 12, 584}, {13, 13, 278}, {14, 14, 333}, {15, 16, 278}, {17, 26, 556},
        {27, 28, 278}, {29, 31, 584}, {32, 32, 556}, {33, 33, 1015}, {34, 35, 667}, {36, 37, 722},
        {38, 38, 667}, {39, 39, 611}, {40, 40, 778}, {41, 41, 722}, {42, 42, 278}, {43, 43, 500},
        {44, 44, 667}, {45, 45, 556}, {46, 46, 833}, {47, 47, 722}, {48, 48, 778}, {49, 49, 667},
        {50, 50, 778}, {51, 51, 722}, {52, 52, 667}, {53, 53, 611}, {54, 54, 722}, {55, 55, 667},
        {56, 56, 944}, {57, 59, 667}, {60, 60, 611}, {61, 63, 278}, {64, 64, 469}, {65, 65, 556},
        {66, 66, 333}, {67, 67, 556}, {68, 68, 556}, {69, 69, 500}, {70, 71, 556}, {72, 72, 278},
        {73, 74, 556}, {75, 76, 222}, {77, 77, 500}, {78, 78, 222}, {79, 79, 833}, {80, 82, 556},
        {83, 83, 333}, {84, 84, 500}, {85, 85, 278}, {86, 86, 556}, {87, 87, 500}, {88, 88, 722},
        {89, 90, 500}, {91, 91, 500}, {92, 92, 334}, {93, 93, 260}, {94, 94, 334}, {95, 95, 584},
        {13648, 13742, 500}},
       1000},
  };
  return faces;
}

const CJKFace* faceForName(std::string_view name) {
  for (const CJKFace& f : cjkFaces())
    if (f.name == name) return &f;
  return nullptr;
}

// No two faces share a CMap, so a run's encoding is enough to find its font. The result is null
// for a name that belongs to no face, and callers have to test for that.
const CJKFace* faceForCMap(std::string_view cmap) {
  for (const CJKFace& f : cjkFaces())
    if (f.cmap == cmap) return &f;
  return nullptr;
}

// Gives the engine's number for the collection of a CMap. The -1 for any other name is tested by
// unicodeCMap and fontDrawsRun before they use a CMap.
int cmapKind(std::string_view cmap) {
  if (cmap == kJIS) return velloria::pdf::cmap::kJapan1;
  if (cmap == kGB) return velloria::pdf::cmap::kGB1;
  if (cmap == kCNS) return velloria::pdf::cmap::kCNS1;
  if (cmap == kKS) return velloria::pdf::cmap::kKorea1;
  return -1;
}

// The character of a PDFDocEncoding byte. The engine's text table reads 0x1E as the degree sign,
// which has its own code 0xB0; fonts draw 0x1E as the ring accent.
uint32_t pdfDocUnicode(int b) { return b == 0x1E ? 0x02DA : velloria::pdf::store::kPdfDocEncoding[b]; }

// Unicode to PDFDocEncoding byte, built once from the engine's decoding table.
const std::unordered_map<uint32_t, uint8_t>& pdfDocInverse() {
  static const std::unordered_map<uint32_t, uint8_t> inverse = [] {
    std::unordered_map<uint32_t, uint8_t> m;
    // Counting down makes the lower byte the last one stored, so it wins when two bytes stand for
    // the same character.
    for (int b = 255; b >= 0; --b) {
      const uint32_t u = pdfDocUnicode(b);
      if (u == 0xFFFD || b == 0x95) continue;  // undefined, and Lslash's code, which readers disagree on
      m[u] = static_cast<uint8_t>(b);
    }
    // A no-break space is written as an ordinary space. This comes after the loop so that it
    // replaces any code the table gave it.
    m[0xA0] = 0x20;
    return m;
  }();
  return inverse;
}

// In PDFDocEncoding text a mark from these blocks gets no byte of its own:
// encodeCodesInPDFDocEncoding folds it into the letter before it, and appearanceCharWidth
// therefore counts it as zero wide in Helvetica.
bool isCombiningMark(uint32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

// The precomposed Latin-1 letter of `base` with the combining mark `mark`, or 0.
uint32_t composeLatin1(uint32_t base, uint32_t mark) {
  struct Composition {
    uint32_t mark;
    std::string_view bases;   // base letters, in the order of `results`
    // The results are 32-bit characters so that one index fits both strings; in UTF-8 each
    // accented letter would take two places.
    std::u32string_view results;
  };
  static const Composition kCompositions[] = {
      {0x300, "AEIOUaeiou", U"ÀÈÌÒÙàèìòù"},
      {0x301, "AEIOUYaeiouy", U"ÁÉÍÓÚÝáéíóúý"},
      {0x302, "AEIOUaeiou", U"ÂÊÎÔÛâêîôû"},
      {0x303, "ANOano", U"ÃÑÕãñõ"},
      {0x308, "AEIOUaeiouy", U"ÄËÏÖÜäëïöüÿ"},
      {0x30A, "Aa", U"Åå"},
      {0x327, "Cc", U"Çç"},
  };
  for (const Composition& c : kCompositions) {
    if (c.mark != mark) continue;
    // The bound keeps a large code point from being cut down to an ASCII letter by the cast: 0x141
    // would otherwise be searched for as 0x41, the letter A. For mark 0x301 and base e, the index
    // in bases is 7, and results[7] is é.
    const size_t at = base < 0x80 ? c.bases.find(static_cast<char>(base)) : std::string_view::npos;
    return at == std::string_view::npos ? 0 : c.results[at];
  }
  return 0;
}

// The pointer is borrowed and stays valid because entries of the map are never erased. It is null
// for a name outside the four CMaps and when loading gave null; that null is kept as well, so the
// load is not tried again.
const velloria::pdf::text::CharCodeMap* unicodeCMap(std::string_view name) {
  const int kind = cmapKind(name);
  if (kind < 0) return nullptr;
  // The maps live in the engine's font caches; keep them alive for the process.
  static std::mutex lock;
  static std::unordered_map<std::string, std::shared_ptr<const velloria::pdf::cmap::CMapCharCodeMap>> held;
  // The lock covers both the lookup and the load, so two threads that ask for the same CMap at
  // once load it only once.
  std::lock_guard<std::mutex> guard(lock);
  auto it = held.find(std::string(name));
  if (it == held.end()) it = held.emplace(std::string(name), loadPredefinedCMap(name, kind, 0)).first;
  return it->second.get();
}

// Neighbouring code points in text order. A run with a script may also carry code points of no
// script that joined it; a run marked kNoScript holds nothing but such code points or undecodable
// input.
struct ScriptRun {
  int32_t script;
  std::vector<uint32_t> codes;
};

// Candidate encodings of a run by its script, in the order they are tried.
std::vector<std::string_view> candidatesFor(int32_t script) {
  switch (script) {
    // Latin text takes Helvetica when it can and otherwise the Latin glyphs of a CJK face.
    case kScriptLatin: return {kPDFDocEncoding, kJIS, kKS, kGB, kCNS};
    case kScriptHangul: return {kKS};
    case kScriptHiragana:
    case kScriptKatakana: return {kJIS};
    case kScriptHan:
    // The four collections share many Han characters, so the order decides the look: a run that
    // all of them can write goes to the Japanese face.
    case kScriptBopomofo: return {kJIS, kKS, kGB, kCNS};
    default: return {kPDFDocEncoding, kJIS, kKS, kGB, kCNS};
  }
}

bool encodes(std::string_view encoding, const std::vector<uint32_t>& codes) {
  if (encoding == kPDFDocEncoding) {
    // The bytes are thrown away; only the result counts. Running the real encoder means that a
    // letter followed by a separate accent passes here exactly when it can also be written.
    std::string bytes;
    return encodeCodesInPDFDocEncoding(codes, bytes);
  }
  return unicodeCMapEncodes(encoding, codes);
}

// The first candidate that writes the whole run wins. A single undecodable code point makes the
// whole run unknown, which is what sends appendEncodedText into splitting it.
std::string_view encodingOfRun(const ScriptRun& run) {
  for (const uint32_t c : run.codes)
    if (c == kUndecodable) return kUnknownEncoding;
  for (std::string_view candidate : candidatesFor(run.script))
    if (encodes(candidate, run.codes)) return candidate;
  return kUnknownEncoding;
}

// Advance widths of Helvetica by code point, through the glyph names of the font's encodings.
const std::unordered_map<uint32_t, uint16_t>& helveticaWidths() {
  static const std::unordered_map<uint32_t, uint16_t> widths = [] {
    std::unordered_map<uint32_t, uint16_t> m;
    static const char* const kExtraNames[] = {"breve", "caron", "circumflex", "dotaccent", "hungarumlaut", "ogonek",
                                              "ring", "tilde", "fi", "fl", "Lslash", "lslash", "dotlessi", "minus",
                                              "fraction", "Euro", "quotesingle", "grave"};
    auto add = [&](const char* name) {
      // Unused slots of an encoding table are null. A name without a code point or without a width
      // is passed over, and emplace keeps the first width found when several names or tables lead
      // to the same character.
      if (!name) return;
      const auto u = velloria::pdf::text::GlyphNameToUnicode(name);
      const auto w = velloria::pdf::text::GetStandardWidth(4, name);
      if (u && w) m.emplace(*u, *w);
    };
    for (std::string_view table : {"WinAnsiEncoding", "StandardEncoding", "MacRomanEncoding"})
      if (const char* const* names = velloria::pdf::text::GetEncodingGlyphNames(table))
        for (int b = 0; b < 256; ++b) add(names[b]);
    for (const char* n : kExtraNames) add(n);
    // A no-break space is written as byte 0x20, so it must measure the same as a space; 278 is
    // Helvetica's space width, used if the tables gave none.
    m[0xA0] = m.count(0x20) ? m[0x20] : 278;
    return m;
  }();
  return widths;
}

// Makes a numbered object and returns its dictionary along with its reference. Nothing in the
// document points to the object until the caller stores that reference somewhere. An object that
// does not come back as a dictionary is an error, so callers can write to the result without
// checking it.
Dictionary newIndirectDictionary(velloria::pdf::store::Store& store, velloria::pdf::store::Reference& ref) {
  const Object made =
      Object::MakeFromIndirectObject(store.CreateNumberedObject(velloria::pdf::store::kDictionaryTag), &store);
  if (!made.IsDictionary()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
  ref = made.indirectObject()->reference();
  return made.AsDictionary();
}

// The result can always be written to: a value of another type under the key is dropped and an
// empty dictionary takes its place. A document whose /AcroForm or /DR is not a dictionary loses
// that value here.
Dictionary subDictionary(Dictionary parent, std::string_view key) {
  if (!parent.Get(key).IsDictionary()) parent.Remove(key);
  return parent.GetOrCreateDictionary(key);
}

void setString(Dictionary d, std::string_view key, std::string_view text) {
  d.SetString(key, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Fills in the Type0 font and creates its single CID font as a separate object. Dictionary acts as
// a handle, so what is written through this by-value parameter lands in the caller's font. Only
// metrics are written and no font program, which leaves the glyphs to a face the reader finds by
// name.
void writeCompositeFont(velloria::pdf::store::Store& store, Dictionary font, const CJKFace& face) {
  font.SetName("BaseFont", face.name);
  font.SetName("Subtype", "Type0");
  font.SetName("Type", "Font");
  velloria::pdf::store::Reference cidRef;
  Dictionary cid = newIndirectDictionary(store, cidRef);
  cid.SetName("Type", "Font");
  cid.SetName("Subtype", "CIDFontType0");
  cid.SetName("BaseFont", face.name);
  Dictionary desc = cid.GetOrCreateDictionary("FontDescriptor");
  desc.SetName("FontName", face.name);
  desc.SetInteger("ItalicAngle", face.italicAngle);
  desc.SetInteger("Ascent", face.ascent);
  desc.SetInteger("CapHeight", face.capHeight);
  desc.SetInteger("Descent", face.descent);
  desc.SetInteger("Flags", face.flags);
  Array bbox = desc.GetOrCreateArray("FontBBox");
  for (int i = 0; i < 4; ++i) bbox.SetInteger(bbox.Count(), face.bbox[i]);
  desc.SetInteger("StemV", face.stemV);
  desc.SetName("Type", "FontDescriptor");
  desc.SetInteger("XHeight", face.xHeight);
  // /DW applies to the CIDs that /W leaves out. Both come from the data appearanceCharWidth
  // measures with, so text laid out here keeps its widths in a reader.
  cid.SetInteger("DW", face.defaultWidth);
  Array w = cid.GetOrCreateArray("W");
  // /W has two forms, and each range takes the one that suits it. For HeiseiMin-W3, {1, 1, 250}
  // becomes 1 [250], a start and a list of widths, and {4, 5, 500} becomes 4 5 500, a first CID, a
  // last CID and their common width.
  for (const WidthRange& r : face.widths) {
    w.SetInteger(w.Count(), r.first);
    if (r.first == r.last) {
      w.InsertNewArray(w.Count()).SetInteger(0, r.width);
    } else {
      w.SetInteger(w.Count(), r.last);
      w.SetInteger(w.Count(), r.width);
    }
  }
  // These three entries name the collection that gives the CIDs their meaning, for HeiseiMin-W3
  // the ordering Japan1 with supplement 2. They have to match the CMap set as /Encoding below.
  Dictionary info = cid.GetOrCreateDictionary("CIDSystemInfo");
  setString(info, "Registry", "Adobe");
  setString(info, "Ordering", face.ordering);
  info.SetInteger("Supplement", face.supplement);
  font.GetOrCreateArray("DescendantFonts").SetReference(0, cidRef);
  font.SetName("Encoding", face.cmap);
}


// The differences from StandardEncoding that give a Type1 font the codes of PDFDocEncoding.
constexpr std::string_view kPdfDocDifferences =
    "24 breve caron circumflex dotaccent hungarumlaut ogonek ring tilde 39 quotesingle 96 grave 128 bullet dagger "
    "daggerdbl ellipsis emdash endash florin fraction guilsinglleft guilsinglright minus perthousand quotedblbase "
    "quotedblleft quotedblright quoteleft quoteright quotesinglbase trademark fi fl Lslash OE Scaron Ydieresis "
    "Zcaron dotlessi lslash oe scaron zcaron 160 Euro 164 currency 166 brokenbar 168 dieresis copyright "
    "ordfeminine 172 logicalnot .notdef registered macron degree plusminus twosuperior threesuperior acute mu 183 "
    "periodcentered cedilla onesuperior ordmasculine 188 onequarter onehalf threequarters 192 Agrave Aacute "
    "Acircumflex Atilde Adieresis Aring AE Ccedilla Egrave Eacute Ecircumflex Edieresis Igrave Iacute Icircumflex "
    "Idieresis Eth Ntilde Ograve Oacute Ocircumflex Otilde Odieresis multiply Oslash Ugrave Uacute Ucircumflex "
    "Udieresis Yacute Thorn germandbls agrave aacute acircumflex atilde adieresis aring ae ccedilla egrave eacute "
    "ecircumflex edieresis igrave iacute icircumflex idieresis eth ntilde ograve oacute ocircumflex otilde "
    "odieresis divide oslash ugrave uacute ucircumflex udieresis yacute thorn ydieresis";

// True when every code the appearance text writes shows its PDFDocEncoding character in `font`'s
// encoding (a standard encoding name or a dictionary with /BaseEncoding and /Differences).
bool encodesPDFDoc(const Dictionary& font) {
  // Whatever a malformed /Encoding throws counts as a no, so the caller goes on to another font
  // instead of failing.
  try {
    const Object encoding = font.Get("Encoding");
    velloria::pdf::text::GlyphNameTable table{};
    std::vector<std::string> storage;
    // Copies all 256 names, so that /Differences alter this table and not the engine's own. An
    // encoding name the engine does not know gives false, and the font is then refused.
    auto base = [&](std::string_view name) {
      const char* const* names = velloria::pdf::text::GetEncodingGlyphNames(name);
      if (!names) return false;
      for (int i = 0; i < 256; ++i) table[i] = names[i];
      return true;
    };
    if (encoding.IsName()) {
      if (!base(encoding.AsName().bytes())) return false;
    } else if (encoding.IsDictionary()) {
      const auto baseName = encoding.AsDictionary().GetOptionalName("BaseEncoding");
      if (!base(baseName ? baseName->bytes() : std::string_view("StandardEncoding"))) return false;
      const Object differences = encoding.AsDictionary().Get("Differences");
      if (!differences.IsNull()) velloria::pdf::text::ApplyDifferences(differences, table, storage);
    } else {
      if (!base("StandardEncoding")) return false;
    }
    // Checking starts at 0x18, decimal 24, the first code that kPdfDocDifferences assigns; control
    // codes below it are not compared.
    for (int b = 0x18; b < 256; ++b) {
      const uint32_t want = pdfDocUnicode(b);
      if (want == 0xFFFD || b == 0x95 || b == 0x7F) continue;
      // A code the tables leave unnamed is not held against the font; a glyph of another
      // character is.
      if (!table[b]) continue;
      const auto got = velloria::pdf::text::GlyphNameToUnicode(table[b]);
      // One wrong character is enough to refuse the font. WinAnsiEncoding fails at 0x80, which it
      // names Euro while PDFDocEncoding has the bullet there; StandardEncoding fails at 0x27,
      // where it has the curly quoteright and not the straight quote.
      if (!got || *got != want) return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

// A Type1 Helvetica whose encoding writes PDFDocEncoding, for documents whose /DR Helv has another
// encoding; kept in /DR /Font under its own key so that every appearance shares it.
constexpr std::string_view kPdfDocHelveticaKey = "HelvPDFDoc";

// Creates the font as an object of its own and enters it in /DR /Font only after it has been
// filled in. The caller has already found that no font present will do, so an entry under the same
// key is replaced.
Dictionary makePDFDocHelvetica(velloria::pdf::store::Store& store, Dictionary fonts) {
  velloria::pdf::store::Reference ref;
  Dictionary font = newIndirectDictionary(store, ref);
  font.SetName("BaseFont", "Helvetica");
  font.SetName("Subtype", "Type1");
  font.SetName("Type", "Font");
  font.SetName("Name", "Helv");
  Dictionary encoding = font.GetOrCreateDictionary("Encoding");
  Array differences = encoding.GetOrCreateArray("Differences");
  size_t at = 0;
  // Turns the word list into a /Differences array: a number sets the code and each name after it
  // takes the next one, so "24 breve caron" gives breve code 24 and caron 25. The words must be
  // parted by exactly one space, because token[0] needs a token that is not empty. At the last
  // word find returns npos, which min turns into the end of the list.
  while (at < kPdfDocDifferences.size()) {
    const size_t end = std::min(kPdfDocDifferences.find(' ', at), kPdfDocDifferences.size());
    const std::string_view token = kPdfDocDifferences.substr(at, end - at);
    if (token[0] >= '0' && token[0] <= '9') differences.SetInteger(differences.Count(), std::stoi(std::string(token)));
    else differences.SetName(differences.Count(), token);
    at = end + 1;
  }
  encoding.SetName("Type", "Encoding");
  fonts.Remove(kPdfDocHelveticaKey);
  fonts.SetReference(kPdfDocHelveticaKey, ref);
  return font;
}

// A composite font of /DR /Font that was made for `face` with its CMap.
bool isReusableCompositeFont(const Object& value, const CJKFace& face) {
  if (!value.IsDictionary()) return false;
  const Dictionary font = value.AsDictionary();
  const auto subtype = font.GetOptionalName("Subtype");
  const auto base = font.GetOptionalName("BaseFont");
  const auto encoding = font.GetOptionalName("Encoding");
  const auto descendants = font.GetOptionalArray("DescendantFonts");
  // The test rests on the font's type, name, CMap and single descendant. If the key holds anything
  // else, getDocumentAppearanceFont writes a new font and puts it in that place.
  return subtype && subtype->Equals("Type0") && base && base->Equals(face.name) && encoding &&
         encoding->Equals(face.cmap) && descendants && descendants->Count() == 1 && descendants->Get(0).IsDictionary();
}

}  // namespace

// Returns the next code point and moves past it, or -1 at the end or on malformed input. count
// grows only with code points that were decoded.
int32_t Utf8Cursor::next() {
  if (cur && start && cur - start >= size) return -1;
  const uint8_t* const end = start + size;
  const uint8_t* lead = cur;
  const uint8_t b0 = *cur++;
  if (b0 < 0x80) {
    ++count;
    return b0;
  }
  int extra;
  uint32_t value;
  // The lead byte tells how many continuation bytes follow and gives the top bits; each
  // continuation byte adds six more. For E2 82 AC the value goes from 0x02 to 0x82 to 0x20AC, the
  // euro sign.
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    value = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    value = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    value = b0 & 0x07;
  } else {
    // A stray continuation byte or a lead of 0xF8 and above is used up here: cur already stands
    // behind it.
    return -1;
  }
  for (int i = 0; i < extra; ++i) {
    if (cur >= end || (*cur & 0xC0) != 0x80) {
      // A sequence cut short puts cur back on its lead byte, so the caller has to step on by
      // itself. The byte that broke the sequence is not lost, as it may begin a character of its
      // own.
      cur = lead;
      return -1;
    }
    value = (value << 6) | (*cur++ & 0x3F);
  }
  ++count;
  return static_cast<int32_t>(value);
}

int32_t scriptOfCodePoint(uint32_t c) {
  const auto* end = std::end(kScriptRanges);
  // Finds the first range that starts after c and steps back one. For 0x3007 that is the range
  // 0x3007 to 0x3007, Han; 0x3008 lands on the same range but lies beyond its last, so it has no
  // script.
  const auto* it = std::upper_bound(std::begin(kScriptRanges), end, c,
                                    [](uint32_t v, const ScriptRange& r) { return v < r.first; });
  if (it == std::begin(kScriptRanges)) return kNoScript;
  --it;
  return c <= it->last ? it->script : kNoScript;
}

// Works in three passes: decode and group by script, choose encodings, then join neighbours of the
// same encoding. For あ、漢 the comma has no script and joins the Hiragana run, and 漢 starts a Han
// run; UniJIS-UTF16-H writes both, so one run in HeiseiMin-W3 comes out. Runs already in the
// vector are kept, and empty text adds none.
void appendEncodedText(std::string_view text, std::vector<EncodedTextRun>& runs) {
  Utf8Cursor cursor{reinterpret_cast<const uint8_t*>(text.data()), reinterpret_cast<const uint8_t*>(text.data()),
                    static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)), 0};
  // Script runs; code points of no script join the run before them (or the first run).
  std::vector<ScriptRun> scriptRuns;
  std::vector<uint32_t> leading;
  while (cursor.cur - cursor.start < cursor.size) {
    // Comparing positions tells the two kinds of failure apart: next() consumes an invalid lead
    // byte but stays on a sequence cut short. Without the extra step the loop would never end. The
    // bytes E2 82 41 give two undecodable entries, one for each of the first two bytes, and then
    // A.
    const uint8_t* before = cursor.cur;
    int32_t v = cursor.next();
    uint32_t c = static_cast<uint32_t>(v);
    if (v < 0) {
      c = kUndecodable;
      if (cursor.cur == before) ++cursor.cur;  // move past a sequence cut short
    }
    const int32_t script = c == kUndecodable ? kNoScript : scriptOfCodePoint(c);
    if (script == kNoScript) {
      if (scriptRuns.empty()) leading.push_back(c);
      else scriptRuns.back().codes.push_back(c);
      continue;
    }
    if (scriptRuns.empty() || scriptRuns.back().script != script) scriptRuns.push_back({script, {}});
    // leading is filled only while there are no runs, so when it holds anything the run at the
    // back was created just above and is still empty. Assigning to its codes loses nothing and
    // keeps the text order.
    if (!leading.empty()) {
      scriptRuns.back().codes = std::move(leading);
      leading.clear();
    }
    scriptRuns.back().codes.push_back(c);
  }
  // The whole text had no scripted code point, so it becomes one run of its own.
  if (!leading.empty()) scriptRuns.push_back({kNoScript, std::move(leading)});

  // Pieces of one encoding each. A run that no encoding writes as a whole keeps its scripted code
  // points (and the joined ones that fit) in the encoding of its scripted part, and gives each
  // joined code point that does not fit the first encoding that writes it alone.
  std::vector<std::pair<std::string_view, std::vector<uint32_t>>> pieces;
  auto emit = [&](std::string_view encoding, uint32_t c) {
    // Comparing with the last piece joins neighbours across script runs, which keeps the number of
    // font changes in the appearance down to the real changes of encoding.
    if (pieces.empty() || pieces.back().first != encoding) pieces.push_back({encoding, {}});
    pieces.back().second.push_back(c);
  };
  for (ScriptRun& run : scriptRuns) {
    const std::string_view encoding = encodingOfRun(run);
    // A run without a script has no scripted part to fall back on, so it goes out whole even when
    // its encoding is unknown.
    if (encoding != kUnknownEncoding || run.script == kNoScript) {
      for (const uint32_t c : run.codes) emit(encoding, c);
      continue;
    }
    // With A, an undecodable byte and B, the run as a whole is unknown, but its core of A and B
    // fits PDFDocEncoding. Three pieces result: A in PDFDocEncoding, the bad byte as unknown, and
    // B in PDFDocEncoding again.
    ScriptRun core{run.script, {}};
    for (const uint32_t c : run.codes)
      if (c != kUndecodable && scriptOfCodePoint(c) != kNoScript) core.codes.push_back(c);
    const std::string_view coreEncoding = encodingOfRun(core);
    uint32_t previous = 0;
    for (const uint32_t c : run.codes) {
      // A joined code point is tried together with the one before it, because a combining accent
      // can be written in PDFDocEncoding only on top of its letter and would fail when tested
      // alone.
      if (c != kUndecodable && (scriptOfCodePoint(c) != kNoScript || encodes(coreEncoding, {previous, c}))) {
        emit(coreEncoding, c);
      } else {
        // Passing kNoScript makes encodingOfRun try the full list of encodings for this one code
        // point. An undecodable one stays unknown.
        emit(encodingOfRun(ScriptRun{kNoScript, {c}}), c);
      }
      previous = c;
    }
  }
  // The pieces hold views and the runs own strings, so the names are copied while the code points
  // are moved.
  for (auto& [encoding, codes] : pieces)
    runs.push_back({std::string(encoding), std::string(fontNameForEncoding(encoding)), std::move(codes)});
}

std::shared_ptr<const velloria::pdf::cmap::CMapCharCodeMap> loadPredefinedCMap(std::string_view name, int kind,
                                                                              int32_t unitWidth) {
  return velloria::pdf::font::LoadCMapByName(name, kind, unitWidth);
}

// True for empty text, which has no runs. This tells only that codes exist for the text;
// canWriteText also asks whether a font to draw them is at hand.
bool canEncodeText(std::string_view text) {
  std::vector<EncodedTextRun> runs;
  appendEncodedText(text, runs);
  for (const EncodedTextRun& r : runs)
    if (r.encoding == kUnknownEncoding) return false;
  return true;
}

bool fontDrawsRun(const EncodedTextRun& run) {
  if (run.encoding == kPDFDocEncoding) return true;
  const CJKFace* face = faceForCMap(run.encoding);
  const int kind = cmapKind(run.encoding);
  if (!face || kind < 0) return false;
  // As the renderer draws a composite font without a program: the installed typeface of the
  // collection in the face's design, its glyphs chosen by the collection's Unicode value of a CID.
  const auto typeface = velloria::pdf::text::SystemCIDFont::Find(kind, (face->flags & 2) == 0);
  // This CMap goes the opposite way from the run's encoding, from a CID back to Unicode, so that
  // the glyph is looked up by the character a renderer would arrive at.
  const auto ucs2 =
      velloria::pdf::cmap::FindPredefinedCMap(velloria::pdf::cmap::CollectionUCS2Name(kind), kind, 2);
  if (!typeface || !ucs2) return false;
  for (const uint32_t c : run.codes) {
    const uint32_t cid = unicodeCMapCID(run.encoding, c);
    // CID 0 means the encoding has no such character. A CID has to fit the two bytes built below,
    // high byte first: 843 becomes 03 4B.
    if (cid == 0 || cid > 0xFFFF) return false;
    const uint8_t bytes[2] = {static_cast<uint8_t>(cid >> 8), static_cast<uint8_t>(cid)};
    const uint8_t* cursor = bytes;
    velloria::pdf::text::CodeResult mapped;
    ucs2->NextCode(mapped, cursor, bytes + 2, nullptr);
    // The CMap answers either with a span of units or with a plain value. An empty span counts as
    // no mapping, and the run is then refused.
    const uint32_t unicode = mapped.first ? (mapped.first != mapped.last ? *mapped.first : 0) : mapped.value;
    if (unicode == 0 || typeface->GlyphForUnicode(unicode) == 0) return false;
  }
  return true;
}

// The answer depends on the typefaces installed, so the same text can pass on one device and fail
// on another.
bool canWriteText(std::string_view text) {
  std::vector<EncodedTextRun> runs;
  appendEncodedText(text, runs);
  for (const EncodedTextRun& r : runs)
    if (r.encoding == kUnknownEncoding || !fontDrawsRun(r)) return false;
  return true;
}

// Feeds the UTF-16 form of c to the CMap and returns the CID, with 0 for a character the CMap
// lacks, an undecodable one or a CMap that could not be had. Callers treat 0 as not encodable.
uint32_t unicodeCMapCID(std::string_view cmapName, uint32_t c) {
  const velloria::pdf::text::CharCodeMap* map = unicodeCMap(cmapName);
  if (!map || c == kUndecodable) return 0;
  std::string bytes;
  appendUtf16Codes({c}, bytes);
  const uint8_t* cursor = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* end = cursor + bytes.size();
  uint32_t cid = 0;
  while (cursor < end) {
    velloria::pdf::text::CodeResult result;
    const uint8_t* before = cursor;
    map->NextCode(result, cursor, end);
    // A CMap that consumes nothing would keep this loop running forever.
    if (cursor <= before) return 0;
    if (result.first == result.last) cid = result.value;
    if (cid == 0) return 0;
  }
  return cid;
}

bool unicodeCMapEncodes(std::string_view cmapName, const std::vector<uint32_t>& codes) {
  // Tested before the loop so that an unknown CMap name gives false even for an empty list of
  // codes.
  if (!unicodeCMap(cmapName)) return false;
  for (const uint32_t c : codes)
    if (unicodeCMapCID(cmapName, c) == 0) return false;
  return true;
}

std::string_view findUnicodeCMapForCodes(const std::vector<uint32_t>& codes) {
  for (std::string_view cmap : kUnicodeCMaps)
    if (unicodeCMapEncodes(cmap, codes)) return cmap;
  return kUnknownEncoding;
}

// Appends big-endian UTF-16, the form the UTF16 CMaps read. Undecodable values and those above
// 0x10FFFF are left out, so the output can be shorter than the input suggests or even empty.
void appendUtf16Codes(const std::vector<uint32_t>& codes, std::string& bytes) {
  auto unit = [&](uint32_t u) {
    bytes.push_back(static_cast<char>((u >> 8) & 0xFF));
    bytes.push_back(static_cast<char>(u & 0xFF));
  };
  for (const uint32_t c : codes) {
    if (c == kUndecodable || c > 0x10FFFF) continue;
    if (c < 0x10000) {
      unit(c);
    } else {
      // Characters beyond 0xFFFF become a surrogate pair. For 0x20000 the remainder is 0x10000:
      // its upper bits give 0xD840 and its lower ten bits 0xDC00, so the bytes are D8 40 DC 00.
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
}

// Returns the byte as 0 to 255, or -1 when PDFDocEncoding has none; the int result keeps byte 0
// and failure apart.
int pdfDocEncodingByte(uint32_t c) {
  const auto& inverse = pdfDocInverse();
  const auto it = inverse.find(c);
  return it == inverse.end() ? -1 : it->second;
}

// Appends whatever can be encoded and carries on after a failure, so false does not mean that
// bytes was left unchanged.
bool encodeCodesInPDFDocEncoding(const std::vector<uint32_t>& codes, std::string& bytes) {
  bool ok = true;
  uint32_t previous = 0;
  for (const uint32_t c : codes) {
    if (c == kUndecodable) {
      ok = false;
      continue;
    }
    // A soft hyphen is dropped without counting as a failure. previous stays as it is, so an
    // accent that follows still finds its letter.
    if (c == 0xAD) continue;
    if (isCombiningMark(c)) {
      const uint32_t composed = composeLatin1(previous, c);
      const int b = composed ? pdfDocEncodingByte(composed) : -1;
      if (b < 0 || bytes.empty()) {
        ok = false;
        continue;
      }
      // The composed letter replaces the byte of its base: e writes 65, and the mark 0x301 after
      // it turns that into E9. A second accent on the same letter fails, since composeLatin1
      // accepts only ASCII bases.
      bytes.back() = static_cast<char>(b);
      previous = composed;
      continue;
    }
    const int b = pdfDocEncodingByte(c);
    if (b < 0) {
      ok = false;
      // Clearing previous keeps a following accent from being set on an earlier letter that it
      // does not belong to.
      previous = 0;
      continue;
    }
    bytes.push_back(static_cast<char>(b));
    previous = c;
  }
  return ok;
}

// The reverse of encodingForFontName. An encoding with no font gives "Unknown", and since no face
// has that name, the way back ends at kUnknownEncoding.
std::string_view fontNameForEncoding(std::string_view encoding) {
  if (encoding == kPDFDocEncoding) return "Helvetica";
  if (const CJKFace* face = faceForCMap(encoding)) return face->name;
  return "Unknown";
}

std::string_view encodingForFontName(std::string_view fontName) {
  if (fontName == "Helvetica") return kPDFDocEncoding;
  if (const CJKFace* face = faceForName(fontName)) return face->cmap;
  return kUnknownEncoding;
}

bool isUnicodeCMapName(std::string_view name) { return faceForCMap(name) != nullptr; }
bool isCJKFontName(std::string_view name) { return faceForName(name) != nullptr; }

std::string shortFontResourceName(std::string_view fontName) { return getBase14ResourceName(fontName); }

float appearanceCharWidth(std::string_view fontName, uint32_t c) {
  if (fontName == "Helvetica") {
    // Both take no room because the encoder writes no byte of their own for them.
    if (c == 0xAD || isCombiningMark(c)) return 0;
    const auto& widths = helveticaWidths();
    const auto it = widths.find(c);
    // A character missing from the table is measured as 556, the width of Helvetica's digits.
    return it == widths.end() ? 556.0f : static_cast<float>(it->second);
  }
  const CJKFace* face = faceForName(fontName);
  if (!face) return 0;
  const uint32_t cid = unicodeCMapCID(face->cmap, c);
  // In STSong-Light, CID 34 is found with width 684, while CID 100 is in no range and gets the
  // default 1000. A character the CMap lacks has CID 0, which no list contains, so it is measured
  // at the default as well.
  for (const WidthRange& r : face->widths)
    if (cid >= static_cast<uint32_t>(r.first) && cid <= static_cast<uint32_t>(r.last))
      return static_cast<float>(r.width);
  return static_cast<float>(face->defaultWidth);
}

// Returns the font that a run's appearance should use, adding it to /AcroForm /DR /Font when
// nothing there will serve. The missing dictionaries on that path are created as well, so a call
// can change the document even if the font name turns out to be unknown. The result is then an
// empty Dictionary.
Dictionary getDocumentAppearanceFont(velloria::pdf::store::Store& store, std::string_view fontName,
                                     std::string_view encoding) {
  Dictionary catalog = velloria::pdf::document::GetCatalog(store);
  Dictionary form = subDictionary(catalog, "AcroForm");
  // A form dictionary needs its field list, even when it only carries resources.
  if (!form.Get("Fields").IsArray()) {
    form.Remove("Fields");
    form.GetOrCreateArray("Fields");
  }
  Dictionary fonts = subDictionary(subDictionary(form, "DR"), "Font");
  if (fontName == "Helvetica") {
    // The form's Helv serves when its encoding writes PDFDocEncoding; a WinAnsi one would show
    // dashes, quotes and bullets as other glyphs.
    const Dictionary shared = getFormFontResource(store, fontName, kPDFDocEncoding);
    if (encodesPDFDoc(shared)) return shared;
    // A font from an earlier call is found under its own key. It is tested again before use,
    // because the entry comes from the document and may hold anything.
    if (const Object own = fonts.Get(kPdfDocHelveticaKey); own.IsDictionary() && encodesPDFDoc(own.AsDictionary()))
      return own.AsDictionary();
    return makePDFDocHelvetica(store, fonts);
  }
  const CJKFace* face = faceForName(fontName);
  // A CJK face goes with one CMap only, so any other encoding is refused. An empty or unknown
  // encoding means the caller leaves the choice to the face.
  if (!face || (encoding != face->cmap && encoding != kUnknownEncoding && !encoding.empty())) return Dictionary();
  const std::string key = shortFontResourceName(fontName);
  // Reuse keeps a document with many appearances from gathering a copy of the same font for each
  // of them.
  if (const Object present = fonts.Get(key); isReusableCompositeFont(present, *face)) return present.AsDictionary();
  velloria::pdf::store::Reference ref;
  Dictionary font = newIndirectDictionary(store, ref);
  writeCompositeFont(store, font, *face);
  // The old entry goes only now, after the new font is complete, so an error while writing the
  // font leaves the resources with what they had.
  fonts.Remove(key);
  fonts.SetReference(key, ref);
  return font;
}

}  // namespace vellodoc
