/*
 * Runs one continuous RC4 keystream over the upstream data and hands it out in blocks of its own.
 * The cipher state moves on with every byte, so data must be taken in order, and going back means
 * restarting both upstream and cipher, which is why the key is kept. The context lock is held only
 * around upstream calls, not while decrypting.
 */
#include "velloria/security/RC4DataBlockStream.h"

#include "velloria/io/EngineLock.h"

#include <algorithm>

namespace velloria::data_io {

RC4DataBlockStream::RC4DataBlockStream(DataBlockStreamRef upstream, std::span<const uint8_t> key)
    : upstream_(std::move(upstream)), key_(key.begin(), key.end()) {
  RC4Init(&state_, key_.data(), key_.size());
}

RC4DataBlockStream::~RC4DataBlockStream() { RC4Wipe(&state_); }

DataBlockRef RC4DataBlockStream::NextBlock() {
  if (!current_ || position_ >= current_->size) {
    ContextLockScope lock;
    current_ = upstream_->NextBlock();
    position_ = 0;
  }
  if (!current_ || current_->empty()) return data_io_detail::EmptyBlock::Get();
  using Block = FixedMemoryBufferDataBlock<4096>;
  auto block = MakeBlock<Block>();
  // Large upstream blocks are served in pieces: 10000 bytes come out as 4096, 4096 and 1808. The
  // position and the cipher state must advance by the same n, or everything after would decrypt to
  // garbage.
  const uint32_t n = std::min<uint32_t>(current_->size - position_, Block::kCapacity);
  RC4Crypt(&state_, current_->data + position_, block->storage(), n);
  block->size = n;
  position_ += n;
  return block;
}

void RC4DataBlockStream::Rewind() {
  {
    ContextLockScope lock;
    upstream_->Rewind();
  }
  current_.reset();
  position_ = 0;
  // Dropping the current block and resetting the keystream belong together, since the first
  // upstream byte must meet the first keystream byte again.
  RC4Init(&state_, key_.data(), key_.size());
}

bool RC4DataBlockStream::AtEnd() {
  // Upstream may already be at its end while part of its last block is still waiting here.
  if (current_ && position_ < current_->size) return false;
  ContextLockScope lock;
  return upstream_->AtEnd();
}

uint32_t RC4DataBlockStream::GetMemorySize() {
  return AddMemorySize(AddMemorySize(sizeof(*this), key_.size()), upstream_->GetMemorySize());
}

}  // namespace velloria::data_io
