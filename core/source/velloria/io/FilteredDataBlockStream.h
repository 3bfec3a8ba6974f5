// The common base of the decode filters: input block handling, 4096-byte output blocks and the
// end-of-data rule.
#pragma once

#include "velloria/io/DataBlockStream.h"

#include <cstddef>
#include <cstdint>

namespace velloria::data_io {

class FilteredDataBlockStream : public DataBlockStream {
 public:
  static constexpr uint32_t kBlockSize = 4096;

  // Blocks of up to 4096 bytes. Every block before the last is non-empty, and the final bytes
  // come in the block in which the filter learns that its data ended.
  DataBlockRef NextBlock() override;
  void Rewind() override;
  bool AtEnd() override { return exhausted_; }
  uint32_t GetMemorySize() override;

 protected:
  explicit FilteredDataBlockStream(DataBlockStreamRef source) : source_(std::move(source)) {}

  // Decodes into `dst` (room for `capacity` bytes); returns the count produced. Sets `exhausted_`
  // when the output has ended. Must make progress: produce, consume input or end.
  virtual size_t Decode(uint8_t* dst, size_t capacity) = 0;
  // Whether exhausted input by itself ends the output.
  virtual bool StopsAtInputEnd() const { return true; }
  // Per-filter state reset on Rewind (after the base reset).
  virtual void ResetDecoder() {}

  // Makes the source's next block the input; false when the source has ended (which also ends the
  // output when the filter stops at input end).
  bool FetchInput();
  // Bytes left in the current input block.
  size_t InputLeft() const { return static_cast<size_t>(in_end_ - in_); }
  // Input bytes available, fetching the next block when the current one is used up.
  bool HaveInput() { return in_ < in_end_ || FetchInput(); }

  DataBlockStreamRef source_;
  DataBlockRef input_;
  const uint8_t* in_ = nullptr;
  const uint8_t* in_end_ = nullptr;
  bool exhausted_ = false;    // the output has ended
  bool input_ended_ = false;  // the source delivered its empty block

 private:
  DataBlockRef NextBlockImpl();

  int held_ = -1;
};

}  // namespace velloria::data_io
