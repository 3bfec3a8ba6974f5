/*
 * Serves bytes straight from the source's blocks and gathers them into a copy buffer only when a
 * look-ahead crosses a block end. While position is within memory, available_end - position equals
 * data_end - cursor, and each step that moves one pair moves the other. In copy mode the current
 * block is the one being copied from, and its bytes past taken_ are not yet counted in
 * available_end. An empty block marks the end of data.
 */
#include "velloria/io/BufferedStream.h"

#include "velloria/io/EngineLock.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <cstring>

namespace velloria::data_io {

int BufferedStream::FillBuffer(bool throw_at_end) {
  if (!eod_) {
    // A loop, because Skip may have moved the position past several blocks; each is passed over
    // until one reaches beyond it.
    while (position >= available_end) {
      if (copy_mode_) {
        // Everything gathered has been consumed: continue in the current block after what was taken.
        copy_mode_ = false;
        // With 30 of 100 bytes taken, available_end grows by 70 and the cursor lands at offset 30
        // if the position was at the old end.
        data_end = current_->data + current_->size;
        available_end += current_->size - taken_;
        taken_ = 0;
        copy_.Release();
        PlaceCursor();
        continue;
      }
      // Only without a look-ahead block: one already fetched holds the very next bytes, so
      // skipping at the source would lose count of them.
      if (!lookahead_ && position > available_end) available_end += SkipAhead(position - available_end);
      if (lookahead_) {
        current_ = std::move(lookahead_);
        lookahead_.reset();
      } else {
        current_ = nullptr;
        current_ = NextBlock();
      }
      if (current_->size == 0) eod_ = true;
      data_end = current_->data + current_->size;
      available_end += current_->size;
      PlaceCursor();
      if (eod_) break;
    }
    if (position < available_end) return 1;
  }
  if (throw_at_end) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  return 0;
}

DataBlockRef& BufferedStream::LookAhead() {
  if (!lookahead_) lookahead_ = NextBlock();
  return lookahead_;
}

bool BufferedStream::AdvanceCopySource() {
  DataBlockRef& next = LookAhead();
  if (next->size == 0) return false;
  current_ = std::move(next);
  lookahead_.reset();
  taken_ = 0;
  return true;
}

// On entry from block mode the look-ahead block must already be fetched, as it becomes the current
// one. The unread bytes are copied first, since the cursor still points into the old block.
void BufferedStream::StartGathering(size_t reserve) {
  size_t len = Available();
  if (!copy_mode_) {
    data_io_detail::ByteBuffer fresh;
    fresh.Reserve(std::max(reserve, len));
    fresh.Append(cursor, len);
    copy_ = std::move(fresh);
    current_ = std::move(lookahead_);
    lookahead_.reset();
    taken_ = 0;
    copy_mode_ = true;
  } else {
    if (len && cursor != copy_.data()) std::memmove(copy_.data(), cursor, len);
    copy_.Resize(len);
    copy_.Reserve(reserve);
  }
  cursor = copy_.data();
  data_end = cursor + len;
}

void BufferedStream::AppendFromCurrent(size_t count) {
  if (count == 0) return;
  copy_.Append(current_->data + taken_, count);
  taken_ += static_cast<uint32_t>(count);
  available_end += count;
  // Appending may move the buffer, so both pointers are taken anew; the unread bytes start at its
  // beginning.
  cursor = copy_.data();
  data_end = cursor + copy_.size();
}

std::span<const uint8_t> BufferedStream::Peek(size_t n) {
  if (!FillBuffer(false)) return {};
  if (position + n <= available_end) return {cursor, Available()};
  if (!copy_mode_ && LookAhead()->size == 0) return {cursor, Available()};
  // With 4 bytes left and n = 10, the copy takes those 4 and 6 from the next block; FillBuffer
  // later resumes that block at offset 6.
  StartGathering(n);
  while (copy_.size() < n) {
    if (taken_ == current_->size && !AdvanceCopySource()) break;
    AppendFromCurrent(std::min<size_t>(n - copy_.size(), current_->size - taken_));
  }
  return {cursor, Available()};
}

std::span<const uint8_t> BufferedStream::PeekUntilClass(size_t skip, const uint8_t* table, uint8_t mask) {
  if (!FillBuffer(false)) return {};
  auto is_class = [&](uint8_t b) { return (table[b] & mask) != 0; };
  size_t len = Available();
  size_t m = std::min(skip, len);
  // A zero mask matches no byte, so the run extends to the end of data.
  if (mask) {
    for (const uint8_t* p = cursor + m; p < data_end; ++p)
      if (is_class(*p)) return {cursor, static_cast<size_t>(p - cursor)};
  }
  if (skip <= len) {
    // The run ends where memory ends when the byte after it is a class byte or there is none.
    const uint8_t* next = nullptr;
    if (copy_mode_ && taken_ < current_->size) {
      next = current_->data + taken_;
    } else {
      const DataBlockRef& la = LookAhead();
      if (la->size) next = la->data;
    }
    if (!next || is_class(*next)) return {cursor, len};
  } else if (!copy_mode_ && LookAhead()->size == 0) {
    return {cursor, len};
  }

  StartGathering(len);
  size_t remaining_skip = skip > len ? skip - len : 0;
  for (;;) {
    if (taken_ == current_->size && !AdvanceCopySource()) break;
    const uint8_t* b = current_->data;
    size_t size = current_->size;
    // Bytes still inside the skip distance are copied untested: with skip 20 and 8 bytes in
    // memory, the next 12 can't end the run, even across several blocks.
    size_t k = std::min<size_t>(remaining_skip, size - taken_);
    remaining_skip -= k;
    size_t stop = size;
    bool found = false;
    if (mask) {
      for (size_t i = taken_ + k; i < size; ++i) {
        if (is_class(b[i])) {
          stop = i;
          found = true;
          break;
        }
      }
    }
    AppendFromCurrent(stop - taken_);
    if (found) break;
  }
  return {cursor, Available()};
}

void BufferedStream::SkipLine() {
  for (;;) {
    if (!FillBuffer(false)) return;
    const uint8_t* p = cursor;
    while (p < data_end && *p != '\n' && *p != '\r') ++p;
    bool found = p < data_end;
    Consume(static_cast<size_t>(p - cursor));
    if (found) break;
  }
  uint8_t c = *cursor;
  Consume(1);
  // The LF of a CR LF pair may open the next block, hence the refill before looking at it.
  if (c == '\r' && FillBuffer(false) && *cursor == '\n') Consume(1);
}

void BufferedStream::Reset() {
  copy_.Release();
  copy_mode_ = false;
  taken_ = 0;
  eod_ = false;
  cursor = data_end = nullptr;
  // Leaves nothing counted as in memory, so the next FillBuffer has to fetch.
  available_end = position;
  current_.reset();
  lookahead_.reset();
}

DataBlockRef BufferedDataBlockStream::NextBlock() {
  try {
    ContextLockScope lock;
    if (rewind_needed_) {
      rewind_needed_ = false;
      source_->Rewind();
      // The source starts over at its first byte: what was consumed before the failure is read
      // again and passed over, so reading resumes at the position and never repeats content.
      available_end = 0;
    }
    return source_->NextBlock();
  } catch (...) {
    // The flag is set again here, so a rewind that itself throws is retried at the next fetch.
    Reset();
    rewind_needed_ = true;
    throw;
  }
}

DataBlockRef BufferedDataStore::NextBlock() {
  DataBlockRef block = store_->GetBlock(offset_);
  // Advancing by the size actually returned keeps successive blocks adjacent.
  offset_ += block->size;
  return block;
}

std::unique_ptr<BufferedDataBlockStream> CreateBufferedDataBlockStream(DataBlockStreamRef source) {
  return std::make_unique<BufferedDataBlockStream>(std::move(source));
}

std::unique_ptr<BufferedDataStore> MakeBufferedDataStore(DataStoreRef store, uint64_t start) {
  return std::make_unique<BufferedDataStore>(std::move(store), start);
}

}  // namespace velloria::data_io
