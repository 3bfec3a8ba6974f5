// The Unicode map of a composite font without /ToUnicode: its encoding CMap (code to CID, none
// for the Identity encodings) chained with its collection's CID-to-Unicode map.
#pragma once

#include <memory>
#include <string_view>

#include "velloria/io/DataBlockStream.h"
#include "velloria/pdf/cmap/CharCodeMap.h"

namespace velloria::pdf::text {

class Type0ToUnicodeCharCodeMap final : public CharCodeMap {
 public:
  // By encoding name: Identity-H and Identity-V have no encoding map; another name is looked up
  // among the built-in CMaps of `kind` (none when absent). The Unicode map is the built-in
  // `ucs2Name` with 16-bit units.
  Type0ToUnicodeCharCodeMap(int kind, std::string_view encodingName, std::string_view ucs2Name);
  // By an embedded encoding CMap (parse errors propagate).
  Type0ToUnicodeCharCodeMap(int kind, data_io::DataBlockStreamRef encoding, std::string_view ucs2Name);
  // From maps already made (either may be empty; an empty Unicode map decodes everything to 0).
  Type0ToUnicodeCharCodeMap(std::shared_ptr<const CharCodeMap> encoding, std::shared_ptr<const CharCodeMap> unicode)
      : encoding_(std::move(encoding)), unicode_(std::move(unicode)) {}

  void NextCode(CodeResult& result, const uint8_t*& cursor, const uint8_t* end,
                bool* singleByteSpace = nullptr) const override;
  // Not supported: engine error 5.
  bool FindCode(uint32_t value, CharCode& code) const override;
  size_t MemorySize() const override { return 24 + (encoding_ ? 4 : 0) + (unicode_ ? 4 : 0); }
  int GetWritingMode() const override { return 0; }
  bool HasMappedValues() const override { return true; }

 private:
  std::shared_ptr<const CharCodeMap> encoding_;
  std::shared_ptr<const CharCodeMap> unicode_;
};

}  // namespace velloria::pdf::text
