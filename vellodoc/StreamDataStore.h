// The engine's view of the host's byte stream: blocks read through the document's stream
// receiver, which the stream answers synchronously.
#pragma once

#include "velloria/io/DataStore.h"

#include <array>
#include <cstdint>
#include <mutex>

namespace vellodoc {

class PDFStreamReceiver;

class StreamDataStore final : public velloria::data_io::DataStore {
 public:
  // Block size of a read; each read asks the stream for this many bytes.
  static constexpr uint32_t kBlockSize = 4096;

  explicit StreamDataStore(PDFStreamReceiver* receiver);
  ~StreamDataStore() override;

  // Blocks kept from the most recent reads: the store reads the same stretches again and again
  // (the header and cross-reference search, object streams, the page tree), and each read is a
  // request to the host's stream.
  static constexpr size_t kKeptBlocks = 32;

  // The receiver is going away (called by the receiver's destructor).
  void detach();
  // The stream was replaced: kept blocks may hold the old stream's bytes.
  void forgetBlocks();
  PDFStreamReceiver* receiver() const { return receiver_; }

 protected:
  // kVellorRuntimeOperationErr without a receiver; kVellorRuntimeLimitErr for an offset beyond 32
  // bits. The block holds what the stream delivered during the request (empty: end of data).
  velloria::data_io::DataBlockRef DoGetBlock(uint64_t offset) override;
  uint64_t DoGetLength() override;
  uint32_t DoGetMemorySize() override;

 private:
  struct Kept {
    uint32_t start = 0;
    uint64_t lastUse = 0;
    velloria::data_io::DataBlockRef block;
  };
  // Reads kBlockSize bytes at `offset` from the stream.
  velloria::data_io::DataBlockRef readBlock(uint32_t offset);

  PDFStreamReceiver* receiver_;
  std::mutex mutex_;
  std::array<Kept, kKeptBlocks> kept_;
  uint64_t useClock_ = 0;
};

}  // namespace vellodoc
