#include "velloria/io/FilteredDataBlockStream.h"

#include "velloria/io/EngineLock.h"
#include "velloria/runtime/Error.h"

#include <new>

namespace velloria::data_io {

bool FilteredDataBlockStream::FetchInput() {
  if (input_ended_) {
    if (StopsAtInputEnd()) exhausted_ = true;
    return false;
  }
  {
    ContextLockScope lock;
    input_ = source_->NextBlock();
  }
  in_ = input_->data;
  in_end_ = input_->data + input_->size;
  if (input_->size == 0) {
    input_ended_ = true;
    if (StopsAtInputEnd()) exhausted_ = true;
    return false;
  }
  return true;
}

DataBlockRef FilteredDataBlockStream::NextBlock() {
  try {
    return NextBlockImpl();
  } catch (const std::bad_alloc&) {
    // Decoder state that grows with the data (CCITT rows) allocates through the standard library.
    ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  }
}

DataBlockRef FilteredDataBlockStream::NextBlockImpl() {
  // The held-back byte always leaves in the block that ends the data, so none is left here.
  if (exhausted_) return data_io_detail::EmptyBlock::Get();
  auto block = MakeBlock<FixedMemoryBufferDataBlock<kBlockSize>>();
  uint8_t* out = block->storage();
  // A filter that makes no progress (no output, no input consumed, not ended) twice in a row is
  // ended: a guard against decoders stuck on hostile data.
  int stalls = 0;
  for (;;) {
    size_t count;
    const DataBlock* input_before = input_.get();
    const uint8_t* in_before = in_;
    if (held_ < 0) {
      count = Decode(out, kBlockSize);
    } else {
      out[0] = static_cast<uint8_t>(held_);
      held_ = -1;
      count = 1 + Decode(out + 1, kBlockSize - 1);
    }
    if (exhausted_) {
      block->size = static_cast<uint32_t>(count);
      break;
    }
    if (count >= 2) {
      held_ = out[count - 1];
      block->size = static_cast<uint32_t>(count - 1);
      break;
    }
    if (count == 1) {
      held_ = out[0];
      continue;
    }
    if (input_.get() == input_before && in_ == in_before) {
      if (++stalls >= 2) {
        exhausted_ = true;
        block->size = 0;
        break;
      }
    } else {
      stalls = 0;
    }
  }
  if (block->size == 0) return data_io_detail::EmptyBlock::Get();
  return block;
}

void FilteredDataBlockStream::Rewind() {
  {
    ContextLockScope lock;
    source_->Rewind();
  }
  input_.reset();
  in_ = in_end_ = nullptr;
  exhausted_ = false;
  input_ended_ = false;
  held_ = -1;
  ResetDecoder();
}

uint32_t FilteredDataBlockStream::GetMemorySize() {
  uint32_t size;
  {
    ContextLockScope lock;
    size = AddMemorySize(sizeof(*this), source_->GetMemorySize());
  }
  return AddMemorySize(size, input_ ? input_->GetMemorySize() : 0);
}

}  // namespace velloria::data_io
