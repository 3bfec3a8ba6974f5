// Expands a packed built-in CMap back into CMap program text, a block at a time, for the CMap
// parser. The packed form is a bit stream of items: end, literal bytes, keywords of a fixed table,
// and blocks of mapping entries stored as deltas from the previous entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "velloria/io/DataBlockStream.h"

namespace velloria::pdf::cmap {

class CMapDecompressedDataBlockStream final : public data_io::DataBlockStream {
 public:
  // `data` must outlive the stream (the built-in tables live in read-only data).
  CMapDecompressedDataBlockStream(const uint8_t* data, size_t length);

  // The text produced since the last call (at least one byte); an empty block once the end item
  // has been read. Engine error 2 when the packed data ends early.
  data_io::DataBlockRef NextBlock() override;
  // Packed data is read once: engine error 5.
  void Rewind() override;
  bool AtEnd() override { return atEnd_; }
  uint32_t GetMemorySize() override { return sizeof(*this); }

  // The keyword of a table index (0 to 65), as the expansion prints it without framing.
  static const char* Keyword(unsigned index);

 private:
  uint32_t Bits(unsigned width);
  void Step();
  void Entry();

  const uint8_t* data_;
  size_t length_;
  size_t bitPos_ = 0;
  bool atEnd_ = false;
  bool ended_ = false;  // the end item has been read
  std::string out_;

  // State of the current block.
  bool hexDestination_ = false;
  bool isRange_ = false;
  uint32_t entriesLeft_ = 0;
  uint32_t code_ = 0;
  uint32_t sourceLength_ = 0;
  uint32_t codeDeltaWidth_ = 0;
  uint32_t rangeWidth_ = 0;
  uint32_t destination_ = 0;  // signed 32-bit arithmetic, kept unsigned for defined wrap-around
  uint32_t destinationForm_ = 0;
  uint32_t destinationDeltaWidth_ = 0;
};

}  // namespace velloria::pdf::cmap
