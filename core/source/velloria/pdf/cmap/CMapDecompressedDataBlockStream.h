// Expands a packed built-in CMap back into CMap program text, a block at a time (PackedCMapDecoder
// describes the packed form). The engine loads built-in CMaps straight from their packed form
// (PackedCMapLoader); the text serves to check and inspect the packed data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "velloria/io/DataBlockStream.h"
#include "velloria/pdf/cmap/PackedCMapDecoder.h"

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
  void Step();

  PackedCMapDecoder decoder_;
  bool atEnd_ = false;
  bool ended_ = false;  // the end item has been read
  std::string out_;
};

}  // namespace velloria::pdf::cmap
