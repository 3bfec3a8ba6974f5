// CCITTFaxDecode: ITU-T T.4 one- and two-dimensional coding and T.6 coding into 1-bit rows.
// Rows are held as lists of changing elements, never as pixel buffers.
#pragma once

#include "velloria/io/FilteredDataBlockStream.h"

#include <vector>

namespace velloria::data_io {

class FilterParams;

struct CCITTParams {
  int32_t k = 0;
  bool end_of_line = false;
  bool encoded_byte_align = false;
  int32_t columns = 1728;
  int32_t rows = 0;
  bool end_of_block = true;
  bool black_is_1 = false;
  int32_t damaged_rows_before_error = 0;

  // The keys of a /DecodeParms dictionary (null: defaults). Columns below 1 are corrupt data;
  // Columns within 8 of the largest 32-bit integer raise kVellorRuntimeLimitErr.
  static CCITTParams Read(const FilterParams* params);
};

class CCITTDataBlockStream final : public FilteredDataBlockStream {
 public:
  CCITTDataBlockStream(DataBlockStreamRef source, const CCITTParams& params);

  bool AtEnd() override { return exhausted_; }
  uint32_t row_bytes() const { return row_bytes_; }

 protected:
  size_t Decode(uint8_t* dst, size_t capacity) override;
  bool StopsAtInputEnd() const override { return false; }
  void ResetDecoder() override;

 private:
  enum class RowResult { kRow, kDamaged, kEnd };

  // Decodes the next row into ref_ (a good row) or leaves ref_ (a damaged row that is repaired).
  // False when the data has ended.
  bool NextRow();
  RowResult DecodeRow();
  RowResult DecodeRow1D();
  RowResult DecodeRow2D();
  // A damaged row inside the row's codes: repaired only when a row count is given.
  RowResult InRowDamage() const;
  // Row-start handling of fill bits and EOLs; kRow to go on decoding, else damaged or end.
  RowResult RowStart(bool& two_d_tag_read, bool& tag_is_1d);
  // Reads one run of the given colour (make-up codes then a terminating code). -1: not a code,
  // -2: an EOL.
  int32_t ReadRun(bool black);
  // Uncompressed mode: adds pixels to the coding line until the exit code; false on bad data.
  bool Uncompressed(uint32_t& a0, bool& black);
  // Skips to (not past) the next EOL; false when the input runs out first.
  bool SeekEol();
  void AddChange(uint32_t at);
  // The reference row as packed bits into row_.
  void PackRow();

  // Bit reader. After the input ends, zero bytes are supplied; consuming them ends the data.
  void Fill(int n);
  uint32_t Peek(int n) {
    Fill(n);
    return (bits_ >> (nbits_ - n)) & ((1u << n) - 1);
  }
  void Skip(int n) {
    Fill(n);
    nbits_ -= n;
    consumed_ += static_cast<uint64_t>(n);
  }
  bool PastEnd() const { return nbits_ < pad_bits_; }
  bool NoRealBitsLeft() {
    Fill(1);
    return nbits_ <= pad_bits_;
  }
  // True when the bits left before the end of the input are too few to hold any code: a code
  // that does not match there is missing input, not bad data.
  bool Truncated() {
    Fill(kMaxCodeBits);
    return nbits_ - pad_bits_ < kMaxCodeBits;
  }
  static constexpr int kMaxCodeBits = 13;
  void AlignToByte() { Skip(nbits_ % 8); }

  CCITTParams p_;
  uint32_t columns_;
  uint32_t row_bytes_;
  std::vector<uint32_t> ref_;  // changing elements of the reference (last good) row, then sentinels
  std::vector<uint32_t> cur_;  // the row being decoded
  uint64_t bits_ = 0;
  int nbits_ = 0;
  int pad_bits_ = 0;  // how many of the low bits in the buffer are padding
  uint64_t consumed_ = 0;  // bits consumed since the start
  uint32_t rows_decoded_ = 0;
  uint32_t damaged_total_ = 0;
  bool previous_damaged_ = false;
  bool started_ = false;
  bool done_ = false;
  // Output of the current row.
  bool row_ready_ = false;
  uint32_t out_byte_ = 0;
  std::vector<uint8_t> row_;
};

}  // namespace velloria::data_io
