#include "velloria/security/AESDataBlockStream.h"

#include "velloria/io/EngineLock.h"
#include "velloria/runtime/Error.h"

#include <algorithm>

namespace velloria::data_io {

AESDataBlockStream::AESDataBlockStream(DataBlockStreamRef upstream, std::span<const uint8_t> key)
    : upstream_(std::move(upstream)), key_(key.begin(), key.end()) {
  Start();
}

AESDataBlockStream::~AESDataBlockStream() = default;

void AESDataBlockStream::Start() {
  reader_ = CreateBufferedDataBlockStream(upstream_);
  finished_ = false;
  std::span<const uint8_t> iv;
  {
    ContextLockScope lock;
    iv = reader_->Peek(16);
  }
  if (iv.size() < 16) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  cryptor_ = aescrypt::iAESCryptImpl::create(key_.data(), key_.size(), iv.data(), 16, 0);
  reader_->Consume(16);
}

DataBlockRef AESDataBlockStream::NextBlock() {
  using Block = FixedMemoryBufferDataBlock<512>;
  while (!finished_) {
    std::span<const uint8_t> in;
    {
      ContextLockScope lock;
      in = reader_->Peek(16);
    }
    auto block = MakeBlock<Block>();
    if (in.empty()) {
      block->size = static_cast<uint32_t>(cryptor_->Final(block->storage(), Block::kCapacity));
      finished_ = true;
      return block;
    }
    if (in.size() < 16) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    const size_t n = std::min<size_t>(in.size(), Block::kCapacity) & ~size_t(15);
    block->size = static_cast<uint32_t>(cryptor_->Update(in.data(), n, block->storage(), Block::kCapacity, 0));
    reader_->Consume(n);
    // The first call only fills the held-back block: go on to the next input.
    if (block->size > 0) return block;
  }
  return data_io_detail::EmptyBlock::Get();
}

void AESDataBlockStream::Rewind() {
  {
    ContextLockScope lock;
    upstream_->Rewind();
  }
  Start();
}

// Only once the final block has been handed out: when the input is used up, the decryptor still
// holds the last plaintext block back.
bool AESDataBlockStream::AtEnd() { return finished_; }

uint32_t AESDataBlockStream::GetMemorySize() { return sizeof(*this); }

}  // namespace velloria::data_io
