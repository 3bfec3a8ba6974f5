/*
 * Feeds the decoder bytes and bits through two layers. The stream layer loops over the host's read
 * and seek callbacks, or serves a copy held in memory. The manager above it keeps a window whose
 * end matches the stream's current position, so the logical position is the stream's position
 * minus the bytes still unread. While direct_ is set the window is void and the two positions
 * coincide. Init has to come first, since it supplies the stream and the capacity that the other
 * calls depend on.
 */
#include "jp2k/source/dec/JP2KDecDataMgr.h"

#include <algorithm>
#include <cstring>

int64_t JP2KInputStream::Read(void* buffer, int64_t n) {
  if (n <= 0 || failed_) return 0;
  if (inMemory_) {
    const int64_t k = std::min<int64_t>(n, static_cast<int64_t>(memory_.size()) - position_);
    if (k <= 0) return 0;
    std::memcpy(buffer, memory_.data() + position_, static_cast<size_t>(k));
    position_ += k;
    return k;
  }
  int64_t total = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (total < n) {
    // The callback takes a 32-bit count, so a longer request is split into pieces of at most 1 <<
    // 30 bytes.
    const int32_t ask = static_cast<int32_t>(std::min<int64_t>(n - total, 1 << 30));
    const int32_t got = procs_->Read(handle_, out + total, ask);
    if (got < 0) {
      failed_ = true;
      break;
    }
    if (got == 0) break;
    // A callback that claims more than was asked for must not push total past n.
    total += std::min(got, ask);
  }
  position_ += total;
  return total;
}

int64_t JP2KInputStream::SeekTo(int64_t target) {
  if (target < 0 || failed_) return -1;
  if (inMemory_) {
    if (target > static_cast<int64_t>(memory_.size())) return -1;
    return position_ = target;
  }
  // The first host seek is absolute and the others are relative. A target of 5,000,000,000 becomes
  // 2147483647 absolute, then +2147483647 and +705032706.
  constexpr int64_t kStep = 0x7FFFFFFF;
  int64_t r = procs_->Seek(handle_, 1, static_cast<int32_t>(std::min(target, kStep)));
  for (int64_t at = std::min(target, kStep); r >= 0 && at < target;) {
    const int64_t step = std::min(target - at, kStep);
    r = procs_->Seek(handle_, 0, static_cast<int32_t>(step));
    at += step;
  }
  if (r < 0) return r;
  return position_ = target;
}

bool JP2KInputStream::IsSeekable() const { return inMemory_ || (procs_ && procs_->IsSeekable(stream_) == 1); }

void JP2KInputStream::LoadIntoMemory(int64_t limit) {
  uint8_t chunk[65536];
  for (;;) {
    const int64_t n = Read(chunk, sizeof chunk);
    if (n <= 0) break;
    if (static_cast<int64_t>(memory_.size()) + n > limit) JP2K_THROW(kJP2KBeyondLimits);
    memory_.insert(memory_.end(), chunk, chunk + n);
  }
  // Set only after the loop, because Read must go to the host until the copy is complete. Position
  // 0 is then the first byte read here.
  inMemory_ = true;
  position_ = 0;
}

int JP2KDecDataMgr::Init(int32_t initial, int32_t capacity, JP2KInputStream* stream) {
  stream_ = stream;
  capacity_ = capacity;
  direct_ = true;
  atEnd_ = false;
  Fill(std::min(initial, capacity));
  // Only a first read that obtains nothing gives 3; a short but non-empty window still counts as
  // success.
  return atEnd_ ? 3 : 0;
}

void JP2KDecDataMgr::Release() {
  JP2KVector<uint8_t>().swap(buffer_);
  direct_ = true;
  size_ = 0;
  cur_ = end_ = 0;
}

void JP2KDecDataMgr::Fill(int32_t size) {
  // The state for "no data" is set first, so the early return below leaves an empty window at the
  // end of the input.
  direct_ = true;
  atEnd_ = true;
  cur_ = end_ = 0;
  if (static_cast<int32_t>(buffer_.size()) < size) {
    JP2KVector<uint8_t>().swap(buffer_);
    buffer_.resize(static_cast<size_t>(size));
  }
  const int64_t got = stream_->Read(buffer_.data(), size);
  if (got == 0 && size != 0) return;
  size_ = size;
  end_ = got;
  direct_ = false;
  atEnd_ = false;
  bitIndex_ = 8;
  bytesRead_ = 0;
  lastByte_ = 0;
}

int JP2KDecDataMgr::Ensure(int32_t n) {
  if (n < 0) JP2K_THROW(JP2KNotAllocSpaceErr);
  if (n > capacity_) return kJP2KBufferTooSmall;
  const int64_t avail = direct_ ? 0 : end_ - cur_;
  // Once the end was seen the stream is not asked again, but the bytes still buffered can be used
  // up.
  if (atEnd_) return avail >= n ? 0 : -1;
  if (avail >= n) return 0;
  if (avail == 0 && IsSeekable()) direct_ = true;
  if (direct_) {
    Fill(std::max(size_, n));
    if (!direct_ && end_ - cur_ >= n) return 0;
    atEnd_ = true;
    return -1;
  }
  // Buffered: keep the unread bytes at the start of a window of max(size, n) bytes, read the rest.
  const int32_t want = std::max(size_, n);
  // With cur_ 90, end_ 100, size_ 100 and n 20, the 10 unread bytes move to the front and up to 90
  // more are read behind them.
  if (cur_ > 0 && avail > 0) std::memmove(buffer_.data(), buffer_.data() + cur_, static_cast<size_t>(avail));
  if (static_cast<int32_t>(buffer_.size()) < want) buffer_.resize(static_cast<size_t>(want));
  size_ = want;
  cur_ = 0;
  end_ = avail;
  const int64_t got = stream_->Read(buffer_.data() + avail, want - avail);
  end_ += got;
  if (end_ - cur_ >= n) return 0;
  atEnd_ = true;
  return -1;
}

int64_t JP2KDecDataMgr::Seek(int whence, int64_t offset) {
  const int64_t target = whence == 0 ? Tell() + offset : offset;
  if (!direct_) {
    // With the stream at 1000 and end_ 400 the window starts at 600, so target 700 only sets cur_
    // to 100.
    const int64_t windowStart = stream_->position() - end_;
    if (target > windowStart && target < stream_->position()) {
      cur_ = target - windowStart;
      return 0;
    }
  }
  // Drop the window; the stream goes where it is asked.
  direct_ = true;
  cur_ = end_ = 0;
  const int64_t r = stream_->SeekTo(target);
  if (r < 0) return r;
  atEnd_ = false;
  // The result is ignored on purpose of the return value: a seek to the very end succeeds, and the
  // lack of data shows in atEnd_.
  Ensure(std::max(1, std::min(size_, capacity_)));
  return 0;
}

bool JP2KDecDataMgr::NextByte(uint8_t* b) {
  if ((direct_ || cur_ >= end_) && Ensure(1) != 0) return false;
  *b = buffer_[static_cast<size_t>(cur_++)];
  lastByte_ = *b;
  ++bytesRead_;
  return true;
}

uint32_t JP2KDecDataMgr::ReadUInt(int n) {
  if (n < 1 || n > 4) return 0;
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    uint8_t b = 0xFF;
    NextByte(&b);
    v = (v << 8) | b;
  }
  return v;
}

int64_t JP2KDecDataMgr::ReadBlock(void* destination, int64_t n) {
  if (n < 0) JP2K_THROW(JP2KNotAllocSpaceErr);
  auto* out = static_cast<uint8_t*>(destination);
  int64_t done = 0;
  if (!direct_) {
    done = std::min(n, end_ - cur_);
    if (done > 0) std::memcpy(out, buffer_.data() + cur_, static_cast<size_t>(done));
    cur_ += done;
  }
  if (done < n) {
    // The window is used up, so the stream stands at the logical position.
    direct_ = true;
    cur_ = end_ = 0;
    if (!atEnd_) {
      const int64_t got = stream_->Read(out + done, n - done);
      if (got < n - done) atEnd_ = true;
      done += got;
    }
  }
  return done;
}

uint8_t JP2KDecDataMgr::PeekByteChecked(int32_t offset, bool* end) const {
  if (!direct_ && offset >= 0 && cur_ + offset < end_) return buffer_[static_cast<size_t>(cur_ + offset)];
  if (end) *end = true;
  return 0xFF;
}

int JP2KDecDataMgr::ReadBit(bool* end) {
  if (bitIndex_ == 8) {
    // Must be taken before NextByte, which replaces lastByte_ and may refill the window, and Fill
    // resets the bit state. After 0xFF the next byte starts at index 1, which skips its top bit.
    const bool stuffed = lastByte_ == 0xFF;
    uint8_t b = 0xFF;
    if (!NextByte(&b)) {
      if (end) *end = true;
      // Past the end the bits read as ones.
      lastByte_ = 0xFF;
    }
    bitIndex_ = stuffed ? 1 : 0;
  }
  const int bit = (lastByte_ >> (7 - bitIndex_)) & 1;
  ++bitIndex_;
  return bit;
}

void JP2KDecDataMgr::AlignBits() {
  if (bitIndex_ < 8) {
    bitIndex_ = 8;
    return;
  }
  if (lastByte_ == 0xFF) {
    uint8_t b = 0;
    NextByte(&b);
    // Replaces the 0xFF, so that the next ReadBit does not take it for the preceding byte; at the
    // end of the data this is 0.
    lastByte_ = b;
  }
}
