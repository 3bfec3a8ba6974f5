// The text side of generated appearances: UTF-8 decoding, cutting text into runs of one script,
// choosing for each run an encoding that can carry it (PDFDocEncoding with Helvetica, or one of
// the four Unicode CMaps with a built-in CJK face), the bytes of that encoding, and the font
// dictionaries the appearance streams name. No font program is embedded.
#pragma once

#include "velloria/objectstore/Dictionary.h"

namespace velloria::pdf::cmap {
class CMapCharCodeMap;
}

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velloria::pdf::store {
class Store;
}

namespace vellodoc {

inline constexpr std::string_view kPDFDocEncoding = "PDFDocEncoding";
inline constexpr std::string_view kUnknownEncoding = "UnknownEncoding";
inline constexpr uint32_t kUndecodable = 0xFFFFFFFFu;

// Decoding state of one UTF-8 text.
struct Utf8Cursor {
  const uint8_t* cur = nullptr;
  const uint8_t* start = nullptr;
  int32_t size = 0;
  int32_t count = 0;
  // The next code point, or -1 at the end or on a malformed sequence (a bad lead byte is passed
  // over; a lead byte with missing continuation bytes is kept under the cursor).
  int32_t next();
};

// Script codes the appearance encodings care about; every other code point has kNoScript.
enum AppearanceScript : int32_t {
  kNoScript = -1, kScriptBopomofo = 5, kScriptHan = 17, kScriptHangul = 18, kScriptHiragana = 20,
  kScriptKatakana = 22, kScriptLatin = 25,
};
int32_t scriptOfCodePoint(uint32_t c);

struct EncodedTextRun {
  std::string encoding;
  std::string fontName;
  std::vector<uint32_t> codes;
};

// Appends the runs of `text` to `runs` (which is not cleared). Code points of no listed script
// (no-break space, soft hyphen, CJK and full-width punctuation, combining marks, ...) join the
// neighbouring run, and a run takes the first candidate encoding that writes every code point of
// it; a run that none writes gets "UnknownEncoding".
void appendEncodedText(std::string_view text, std::vector<EncodedTextRun>& runs);
// The built-in CMap `name` from the engine's CMap cache (kind and unit width as
// velloria::pdf::font::LoadCMapByName takes them); empty when there is none.
std::shared_ptr<const velloria::pdf::cmap::CMapCharCodeMap> loadPredefinedCMap(std::string_view name, int kind,
                                                                              int32_t unitWidth);
// True when every run of `text` has an encoding other than "UnknownEncoding".
bool canEncodeText(std::string_view text);
// True when `text` can be written as text that readers draw: every run has an encoding, and its
// font holds a glyph for every character of it. Helvetica draws all of PDFDocEncoding. A built-in
// CJK face is not embedded, so it is drawn by an installed typeface of its collection, which must
// hold the character each of the run's CIDs stands for (CJK encodings also carry Greek, Cyrillic
// and Latin letters that such a typeface often lacks).
bool canWriteText(std::string_view text);
// The same for one run.
bool fontDrawsRun(const EncodedTextRun& run);

// The first of the four Unicode CMaps (JIS, KS, GB, CNS order) that maps every code point of
// `codes` to a CID, or "UnknownEncoding".
std::string_view findUnicodeCMapForCodes(const std::vector<uint32_t>& codes);
// True when the Unicode CMap `cmapName` maps every code point of `codes` to a CID.
bool unicodeCMapEncodes(std::string_view cmapName, const std::vector<uint32_t>& codes);
// The CID that `cmapName` gives the code point `c`, 0 when it gives none.
uint32_t unicodeCMapCID(std::string_view cmapName, uint32_t c);
// Each code point as UTF-16BE (surrogate pairs from U+10000); undecodable entries are skipped.
void appendUtf16Codes(const std::vector<uint32_t>& codes, std::string& bytes);

// The byte of `c` in PDFDocEncoding, or -1. U+00A0 is written as the space.
int pdfDocEncodingByte(uint32_t c);
// The bytes of a run in PDFDocEncoding; false when a code point has no byte. A combining mark
// after a letter with a precomposed PDFDocEncoding form (e + U+0301) folds into it; the soft
// hyphen, which is not drawn inside a line, writes nothing.
bool encodeCodesInPDFDocEncoding(const std::vector<uint32_t>& codes, std::string& bytes);

std::string_view fontNameForEncoding(std::string_view encoding);
std::string_view encodingForFontName(std::string_view fontName);
bool isUnicodeCMapName(std::string_view name);
bool isCJKFontName(std::string_view name);
// The name fonts go by in resource dictionaries and content ("Helv", "HeBl", "TiRo", ...).
std::string shortFontResourceName(std::string_view fontName);

// The advance of code point `c` in thousandths of the size, as the font `fontName` declares it
// (standard Helvetica widths, the CJK faces' width lists); 0 for an unknown font.
float appearanceCharWidth(std::string_view fontName, uint32_t c);

// The document's font dictionary for an appearance font: Helvetica is the form's "Helv" in
// /AcroForm /DR /Font; a CJK face is a Type0 font over a CIDFontType0 descendant kept in /DR /Font
// under its face name and reused while it names the same CMap. Any other name gives an empty
// handle. /AcroForm, /DR and /Font are made when missing.
velloria::pdf::store::Dictionary getDocumentAppearanceFont(velloria::pdf::store::Store& store,
                                                           std::string_view fontName, std::string_view encoding);

}  // namespace vellodoc
