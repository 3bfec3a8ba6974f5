#include "velloria/pdf/cmap/CMapDecompressedDataBlockStream.h"

#include <algorithm>

#include "velloria/io/DataBlock.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::cmap {

namespace {

// Blocks handed to the parser hold at least this much text (the last one excepted), so the
// parser is not fed a block per entry.
constexpr size_t kBlockTarget = 4096;

// `v` in upper-case hexadecimal, zero-padded to at least `digits` digits (printf's "%0*X").
void AppendHex(std::string& out, uint32_t v, int digits) {
  char buf[8];
  int n = 0;
  do {
    buf[n++] = "0123456789ABCDEF"[v & 15];
    v >>= 4;
  } while (v != 0);
  for (int i = n; i < digits; ++i) out += '0';
  while (n > 0) out += buf[--n];
}

// `v` in decimal (printf's "%d").
void AppendDecimal(std::string& out, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  if (v < 0) {
    out += '-';
    u = 0u - u;
  }
  char buf[10];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  while (n > 0) out += buf[--n];
}

}  // namespace

const char* CMapDecompressedDataBlockStream::Keyword(unsigned index) { return PackedCMapDecoder::Keyword(index); }

CMapDecompressedDataBlockStream::CMapDecompressedDataBlockStream(const uint8_t* data, size_t length)
    : decoder_(data, length) {}

void CMapDecompressedDataBlockStream::Rewind() { ThrowRuntimeError(kVellorRuntimeUnsupportedErr); }

void CMapDecompressedDataBlockStream::Step() {
  switch (decoder_.Next()) {
    case PackedCMapDecoder::Item::kEnd: ended_ = true; break;
    case PackedCMapDecoder::Item::kLiteral:
      out_.append(reinterpret_cast<const char*>(decoder_.literal()), decoder_.literalSize());
      break;
    case PackedCMapDecoder::Item::kKeyword: {
      const unsigned index = decoder_.keyword();
      out_ += ' ';
      out_ += PackedCMapDecoder::Keyword(index);
      if (index < 4) out_ += '\n';
      else if (index < 8) out_ += "\n\n";
      break;
    }
    case PackedCMapDecoder::Item::kBlock: break;
    case PackedCMapDecoder::Item::kEntry: {
      const PackedCMapDecoder::Entry& e = decoder_.entry();
      const int digits = static_cast<int>(2 * e.sourceLength);
      out_ += '<';
      AppendHex(out_, e.code, digits);
      out_ += '>';
      if (decoder_.isRange()) {
        out_ += '<';
        AppendHex(out_, e.code + e.range, digits);
        out_ += '>';
      }
      if (e.isRaw) {
        out_ += '<';
        for (uint32_t i = 0; i < e.destinationForm; ++i) AppendHex(out_, e.raw[i], 2);
        out_ += ">\n";
      } else if (decoder_.hexDestination()) {
        out_ += '<';
        AppendHex(out_, e.destination, static_cast<int>(2 * e.destinationForm));
        out_ += ">\n";
      } else {
        AppendDecimal(out_, static_cast<int32_t>(e.destination));
        out_ += '\n';
      }
      break;
    }
  }
}

data_io::DataBlockRef CMapDecompressedDataBlockStream::NextBlock() {
  out_.clear();
  while (!ended_ && out_.size() < kBlockTarget) Step();
  if (out_.empty()) {
    atEnd_ = true;
    return data_io::VariableMemoryBufferDataBlock::Copy({});
  }
  return data_io::VariableMemoryBufferDataBlock::Copy(
      std::span(reinterpret_cast<const uint8_t*>(out_.data()), out_.size()));
}

}  // namespace velloria::pdf::cmap
