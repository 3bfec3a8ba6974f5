/*
 * Reads a random-access byte source through one cached block and a cursor kept between 0 and
 * length_. Seek clamps the cursor, Load makes the block cover it, and the forward methods work on
 * the block's bytes or go through Peek, which joins blocks in copy_ when a run straddles them. A
 * source that yields no bytes is treated like the end of the data. A span from Peek or PeekToken
 * points into block_ or copy_, so it must be used before the reader moves on or peeks again.
 */
#include "velloria/objectstore/ScanReader.h"

#include <algorithm>
#include <cstring>

namespace velloria::pdf::store {

ScanReader::ScanReader(ScanBlockSource source, int64_t length, int64_t start)
    : source_(std::move(source)), length_(length < 0 ? 0 : length) {
  // Seek clamps against length_, so it runs after the initializers; a negative length has become 0
  // by then and leaves an empty reader.
  Seek(start);
}

ScanReader ScanReader::OverBytes(std::span<const uint8_t> bytes, int64_t start) {
  const uint8_t* data = bytes.data();
  const int64_t size = static_cast<int64_t>(bytes.size());
  return ScanReader(
      [data, size](int64_t offset) {
        ScanBlock b;
        if (offset >= 0 && offset < size) {
          b.data = data + offset;
          b.size = static_cast<size_t>(size - offset);
        }
        return b;
      },
      size, start);
}

bool ScanReader::Load(int64_t pos) {
  if (pos >= length_) return false;
  if (block_.data && pos >= block_start_ && pos < block_start_ + static_cast<int64_t>(block_.size)) return true;
  block_ = source_(pos);
  block_start_ = pos;
  // With length_ 10 and pos 8, a 4096-byte block is cut to 2, so scans over block_ cannot run past
  // length_.
  if (block_.size > static_cast<size_t>(length_ - pos)) block_.size = static_cast<size_t>(length_ - pos);
  return block_.data != nullptr && block_.size > 0;
}

int ScanReader::PeekByte() {
  if (!Load(pos_)) return -1;
  return block_.data[pos_ - block_start_];
}

std::span<const uint8_t> ScanReader::Peek(size_t n) {
  if (!Load(pos_)) return {};
  const size_t in_block = block_.size - static_cast<size_t>(pos_ - block_start_);
  const uint8_t* here = block_.data + (pos_ - block_start_);
  if (in_block >= n) return {here, n};
  const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), length_ - pos_));
  copy_.assign(here, here + in_block);
  int64_t at = pos_ + static_cast<int64_t>(in_block);
  while (copy_.size() < want) {
    // The source is called directly because Load would replace block_, which has to go on covering
    // pos_.
    ScanBlock b = source_(at);
    if (!b.data || b.size == 0) break;
    const size_t take = std::min(b.size, want - copy_.size());
    copy_.insert(copy_.end(), b.data, b.data + take);
    at += static_cast<int64_t>(take);
  }
  return {copy_.data(), copy_.size()};
}

bool ScanReader::Match(std::string_view keyword) {
  auto s = Peek(keyword.size());
  if (s.size() < keyword.size() || std::memcmp(s.data(), keyword.data(), keyword.size()) != 0) return false;
  Skip(static_cast<int64_t>(keyword.size()));
  return true;
}

std::span<const uint8_t> ScanReader::PeekToken(size_t limit) {
  auto s = Peek(limit);
  size_t n = 0;
  while (n < s.size() && !IsPdfTokenEnd(s[n])) ++n;
  return s.first(n);
}

void ScanReader::SkipWhiteSpace() {
  while (Load(pos_)) {
    const uint8_t* p = block_.data + (pos_ - block_start_);
    const uint8_t* end = block_.data + block_.size;
    const uint8_t* q = p;
    while (q < end && IsPdfWhiteSpace(*q)) ++q;
    pos_ += q - p;
    if (q < end) return;
  }
}

void ScanReader::SkipLine() {
  while (Load(pos_)) {
    const uint8_t* p = block_.data + (pos_ - block_start_);
    const uint8_t* end = block_.data + block_.size;
    const uint8_t* q = p;
    while (q < end && *q != '\n' && *q != '\r') ++q;
    pos_ += q - p;
    if (q < end) break;
  }
  // The end-of-line bytes are read through PeekByte, not the pointers above, because the LF of a
  // CR LF pair may be the first byte of the next block.
  const int c = PeekByte();
  if (c == '\n') {
    Skip(1);
  } else if (c == '\r') {
    Skip(1);
    if (PeekByte() == '\n') Skip(1);
  }
}

void ScanReader::SkipWhiteSpaceAndComments() {
  for (;;) {
    SkipWhiteSpace();
    if (PeekByte() != '%') return;
    SkipLine();
  }
}

bool ScanReader::FindForward(std::string_view keyword) {
  const size_t k = keyword.size();
  if (k == 0) return true;
  while (pos_ + static_cast<int64_t>(k) <= length_) {
    if (!Load(pos_)) break;
    const uint8_t* p = block_.data + (pos_ - block_start_);
    const size_t avail = block_.size - static_cast<size_t>(pos_ - block_start_);
    if (avail >= k) {
      // Search inside the block; matches that straddle its end are handled below.
      const uint8_t* hit = std::search(p, p + avail, keyword.begin(), keyword.end());
      if (hit != p + avail) {
        pos_ += hit - p;
        return true;
      }
      // No match starts in the bytes skipped here. With a 9-byte keyword and 100 bytes left, the
      // cursor moves 92, and the last 8 starts are tried one at a time through Peek.
      pos_ += static_cast<int64_t>(avail - (k - 1));
    }
    auto s = Peek(k);
    if (s.size() < k) break;
    if (std::memcmp(s.data(), keyword.data(), k) == 0) return true;
    Skip(1);
  }
  pos_ = length_;
  return false;
}

bool ScanReader::FindLast(std::string_view keyword, size_t window) {
  const int64_t k = static_cast<int64_t>(keyword.size());
  if (k == 0 || window <= keyword.size()) return false;
  int64_t end = pos_;  // matches must end at or before this offset
  std::vector<uint8_t> buf;
  for (;;) {
    const int64_t start = std::max<int64_t>(0, end - static_cast<int64_t>(window));
    if (end - start < k) return false;
    buf.clear();
    int64_t at = start;
    while (at < end) {
      ScanBlock b = source_(at);
      if (!b.data || b.size == 0) break;
      const size_t take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(b.size), end - at));
      buf.insert(buf.end(), b.data, b.data + take);
      at += static_cast<int64_t>(take);
    }
    // Going down from the highest start makes the first hit the last occurrence; when no window
    // has one, the cursor stays where it was.
    for (int64_t i = static_cast<int64_t>(buf.size()) - k; i >= 0; --i) {
      if (std::memcmp(buf.data() + i, keyword.data(), static_cast<size_t>(k)) == 0) {
        Seek(start + i + k);
        return true;
      }
    }
    if (start == 0) return false;
    // For a 9-byte keyword and a 1024-byte window, the end moves back 1016 bytes a round. A match
    // in the next window must start before this one, so no start is tested twice.
    end = start + k - 1;  // windows overlap so that a match across their border is seen
  }
}

}  // namespace velloria::pdf::store
