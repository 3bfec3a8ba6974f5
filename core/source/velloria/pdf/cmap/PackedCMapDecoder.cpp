#include "velloria/pdf/cmap/PackedCMapDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

}  // namespace

const char* PackedCMapDecoder::Keyword(unsigned index) { return index < 66 ? kKeywords[index] : ""; }

inline uint32_t PackedCMapDecoder::Bits(unsigned width) {
  // Away from the end the bits come from one big-endian load of the eight bytes at the position.
  if (width == 0) return 0;
  const size_t at = bitPos_ >> 3;
  if (width <= 32 && at + 8 <= length_) [[likely]] {
    uint64_t word;
    std::memcpy(&word, data_ + at, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    const unsigned shift = bitPos_ & 7;
    bitPos_ += width;
    return static_cast<uint32_t>((word << shift) >> (64 - width));
  }
  return BitsNearEnd(width);
}

uint32_t PackedCMapDecoder::BitsNearEnd(unsigned width) {
  uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i) {
    const size_t byte = bitPos_ >> 3;
    if (byte >= length_) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    v = (v << 1) | ((data_[byte] >> (7 - (bitPos_ & 7))) & 1u);
    ++bitPos_;
  }
  return v;
}

void PackedCMapDecoder::ReadEntry() {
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
  Entry& e = entry_;
  e.isRaw = destinationForm_ >= 5;
  if (e.isRaw) {
    for (uint32_t i = 0; i < destinationForm_; ++i) e.raw[i] = static_cast<uint8_t>(Bits(8));
  } else {
    const uint32_t magnitude = Bits(destinationDeltaWidth_);
    destination_ = Bits(1) ? destination_ - magnitude : destination_ + magnitude;
  }
  e.range = isRange_ ? Bits(rangeWidth_) : 0;
  e.code = code_;
  e.sourceLength = sourceLength_;
  e.destination = destination_;
  e.destinationForm = destinationForm_;
  code_ += e.range + 1;
  destination_ += e.range;
}

PackedCMapDecoder::Item PackedCMapDecoder::Next() {
  if (entriesLeft_ > 0) {
    ReadEntry();
    return Item::kEntry;
  }
  if (ended_) return Item::kEnd;
  switch (Bits(2)) {
    case 0: ended_ = true; return Item::kEnd;
    case 1:
      literalSize_ = Bits(8);
      for (uint32_t i = 0; i < literalSize_; ++i) literal_[i] = static_cast<uint8_t>(Bits(8));
      return Item::kLiteral;
    case 2: keyword_ = Bits(6); return Item::kKeyword;
    default:
      hexDestination_ = Bits(1);
      isRange_ = Bits(1);
      entryCount_ = entriesLeft_ = Bits(8);
      code_ = sourceLength_ = codeDeltaWidth_ = rangeWidth_ = 0;
      destination_ = destinationForm_ = destinationDeltaWidth_ = 0;
      return Item::kBlock;
  }
}

}  // namespace velloria::pdf::cmap
