#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velloria/objectstore/HintTables.h"
#include "velloria/runtime/Error.h"
#include "testkit/EngineError.h"

namespace velloria::pdf::store {
namespace {

// Writes big-endian fields and bit-packed values as the hint tables hold them.
class BitWriter {
 public:
  void Bits(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bit_ % 8 == 0) bytes.push_back(0);
      if ((v >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (bit_ % 8));
      ++bit_;
    }
  }
  void Field(int64_t v, int bytes_wide) {
    Align();
    Bits(static_cast<uint64_t>(v), 8 * bytes_wide);
  }
  void Align() { bit_ = (bit_ + 7) & ~size_t{7}; }
  std::vector<uint8_t> bytes;

 private:
  size_t bit_ = 0;
};

struct Layout {
  int32_t pages = 3;
  int32_t object_bits = 2;
  int32_t length_bits = 4;
  int32_t shared_count = 2;
  int32_t group_bits = 3;
};

// Page table for `layout` (first page location 500), then the shared table.
std::vector<uint8_t> MakeHints(const Layout& l, int64_t* shared_offset) {
  BitWriter w;
  const int64_t header[13] = {2, 500, l.object_bits, 100, l.length_bits, 0, 0, 0, 0, 2, 1, 0, 1};
  static constexpr int widths[13] = {4, 4, 2, 4, 2, 4, 2, 4, 2, 2, 2, 2, 2};
  for (int i = 0; i < 13; ++i) w.Field(header[i], widths[i]);
  for (int p = 0; p < l.pages; ++p) w.Bits(static_cast<uint64_t>(p), l.object_bits);  // objects 2, 3, 4
  w.Align();
  for (int p = 0; p < l.pages; ++p) w.Bits(static_cast<uint64_t>(p * 5), l.length_bits);  // 100, 105, 110
  w.Align();
  for (int p = 0; p < l.pages; ++p) w.Bits(p == 2 ? 2 : 0, 2);  // page 2 uses two shared groups
  w.Align();
  w.Bits(0, 1);
  w.Bits(1, 1);
  w.Align();
  *shared_offset = static_cast<int64_t>(w.bytes.size());
  const int64_t shared[7] = {40, 2000, 1, l.shared_count, 0, 50, l.group_bits};
  static constexpr int shared_widths[7] = {4, 4, 4, 4, 2, 4, 2};
  for (int i = 0; i < 7; ++i) w.Field(shared[i], shared_widths[i]);
  for (int g = 0; g < 2; ++g) w.Bits(static_cast<uint64_t>(g + 1), l.group_bits);
  w.Align();
  return w.bytes;
}

TEST(HintTables, DecodesPageAndSharedTables) {
  int64_t shared = 0;
  const auto data = MakeHints(Layout{}, &shared);
  HintTableOffsets offsets;
  offsets.shared = shared;
  // The hint stream (at 600, 80 bytes) lies after the first page object: its location stays.
  const HintTables t = DecodeHintTables(data, 3, offsets, 600, 80, 100000);
  EXPECT_EQ(t.objects_per_page, (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(t.page_lengths, (std::vector<int32_t>{100, 105, 110}));
  EXPECT_EQ(t.shared_refs_per_page, (std::vector<int32_t>{0, 0, 2}));
  EXPECT_EQ(t.shared_identifiers, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(t.shared_group_lengths, (std::vector<int32_t>{51, 52}));
  EXPECT_EQ(t.page_header[1], 500);
  EXPECT_EQ(t.shared_header[1], 2080);  // the hint stream's length added
  EXPECT_FALSE(t.outline.present);
  // A hint stream before the first page object moves that location by its length.
  EXPECT_EQ(DecodeHintTables(data, 3, offsets, 400, 80, 100000).page_header[1], 580);
}

// Counts and widths come from the file: they are checked against the data and the file before
// anything is allocated for them.
TEST(HintTables, RejectsSizesTheDataCannotHold) {
  struct Case {
    const char* what;
    Layout layout;
    int32_t pages;
    int64_t file_length;
    int64_t shared_offset_delta;
  };
  const Case cases[] = {
      {"bit width above 32", Layout{3, 40, 4, 2, 3}, 3, 100000, 0},
      {"more pages than the file could hold", Layout{}, 2000000000, 100000, 0},
      {"negative page count", Layout{}, -1, 100000, 0},
      {"shared entries beyond the file", Layout{3, 2, 4, 1 << 30, 0}, 3, 100000, 0},
      {"shared entries beyond the data", Layout{3, 2, 4, 1 << 20, 8}, 3, int64_t{1} << 40, 0},
      {"table offset behind the reader", Layout{}, 3, 100000, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t shared = 0;
    const auto data = MakeHints(c.layout, &shared);
    HintTableOffsets offsets;
    offsets.shared = shared + c.shared_offset_delta;
    EXPECT_EQ(mira::testkit::ErrorCode([&] { DecodeHintTables(data, c.pages, offsets, 600, 80, c.file_length); }),
              kVellorRuntimeCorruptDataErr);
  }
}

}  // namespace
}  // namespace velloria::pdf::store
