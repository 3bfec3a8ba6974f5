/*
 * Decodes string codes to Unicode by chaining two maps: the encoding turns a code into a CID, and
 * the CID, written out as two bytes, is decoded by the Unicode map. Without an encoding the string
 * bytes go straight to the Unicode map. Without a Unicode map the result is 0, but the cursor
 * still advances.
 */
#include "velloria/pdf/text/Type0ToUnicodeCharCodeMap.h"

#include "velloria/pdf/cmap/CMapCharCodeMap.h"
#include "velloria/pdf/cmap/PredefinedCMaps.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {

Type0ToUnicodeCharCodeMap::Type0ToUnicodeCharCodeMap(int kind, std::string_view encodingName,
                                                     std::string_view ucs2Name)
    : unicode_(cmap::FindPredefinedCMap(ucs2Name, kind, 2)) {
  if (encodingName != "Identity-H" && encodingName != "Identity-V")
    encoding_ = cmap::FindPredefinedCMap(encodingName, kind, 0);
}

Type0ToUnicodeCharCodeMap::Type0ToUnicodeCharCodeMap(int kind, data_io::DataBlockStreamRef encoding,
                                                     std::string_view ucs2Name)
    : encoding_(std::make_shared<const cmap::CMapCharCodeMap>(std::move(encoding), 2)),
      unicode_(cmap::FindPredefinedCMap(ucs2Name, kind, 2)) {}

void Type0ToUnicodeCharCodeMap::NextCode(CodeResult& result, const uint8_t*& cursor, const uint8_t* end,
                                         bool* singleByteSpace) const {
  if (!unicode_) {
    // Nothing to map to: consume a code through the encoding (or two bytes) and answer 0.
    if (encoding_) {
      encoding_->NextCode(result, cursor, end, singleByteSpace);
    } else {
      if (singleByteSpace) *singleByteSpace = false;
      // With a single byte left the cursor moves by one, so it stops at `end`, never past it.
      cursor += end - cursor >= 2 ? 2 : end - cursor;
    }
    result.value = 0;
    result.first = result.last = nullptr;
    return;
  }
  if (!encoding_) return unicode_->NextCode(result, cursor, end, singleByteSpace);
  CodeResult cidResult;
  encoding_->NextCode(cidResult, cursor, end, singleByteSpace);
  const uint32_t cid = cidResult.first ? 0 : cidResult.value;
  // High byte first: CID 0x0123 becomes 01 23. A list result was already reduced to CID 0.
  const uint8_t bytes[2] = {static_cast<uint8_t>(cid >> 8), static_cast<uint8_t>(cid)};
  const uint8_t* p = bytes;
  // The null flag keeps the space answer that the encoding took from the original bytes.
  unicode_->NextCode(result, p, bytes + 2, nullptr);
}

bool Type0ToUnicodeCharCodeMap::FindCode(uint32_t, CharCode&) const {
  ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
}

}  // namespace velloria::pdf::text
