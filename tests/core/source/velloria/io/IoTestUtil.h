// Helpers shared by the io tests: block streams cut at chosen or random places.
#pragma once

#include "velloria/io/BufferedStream.h"
#include "velloria/io/DataBlockStream.h"
#include "velloria/runtime/ContextLock.h"

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace velloria::data_io::testing {

// Serves a byte string as blocks of the given sizes (the last size repeats). With `reseed` set,
// every rewind cuts the data at new random places of at most `max_cut` bytes.
class ChunkedStream final : public DataBlockStream {
 public:
  ChunkedStream(std::string data, std::vector<size_t> cuts) : data_(std::move(data)), cuts_(std::move(cuts)) {}
  static std::shared_ptr<ChunkedStream> Random(std::string data, uint32_t seed, size_t max_cut, bool reseed = false) {
    auto s = std::make_shared<ChunkedStream>(std::move(data), std::vector<size_t>{});
    s->rng_.seed(seed);
    s->max_cut_ = max_cut;
    s->reseed_ = reseed;
    s->Recut();
    return s;
  }

  DataBlockRef NextBlock() override {
    ++calls;
    if (pos_ >= data_.size()) return data_io_detail::EmptyBlock::Get();
    size_t n = cuts_.empty() ? data_.size() : cuts_[std::min(index_, cuts_.size() - 1)];
    if (n == 0) n = 1;
    n = std::min(n, data_.size() - pos_);
    ++index_;
    auto block = VariableMemoryBufferDataBlock::Copy(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data_.data()) + pos_, n));
    pos_ += n;
    return block;
  }
  void Rewind() override {
    ++rewinds;
    pos_ = 0;
    index_ = 0;
    if (reseed_) Recut();
  }
  bool AtEnd() override { return pos_ >= data_.size(); }
  uint32_t GetMemorySize() override { return 64; }

  int calls = 0;
  int rewinds = 0;

 private:
  void Recut() {
    cuts_.clear();
    std::uniform_int_distribution<size_t> d(1, max_cut_);
    for (size_t total = 0; total < data_.size(); total += cuts_.back()) cuts_.push_back(d(rng_));
  }

  std::string data_;
  std::vector<size_t> cuts_;
  size_t pos_ = 0;
  size_t index_ = 0;
  std::mt19937 rng_;
  size_t max_cut_ = 1;
  bool reseed_ = false;
};

// Tests run as engine code does: inside the engine lock, so that the io layer's nested locks cost
// nothing (taking the outermost lock for every block would dominate the run time).
struct InsideEngine {
  EngineLock lock{nullptr};
};

// Every byte a block stream delivers, until its empty block. Stops after `limit` bytes.
inline std::string ReadAll(DataBlockStream& s, size_t limit = 1u << 28) {
  std::string out;
  for (;;) {
    DataBlockRef b = s.NextBlock();
    if (b->size == 0) break;
    out.append(reinterpret_cast<const char*>(b->data), b->size);
    if (out.size() > limit) break;
  }
  return out;
}

inline std::string Str(std::span<const uint8_t> s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size()); }

}  // namespace velloria::data_io::testing
