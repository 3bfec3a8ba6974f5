/*
 * Finds or builds the Type1 font dictionaries that a document's form fields share. A lookup walks
 * from the catalog to the font dictionary, making levels that are missing, so even a plain lookup
 * can edit the document. A usable entry under the short name is returned as it stands; otherwise a
 * new numbered object is filled and then linked by reference. Two constant tables supply the short
 * names and the encoding differences.
 */
#include "vellodoc/FormFontResource.h"

#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

#include <utility>

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;

namespace {

struct ShortName {
  std::string_view font;
  std::string_view resource;
};

// Matching is exact and case-sensitive. Several fonts share one resource name, so a request for
// Arial finds a usable entry made earlier for Helvetica under "Helv" and gets that dictionary.
constexpr ShortName kShortNames[] = {
    {"Helvetica", "Helv"},           {"Arial", "Helv"},
    {"Helvetica-Bold", "HeBl"},      {"Arial-Bold", "HeBl"},
    {"Arial,Bold", "HeBl"},          {"Helvetica-Oblique", "HeOb"},
    {"Arial-Italic", "HeOb"},        {"Arial,Italic", "HeOb"},
    {"Helvetica-BoldOblique", "HeBO"}, {"Arial-BoldItalic", "HeBO"},
    {"Arial,BoldItalic", "HeBO"},    {"Times-Roman", "TiRo"},
    {"Times-Bold", "TiBo"},          {"Times-Italic", "TiIt"},
    {"Times-BoldItalic", "TiBI"},    {"Courier", "Cour"},
    {"Courier-Bold", "CoBl"},        {"Courier-Oblique", "CoOb"},
    {"Courier-BoldOblique", "CoBO"}, {"Symbol", "Symb"},
    {"ZapfDingbats", "ZaDb"},
};

// Where PDFDocEncoding differs from WinAnsiEncoding: runs of glyph names from a first code.
// Codes 159 and 173 carry glyphs in WinAnsiEncoding (Ydieresis, hyphen) that PDFDocEncoding has
// elsewhere or not at all; they get no glyph so that each character has one code.
struct DifferenceRun {
  // Code of the first glyph; the names after it take the codes that follow, so breve is 24 and
  // caron 25.
  int first;
  std::initializer_list<std::string_view> names;
};

// Position is the data here: adding or dropping a name shifts the later codes of its run. In the
// run from 128, ".notdef" falls on 159 and "Euro" on 160.
const DifferenceRun kPdfDocDifferences[] = {
    {24, {"breve", "caron", "circumflex", "dotaccent", "hungarumlaut", "ogonek", "ring", "tilde"}},
    {128, {"bullet", "dagger", "daggerdbl", "ellipsis", "emdash", "endash", "florin", "fraction", "guilsinglleft",
           "guilsinglright", "minus", "perthousand", "quotedblbase", "quotedblleft", "quotedblright", "quoteleft",
           "quoteright", "quotesinglbase", "trademark", "fi", "fl", "Lslash", "OE", "Scaron", "Ydieresis", "Zcaron",
           "dotlessi", "lslash", "oe", "scaron", "zcaron", ".notdef", "Euro"}},
    {173, {".notdef"}},
};

// The entry `key` of `parent` as a dictionary, made (replacing anything else) when it is none.
Dictionary dictionaryEntry(Dictionary parent, std::string_view key) {
  if (!parent.Get(key).IsDictionary()) parent.Remove(key);
  return parent.GetOrCreateDictionary(key);
}

}  // namespace

std::string getBase14ResourceName(std::string_view baseFont) {
  for (const ShortName& n : kShortNames)
    if (n.font == baseFont) return std::string(n.resource);
  return std::string(baseFont);
}

Dictionary getFormFontResource(velloria::pdf::store::Store& store, std::string_view baseFont, std::string_view encoding) {
  Dictionary catalog = velloria::pdf::document::GetCatalog(store);
  Dictionary form = dictionaryEntry(catalog, "AcroForm");
  Dictionary resources = dictionaryEntry(form, "DR");
  Dictionary fonts = dictionaryEntry(resources, "Font");
  const std::string name = getBase14ResourceName(baseFont);
  if (const Object present = fonts.Get(name); present.IsDictionary()) {
    const auto type = present.AsDictionary().GetOptionalName("Type");
    const auto subtype = present.AsDictionary().GetOptionalName("Subtype");
    // A missing /Type is accepted, a missing /Subtype is not. The entry's base font and encoding
    // are not compared with the arguments, so `encoding` matters only when a font is made.
    if ((!type || type->Equals("Font")) && subtype) return present.AsDictionary();
  }
  const Object made =
      Object::MakeFromIndirectObject(store.CreateNumberedObject(velloria::pdf::store::kDictionaryTag), &store);
  if (!made.IsDictionary()) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr);
  const velloria::pdf::store::Reference ref = made.indirectObject()->reference();
  Dictionary font = made.AsDictionary();
  font.SetName("Type", "Font");
  font.SetName("Subtype", "Type1");
  font.SetName("BaseFont", baseFont);
  if (encoding == "PDFDocEncoding") {
    Dictionary enc = font.GetOrCreateDictionary("Encoding");
    enc.SetName("Type", "Encoding");
    enc.SetName("BaseEncoding", "WinAnsiEncoding");
    Array differences = enc.GetOrCreateArray("Differences");
    for (const DifferenceRun& run : kPdfDocDifferences) {
      // Count() is the index just past the end, so each write appends: 24 /breve /caron and so on,
      // then 128 /bullet.
      differences.SetInteger(differences.Count(), run.first);
      for (std::string_view glyph : run.names) differences.SetName(differences.Count(), glyph);
    }
  } else if (!encoding.empty()) {
    // An empty encoding name writes no /Encoding entry.
    font.SetName("Encoding", encoding);
  }
  fonts.Remove(name);  // an unusable direct entry cannot take a reference in place
  fonts.SetReference(name, ref);
  return font;
}

}  // namespace vellodoc
