/*
 * Walks a store front to back: each block's size moves the offset on, so an empty block leaves it
 * in place.
 */
#include "velloria/io/DataBlockStream.h"

namespace velloria::data_io {

DataBlockRef DataStoreStream::NextBlock() {
  DataBlockRef block = store_->GetBlock(offset_);
  offset_ += block->size;
  return block;
}

uint32_t DataStoreStream::GetMemorySize() { return AddMemorySize(sizeof(*this), store_->GetMemorySize()); }

}  // namespace velloria::data_io
