// The buffered code-stream reader: a window over the host's input stream that grows on demand up
// to a fixed capacity and falls back to direct positioning when the stream can seek, so that
// skipping boxes and tile-parts costs no reading and a large image never sits whole in memory.
// On top of the window: big-endian integers, blocks, peeks, packet-header bits with bit stuffing.
#pragma once

#include <cstdint>

#include "jp2k/source/common/JP2KLib.h"
#include "jp2k/source/common/JP2KMemFuncDefs.h"

// The host's stream behind its callbacks, or bytes held by the library when the host's stream
// cannot seek (they are read once, whole, and served from memory).
class JP2KInputStream {
 public:
  JP2KInputStream(const JP2KStreamProcs* procs, void* stream, void* handle)
      : procs_(procs), stream_(stream), handle_(handle) {}

  // Reads up to n bytes, looping over short reads; answers the count (0 at the end, or after a
  // failure of the host's stream, which is then remembered).
  int64_t Read(void* buffer, int64_t n);
  // Moves to an absolute position (in 32-bit steps beyond 0x7FFFFFFF); the new position or -1.
  int64_t SeekTo(int64_t position);
  int64_t position() const { return position_; }
  bool IsSeekable() const;
  // Reads the host's stream to its end into memory (at most `limit` bytes, else code 14); later
  // reads and seeks are served from there.
  void LoadIntoMemory(int64_t limit);

 private:
  const JP2KStreamProcs* procs_;
  void* stream_;
  void* handle_;
  int64_t position_ = 0;
  bool failed_ = false;
  bool inMemory_ = false;
  JP2KVector<uint8_t> memory_;
};

class JP2KDecDataMgr {
 public:
  // Takes a window of min(initial, capacity) bytes from the stream; 3 when that hit the end.
  int Init(int32_t initial, int32_t capacity, JP2KInputStream* stream);
  void Release();

  // Makes n bytes available at the cursor: 0 done, -1 not enough data, 5 n above the capacity.
  int Ensure(int32_t n);
  // whence 0 from the logical position, 1 absolute; 0 or the stream's negative answer.
  int64_t Seek(int whence, int64_t offset);
  int64_t Tell() const { return direct_ ? stream_->position() : stream_->position() - (end_ - cur_); }
  bool AtEnd() const { return atEnd_ && (direct_ || cur_ == end_); }
  bool IsSeekable() const { return stream_ && stream_->IsSeekable(); }

  int64_t MarkCodestreamStart() { return codestreamStart_ = Tell(); }
  void MarkFirstTilePart() { firstTilePart_ = Tell(); }
  int64_t SeekToCodestreamStart() { return Seek(1, codestreamStart_); }
  int64_t codestreamStart() const { return codestreamStart_; }
  int64_t firstTilePart() const { return firstTilePart_; }

  // The next n (1..4) bytes as a big-endian number; a missing byte counts as 0xFF.
  uint32_t ReadUInt(int n);
  // Copies n bytes (buffered ones first, the rest straight from the stream); the count obtained.
  int64_t ReadBlock(void* destination, int64_t n);
  // The byte at cursor + offset; the caller has ensured it.
  uint8_t PeekByte(int32_t offset) const { return buffer_[static_cast<size_t>(cur_ + offset)]; }
  // The byte at cursor + offset when it is buffered, else 0xFF with *end set.
  uint8_t PeekByteChecked(int32_t offset, bool* end) const;
  // The next packet-header bit (a bit is stuffed after 0xFF); *end set at the end of the data.
  int ReadBit(bool* end);
  // Ends a packet header: drops a partly used byte, or takes the stuffed byte after a whole 0xFF.
  void AlignBits();

  int32_t capacity() const { return capacity_; }
  int32_t windowSize() const { return size_; }

 private:
  void Fill(int32_t size);
  bool NextByte(uint8_t* b);

  JP2KInputStream* stream_ = nullptr;
  JP2KVector<uint8_t> buffer_;
  int32_t capacity_ = 0, size_ = 0;
  int64_t cur_ = 0, end_ = 0;
  bool direct_ = true, atEnd_ = false;
  uint8_t lastByte_ = 0, bitIndex_ = 8;
  int32_t bytesRead_ = 0;
  int64_t codestreamStart_ = 0, firstTilePart_ = 0;
};
