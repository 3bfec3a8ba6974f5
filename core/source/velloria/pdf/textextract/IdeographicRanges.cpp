// Ranges of ideographic scripts (words are not separated by spaces there). Inclusive, sorted.
#include "velloria/pdf/textextract/CharacterClasses.h"

namespace velloria::pdf::textextract {

const CodeRange32 kIdeographicRanges[] = {
    {0x1100, 0x11FF}, {0x2E80, 0x2FDF}, {0x2FF0, 0x4DBF}, {0x4E00, 0x9FBF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7AF},
    {0xF900, 0xFAFF}, {0xFE10, 0xFE1F}, {0xFF00, 0xFFEF}, {0x20000, 0x2A6DF}, {0x2F800, 0x2FA1F},
};
const size_t kIdeographicRangeCount = sizeof(kIdeographicRanges) / sizeof(kIdeographicRanges[0]);

}  // namespace velloria::pdf::textextract
