// The text-based layout: the kept content of the old appearance, the default appearance, the font
// and its size, the encoding of the value and the stream's resources. The text placement is in
// PDFTextPlacement.cpp.
#include "vellodoc/PDFTextBasedFieldLayout.h"

#include "vellodoc/APContentStreamReader.h"
#include "vellodoc/ContentTokens.h"
#include "vellodoc/ErrorMessage.h"
#include "vellodoc/FieldKeys.h"
#include "vellodoc/FormFontResource.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFField.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/pdf/cmap/CharCodeMap.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/text/PDFFont.h"
#include "velloria/pdf/text/PDFFontCache.h"
#include "velloria/pdf/text/ToUnicodeMapCache.h"
#include "velloria/runtime/Error.h"
#include "zq/StringBuffer.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;

namespace {

// An empty view may carry a null data pointer, so an empty literal stands in for it and the String
// constructor is given a real address in either case.
zq::String zqText(std::string_view s) { return zq::String(s.data() ? s.data() : "", s.size()); }

// The multiline bit of the field flags in the PDF format; getAutoFontSize tests it to choose
// between a fixed and a height-based size.
constexpr int32_t kFlagMultiline = 0x1000;
// Nested containers copied from an old stream's resources.
constexpr int kMaxCopyDepth = 16;
// Parent fields followed at most when looking for the field's own resources.
constexpr int kMaxParentDepth = 32;

// Shorthand for the resource writers, which build their space-separated key paths as std::string
// and need a zq::String for each property call.
zq::String key(const std::string& path) { return zqText(path); }

// The document's font cache and Unicode map cache, as the renderer keeps them.
velloria::pdf::text::PDFFontCache& fontCacheOf(PDFDocument* document) {
  velloria::pdf::render::DocumentCaches* caches = document ? document->caches() : nullptr;
  if (!caches) {
    // One cache shared by all callers without document caches. It is made on first use and not
    // deleted, so the returned reference stays valid until the process ends.
    static auto* fallback = new velloria::pdf::text::PDFFontCache;
    return *fallback;
  }
  // The lock covers both the test and the creation, so two threads cannot each install a cache. It
  // ends with this function; the caller uses the returned reference without it.
  std::lock_guard<std::mutex> g(caches->glyphCaches.mutex);
  if (!caches->glyphCaches.fontCache)
    caches->glyphCaches.fontCache = std::make_shared<velloria::pdf::text::PDFFontCache>();
  // The cast relies on this slot holding nothing but a PDFFontCache, the type created just above.
  return *static_cast<velloria::pdf::text::PDFFontCache*>(caches->glyphCaches.fontCache.get());
}

velloria::pdf::text::ToUnicodeMapCache& unicodeCacheOf(PDFDocument* document) {
  velloria::pdf::render::DocumentCaches* caches = document ? document->caches() : nullptr;
  if (!caches) {
    static auto* fallback = new velloria::pdf::text::ToUnicodeMapCache;
    return *fallback;
  }
  return caches->toUnicodeMaps();
}

// The leading number of a token ("12", "-3.5", ".5"); 0 when it starts with none.
float leadingNumber(std::string_view token) {
  // strtod needs a terminated string, which a view into the appearance text is not. The copy also
  // cuts the token to 64 characters.
  std::string text(token.substr(0, 64));
  char* end = nullptr;
  // Text after the number is ignored: "12em" gives 12, because parsing stops before the "e". In
  // "1e3" and "0x1F" the letter lies inside the parsed part, so both give 0, and so does a number
  // too large for a double.
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || !std::isfinite(v)) return 0;
  // strtod reads hexadecimal and exponents the content syntax does not have; they count as junk.
  if (text.find_first_of("xXeEnN") < static_cast<size_t>(end - text.c_str())) return 0;
  return static_cast<float>(v);
}

// UTF-8 to UTF-16 code units; malformed sequences become U+FFFD.
std::vector<uint16_t> toUTF16(std::string_view s) {
  std::vector<uint16_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 6 || (c >> 4) == 14 || (c >> 3) == 30) {
      n = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
      // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
      // three, 0x07 for four.
      uint32_t v = c & (0x7F >> n);
      // A sequence cut off by the end of the text fails here, before the loop could read past it.
      bool good = i + n <= s.size();
      for (size_t k = 1; good && k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        good = (b >> 6) == 2;
        v = (v << 6) | (b & 0x3F);
      }
      // Smallest value that needs a sequence of n bytes, indexed by n. It rejects overlong forms:
      // C0 80 decodes to 0, which is below 0x80, and becomes U+FFFD.
      const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
      if (good && v >= least[n] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) {
        cp = v;
      } else {
        // Only the lead byte is consumed, so decoding resumes at the very next byte. A truncated
        // E2 82 at the end therefore yields two U+FFFD, one for each byte.
        n = 1;
      }
    }
    if (cp >= 0x10000) {
      // Values above the basic plane become a surrogate pair. U+1F600 less 0x10000 is 0xF600,
      // whose upper bits give D83D and lower ten bits DE00.
      out.push_back(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<uint16_t>(cp));
    }
    i += n;
  }
  return out;
}

// Deep copies of direct values (references stay references), bounded in depth.
void copyInto(Dictionary target, std::string_view name, const Object& source, int depth);

void copyInto(Array target, size_t index, const Object& source, int depth) {
  // The top value is copied at depth 0 and each nested container adds one; values deeper than 16
  // are left out, which bounds the recursion on hostile or damaged nesting.
  if (depth > kMaxCopyDepth) return;
  if (source.IsReference()) {
    target.SetReference(index, source.ReferenceValue());
  } else if (source.IsName()) {
    target.SetName(index, source.NameValue());
  } else if (source.IsInteger()) {
    target.SetInteger(index, source.IntegerValue());
  } else if (source.IsReal()) {
    target.SetReal(index, source.NumberValue());
  } else if (source.IsString()) {
    const auto bytes = source.AsString().bytes();
    target.SetString(index, bytes.data(), bytes.size());
  } else if (source.IsArray()) {
    Array inner = target.InsertNewArray(index);
    const Array from = source.AsArray();
    for (size_t i = 0; i < from.Count(); ++i) copyInto(inner, inner.Count(), from.GetDirect(i), depth + 1);
  } else if (source.IsDictionary()) {
    Dictionary inner = target.InsertNewDictionary(index);
    velloria::pdf::store::DictionaryIterator it(source.AsDictionary());
    for (; !it.AtEnd(); it.Next())
      copyInto(inner, it.Key(), Object(source, Dictionary::FindValue(*source.value(), it.Key())), depth + 1);
  }
}

void copyInto(Dictionary target, std::string_view name, const Object& source, int depth) {
  if (depth > kMaxCopyDepth) return;
  if (source.IsReference()) {
    target.SetReference(name, source.ReferenceValue());
  } else if (source.IsName()) {
    target.SetName(name, source.NameValue());
  } else if (source.IsInteger()) {
    target.SetInteger(name, source.IntegerValue());
  } else if (source.IsReal()) {
    target.SetReal(name, source.NumberValue());
  } else if (source.IsBoolean()) {
    target.SetBoolean(name, source.BooleanValue());
  } else if (source.IsString()) {
    const auto bytes = source.AsString().bytes();
    target.SetString(name, bytes.data(), bytes.size());
  } else if (source.IsArray()) {
    // An array already under this name has to go first; GetOrCreateArray would hand it back and
    // the copied elements would land behind the old ones.
    target.Remove(name);
    Array inner = target.GetOrCreateArray(name);
    const Array from = source.AsArray();
    for (size_t i = 0; i < from.Count(); ++i) copyInto(inner, inner.Count(), from.GetDirect(i), depth + 1);
  } else if (source.IsDictionary()) {
    // Unlike an array, an existing dictionary is kept and merged: entries of the same name are
    // replaced, others survive. Only a value of another type is removed, to make room for a new
    // dictionary.
    if (!target.Get(name).IsDictionary()) target.Remove(name);
    Dictionary inner = target.GetOrCreateDictionary(name);
    // The values are fetched raw through FindValue, as in storedEntry, so that an entry held by
    // reference is copied as a reference and not as its contents.
    velloria::pdf::store::DictionaryIterator it(source.AsDictionary());
    for (; !it.AtEnd(); it.Next())
      copyInto(inner, it.Key(), Object(source, Dictionary::FindValue(*source.value(), it.Key())), depth + 1);
  }
}

// The entry of `dict` as stored (a reference is not followed).
Object storedEntry(const Dictionary& dict, std::string_view name) {
  return Object(dict, Dictionary::FindValue(*dict.value(), name));
}

}  // namespace

PDFTextBasedFieldLayout::PDFTextBasedFieldLayout(std::shared_ptr<PDFField> field, const zq::String& value,
                                                 zqdoc::BitmapAppearanceGenerator* generator)
    : PDFFieldLayout(std::move(field)), value_(value.view()), generator_(generator) {
  const int q = field_->getIntegerProperty(zq::String("Q"), 0, true);
  // Only 1 (centred) and 2 (right) are kept; a missing Q or any other number falls back to 0,
  // left.
  quadding_ = (q == 1 || q == 2) ? q : 0;
}

PDFTextBasedFieldLayout::~PDFTextBasedFieldLayout() = default;

// Size used when the default appearance asks for size 0. A multiline field gets 12; a single line
// gets 70 percent of the text rectangle's height, so a height of 20 gives 14. A rectangle without
// height gives 0, which parseDefaultAppearance reports as failure.
float PDFTextBasedFieldLayout::getAutoFontSize() {
  if (fieldFlags_ & kFlagMultiline) return 12;
  const velloria::pdf::store::Rect r = getTextRect();
  return 0.7f * std::fabs(r.y1 - r.y0);
}

// Answers 1 when a text appearance was committed, 2 when a bitmap was, and 0 when neither path
// finished, an exception included. The old appearance is read first because its kept content must
// stand in the writer ahead of the new text, and the font must be prepared before the text is laid
// out.
int PDFTextBasedFieldLayout::generateAppearance() {
  try {
    readExistingAppearance();
    const bool ok = prepareFont();
    // An empty value needs no glyphs, so it takes the text path even if no font could be prepared.
    // If that path fails there is nothing to draw as a bitmap either, and the method gives up
    // below.
    if (ok || value_.empty()) {
      if (writeContentStreamForText()) {
        commitAppearance();
        return 1;
      }
      if (value_.empty()) return 0;
    }
    // A value the font cannot show is drawn by the host into a bitmap; without one nothing is
    // stored and the old appearance stays.
    if (!generateBitmap()) return 0;
    writeContentStreamForImage();
    commitAppearance();
    return 2;
  } catch (...) {
    reportCurrent("PDFTextBasedFieldLayout::generateAppearance", kError);
    return 0;
  }
}

bool PDFTextBasedFieldLayout::stripTextAndImageBlocks(std::string& content) {
  return stripFieldTextAndImageBlocks(content);
}

// Seeds the writer with what the old normal appearance draws apart from the field's text and
// image, such as a background or border. Without an old stream the writer is left as it is.
void PDFTextBasedFieldLayout::readExistingAppearance() {
  const zq::String normal = combineKeys({"AP", "N"});
  vqt::StringBuffer buffer(64);
  APContentStreamReader reader(buffer);
  if (!field_->getStreamProperty(normal, reader, false)) return;
  // Taken before the content is examined, so the old resources are available to carryOverResources
  // even when the stream is empty or nothing remains after stripping.
  readOldResources();
  std::string content(buffer.view());
  if (content.empty()) return;
  // Without this the previous value would still be drawn beneath the new one.
  stripTextAndImageBlocks(content);
  const size_t first = content.find_first_not_of(" \t\r\n\f");
  if (first == std::string::npos) return;
  const size_t last = content.find_last_not_of(" \t\r\n\f");
  writer_.put(std::string_view(content).substr(first, last - first + 1));
  // The trimmed content ends in a token; the line break keeps the next operator from running into
  // it.
  writer_.put("\n");
}

void PDFTextBasedFieldLayout::readOldResources() {
  const Object resources = field_->resolveKeyPath(combineKeys({"AP", "N", "Resources"}), true);
  if (resources.IsDictionary()) oldResources_ = resources;
}

// Answers whether the value could be encoded in the font. The steps build on each other: the
// default appearance supplies the resource name for the font lookup and the size for the metrics,
// and the encoding needs twoByteFont_ and unicodeMap_.
bool PDFTextBasedFieldLayout::prepareFont() {
  if (!parseDefaultAppearance()) return false;
  const Object found = findDefaultResourceFont();
  PDFDocument* document = field_->document();
  if (found.IsDictionary()) {
    const Dictionary dict = found.AsDictionary();
    twoByteFont_ = isUnicodeType0Font(dict);
    fontName_ = std::string(dict.GetRequiredName("BaseFont").bytes());
    font_ = velloria::pdf::text::GetCachedPDFFont(fontCacheOf(document), dict);
  } else {
    twoByteFont_ = false;
    fontName_ = "Helvetica";
    font_ = velloria::pdf::text::GetHelveticaFont(fontCacheOf(document));
  }
  if (!font_) return false;
  const std::array<float, 4> box = font_->GetFontBBox();
  // Font metrics are in thousandths of the font size: a box from -200 to 900 at size 12 gives a
  // line height of 13.2.
  lineHeight_ = fontSize_ * (box[3] - box[1]) / 1000;
  descent_ = fontSize_ * font_->GetAscentDescent().second / 1000;
  unicodeMap_ = font_->GetToUnicodeMap(unicodeCacheOf(document));
  // For an empty value textEncoded_ is returned as it stood; generateAppearance does not depend on
  // the answer in that case.
  if (!value_.empty()) textEncoded_ = encodeStringInFontEncoding(value_, encoded_);
  return textEncoded_;
}

// Scans the default appearance for font, size and colour, writing a computed size back into the
// string. Operands precede their operator in content syntax, so each operator found looks back at
// the tokens before it. The result is true only if the last usable "Tf" left a resource name and a
// positive size.
bool PDFTextBasedFieldLayout::parseDefaultAppearance() {
  defaultAppearance_ = std::string(field_->getStringProperty(zq::String("DA"), true).view());
  // Helvetica named in full is replaced by the form's short resource, made when missing.
  bool helvetica = defaultAppearance_.empty();
  for (const ContentToken& t : tokenizeContent(defaultAppearance_))
    if (t.kind == ContentToken::kName &&
        std::string_view(defaultAppearance_).substr(t.begin, t.end - t.begin) == "/Helvetica")
      helvetica = true;
  if (helvetica && !generateDefaultAppearanceAndResources()) return false;

  // Tokens are byte ranges into defaultAppearance_. They are taken after the Helvetica
  // replacement, which shifts the text, and the string must stay unchanged until the scan is done.
  const std::vector<ContentToken> tokens = tokenizeContent(defaultAppearance_);
  auto text = [&](size_t i) {
    return std::string_view(defaultAppearance_).substr(tokens[i].begin, tokens[i].end - tokens[i].begin);
  };
  bool ok = false;
  // The size token of the last "Tf" and whether it is to be rewritten.
  size_t sizeToken = tokens.size();
  bool rewrite = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != ContentToken::kWord) continue;
    const std::string_view op = text(i);
    if (op == "Tf" && i >= 2) {
      std::string_view name = text(i - 2);
      if (name.size() > 1 && name[0] == '/') name.remove_prefix(1);
      fontResourceName_ = std::string(name);
      sizeToken = i - 1;
      rewrite = false;
      // The first size found wins, while the name comes from the last "Tf". With no size set
      // beforehand, "/A 10 Tf /B 8 Tf" selects font B at size 10, and the 8 is rewritten. A size
      // of 0 or less means automatic and is replaced by getAutoFontSize.
      if (fontSize_ == 0) {
        fontSize_ = std::max(0.0f, leadingNumber(text(i - 1)));
        if (fontSize_ == 0) {
          fontSize_ = getAutoFontSize();
          rewrite = true;
        }
      } else {
        rewrite = true;
      }
      ok = !fontResourceName_.empty() && fontSize_ > 0;
    } else if (op == "rg" && i >= 3) {
      // The colour is reset as a whole so that no components of an earlier operator remain; the
      // last colour operator in the string decides.
      textColor_ = {};
      textColor_.kind = AppearanceColor::kRGB;
      for (int k = 0; k < 3; ++k) textColor_.components[k] = leadingNumber(text(i - 3 + k));
    } else if (op == "g" && i >= 1) {
      textColor_ = {};
      textColor_.kind = AppearanceColor::kGray;
      textColor_.components[0] = leadingNumber(text(i - 1));
    }
  }
  if (rewrite && sizeToken < tokens.size()) {
    // The "Tf" operand itself: a search for the name could land inside another token.
    const ContentToken& t = tokens[sizeToken];
    // Only the last "Tf" is changed: with an automatic size of 14, the 0 in "/Helv 0 Tf" is
    // replaced by the formatted 14. The replacement may change the string's length, so the token
    // ranges must not be used after it.
    defaultAppearance_.replace(t.begin, t.end - t.begin, formatContentNumber(fontSize_));
  }
  return ok;
}

// Makes sure the form has a Helvetica resource and points the default appearance at its short
// name. On success defaultAppearance_ has changed, so the caller must tokenize it again.
bool PDFTextBasedFieldLayout::generateDefaultAppearanceAndResources() {
  try {
    PDFDocument* document = field_->document();
    if (!document || !document->store()) return false;
    const Dictionary font = getFormFontResource(*document->store(), "Helvetica", "PDFDocEncoding");
    if (!font.IsDictionary()) return false;
    const std::string name = getBase14ResourceName("Helvetica");
    if (defaultAppearance_.empty()) {
      defaultAppearance_ = "/" + name + " 0 Tf 0 g";
      // A missing default appearance is stored at the form, not at the field. Its size 0 requests
      // automatic sizing and "0 g" is black.
      field_->setStringProperty(combineKeys({"/Catalog", "AcroForm", "DA"}), zqText(defaultAppearance_));
    } else {
      for (const ContentToken& t : tokenizeContent(defaultAppearance_)) {
        if (t.kind == ContentToken::kName &&
            std::string_view(defaultAppearance_).substr(t.begin, t.end - t.begin) == "/Helvetica") {
          defaultAppearance_.replace(t.begin, t.end - t.begin, "/" + name);
          // The replacement shifts everything after it, so the remaining token ranges no longer
          // fit and the loop must stop; only the first occurrence is renamed.
          break;
        }
      }
      field_->setStringProperty(zq::String("DA"), zqText(defaultAppearance_));
    }
    return true;
  } catch (...) {
    reportCurrent("PDFTextBasedFieldLayout::generateDefaultAppearanceAndResources", kError);
    return false;
  }
}

// Looks for the font name in the /DR of the field, then of its ancestors, and last of the form;
// the nearest hit wins. The entry is returned unresolved so that writeFontResources can keep a
// reference as a reference.
Object PDFTextBasedFieldLayout::findDefaultResourceFontEntry() {
  if (fontResourceName_.empty()) return Object();
  // The entry under the name in the /Font of a resource dictionary, as stored.
  auto fontIn = [&](const Object& resources) -> Object {
    if (!resources.IsDictionary()) return Object();
    const Object fonts = resources.AsDictionary().Get("Font");
    if (!fonts.IsDictionary()) return Object();
    const Object entry = storedEntry(fonts.AsDictionary(), fontResourceName_);
    // An entry that does not lead to a dictionary counts as absent, so the search moves on to the
    // next level.
    return entry.Resolved().IsDictionary() ? entry : Object();
  };
  Object node = field_->getFieldDictionary();
  // The limit, which counts the field itself, also ends the walk when damaged parent links form a
  // loop.
  for (int depth = 0; depth < kMaxParentDepth && node.IsDictionary(); ++depth) {
    if (const Object own = fontIn(node.AsDictionary().Get("DR")); !own.IsNull()) return own;
    node = field_->parentField(node);
  }
  const auto form = field_->getAcroFormDictionary();
  if (!form) return Object();
  return fontIn(form->Get("DR"));
}

Object PDFTextBasedFieldLayout::findDefaultResourceFont() {
  const Object entry = findDefaultResourceFontEntry();
  const Object font = entry.IsNull() ? Object() : entry.Resolved();
  return font.IsDictionary() ? font : Object();
}

// Recognizes composite fonts whose character codes are UTF-16 or UCS-2 units, so text can be
// written without a reverse lookup. The match is on part of the name: "UniJIS-UTF16-H" qualifies,
// while "Identity-H" does not and goes through the font's Unicode map.
bool PDFTextBasedFieldLayout::isUnicodeType0Font(const Dictionary& font) {
  if (!font.GetRequiredName("Subtype").Equals("Type0")) return false;
  const auto encoding = font.GetOptionalName("Encoding");
  if (!encoding) return false;
  const std::string_view e = encoding->bytes();
  return e.find("UTF16-H") != std::string_view::npos || e.find("UCS2-H") != std::string_view::npos;
}

bool PDFTextBasedFieldLayout::encodeStringInFontEncoding(std::string_view text, std::string& bytes) {
  bytes.clear();
  try {
    // A font of the other kind is encoded by searching its Unicode map backwards, which is
    // impossible when the map has no values.
    if (!twoByteFont_ && (!unicodeMap_ || !unicodeMap_->HasMappedValues())) return false;
    for (const uint16_t u : toUTF16(text)) {
      if (twoByteFont_) {
        // High byte first: U+20AC is written as 20 AC.
        bytes.push_back(static_cast<char>(u >> 8));
        bytes.push_back(static_cast<char>(u & 0xFF));
      } else if (u > 31) {
        velloria::pdf::text::CharCode code;
        bool found = false;
        try {
          found = unicodeMap_->FindCode(u, code);
        } catch (const velloria::error&) {
          found = false;  // the font's maps answer "none" with an engine error
        }
        if (!found || code.n == 0 || code.n > 4) {
          // One character the font cannot show fails the whole value. The partial result is
          // dropped, and generateAppearance turns to the bitmap instead of showing text with gaps.
          bytes.clear();
          return false;
        }
        // Of two codes with the value, the one equal to it wins (a space rather than the
        // no-break space that shares its glyph name).
        if (code.n == 1 && u < 256 && code.bytes[0] != u) {
          // The byte equal to the character is decoded as a trial. If a space was found as code A0
          // but byte 20 also decodes to exactly U+0020, 20 is written.
          const uint8_t own = static_cast<uint8_t>(u);
          const uint8_t* cursor = &own;
          velloria::pdf::text::CodeResult decoded;
          unicodeMap_->NextCode(decoded, cursor, &own + 1);
          if (decoded.first == decoded.last && decoded.value == u) code.bytes[0] = own;
        }
        bytes.append(reinterpret_cast<const char*>(code.bytes.data()), code.n);
      } else if (u == 0 || u == 10) {
        // Control characters bypass the font's map: 0 and line feed stay, a carriage return
        // becomes a line feed, and others such as a tab become a space.
        bytes.push_back(static_cast<char>(u));
      } else if (u == 13) {
        bytes.push_back('\n');
      } else {
        bytes.push_back(' ');
      }
    }
    return true;
  } catch (...) {
    reportCurrent("PDFTextBasedFieldLayout::encodeStringInFontEncoding", kError);
    bytes.clear();
    return false;
  }
}

void PDFTextBasedFieldLayout::writeAppearanceDictionary(const std::string& streamKey) {
  PDFFieldLayout::writeAppearanceDictionary(streamKey);
  writeResources(streamKey);
}

// Brings the stream's resources in line with what its content draws. Carrying over comes first
// because the later steps add to or remove from the copied entries. A value that is neither
// encoded nor drawn as an image leaves the resources as they are.
void PDFTextBasedFieldLayout::writeResources(const std::string& streamKey) {
  const std::string resources = streamKey + " /Resources";
  if (newStream_) carryOverResources(resources);
  if (imageMode_ || drawsImage_) {
    writeImageResources(resources);
  } else if (value_.empty()) {
    removeFontResources(resources);
    removeImageResources(resources);
  } else if (textEncoded_) {
    writeFontResources(resources);
    removeImageResources(resources);
  }
}

// Gives a new stream the old resources, since the content kept by readExistingAppearance still
// refers to them by name.
void PDFTextBasedFieldLayout::carryOverResources(const std::string& resourcesKey) {
  if (!oldResources_.IsDictionary()) return;
  const Dictionary old = oldResources_.AsDictionary();
  if (old.Count() == 0 || !field_->ensureDictionaryProperty(key(resourcesKey), false, false)) return;
  const Object target = field_->resolveKeyPath(key(resourcesKey), true);
  if (!target.IsDictionary()) return;
  Dictionary into = target.AsDictionary();
  velloria::pdf::store::DictionaryIterator it(old);
  for (; !it.AtEnd(); it.Next()) {
    const std::string_view name = it.Key();
    // The procedure sets are written anew; the text image goes with its block.
    if (name == "ProcSet") continue;
    const Object stored = storedEntry(old, name);
    if (name == "XObject" || name == "Font") {
      // These two categories are rebuilt entry by entry even when held by reference. Copying the
      // reference would bring along the entries to be skipped, and removing them there would alter
      // an object that others may share.
      const Object resolved = stored.Resolved();
      if (!resolved.IsDictionary()) continue;
      Dictionary category = into.GetOrCreateDictionary(name);
      velloria::pdf::store::DictionaryIterator entries(resolved.AsDictionary());
      for (; !entries.AtEnd(); entries.Next()) {
        const std::string_view entry = entries.Key();
        // The field's own font is left out so that writeFontResources finds the name free and
        // enters the font from the current default resources.
        if ((name == "XObject" && entry == "VXIm0") || (name == "Font" && entry == fontResourceName_)) continue;
        copyInto(category, entry, storedEntry(resolved.AsDictionary(), entry), 0);
      }
      continue;
    }
    copyInto(into, name, stored, 0);
  }
}

void PDFTextBasedFieldLayout::writeFontResources(const std::string& resourcesKey) {
  if (fontResourceName_.empty() || !field_->ensureDictionaryProperty(key(resourcesKey), false, false)) return;
  const std::string fonts = resourcesKey + " /Font";
  if (!field_->ensureDictionaryProperty(key(fonts), false, false)) return;
  const Object target = field_->resolveKeyPath(key(fonts), true);
  // An entry that already leads to a font dictionary is kept. Anything else under the name is
  // removed before the font is entered.
  if (target.IsDictionary() && !target.AsDictionary().Get(fontResourceName_).IsDictionary()) {
    Dictionary into = target.AsDictionary();
    into.Remove(fontResourceName_);
    const Object font = findDefaultResourceFontEntry();
    if (!font.IsNull()) {
      // A reference stays one; a font held directly in a /DR is copied.
      copyInto(into, fontResourceName_, font, 0);
    } else {
      // No resources hold the font: the text was laid out in the standard Helvetica, with its
      // built-in encoding, and the appearance carries that font under the name its content uses.
      Dictionary standard = into.GetOrCreateDictionary(fontResourceName_);
      // These three entries suffice for one of the standard 14 fonts, which a viewer supplies
      // itself.
      standard.SetName("Type", "Font");
      standard.SetName("Subtype", "Type1");
      standard.SetName("BaseFont", "Helvetica");
    }
  }
  const std::string procSet = resourcesKey + " /ProcSet";
  // The first two elements are set by index, so repeating the call does not lengthen the array.
  if (field_->ensureArrayProperty(key(procSet), false, false)) {
    field_->setNameProperty(key(procSet + " /0"), zq::String("PDF"));
    field_->setNameProperty(key(procSet + " /1"), zq::String("Text"));
  }
}

// Used when the value is empty and no text is drawn. Answers false, leaving /ProcSet alone, when
// there is no /Font entry; otherwise both are deleted.
bool PDFTextBasedFieldLayout::removeFontResources(const std::string& resourcesKey) {
  const std::string fonts = resourcesKey + " /Font";
  if (field_->getPropertyType(key(fonts), false) == 0) return false;
  field_->deleteProperty(key(fonts));
  field_->deleteProperty(key(resourcesKey + " /ProcSet"));
  return true;
}

}  // namespace vellodoc
