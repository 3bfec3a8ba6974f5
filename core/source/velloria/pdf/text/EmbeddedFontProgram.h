// Loading a font's embedded program from its font descriptor.
#pragma once

#include <memory>

#include "velloria/fonts/Font.h"
#include "velloria/objectstore/Dictionary.h"

namespace velloria::pdf::text {

class PDFFont;

// Tries /FontFile, /FontFile2 and /FontFile3 of `descriptor` in that order (values that are not
// streams are skipped): the decoded data is classified and read into `program`. The first program
// that exists, is usable and, with `wantCMap`, has a cmap is kept and the result is true. A font
// file that gives no accepted program (corrupt, undecodable or unusable) marks `font` as having a
// rejected font file and the search goes on; then `program` is left empty and the result is false.
bool LoadEmbeddedFontProgram(PDFFont& font, std::shared_ptr<fonts::Font>& program,
                             const store::Dictionary& descriptor, bool wantCMap);

}  // namespace velloria::pdf::text
