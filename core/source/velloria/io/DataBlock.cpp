/*
 * Implements blocks that own their bytes and views that share another block's bytes, where a
 * view's memory size includes the block it keeps alive.
 */
#include "velloria/io/DataBlock.h"

#include "velloria/runtime/Error.h"

#include <cstring>

namespace velloria::data_io {

uint32_t DataBlock::GetMemorySize() const { return sizeof(*this); }

OffsetDataBlock::OffsetDataBlock(DataBlockRef inner, uint32_t offset) : inner_(std::move(inner)) {
  // Clamping keeps the subtraction below from wrapping: offset 12 into 10 bytes becomes 10 and
  // gives an empty view.
  if (offset > inner_->size) offset = inner_->size;
  data = inner_->data ? inner_->data + offset : nullptr;
  size = inner_->size - offset;
}

uint32_t OffsetDataBlock::GetMemorySize() const {
  return sizeof(*this) + (inner_ ? inner_->GetMemorySize() : 0);
}

// Matches the extern template declarations in the header, so the instantiations are emitted here.
template class FixedMemoryBufferDataBlock<4096>;
template class FixedMemoryBufferDataBlock<512>;

VariableMemoryBufferDataBlock::VariableMemoryBufferDataBlock(uint32_t length) : buffer_(length) {
  data = buffer_.data();
  size = length;
}

std::shared_ptr<VariableMemoryBufferDataBlock> VariableMemoryBufferDataBlock::Copy(std::span<const uint8_t> bytes) {
  // A block's size is 32 bits, so a longer span would be cut short by the cast.
  if (bytes.size() > UINT32_MAX) ThrowOverflowError();
  auto block = MakeBlock<VariableMemoryBufferDataBlock>(static_cast<uint32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(block->storage(), bytes.data(), bytes.size());
  return block;
}

uint32_t VariableMemoryBufferDataBlock::GetMemorySize() const {
  return static_cast<uint32_t>(sizeof(*this) + buffer_.capacity());
}

namespace data_io_detail {

DataBlockRef EmptyBlock::Get() {
  // Created on the first call; initialisation of a local static is thread-safe.
  static const DataBlockRef empty = std::make_shared<EmptyBlock>();
  return empty;
}

uint32_t SubRangeBlock::GetMemorySize() const {
  return sizeof(*this) + (inner_ ? inner_->GetMemorySize() : 0);
}

}  // namespace data_io_detail
}  // namespace velloria::data_io
