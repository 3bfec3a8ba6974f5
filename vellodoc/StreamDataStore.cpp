/*
 * Answers the engine's requests for blocks from a small set of aligned reads, and asks the
 * receiver only when the wanted stretch is not kept. The constructor registers the store with the
 * receiver; whichever of the two goes first breaks the link, and a block request after detach()
 * throws. The mutex covers lookup, read and replacement together, so concurrent requests cannot
 * fill the same slot.
 */
#include "vellodoc/StreamDataStore.h"

#include "vellodoc/PDFStreamReceiver.h"
#include "velloria/io/DataBlock.h"
#include "velloria/runtime/Error.h"

#include <limits>

namespace vellodoc {

using velloria::data_io::DataBlockRef;
using velloria::data_io::FixedMemoryBufferDataBlock;

StreamDataStore::StreamDataStore(PDFStreamReceiver* receiver) : DataStore(true), receiver_(receiver) {
  if (receiver_) receiver_->attach(this);
}

StreamDataStore::~StreamDataStore() {
  // After detach() the pointer is null, so a receiver that went first is not touched here.
  if (receiver_) receiver_->detach(this);
}


void StreamDataStore::detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  receiver_ = nullptr;
  for (Kept& k : kept_) k = Kept{};
}

void StreamDataStore::forgetBlocks() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Kept& k : kept_) k = Kept{};
}

DataBlockRef StreamDataStore::readBlock(uint32_t offset) {
  auto block = velloria::data_io::MakeBlock<FixedMemoryBufferDataBlock<kBlockSize>>();
  block->size = receiver_->read(offset, block->storage(), kBlockSize);
  return block;
}

DataBlockRef StreamDataStore::DoGetBlock(uint64_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!receiver_) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  if (offset > std::numeric_limits<uint32_t>::max()) velloria::ThrowOverflowError();
  // Reads are made at block boundaries so that nearby requests share a kept block.
  const uint32_t start = static_cast<uint32_t>(offset) & ~(kBlockSize - 1);
  // Offset 5000 gives start 4096 and within 904; the mask relies on kBlockSize being a power of
  // two.
  const uint32_t within = static_cast<uint32_t>(offset) - start;
  Kept* found = nullptr;
  Kept* oldest = &kept_[0];
  for (Kept& k : kept_) {
    if (k.block && k.start == start) {
      found = &k;
      break;
    }
    // Empty slots are taken before a kept block is replaced: their lastUse is 0, while a used slot
    // has at least 1.
    if (!k.block || k.lastUse < oldest->lastUse) oldest = &k;
  }
  if (!found) {
    // If the read throws, the slot still holds its former block and matching start.
    oldest->block = readBlock(start);
    oldest->start = start;
    found = oldest;
  }
  found->lastUse = ++useClock_;
  const DataBlockRef& block = found->block;
  if (within == 0) return block;
  // A stream that delivered less than asked may still hold the bytes at the offset itself.
  if (within >= block->size) return readBlock(static_cast<uint32_t>(offset));
  return std::make_shared<velloria::data_io::OffsetDataBlock>(block, within);
}

uint32_t StreamDataStore::DoGetMemorySize() {
  std::lock_guard<std::mutex> lock(mutex_);
  uint32_t bytes = sizeof(*this);
  for (const Kept& k : kept_)
    if (k.block) bytes += k.block->GetMemorySize();
  return bytes;
}

uint64_t StreamDataStore::DoGetLength() {
  if (!receiver_) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  return receiver_->length();
}

}  // namespace vellodoc
