#include "velloria/pdf/cmap/PackedCMapLoader.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velloria/pdf/cmap/CMapCharCodeMap.h"
#include "velloria/pdf/cmap/CMapParser.h"
#include "velloria/pdf/cmap/PackedCMapDecoder.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::cmap {

namespace {

using Entry = PackedCMapDecoder::Entry;
using Code = CMapCharCodeMap::Code;

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// The code `value` of `n` bytes, big-endian.
Code MakeCode(uint32_t value, uint32_t n) {
  if (n == 0 || n > 4 || (n < 4 && value >> (8 * n) != 0)) Corrupt();
  Code c;
  c.n = static_cast<uint8_t>(n);
  for (uint32_t i = 0; i < n; ++i) c.bytes[i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
  return c;
}

// The bytes of a hexadecimal destination, stored in `buf`.
std::string_view HexDestination(const Entry& e, uint8_t (&buf)[31]) {
  if (e.isRaw) return {reinterpret_cast<const char*>(e.raw), e.destinationForm};
  const uint32_t n = e.destinationForm;
  if (n == 0 || n > 4 || (n < 4 && e.destination >> (8 * n) != 0)) Corrupt();
  for (uint32_t i = 0; i < n; ++i) buf[i] = static_cast<uint8_t>(e.destination >> (8 * (n - 1 - i)));
  return {reinterpret_cast<const char*>(buf), n};
}

struct Block {
  bool open = false;  // a block header was read since the last block end
  bool hexDestination = false;
  bool isRange = false;
  bool mixed = false;  // headers of different kinds before one end keyword
  std::vector<Entry> entries;
};

// Adds the entries of a block that ends with keyword `end` (4 to 7) as the parser's handler of
// that keyword adds the same entries read as text (and drops the parser's operands, when there
// is a parser).
void AddBlock(CMapCharCodeMap& map, CMapParser* parser, unsigned end, const Block& block) {
  const bool wantRange = end == 5 || end == 7;
  if (block.mixed || block.isRange != wantRange) Corrupt();
  uint8_t buf[31];
  switch (end) {
    case 4:  // endbfchar
      for (const Entry& e : block.entries) {
        if (!block.hexDestination && !e.isRaw) Corrupt();
        const Code c = MakeCode(e.code, e.sourceLength);
        map.AddBfRange(c, c, HexDestination(e, buf));
      }
      break;
    case 6:  // endcidchar: the parser takes its pairs from the top of the stack, the last first
      for (auto e = block.entries.rbegin(); e != block.entries.rend(); ++e) {
        if (block.hexDestination || e->isRaw) Corrupt();
        const Code c = MakeCode(e->code, e->sourceLength);
        map.AddCid(c, c, e->destination, false);
      }
      return;
    default:  // endbfrange, endcidrange
      for (const Entry& e : block.entries) {
        if (e.range > UINT32_MAX - e.code) Corrupt();
        const Code lo = MakeCode(e.code, e.sourceLength);
        const Code hi = MakeCode(e.code + e.range, e.sourceLength);
        if (block.hexDestination || e.isRaw) {
          map.AddBfRange(lo, hi, HexDestination(e, buf));
        } else {
          map.AddCid(lo, hi, e.destination, true);
        }
      }
      break;
  }
  if (parser) parser->operands().Erase(0, parser->operands().count());
}

void AppendKeyword(std::string& text, unsigned index) {
  text += ' ';
  text += PackedCMapDecoder::Keyword(index);
  if (index < 4) text += '\n';
  else if (index < 8) text += "\n\n";
}

}  // namespace

void LoadPackedCMap(CMapCharCodeMap& map, const uint8_t* data, size_t length,
                    std::span<const PackedCMapBlock> skipped) {
  PackedCMapDecoder decoder(data, length);
  CMapParser parser(map);
  std::string text;  // program text not yet given to the parser
  Block block;
  size_t nextSkipped = 0;
  auto flush = [&] {
    if (text.empty()) return true;
    const bool go = parser.Feed(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    text.clear();
    return go;
  };
  for (;;) {
    const size_t at = decoder.position();
    switch (decoder.Next()) {
      case PackedCMapDecoder::Item::kEnd:
        if (nextSkipped != skipped.size()) Corrupt();
        flush();
        return;
      case PackedCMapDecoder::Item::kLiteral:
        text.append(reinterpret_cast<const char*>(decoder.literal()), decoder.literalSize());
        break;
      case PackedCMapDecoder::Item::kKeyword: {
        const unsigned index = decoder.keyword();
        if (index < 4 || index >= 8 || !block.open) {
          AppendKeyword(text, index);
          break;
        }
        if (!flush()) return;
        AddBlock(map, &parser, index, block);
        block.open = block.mixed = false;
        block.entries.clear();
        break;
      }
      case PackedCMapDecoder::Item::kBlock:
        // The count and begin keyword before the header set the parser's entry count.
        if (!flush()) return;
        if (block.open && (block.hexDestination != decoder.hexDestination() || block.isRange != decoder.isRange()))
          block.mixed = true;
        block.open = true;
        block.hexDestination = decoder.hexDestination();
        block.isRange = decoder.isRange();
        if (!skipped.empty()) {
          if (nextSkipped == skipped.size() || skipped[nextSkipped].start != at) Corrupt();
          decoder.Seek(skipped[nextSkipped++].end);
        }
        break;
      case PackedCMapDecoder::Item::kEntry:
        block.entries.push_back(decoder.entry());
        break;
    }
  }
}

void LoadPackedCMapBlock(CMapCharCodeMap& map, const uint8_t* data, size_t length, const PackedCMapBlock& where) {
  PackedCMapDecoder decoder(data, length);
  decoder.Seek(where.start);
  if (decoder.Next() != PackedCMapDecoder::Item::kBlock) Corrupt();
  Block block;
  block.open = true;
  block.hexDestination = decoder.hexDestination();
  block.isRange = decoder.isRange();
  for (uint32_t i = 0; i < decoder.entryCount(); ++i) {
    if (decoder.Next() != PackedCMapDecoder::Item::kEntry) Corrupt();
    block.entries.push_back(decoder.entry());
  }
  if (decoder.position() != where.end || decoder.Next() != PackedCMapDecoder::Item::kKeyword) Corrupt();
  const unsigned end = decoder.keyword();
  if (end < 4 || end >= 8) Corrupt();
  AddBlock(map, nullptr, end, block);
}

}  // namespace velloria::pdf::cmap
