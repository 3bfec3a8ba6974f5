// Decodes fuzzer input as linearization hint data: the first 12 bytes choose the page count and
// the offsets of the shared object and structure tables, the rest is the hint data. Then parses
// the input as an object, writes it back and parses the text again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "velloria/io/OutputStream.h"
#include "velloria/objectstore/HintTables.h"
#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/ObjectParser.h"
#include "velloria/objectstore/ValueWriter.h"
#include "velloria/runtime/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velloria::pdf::store;
  if (size < 12) return 0;
  auto field = [&](size_t at) {
    return static_cast<int32_t>(uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 |
                                data[at + 3]);
  };
  HintTableOffsets offsets;
  offsets.shared = field(4) & 0xffff;
  offsets.structure = field(8) & 0xffff;
  try {
    DecodeHintTables(std::span<const uint8_t>(data + 12, size - 12), field(0), offsets, field(4), field(8),
                     static_cast<int64_t>(size) * 64);
  } catch (const velloria::error&) {
  }
  try {
    Object value = ParseStandaloneValue(std::span<const uint8_t>(data, size));
    velloria::data_io::MemoryOutputStream out;
    WriteValue(*value.value(), out);
    ParseStandaloneValue(out.bytes());
  } catch (const velloria::error&) {
  }
  return 0;
}
