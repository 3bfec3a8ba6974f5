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
  if (receiver_) receiver_->detach(this);
}

DataBlockRef StreamDataStore::DoGetBlock(uint64_t offset) {
  if (!receiver_) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  if (offset > std::numeric_limits<uint32_t>::max()) velloria::ThrowOverflowError();
  auto block = velloria::data_io::MakeBlock<FixedMemoryBufferDataBlock<kBlockSize>>();
  block->size = receiver_->read(static_cast<uint32_t>(offset), block->storage(), kBlockSize);
  return block;
}

uint64_t StreamDataStore::DoGetLength() {
  if (!receiver_) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr);
  return receiver_->length();
}

}  // namespace vellodoc
