// LZWDecode: variable-width codes (9 to 12 bits, most significant bit first), 256 clears the
// table, 257 ends the data. The whole dictionary lives in the filter object.
#pragma once

#include "velloria/io/FilteredDataBlockStream.h"

namespace velloria::data_io {

class LzwDataBlockStream final : public FilteredDataBlockStream {
 public:
  static constexpr int kMaxEntries = 3839;  // codes 258 upwards

  // `early_change` is 0 or 1.
  LzwDataBlockStream(DataBlockStreamRef source, int early_change);

 protected:
  size_t Decode(uint8_t* dst, size_t capacity) override;
  void ResetDecoder() override;

 private:
  struct Entry {
    uint16_t prefix;
    uint8_t length;  // 255: long, count by walking the prefixes
    uint8_t last;
  };
  static constexpr int kNoCode = -1;

  void ClearTable();
  // The next code, or 257 when the input ends first.
  int ReadCode();
  uint32_t Length(int code) const;
  uint8_t FirstByte(int code) const;
  // Writes the string of `code` ending at dst + length - 1.
  void WriteString(int code, uint8_t* dst, uint32_t length) const;

  Entry entries_[kMaxEntries];
  int count_ = 0;       // entries in use
  bool open_entry_ = false;  // the newest entry still waits for its last byte
  int width_ = 9;
  int next_change_;
  int early_;
  uint32_t bits_ = 0;   // bit buffer, next bits in the low `nbits_` positions
  int nbits_ = 0;
  int pending_ = kNoCode;  // a code decoded but not yet written for lack of room
};

}  // namespace velloria::data_io
