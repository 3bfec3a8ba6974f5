#include "velloria/pdf/cmap/CMapDecompressedDataBlockStream.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "velloria/io/DataBlock.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::cmap {

namespace {

const char* const kKeywords[66] = {
    "beginbfchar", "beginbfrange", "begincidchar", "begincidrange", "endbfchar", "endbfrange", "endcidchar",
    "endcidrange", "begin", "begincmap", "begincodespacerange", "beginnotdefrange", "currentdict", "def",
    "defineresource", "dict", "dup", "end", "endcmap", "endcodespacerange", "endnotdefrange", "findresource",
    "pop", "usecmap", "1.000", "1.001", "9.001", "10.001", "11.001", "12.000", "12.001", "CMapName", "(Adobe)",
    "(CNS1)", "(GB1)", "(Japan1)", "(Japan2)", "(Korea1)", "/CIDCount", "/CIDInit", "/CIDSystemInfo", "/CMap",
    "/CMapName", "/CMapVersion", "/CMapType", "/Ordering", "/ProcSet", "/Registry", "/Supplement", "/UIDOffset",
    "/WMode", "/XUID", "TBDd", "TBDc", "TBDb", "TBDa", "TBD9", "TBD8", "TBD7", "TBD6", "TBD5", "TBD4", "TBD3",
    "TBD2", "TBD1", "TBD0"};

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

const char* CMapDecompressedDataBlockStream::Keyword(unsigned index) { return index < 66 ? kKeywords[index] : ""; }

CMapDecompressedDataBlockStream::CMapDecompressedDataBlockStream(const uint8_t* data, size_t length)
    : data_(data), length_(length) {}

void CMapDecompressedDataBlockStream::Rewind() { ThrowRuntimeError(kVellorRuntimeUnsupportedErr); }

uint32_t CMapDecompressedDataBlockStream::Bits(unsigned width) {
  // Away from the end the bits come from one big-endian load of the eight bytes at the position.
  const size_t at = bitPos_ >> 3;
  if (width > 0 && width <= 32 && at + 8 <= length_) {
    uint64_t word;
    std::memcpy(&word, data_ + at, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    bitPos_ += width;
    return static_cast<uint32_t>((word << ((bitPos_ - width) & 7)) >> (64 - width));
  }
  uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i) {
    const size_t byte = bitPos_ >> 3;
    if (byte >= length_) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    v = (v << 1) | ((data_[byte] >> (7 - (bitPos_ & 7))) & 1u);
    ++bitPos_;
  }
  return v;
}

void CMapDecompressedDataBlockStream::Entry() {
  --entriesLeft_;
  if (Bits(1)) {
    for (;;) {
      const uint32_t selector = Bits(2);
      if (selector == 0) break;
      const uint32_t command = Bits(3);
      uint32_t* width = selector == 1 ? &codeDeltaWidth_ : selector == 2 ? &destinationDeltaWidth_ : &rangeWidth_;
      if (command == 0) {
        code_ = 0;
      } else if (command == 1) {
        const uint32_t arg = Bits(2);
        if (selector == 1) {
          sourceLength_ = arg + 1;
        } else {
          destinationForm_ = arg == 0 ? 1 : arg == 1 ? 2 : arg == 2 ? 4 : Bits(5);
        }
      } else if (command == 2) {
        *width = 0;
      } else {
        *width = std::min<uint32_t>(*width + (1u << (command - 3)), 32);
      }
    }
  }
  code_ += Bits(codeDeltaWidth_);
  uint8_t raw[31];
  const bool isRaw = destinationForm_ >= 5;
  if (isRaw) {
    for (uint32_t i = 0; i < destinationForm_; ++i) raw[i] = static_cast<uint8_t>(Bits(8));
  } else {
    const uint32_t magnitude = Bits(destinationDeltaWidth_);
    destination_ = Bits(1) ? destination_ - magnitude : destination_ + magnitude;
  }
  const uint32_t range = isRange_ ? Bits(rangeWidth_) : 0;

  const int digits = static_cast<int>(2 * sourceLength_);
  out_ += '<';
  AppendHex(out_, code_, digits);
  out_ += '>';
  if (isRange_) {
    code_ += range;
    out_ += '<';
    AppendHex(out_, code_, digits);
    out_ += '>';
  }
  if (isRaw) {
    out_ += '<';
    for (uint32_t i = 0; i < destinationForm_; ++i) AppendHex(out_, raw[i], 2);
    out_ += ">\n";
  } else if (hexDestination_) {
    out_ += '<';
    AppendHex(out_, destination_, static_cast<int>(2 * destinationForm_));
    out_ += ">\n";
  } else {
    AppendDecimal(out_, static_cast<int32_t>(destination_));
    out_ += '\n';
  }
  code_ += 1;
  destination_ += range;
}

void CMapDecompressedDataBlockStream::Step() {
  if (entriesLeft_ > 0) return Entry();
  switch (Bits(2)) {
    case 0: ended_ = true; break;
    case 1: {
      const uint32_t count = Bits(8);
      for (uint32_t i = 0; i < count; ++i) out_ += static_cast<char>(Bits(8));
      break;
    }
    case 2: {
      const uint32_t index = Bits(6);
      out_ += ' ';
      out_ += kKeywords[index];
      if (index < 4) out_ += '\n';
      else if (index < 8) out_ += "\n\n";
      break;
    }
    default:
      hexDestination_ = Bits(1);
      isRange_ = Bits(1);
      entriesLeft_ = Bits(8);
      code_ = sourceLength_ = codeDeltaWidth_ = rangeWidth_ = 0;
      destination_ = destinationForm_ = destinationDeltaWidth_ = 0;
      break;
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
