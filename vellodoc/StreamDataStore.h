// The engine's view of the host's byte stream: blocks read through the document's stream
// receiver, which the stream answers synchronously.
#pragma once

#include "velloria/io/DataStore.h"

#include <cstdint>

namespace vellodoc {

class PDFStreamReceiver;

class StreamDataStore final : public velloria::data_io::DataStore {
 public:
  // Block size of a read; each read asks the stream for this many bytes.
  static constexpr uint32_t kBlockSize = 4096;

  explicit StreamDataStore(PDFStreamReceiver* receiver);
  ~StreamDataStore() override;

  // The receiver is going away (called by the receiver's destructor).
  void detach() { receiver_ = nullptr; }
  PDFStreamReceiver* receiver() const { return receiver_; }

 protected:
  // kVellorRuntimeOperationErr without a receiver; kVellorRuntimeLimitErr for an offset beyond 32
  // bits. The block holds what the stream delivered during the request (empty: end of data).
  velloria::data_io::DataBlockRef DoGetBlock(uint64_t offset) override;
  uint64_t DoGetLength() override;
  uint32_t DoGetMemorySize() override { return sizeof(*this); }

 private:
  PDFStreamReceiver* receiver_;
};

}  // namespace vellodoc
