// Sequential sources of DataBlocks: stream data read front to back, decode filters and decrypters
// stack on each other through this interface.
#pragma once

#include "velloria/io/DataBlock.h"
#include "velloria/io/DataStore.h"

#include <cstdint>
#include <memory>

namespace velloria::data_io {

class DataBlockStream;
using DataBlockStreamRef = std::shared_ptr<DataBlockStream>;

class DataBlockStream {
 public:
  virtual ~DataBlockStream() = default;
  DataBlockStream(const DataBlockStream&) = delete;
  DataBlockStream& operator=(const DataBlockStream&) = delete;

  // The next stretch of the stream; an empty block at the end, and again on every later call.
  virtual DataBlockRef NextBlock() = 0;
  // Starts again from the first byte.
  virtual void Rewind() = 0;
  virtual bool AtEnd() = 0;
  // The stream object plus whatever it holds (a wrapping stream adds the inner one's size).
  virtual uint32_t GetMemorySize() = 0;

 protected:
  DataBlockStream() = default;
};

// Reads a data store front to back.
class DataStoreStream final : public DataBlockStream {
 public:
  explicit DataStoreStream(DataStoreRef store) : store_(std::move(store)) {}

  DataBlockRef NextBlock() override;
  void Rewind() override { offset_ = 0; }
  bool AtEnd() override { return offset_ >= store_->GetLength(); }
  uint32_t GetMemorySize() override;
  // The store read from (random access for readers that want it).
  const DataStoreRef& store() const { return store_; }

 private:
  DataStoreRef store_;
  uint64_t offset_ = 0;
};

// Saturating sum of memory sizes.
inline uint32_t AddMemorySize(uint32_t a, uint64_t b) {
  uint64_t s = a + b;
  return s > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(s);
}

}  // namespace velloria::data_io
