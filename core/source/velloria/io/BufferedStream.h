// A byte cursor over a source of blocks, with contiguous look-ahead across block ends.
//
// Parsers walk the bytes between `cursor` and `data_end` directly and consume n of them (n at most
// data_end - cursor) by adding n to both `cursor` and `position` (see Consume). Peek and
// PeekUntilClass make runs contiguous that straddle blocks, copying only then.
#pragma once

#include "velloria/io/DataBlockStream.h"
#include "velloria/io/DataStore.h"
#include "velloria/io/Memory.h"

#include <cstdint>
#include <memory>
#include <span>

namespace velloria::data_io {

class BufferedStream {
 public:
  virtual ~BufferedStream() = default;
  BufferedStream(const BufferedStream&) = delete;
  BufferedStream& operator=(const BufferedStream&) = delete;

  // 1 when at least one byte is available at the cursor, 0 at the end of data; with
  // `throw_at_end` the end of data raises kVellorRuntimeCorruptDataErr instead.
  int FillBuffer(bool throw_at_end = false);
  // At least `n` contiguous bytes starting at the cursor unless the data ends first (the run may be
  // longer than n). Nothing is consumed.
  std::span<const uint8_t> Peek(size_t n);
  // The contiguous run from the cursor up to (not including) the first byte at least `skip` bytes
  // past the cursor whose entry in `table` shares a bit with `mask`, or up to the end of data.
  std::span<const uint8_t> PeekUntilClass(size_t skip, const uint8_t* table, uint8_t mask);
  // Consumes the rest of the line including its end-of-line marker (LF, CR or CR LF).
  void SkipLine();

  // Bytes in memory at the cursor (call FillBuffer first).
  size_t Available() const { return static_cast<size_t>(data_end - cursor); }
  void Consume(size_t n) {
    cursor += n;
    position += n;
  }
  // Moves the position forward by `n` bytes without reading them when the source allows.
  void Skip(uint64_t n) {
    uint64_t in_memory = Available();
    if (position < available_end && n <= in_memory) {
      Consume(static_cast<size_t>(n));
    } else {
      position += n;
    }
  }
  bool at_eod() const { return eod_; }

  // Forgets everything in memory so that reading restarts at the source (the position keeps
  // counting consumed bytes).
  void Reset();

  uint64_t position = 0;       // bytes consumed so far
  uint64_t available_end = 0;  // position just past the last byte in memory
  const uint8_t* cursor = nullptr;
  const uint8_t* data_end = nullptr;

 protected:
  BufferedStream() = default;
  explicit BufferedStream(uint64_t start) : position(start), available_end(start) {}

  // Bytes the source could skip without delivering them; 0 when it cannot skip.
  virtual uint64_t SkipAhead(uint64_t) { return 0; }
  virtual DataBlockRef NextBlock() = 0;

 private:
  void PlaceCursor() {
    cursor = position <= available_end ? data_end - (available_end - position) : data_end;
  }
  // Enters copy mode (or compacts the copy buffer) so that it holds [cursor, data_end) at its
  // start, with room for `reserve` bytes. False when no further data exists.
  void StartGathering(size_t reserve);
  // The next block after the current one (the look-ahead block, fetched when missing).
  DataBlockRef& LookAhead();
  // Makes the block after the current one current, in copy mode. False at the end of data.
  bool AdvanceCopySource();
  void AppendFromCurrent(size_t count);

  data_io_detail::ByteBuffer copy_;
  uint32_t taken_ = 0;  // bytes of the current block already in the copy buffer (copy mode)
  bool copy_mode_ = false;
  DataBlockRef current_;
  DataBlockRef lookahead_;
  bool eod_ = false;
};

// A reader over a block stream.
class BufferedDataBlockStream final : public BufferedStream {
 public:
  explicit BufferedDataBlockStream(DataBlockStreamRef source) : source_(std::move(source)) {}
  // Resets the reader and rewinds the source at the next fetch; reading goes on at the position
  // (the source's bytes before it are read again and passed over). A failing source does the same.
  void RestartSource() {
    Reset();
    rewind_needed_ = true;
  }
  DataBlockStream& source() { return *source_; }

 protected:
  DataBlockRef NextBlock() override;

 private:
  DataBlockStreamRef source_;
  bool rewind_needed_ = false;
};

// A reader over a data store; its position is the store offset of the cursor.
class BufferedDataStore final : public BufferedStream {
 public:
  explicit BufferedDataStore(DataStoreRef store, uint64_t start = 0)
      : BufferedStream(start), store_(std::move(store)), offset_(start) {}
  DataStore& store() { return *store_; }

 protected:
  uint64_t SkipAhead(uint64_t n) override {
    offset_ += n;
    return n;
  }
  DataBlockRef NextBlock() override;

 private:
  DataStoreRef store_;
  uint64_t offset_;
};

std::unique_ptr<BufferedDataBlockStream> CreateBufferedDataBlockStream(DataBlockStreamRef source);
std::unique_ptr<BufferedDataStore> MakeBufferedDataStore(DataStoreRef store, uint64_t start = 0);

}  // namespace velloria::data_io
