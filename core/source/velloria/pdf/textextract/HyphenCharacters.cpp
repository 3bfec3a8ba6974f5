// Hyphens of search (sorted). U+2014, the em dash, is not one.
#include "velloria/pdf/textextract/CharacterClasses.h"

namespace velloria::pdf::textextract {

const uint32_t kHyphenCharacters[] = {0x002D, 0x058A, 0x1806, 0x2010, 0x2011, 0x2012, 0x2013, 0x2015, 0x2E17,
                                      0x301C, 0x3030, 0x30A0, 0xFE31, 0xFE32, 0xFE58, 0xFE63, 0xFF0D};
const size_t kHyphenCharacterCount = sizeof(kHyphenCharacters) / sizeof(kHyphenCharacters[0]);

}  // namespace velloria::pdf::textextract
