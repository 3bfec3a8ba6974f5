// Built-in CMaps: every packed CMap, loaded directly or expanded and parsed, gives the same mapping
// as its poppler-data source; the expansion and loading of hand-made packed streams; lookup by
// collection; the process cache.
#include "testkit/ScratchDir.h"
#include "velloria/pdf/cmap/PredefinedCMaps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "velloria/pdf/cmap/CMapCharCodeMap.h"
#include "velloria/pdf/cmap/CMapDecompressedDataBlockStream.h"
#include "velloria/pdf/cmap/SysFontCacheContext.h"
#include "velloria/runtime/MemoryContext.h"
#include "velloria/runtime/Error.h"
#include "testkit/EngineError.h"

namespace velloria::pdf::cmap {
namespace {

namespace fs = std::filesystem;
using Code = CMapCharCodeMap::Code;

using mira::testkit::ReadFileBytes;

std::string Expand(const uint8_t* data, size_t length) {
  CMapDecompressedDataBlockStream s(data, length);
  std::string text;
  for (auto block = s.NextBlock(); !block->empty(); block = s.NextBlock())
    text.append(reinterpret_cast<const char*>(block->data), block->size);
  EXPECT_TRUE(s.AtEnd());
  return text;
}

struct Decoded {
  uint32_t value;
  std::vector<uint32_t> units;
  size_t consumed;
  bool operator==(const Decoded&) const = default;
};

Decoded Decode(const CMapCharCodeMap& map, const uint8_t* bytes, size_t n) {
  CodeResult r;
  const uint8_t* p = bytes;
  map.NextCode(r, p, bytes + n);
  return {r.value, r.first ? std::vector<uint32_t>(r.first, r.last) : std::vector<uint32_t>{},
          static_cast<size_t>(p - bytes)};
}

void ExpectSameCode(const CMapCharCodeMap& a, const CMapCharCodeMap& b, const Code& c, const char* name) {
  const Decoded da = Decode(a, c.bytes.data(), c.n);
  const Decoded db = Decode(b, c.bytes.data(), c.n);
  EXPECT_TRUE(da == db) << name << " code " << std::hex << int(c.bytes[0]) << " " << int(c.bytes[1]) << " "
                        << int(c.n) << " values " << da.value << " " << db.value;
}

// Probes every one- and two-byte code and the ends and middle of every mapping span of both maps.
void ExpectSameMapping(const CMapCharCodeMap& direct, const CMapCharCodeMap& packed, const char* name) {
  EXPECT_EQ(direct.GetWritingMode(), packed.GetWritingMode()) << name;
  const auto& csd = direct.codespaceRanges();
  const auto& csp = packed.codespaceRanges();
  ASSERT_EQ(csd.size(), csp.size()) << name;
  for (size_t i = 0; i < csd.size(); ++i) {
    EXPECT_EQ(csd[i].first.n, csp[i].first.n) << name;
    EXPECT_EQ(csd[i].first.bytes, csp[i].first.bytes) << name;
    EXPECT_EQ(csd[i].second.bytes, csp[i].second.bytes) << name;
  }
  int failures = 0;
  for (uint32_t v = 0; v < 0x10000 && failures < 5; ++v) {
    const uint8_t two[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    if (!(Decode(direct, two, 2) == Decode(packed, two, 2))) {
      ++failures;
      ADD_FAILURE() << name << " two-byte code " << std::hex << v;
    }
  }
  auto probe = [&](const Code& lo, const Code& hi) {
    ExpectSameCode(direct, packed, lo, name);
    ExpectSameCode(direct, packed, hi, name);
    Code mid = lo;
    for (int i = 0; i < lo.n; ++i) mid.bytes[i] = static_cast<uint8_t>((lo.bytes[i] + hi.bytes[i]) / 2);
    ExpectSameCode(direct, packed, mid, name);
  };
  direct.ForEachMappingSpan(probe);
  packed.ForEachMappingSpan(probe);
}

CMapLoader PopplerLoader(const fs::path& dir) {
  return [dir](std::string_view name, std::string& program) {
    const fs::path p = dir / std::string(name);
    if (name.find('/') != std::string_view::npos || !fs::exists(p)) return false;
    program = ReadFileBytes(p);
    return true;
  };
}

struct Collection {
  const char* ordering;
  const PackedCMap* table;
  size_t count;
};

TEST(PredefinedCMaps, EveryCMapExpandsToItsSourceMapping) {
  const fs::path root = "/usr/share/poppler/cMap";
  if (!fs::exists(root)) GTEST_SKIP() << "poppler-data absent";
  const Collection collections[] = {{"Japan1", detail::kJapan1CMaps, detail::kJapan1CMapCount},
                                    {"GB1", detail::kGB1CMaps, detail::kGB1CMapCount},
                                    {"CNS1", detail::kCNS1CMaps, detail::kCNS1CMapCount},
                                    {"Korea1", detail::kKorea1CMaps, detail::kKorea1CMapCount}};
  size_t total = 0;
  for (const Collection& c : collections) {
    const fs::path dir = root / (std::string("Adobe-") + c.ordering);
    for (size_t i = 0; i < c.count; ++i) {
      const PackedCMap& m = c.table[i];
      SCOPED_TRACE(m.name);
      ++total;
      const std::string source = ReadFileBytes(dir / m.name);
      ASSERT_FALSE(source.empty());
      const int32_t width = std::string_view(m.name).ends_with("-UCS2") ? 2 : 0;
      CMapCharCodeMap direct(std::span(reinterpret_cast<const uint8_t*>(source.data()), source.size()), width,
                             PopplerLoader(dir));
      const std::string text = Expand(m.data, m.length);
      CMapCharCodeMap packed(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), width);
      ExpectSameMapping(direct, packed, m.name);
      ExpectSameMapping(direct, *CMapCharCodeMap::FromPacked(m.data, m.length, width), m.name);
      if (m.blocks)
        ExpectSameMapping(direct, *CMapCharCodeMap::FromPacked(m.data, m.length, width, {m.blocks, m.blockCount}),
                          m.name);
    }
  }
  EXPECT_EQ(total, 77u);
}

std::vector<const PackedCMap*> IndexedCMaps() {
  std::vector<const PackedCMap*> out;
  using Table = std::pair<const PackedCMap*, size_t>;
  for (auto [table, count] : {Table{detail::kJapan1CMaps, detail::kJapan1CMapCount},
                              Table{detail::kGB1CMaps, detail::kGB1CMapCount},
                              Table{detail::kCNS1CMaps, detail::kCNS1CMapCount},
                              Table{detail::kKorea1CMaps, detail::kKorea1CMapCount}})
    for (size_t i = 0; i < count; ++i)
      if (table[i].blocks) out.push_back(&table[i]);
  return out;
}

// A map loaded block by block answers every lookup and walk as the map loaded whole: codes, the
// codes giving a value, and the mappings listed in order.
TEST(PredefinedCMaps, BlockByBlockMapsAsTheWholeMap) {
  const auto indexed = IndexedCMaps();
  ASSERT_FALSE(indexed.empty());
  bool unicodeMaps = false;
  for (const PackedCMap* m : indexed) {
    SCOPED_TRACE(m->name);
    unicodeMaps |= std::string_view(m->name).ends_with("-UCS2");
    for (int32_t width : {0, 2}) {
      const auto whole = CMapCharCodeMap::FromPacked(m->data, m->length, width);
      const auto byBlock = CMapCharCodeMap::FromPacked(m->data, m->length, width, {m->blocks, m->blockCount});
      ExpectSameMapping(*whole, *byBlock, m->name);
      for (uint32_t value = 0; value < 0x10000; value += 61) {
        Code a{}, b{};
        const bool fa = whole->FindCode(value, a), fb = byBlock->FindCode(value, b);
        ASSERT_EQ(fa, fb) << value;
        if (fa) {
          EXPECT_TRUE(a.n == b.n && a.bytes == b.bytes) << value;
        }
      }
      std::map<uint64_t, CodeSpanMapping> fromWhole, fromBlocks;
      FillCodeMap(*whole, fromWhole);
      FillCodeMap(*byBlock, fromBlocks);
      ASSERT_EQ(fromWhole.size(), fromBlocks.size());
      for (auto a = fromWhole.begin(), b = fromBlocks.begin(); a != fromWhole.end(); ++a, ++b) {
        EXPECT_EQ(a->first, b->first);
        EXPECT_EQ(a->second.value, b->second.value);
        EXPECT_EQ(a->second.isList, b->second.isList);
      }
    }
  }
  EXPECT_TRUE(unicodeMaps);  // the collections' Unicode maps, the largest, are among them
}

// Threads reaching the same blocks first at once all get the whole map's values.
TEST(PredefinedCMaps, BlocksLoadedByConcurrentFirstLookupsMapAlike) {
  const PackedCMap* ucs2 = nullptr;
  for (const PackedCMap* m : IndexedCMaps())
    if (std::string_view(m->name) == "Adobe-Japan1-UCS2") ucs2 = m;
  ASSERT_NE(ucs2, nullptr);
  const auto whole = CMapCharCodeMap::FromPacked(ucs2->data, ucs2->length, 2);
  const auto byBlock = CMapCharCodeMap::FromPacked(ucs2->data, ucs2->length, 2, {ucs2->blocks, ucs2->blockCount});
  std::vector<int> mismatches(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (uint32_t v = 0; v < 0x10000; ++v) {
        const uint32_t cid = (v * 7 + static_cast<uint32_t>(t) * 4099) & 0xFFFF;
        const uint8_t two[2] = {static_cast<uint8_t>(cid >> 8), static_cast<uint8_t>(cid)};
        if (!(Decode(*whole, two, 2) == Decode(*byBlock, two, 2))) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// A block index that does not match its data is refused, never read past.
TEST(PredefinedCMaps, BlockIndexNotMatchingItsDataIsRefused) {
  const PackedCMap* m = IndexedCMaps().front();
  std::vector<PackedCMapBlock> index(m->blocks, m->blocks + m->blockCount);
  auto load = [&](const std::vector<PackedCMapBlock>& blocks) {
    return mira::testkit::ErrorCode([&] {
      const auto map = CMapCharCodeMap::FromPacked(m->data, m->length, 0, blocks);
      for (uint32_t v = 0; v < 0x10000; ++v) {
        const uint8_t two[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        Decode(*map, two, 2);
      }
    });
  };
  EXPECT_EQ(load(index), -1);  // no error
  auto moved = index;
  moved.front().start += 1;
  EXPECT_EQ(load(moved), kVellorRuntimeCorruptDataErr);
  auto shortened = index;
  shortened.pop_back();
  EXPECT_EQ(load(shortened), kVellorRuntimeCorruptDataErr);
  auto badKey = index;
  badKey.front().highKey = uint64_t{7} << 32;
  EXPECT_EQ(load(badKey), kVellorRuntimeCorruptDataErr);
}

// A bit writer for hand-made packed streams.
struct Bits {
  std::vector<uint8_t> bytes;
  size_t n = 0;
  Bits& Put(uint32_t v, unsigned width) {
    for (unsigned i = width; i-- > 0;) {
      if (n % 8 == 0) bytes.push_back(0);
      if ((v >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
      ++n;
    }
    return *this;
  }
};

struct ExpansionCase {
  const char* name;
  std::vector<uint8_t> packed;
  std::string text;
};

class Expansion : public testing::TestWithParam<ExpansionCase> {};

using mira::testkit::ErrorCode;

TEST_P(Expansion, ProducesText) {
  const ExpansionCase& c = GetParam();
  EXPECT_EQ(Expand(c.packed.data(), c.packed.size()), c.text);
}

// Loading the packed stream directly fails or maps exactly as parsing its expansion does.
TEST_P(Expansion, LoadsAsItsTextParses) {
  const ExpansionCase& c = GetParam();
  for (int32_t width : {0, 2}) {
    std::unique_ptr<CMapCharCodeMap> parsed, loaded;
    const int parseError = ErrorCode([&] {
      parsed = std::make_unique<CMapCharCodeMap>(
          std::span(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()), width);
    });
    const int loadError = ErrorCode([&] { loaded = CMapCharCodeMap::FromPacked(c.packed.data(), c.packed.size(), width); });
    ASSERT_EQ(loadError, parseError) << "width " << width;
    if (parsed) ExpectSameMapping(*parsed, *loaded, c.name);
  }
}

std::vector<ExpansionCase> ExpansionCases() {
  std::vector<ExpansionCase> cases;
  cases.push_back({"WorkedExample", {0xD0, 0x1A, 0x57, 0xDF, 0xC4, 0x0A, 0x00, 0x13, 0xC8, 0xF8}, "<8140><817E>633\n"});
  // Keywords: 10 without a newline, 4 with two, 3 with one; a literal in between.
  cases.push_back({"Keywords",
                   Bits().Put(2, 2).Put(10, 6).Put(1, 2).Put(1, 8).Put('x', 8).Put(2, 2).Put(4, 6).Put(2, 2)
                       .Put(3, 6).Put(0, 2).bytes,
                   " begincodespacerangex endbfchar\n\n begincidrange\n"});
  // Hex block of two single entries; the second reuses the settings of the first.
  {
    Bits b;
    b.Put(3, 2).Put(1, 1).Put(0, 1).Put(2, 8);
    b.Put(1, 1).Put(1, 2).Put(1, 3).Put(0, 2)                   // sourceLength 1
        .Put(2, 2).Put(1, 3).Put(1, 2)                          // destinationForm 2
        .Put(1, 2).Put(6, 3).Put(2, 2).Put(6, 3).Put(0, 2);     // code and destination widths 8
    b.Put(0x41, 8).Put(0x61, 8).Put(0, 1);                      // <41> <0061>
    b.Put(0, 1).Put(0, 8).Put(1, 8).Put(0, 1);                  // code 0x42, destination 0x62
    b.Put(0, 2);
    cases.push_back({"HexSettingsCarryOver", b.bytes, "<41><0061>\n<42><0062>\n"});
  }
  // Destination form 3 through the 5-bit field prints six digits; a raw form prints its bytes.
  {
    Bits b;
    b.Put(3, 2).Put(1, 1).Put(0, 1).Put(2, 8);
    b.Put(1, 1).Put(1, 2).Put(1, 3).Put(1, 2).Put(2, 2).Put(1, 3).Put(3, 2).Put(3, 5).Put(2, 2).Put(7, 3).Put(0, 2);
    b.Put(0x1234, 0).Put(0xABCD, 16).Put(0, 1);
    b.Put(1, 1).Put(2, 2).Put(1, 3).Put(3, 2).Put(5, 5).Put(0, 2);
    for (uint8_t x : {1, 2, 3, 4, 5}) b.Put(x, 8);
    b.Put(0, 2);
    cases.push_back({"FormThreeAndRaw", b.bytes, "<0000><00ABCD>\n<0001><0102030405>\n"});
  }
  // A range of length 0 prints the same code twice; a negative destination delta.
  {
    Bits b;
    b.Put(3, 2).Put(0, 1).Put(1, 1).Put(2, 8);
    b.Put(1, 1).Put(1, 2).Put(6, 3).Put(2, 2).Put(6, 3).Put(3, 2).Put(3, 3).Put(0, 2);
    b.Put(0x20, 8).Put(100, 8).Put(0, 1).Put(0, 1);
    b.Put(0, 1).Put(0, 8).Put(50, 8).Put(1, 1).Put(1, 1);
    b.Put(0, 2);
    cases.push_back({"RangeLengths", b.bytes, "<20><20>100\n<21><22>50\n"});
  }
  // Framed blocks as the packer writes them: a codespace range in text, a CID block whose code 0x41
  // comes twice (the parser takes the pairs from the top of the stack, so the first one stands),
  // then a hexadecimal range block.
  {
    Bits b;
    const std::string head = "1 begincodespacerange <00> <FF> endcodespacerange\n2";
    b.Put(1, 2).Put(static_cast<uint32_t>(head.size()), 8);
    for (char ch : head) b.Put(static_cast<uint8_t>(ch), 8);
    b.Put(2, 2).Put(2, 6);                                            // begincidchar
    b.Put(3, 2).Put(0, 1).Put(0, 1).Put(2, 8);
    b.Put(1, 1).Put(1, 2).Put(1, 3).Put(0, 2).Put(1, 2).Put(6, 3).Put(2, 2).Put(6, 3).Put(0, 2);
    b.Put(0x41, 8).Put(7, 8).Put(0, 1);                               // <41> 7
    b.Put(1, 1).Put(1, 2).Put(0, 3).Put(0, 2);                        // code reset
    b.Put(0x41, 8).Put(2, 8).Put(0, 1);                               // <41> 9
    b.Put(2, 2).Put(6, 6);                                            // endcidchar
    b.Put(1, 2).Put(2, 8).Put('\n', 8).Put('1', 8);
    b.Put(2, 2).Put(1, 6);                                            // beginbfrange
    b.Put(3, 2).Put(1, 1).Put(1, 1).Put(1, 8);
    b.Put(1, 1).Put(1, 2).Put(1, 3).Put(0, 2).Put(2, 2).Put(1, 3).Put(1, 2)
        .Put(1, 2).Put(6, 3).Put(2, 2).Put(7, 3).Put(3, 2).Put(4, 3).Put(0, 2);
    b.Put(0x50, 8).Put(0x3042, 16).Put(0, 1).Put(2, 2);               // <50><52><3042>
    b.Put(2, 2).Put(5, 6).Put(0, 2);                                  // endbfrange, end
    cases.push_back({"FramedBlocks", b.bytes,
                     head + " begincidchar\n<41>7\n<41>9\n endcidchar\n\n\n1 beginbfrange\n<50><52><3042>\n"
                            " endbfrange\n\n"});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, Expansion, testing::ValuesIn(ExpansionCases()),
                         [](const auto& info) { return info.param.name; });

TEST(PredefinedCMaps, ExpansionFailures) {
  auto error = [](auto&& f) {
    try {
      f();
    } catch (const velloria::error& e) {
      return e.code;
    }
    return -1;
  };
  EXPECT_EQ(error([] { CMapDecompressedDataBlockStream(nullptr, 0).NextBlock(); }), kVellorRuntimeCorruptDataErr);
  const uint8_t truncated[] = {0x40};  // a literal of 0 bytes, then the data ends before the next opcode
  EXPECT_EQ(error([&] { Expand(truncated, 0); }), kVellorRuntimeCorruptDataErr);
  const uint8_t end[] = {0x00};
  EXPECT_EQ(error([&] { CMapDecompressedDataBlockStream(end, 1).Rewind(); }), kVellorRuntimeUnsupportedErr);
  EXPECT_EQ(Expand(end, 1), "");
  (void)truncated;
}

struct LookupCase {
  const char* name;
  int kind;
  bool found;
};

TEST(PredefinedCMaps, LookupByCollection) {
  const LookupCase cases[] = {
      {"H", kJapan1, true},         {"H", kGB1, false},          {"H", kAnyCollection, true},
      {"90ms-RKSJ-H", kGB1, false}, {"90ms-RKSJ-H", 0, true},    {"UniKS-UCS2-H", 0, true},
      {"UniKS-UCS2-H", kCNS1, false}, {"Adobe-GB1-UCS2", kGB1, true}, {"Identity-H", 0, false},
      {"GBK-EUC-H", 5, false},      {"h", kJapan1, false},
  };
  for (const LookupCase& c : cases) {
    EXPECT_EQ(FindPackedCMap(c.name, c.kind).data != nullptr, c.found) << c.name << " kind " << c.kind;
    EXPECT_EQ(FindPredefinedCMap(c.name, c.kind, 0) != nullptr, c.found) << c.name << " kind " << c.kind;
  }
  size_t length = 12345;
  EXPECT_EQ(FindPredefinedGB1CMap("H", length), nullptr);
  EXPECT_EQ(length, 12345u);
}

TEST(PredefinedCMaps, CacheKeyedByNameAndUnitWidth) {
  const auto a = FindPredefinedCMap("Adobe-Japan1-UCS2", kJapan1, 0);
  const auto b = FindPredefinedCMap("Adobe-Japan1-UCS2", kAnyCollection, 2);
  const auto c = FindPredefinedCMap("Adobe-Japan1-UCS2", kJapan1, 2);
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(a, b);
  EXPECT_EQ(b, c);
  // CID 0x3E maps to U+FF5E? Only the unit width decides how a two-byte destination reads:
  // width 2 gives one 16-bit value, width 0 a list of two bytes.
  const uint8_t cid[] = {0x00, 0x3D};  // CID 61 -> U+00A5
  EXPECT_EQ(Decode(*b, cid, 2).value, 0xA5u);
  EXPECT_EQ(Decode(*a, cid, 2).units, (std::vector<uint32_t>{0x00, 0xA5}));
}

// Built-in maps live in the application context's font caches, in the resource pool: a purge
// evicts the maps nobody holds and keeps a held one; an evicted map is built again, mapping alike.
TEST(PredefinedCMaps, HeldMapsSurviveAPurgeAndEvictedOnesAreRebuilt) {
  auto& context = SysFontCacheContext::Get();
  EXPECT_EQ(&context, &SysFontCacheContext::Get());
  auto held = FindPredefinedCMap("Adobe-GB1-UCS2", kGB1, 2);
  const CMapCharCodeMap* other = FindPredefinedCMap("Adobe-CNS1-UCS2", kCNS1, 2).get();
  ASSERT_TRUE(held && other);
  EXPECT_GE(context.cmap_count(), 2u);
  kz4::PurgeCachesForMemoryWarning(0);
  EXPECT_EQ(context.cmap_count(), 1u);  // only the held map stays
  EXPECT_EQ(FindPredefinedCMap("Adobe-GB1-UCS2", kGB1, 2), held);
  const uint8_t cid[] = {0x00, 0x22};
  const uint32_t before = Decode(*held, cid, 2).value;
  held.reset();
  kz4::PurgeCachesForMemoryWarning(0);
  EXPECT_EQ(context.cmap_count(), 0u);
  const auto rebuilt = FindPredefinedCMap("Adobe-GB1-UCS2", kGB1, 2);
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(Decode(*rebuilt, cid, 2).value, before);
}

TEST(PredefinedCMaps, UseCMapResolvesBuiltIns) {
  const std::string program = "/90ms-RKSJ-H usecmap 1 begincidchar <41> 7 endcidchar /WMode 1 def";
  CMapCharCodeMap map(std::span(reinterpret_cast<const uint8_t*>(program.data()), program.size()), 0);
  const uint8_t sjis[] = {0x81, 0x40};
  EXPECT_EQ(Decode(map, sjis, 2).value, 633u);
  const uint8_t a[] = {0x41};
  EXPECT_EQ(Decode(map, a, 1).value, 7u);
  EXPECT_EQ(map.GetWritingMode(), 1);
  const std::string missing = "/No-Such-CMap usecmap";
  EXPECT_THROW(CMapCharCodeMap(std::span(reinterpret_cast<const uint8_t*>(missing.data()), missing.size()), 0),
               velloria::error);
}

}  // namespace
}  // namespace velloria::pdf::cmap

namespace velloria::pdf::cmap {
namespace {

// Threads asking for the same built-in CMap at once share one map, and their first reverse
// lookups on it build the index once.
TEST(PredefinedCMaps, ConcurrentRequestsShareOneMap) {
  std::vector<std::shared_ptr<const CMapCharCodeMap>> got(4);
  std::vector<CMapCharCodeMap::Code> codes(4);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      got[i] = FindPredefinedCMap("UniKS-UCS2-V", kKorea1, 0);
      got[i]->FindCode(1, codes[i]);
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 1; i < got.size(); ++i) {
    EXPECT_EQ(got[i], got[0]);
    EXPECT_EQ(codes[i].bytes, codes[0].bytes);
  }
  CMapCharCodeMap::Code space;
  ASSERT_TRUE(got[0]->FindCode(1, space));  // CID 1 is the space of the Korea1 collection
  EXPECT_EQ(space.n, 2);
  EXPECT_EQ(space.bytes[1], 0x20);
}

}  // namespace
}  // namespace velloria::pdf::cmap
