// Spaces of search beyond the control range (every code point up to U+0020 and U+007F-U+00A0 is a
// space too). Sorted.
#include "velloria/pdf/textextract/CharacterClasses.h"

namespace velloria::pdf::textextract {

const uint32_t kSpaceCharacters[] = {0x00A0, 0x1680, 0x180E, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005,
                                     0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x202F, 0x205F, 0x3000};
const size_t kSpaceCharacterCount = sizeof(kSpaceCharacters) / sizeof(kSpaceCharacters[0]);

}  // namespace velloria::pdf::textextract
