// Reads the packed form of a built-in CMap item by item. The packed form is a bit stream (most
// significant bit first) of items, each a 2-bit opcode and its fields: the end; a literal of up to
// 255 bytes of program text; a keyword of a fixed table; a block header (hexadecimal or CID
// destinations, single codes or ranges, entry count) followed by its mapping entries, stored as
// deltas from the previous entry with field widths set by settings commands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velloria::pdf::cmap {

// One packed mapping block of a built-in CMap's block index (scripts/pack_cmaps.py): the lowest and
// highest code key ((code length << 32) | code) of its entries' numeric span, the bit offset of its
// header and the bit offset after its last entry.
struct PackedCMapBlock {
  uint64_t lowKey;
  uint64_t highKey;
  uint32_t start;
  uint32_t end;
};

class PackedCMapDecoder {
 public:
  enum class Item : uint8_t { kEnd, kLiteral, kKeyword, kBlock, kEntry };

  // One mapping entry: codes `code` to `code + range`, `sourceLength` bytes each, and the
  // destination of the first code: `destination` (a CID, or a hexadecimal value of
  // `destinationForm` bytes), or `destinationForm` raw bytes in `raw` when `isRaw`.
  struct Entry {
    uint32_t code = 0;
    uint32_t range = 0;
    uint32_t sourceLength = 0;
    uint32_t destination = 0;  // signed 32-bit arithmetic, kept unsigned for defined wrap-around
    uint32_t destinationForm = 0;
    bool isRaw = false;
    uint8_t raw[31] = {};
  };

  // `data` must outlive the decoder (the built-in tables live in read-only data).
  PackedCMapDecoder(const uint8_t* data, size_t length) : data_(data), length_(length) {}

  // Reads the next item; its fields are then in the accessors below (kEnd repeats once read).
  // Engine error 2 when the packed data ends early.
  Item Next();

  // The bit offset of the next item.
  size_t position() const { return bitPos_; }
  // Goes on at bit offset `position` with the next item: the rest of the current block's entries
  // are skipped, and the next item read there must be an item's start (a block header, when
  // decoding one block of an index alone).
  void Seek(size_t position) {
    bitPos_ = position;
    entriesLeft_ = 0;
    ended_ = false;
  }

  // kLiteral: the bytes of the literal.
  const uint8_t* literal() const { return literal_; }
  uint32_t literalSize() const { return literalSize_; }
  // kKeyword: the table index (0 to 63); 0-3 begin and 4-7 end the four kinds of mapping blocks.
  unsigned keyword() const { return keyword_; }
  // kBlock and kEntry: the kind of the current block.
  bool hexDestination() const { return hexDestination_; }
  bool isRange() const { return isRange_; }
  // kBlock: the number of entries that follow.
  uint32_t entryCount() const { return entryCount_; }
  // kEntry: the entry read.
  const Entry& entry() const { return entry_; }

  // The keyword of a table index (0 to 65), as the expansion prints it without framing.
  static const char* Keyword(unsigned index);

 private:
  uint32_t Bits(unsigned width);
  [[gnu::noinline]] uint32_t BitsNearEnd(unsigned width);
  void ReadEntry();

  const uint8_t* data_;
  size_t length_;
  size_t bitPos_ = 0;
  bool ended_ = false;

  uint8_t literal_[255];
  uint32_t literalSize_ = 0;
  unsigned keyword_ = 0;

  // State of the current block.
  bool hexDestination_ = false;
  bool isRange_ = false;
  uint32_t entryCount_ = 0;
  uint32_t entriesLeft_ = 0;
  uint32_t code_ = 0;
  uint32_t sourceLength_ = 0;
  uint32_t destination_ = 0;
  uint32_t destinationForm_ = 0;
  uint32_t codeDeltaWidth_ = 0;
  uint32_t rangeWidth_ = 0;
  uint32_t destinationDeltaWidth_ = 0;
  Entry entry_;
};

}  // namespace velloria::pdf::cmap
