// The form's shared font resources: the short resource names of the standard fonts and the font
// dictionaries kept in the catalog's /AcroForm /DR /Font, made when missing.
#pragma once

#include "velloria/objectstore/Dictionary.h"

#include <string>
#include <string_view>

namespace velloria::pdf::store {
class Store;
}

namespace vellodoc {

// The short resource name of a standard font ("Helv" for Helvetica and Arial, "HeBl", "TiRo",
// "Cour", "Symb", "ZaDb", ...); any other name is answered unchanged.
std::string getBase14ResourceName(std::string_view baseFont);

// The font dictionary kept in /AcroForm /DR /Font under the base font's short resource name.
// /AcroForm, /DR and /Font are made (or replaced when they are no dictionaries), and a missing or
// unusable entry becomes a new indirect Type1 font dictionary. "PDFDocEncoding" is written as an
// encoding dictionary over WinAnsiEncoding whose /Differences give PDFDocEncoding's codes, since
// it is no font encoding name; other encoding names are written as they are.
velloria::pdf::store::Dictionary getFormFontResource(velloria::pdf::store::Store& store, std::string_view baseFont,
                                                     std::string_view encoding);

}  // namespace vellodoc
