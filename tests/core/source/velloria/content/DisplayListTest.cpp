#include "velloria/content/PageDisplayList.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "Recording.h"
#include "velloria/content/DLPopulator.h"
#include "velloria/io/DataBlock.h"

namespace velloria::pdf::content {
namespace {

using document::PageDisplayList;
using testing::DirectParse;
using testing::MakeList;
using testing::Play;
using testing::RecordingConsumer;
using Lines = std::vector<std::string>;

// Concatenation by appending (GCC 12 misreports "literal" + std::string under -O3).
template <class... A>
std::string Cat(const A&... a) {
  std::string s;
  ((s += a), ...);
  return s;
}


struct PlayCase {
  const char* content;
  Lines lines;
  int error = -1;  // the error recorded in the list, when population ends with one
  uint32_t misplaced = 0;
};

class PlaybackCases : public ::testing::TestWithParam<PlayCase> {};

TEST_P(PlaybackCases, PlaysWhatTheBuilderKept) {
  const PlayCase& c = GetParam();
  auto list = MakeList(c.content);
  std::optional<velloria::error> error;
  EXPECT_EQ(Play(*list, &error), c.lines) << c.content;
  if (c.error >= 0) {
    ASSERT_TRUE(error.has_value()) << c.content;
    EXPECT_EQ(error->code, c.error);
  } else {
    EXPECT_FALSE(error.has_value()) << c.content << " error " << error->code;
  }
  EXPECT_EQ(list->misplacedOperators, c.misplaced) << c.content;
}

INSTANTIATE_TEST_SUITE_P(
    Builder, PlaybackCases,
    ::testing::Values(
        PlayCase{"q BT ET Q", {"q", "BT", "ET", "Q"}},
        // q inside a text object is dropped with its Q; the rest of the page stays.
        PlayCase{"BT q (a) Tj Q ET 0 0 m 1 1 l S", {"BT", "Tj a", "ET", "path m0,0 l1,1 stroke=1 fill=2 clip=2"}, -1, 2},
        // A Q without q restores nothing and does not end the page.
        PlayCase{"q Q Q 0 0 m 1 1 l S", {"q", "Q", "path m0,0 l1,1 stroke=1 fill=2 clip=2"}, -1, 1},
        PlayCase{"ET 0 0 m 1 1 l S", {"path m0,0 l1,1 stroke=1 fill=2 clip=2"}},
        // A clipping path no painting operator used is dropped when the next path starts.
        PlayCase{"0 0 m 5 5 l W 10 10 m 20 20 l f", {"path m10,10 l20,20 stroke=0 fill=0 clip=0"}},
        PlayCase{"0 0 10 10 re W n", {"path m0,0 l10,0 l10,10 l0,10 h stroke=0 fill=2 clip=0"}},
        PlayCase{"5 Tr BT 5 Tr ET", {"Tr 5", "BT", "Tr 5", "ET"}},
        PlayCase{"1 w 8 Tr 2 w", {"w 1"}, kVellorRuntimeCorruptDataErr},
        PlayCase{"1 w (x) Tj 2 w", {"w 1"}, kVellorRuntimeCorruptDataErr},
        PlayCase{"0 0 m 10 10 l S 1 2 (abc", {"path m0,0 l10,10 stroke=1 fill=2 clip=2"}, kVellorRuntimeCorruptDataErr},
        PlayCase{"[1 -1] 0 d", {}, kVellorRuntimeCorruptDataErr},
        PlayCase{"[0 0] 0 d", {}, kVellorRuntimeCorruptDataErr},
        PlayCase{"[] 0 d [2 1] 3 d", {"d phase 0", "d 2 1 phase 3"}},
        PlayCase{"T* (x) '", {}, kVellorRuntimeCorruptDataErr},
        PlayCase{"BT T* (x) ' 1 2 (y) \" ET", {"BT", "T*", "T*", "Tj x", "Tw 1", "Tc 2", "T*", "Tj y", "ET"}},
        PlayCase{"/Sh1 sh /Perceptual ri /Foo ri /Saturation ri /AbsoluteColorimetric ri",
                 {"sh Sh1", "ri 0", "ri 1", "ri 2", "ri 3"}},
        PlayCase{"/P BMC /Figure BMC EMC EMC /OC /L1 BDC EMC", {"BMC", "BMC Figure", "EMC", "EMC", "BMC", "EMC"}},
        PlayCase{"BT 0 0 m 1 1 l S ET", {"BT", "path m0,0 l1,1 stroke=1 fill=2 clip=2", "ET"}},
        // Without an ET the text object is empty and its entries play in the enclosing range.
        PlayCase{"BT (a) Tj", {"BT", "ET", "Tj a"}}));

TEST(DisplayList, PathBoxesCoverThePoints) {
  RecordingConsumer c;
  ConsumeContent(*MakeList("10 10 m 20 30 l S"), c);
  EXPECT_EQ(c.lastBox, (std::vector<float>{10, 10, 20, 30}));
  ConsumeContent(*MakeList("10 10 m S"), c);
  const float e = 10.0f + 10.0f / 8388608.0f;
  EXPECT_EQ(c.lastBox, (std::vector<float>{10, 10, e, e}));
}

// Counts entries written as a reuse of a cache slot.
size_t Reuses(const PageDisplayList& list) {
  size_t n = 0;
  for (uint8_t op : list.opcodes) n += op >= document::kOpCacheReuse;
  return n;
}

TEST(DisplayList, RepeatedStateSettingsBecomeCacheReuses) {
  auto list = MakeList("q 1 0 0 RG 0 0 m 10 10 l S Q q 1 0 0 RG Q 10 0 0 10 0 0 cm 10 0 0 10 5 5 cm");
  const Lines lines = Play(*list);
  EXPECT_EQ(Reuses(*list), 2u);
  EXPECT_EQ(lines, (Lines{"q", "cs1 1", "sc 1 1 0 0", "path m0,0 l10,10 stroke=1 fill=2 clip=2", "Q", "q", "cs1 1",
                          "sc 1 1 0 0", "Q", "cm 10 0 0 10 0 0", "cm 10 0 0 10 5 5"}));
  // A second playback replays the cache the same way.
  EXPECT_EQ(Play(*list), lines);
}

TEST(DisplayList, FullCacheEvictsTheLeastRecentlyUsedSlot) {
  std::string content;
  for (int i = 0; i < EntryCache::kSlots; ++i) content += Cat(std::to_string(i), " w ");
  content += "0 w ";    // reuse: slot 0 becomes the most recent
  content += "500 w ";  // evicts slot 1 (now the least recent), not slot 0
  content += "0 w 1 w";
  auto list = MakeList(content);
  const Lines lines = Play(*list);
  const auto& ops = list->opcodes;
  ASSERT_EQ(ops.size(), EntryCache::kSlots + 4u);
  EXPECT_EQ(ops[EntryCache::kSlots], document::kOpCacheReuse + 0);
  EXPECT_EQ(ops[EntryCache::kSlots + 1], document::kOpLineWidth);
  EXPECT_EQ(ops[EntryCache::kSlots + 2], document::kOpCacheReuse + 0);
  EXPECT_EQ(ops[EntryCache::kSlots + 3], document::kOpLineWidth);
  EXPECT_EQ(lines.size(), EntryCache::kSlots + 4u);
  EXPECT_EQ(lines[EntryCache::kSlots + 1], "w 500");
  EXPECT_EQ(lines.back(), "w 1");
}

// State settings of several kinds and lengths (names one the prefix of another, dash arrays of
// different counts), drawn from more values than the cache holds: the builder's reuses and
// evictions must leave every replayed entry as written.
TEST(DisplayList, CacheReusesMatchEqualEntriesOnlyAcrossEvictions) {
  std::mt19937 rng(2027);
  auto pick = [&](int n) { return std::to_string(rng() % static_cast<unsigned>(n)); };
  std::string content = "BT ";
  for (int i = 0; i < 4000; ++i) {
    switch (rng() % 8) {
      case 0: content += Cat(pick(60), " w "); break;
      case 1: content += Cat(pick(12), " ", pick(12), " Td "); break;
      case 2: content += Cat(pick(6), " 0 0 1 ", pick(4), " 0 Tm "); break;
      case 3: {
        const std::string name = Cat("/F", pick(3), rng() % 2 ? pick(3) : "");
        content += Cat(name, " ", pick(3), " Tf ");
        break;
      }
      case 4: {
        content += "[";
        for (int n = static_cast<int>(rng() % 3); n > 0; --n) content += Cat(" ", std::to_string(1 + rng() % 2));
        content += Cat(" ] ", pick(2), " d ");
        break;
      }
      case 5: content += Cat(pick(4), " ", pick(4), " ", pick(4), " rg "); break;
      case 6: content += Cat(pick(8), " g "); break;
      case 7: content += Cat(pick(3), " /P", pick(3), " scn "); break;
    }
  }
  content += "ET";
  const Lines direct = DirectParse(content);
  auto list = MakeList(content);
  EXPECT_EQ(Play(*list), direct);
  EXPECT_GT(Reuses(*list), 1000u);
}

TEST(DisplayList, GsAndDoWithoutUsableResourcesWriteNothing) {
  EXPECT_EQ(Play(*MakeList("/GS0 gs 1 w")), (Lines{"w 1"}));
  std::optional<velloria::error> error;
  // A Do without resources draws nothing, and the list goes on as other readers go on.
  EXPECT_EQ(Play(*MakeList("1 w /Im0 Do 2 w", store::Optional<store::Dictionary>()), &error), (Lines{"w 1", "w 2"}));
  EXPECT_FALSE(error);
}

class LargePathConsumer : public RecordingConsumer {
 public:
  LargePathStore store;
  LargePathStore* GetLargePathStore() override { return &store; }
};

TEST(DisplayList, PathsPastThePointLimitAreReadAgainFromTheContent) {
  std::string content = "0 0 m";
  for (int i = 1; i < 40001; ++i) content += Cat(" ", std::to_string(i % 7), " 1 l");
  content += " S 1 w 5 5 m 6 6 l 7 8 9 10 11 12 c h f 2 w 3 3 m 4 4 l S";
  const Lines direct = DirectParse(content);
  auto list = MakeList(content);
  LargePathConsumer c;
  ConsumeContent(*list, c);
  EXPECT_EQ(c.lines, direct);
  EXPECT_EQ(list->points.size(), 40001u);  // the later paths keep no points
  // Without a store the large paths are drawn without points.
  const Lines plain = Play(*list);
  EXPECT_EQ(plain[2], "path stroke=0 fill=0 clip=2");
}

// --- playback equals a direct parse ---

std::string RandomContent(std::mt19937& rng, int units) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto num = [&]() { return std::to_string(pick(4)); };
  std::string out;
  int depth = 0;
  std::vector<std::string> closers;
  for (int u = 0; u < units; ++u) {
    switch (pick(12)) {
      case 0:
        if (depth < 5) {
          out += "q ";
          closers.push_back("Q ");
          ++depth;
        }
        break;
      case 1:
        if (!closers.empty()) {
          out += closers.back();
          closers.pop_back();
          --depth;
        }
        break;
      case 2: out += Cat(num(), " w ", num(), " J ", num(), " j "); break;
      case 3: out += Cat("1 0 0 1 ", num(), " ", num(), " cm "); break;
      case 4: {
        static const char* ops[] = {"g", "G", "rg", "RG", "k", "K"};
        static const int counts[] = {1, 1, 3, 3, 4, 4};
        const int k = pick(6);
        for (int i = 0; i < counts[k]; ++i) out += Cat(num(), " ");
        out += Cat(ops[k], " ");
        break;
      }
      case 5: out += Cat("/CS", num(), " cs ", num(), " sc /P", num(), " scn "); break;
      case 6: {
        out += Cat(num(), " ", num(), " m ", num(), " ", num(), " l ");
        if (pick(2)) out += "1 2 3 4 5 6 c 1 1 2 2 v 3 3 4 4 y h ";
        if (pick(3) == 0) out += "W ";
        static const char* paint[] = {"S", "s", "f", "f*", "B", "B*", "b", "b*", "n"};
        out += Cat(paint[pick(9)], " ");
        break;
      }
      case 7: out += Cat(num(), " ", num(), " 5 5 re ", pick(2) ? "f " : "W* n "); break;
      case 8: {
        out += Cat("BT /F", num(), " 12 Tf ", num(), " ", num(), " Td (t", num(), ") Tj ");
        if (pick(2)) out += Cat("1 0 0 1 ", num(), " 0 Tm [(a) ", num(), " (b)] TJ T* (c) ' 1 2 (d) \" ");
        if (pick(2)) out += Cat(num(), " Tc ", num(), " Tw 50 Tz 3 TL 1 Tr 2 Ts 0 -1 TD ");
        out += "ET ";
        break;
      }
      case 9: out += "/P BMC /Span <</MCID 1>> BDC EMC EMC "; break;
      case 10: out += Cat("/Sh", num(), " sh [1 ", num(), "] 0 d /Perceptual ri 0.5 i 4 M "); break;
      case 11: out += "% comment\n"; break;
    }
  }
  for (auto it = closers.rbegin(); it != closers.rend(); ++it) out += *it;
  return out;
}

TEST(DisplayList, PlaybackEqualsDirectParseWhenStoppedAndRestarted) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 40; ++round) {
    const std::string content = RandomContent(rng, 60);
    const Lines direct = DirectParse(content);
    SCOPED_TRACE(content);

    // Growing playback, then a replay of the finished list.
    auto list = MakeList(content);
    EXPECT_EQ(Play(*list), direct);
    EXPECT_EQ(Play(*list), direct);

    // Playback stopped by its consumer at a random entry, then played again from the start.
    auto partial = MakeList(content);
    RecordingConsumer stopped;
    stopped.stopAfter = static_cast<long>(rng() % 80);
    try {
      ConsumeContent(*partial, stopped);
    } catch (const std::runtime_error&) {
    }
    ASSERT_LE(stopped.lines.size(), direct.size());
    EXPECT_TRUE(std::equal(stopped.lines.begin(), stopped.lines.end(), direct.begin()));
    EXPECT_EQ(Play(*partial), direct);

    // A list built completely before it is played.
    auto built = MakeList(content);
    built->BuildAll();
    EXPECT_TRUE(built->complete());
    EXPECT_EQ(Play(*built), direct);
  }
}

// Content whose bytes arrive late: reading past each gate offset fails once with the
// "not available yet" error, as a progressive download does.
class GatedStream final : public data_io::DataBlockStream {
 public:
  GatedStream(std::string bytes, std::vector<size_t>* gates) : bytes_(std::move(bytes)), gates_(gates) {}
  data_io::DataBlockRef NextBlock() override {
    if (offset_ >= bytes_.size()) return data_io::data_io_detail::EmptyBlock::Get();
    size_t n = std::min<size_t>(7, bytes_.size() - offset_);
    for (auto it = gates_->begin(); it != gates_->end(); ++it) {
      if (*it >= offset_ && *it < offset_ + n) {
        if (*it == offset_) {
          gates_->erase(it);
          ThrowError(kVellorInternalDataIODomain, 0, true);
        }
        n = *it - offset_;
        break;
      }
    }
    auto block = data_io::VariableMemoryBufferDataBlock::Copy(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes_.data()) + offset_, n));
    offset_ += n;
    return block;
  }
  void Rewind() override { offset_ = 0; }
  bool AtEnd() override { return offset_ >= bytes_.size(); }
  uint32_t GetMemorySize() override { return sizeof(*this); }

 private:
  std::string bytes_;
  std::vector<size_t>* gates_;
  size_t offset_ = 0;
};

class GatedRecord final : public ContentRecord {
 public:
  GatedRecord(std::string bytes, std::vector<size_t> gates) : bytes_(std::move(bytes)), gates_(std::move(gates)) {}
  data_io::DataBlockStreamRef OpenContentStream() override { return std::make_shared<GatedStream>(bytes_, &gates_); }
  Dictionary ContentDictionary() override { return memory_.ContentDictionary(); }
  Optional<Dictionary> Resources() override { return {}; }
  Optional<Dictionary> FurtherDictionary() override { return {}; }
  uint32_t MemorySize() const override { return sizeof(*this); }

 private:
  std::string bytes_;
  std::vector<size_t> gates_;
  MemoryContentRecord memory_{""};
};

TEST(DisplayList, MissingDataResumesFromTheLastCheckpoint) {
  std::mt19937 rng(777);
  for (int round = 0; round < 30; ++round) {
    const std::string content = RandomContent(rng, 40);
    const Lines direct = DirectParse(content);
    std::vector<size_t> gates;
    for (int i = 0; i < 6; ++i) gates.push_back(rng() % content.size());
    std::sort(gates.begin(), gates.end());
    PageDisplayList list(std::make_unique<GatedRecord>(content, gates), nullptr);
    Lines lines;
    int attempts = 0;
    for (;; ++attempts) {
      ASSERT_LT(attempts, 100);
      RecordingConsumer c;
      try {
        ConsumeContent(list, c);
        lines = c.lines;
        break;
      } catch (const velloria::error& e) {
        ASSERT_TRUE(e.Is(kVellorInternalDataIODomain, 0)) << e.code;
        EXPECT_TRUE(std::equal(c.lines.begin(), c.lines.end(), direct.begin()));
      }
    }
    EXPECT_EQ(lines, direct) << content;
  }
}

// Content from memory that counts how often it is opened: the builder opens it once, and each
// player that reads a large path again opens it once more.
class CountingRecord final : public ContentRecord {
 public:
  CountingRecord(std::string bytes, int* opens) : memory_(std::move(bytes)), opens_(opens) {}
  data_io::DataBlockStreamRef OpenContentStream() override {
    ++*opens_;
    return memory_.OpenContentStream();
  }
  Dictionary ContentDictionary() override { return memory_.ContentDictionary(); }
  Optional<Dictionary> Resources() override { return {}; }
  Optional<Dictionary> FurtherDictionary() override { return {}; }
  uint32_t MemorySize() const override { return memory_.MemorySize(); }

 private:
  MemoryContentRecord memory_;
  int* opens_;
};

// One path of 40,001 points: every path after it is past the list's point limit.
std::string PastThePointLimit() {
  std::string content = "0 0 m";
  for (int i = 1; i < 40001; ++i) content += Cat(" ", std::to_string(i % 7), " 1 l");
  return content + " S ";
}

TEST(DisplayList, LargePathsReachPlayersWithoutTheContentBeingReadAgain) {
  std::mt19937 rng(4242);
  const std::string head = PastThePointLimit();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const std::string content = head + RandomContent(rng, 60);
    const Lines direct = DirectParse(content);

    // Built as it plays: each large path is handed to the player as it is built. A second play
    // of the finished list reads them from the content.
    int opens = 0;
    PageDisplayList growing(std::make_unique<CountingRecord>(content, &opens), nullptr);
    LargePathConsumer first;
    ConsumeContent(growing, first);
    EXPECT_EQ(first.lines, direct);
    EXPECT_EQ(opens, 1);
    LargePathConsumer second;
    ConsumeContent(growing, second);
    EXPECT_EQ(second.lines, direct);

    // Built whole first with the large paths kept aside: no player reads them again.
    opens = 0;
    PageDisplayList kept(std::make_unique<CountingRecord>(content, &opens), nullptr);
    kept.KeepLargePaths();
    kept.BuildAll();
    for (int play = 0; play < 2; ++play) {
      LargePathConsumer c;
      ConsumeContent(kept, c);
      EXPECT_EQ(c.lines, direct);
    }
    EXPECT_EQ(opens, 1);

    // Content whose bytes arrive late: population resumes from its checkpoints, and the paths
    // kept before a failed step are cut back with the list.
    std::vector<size_t> gates;
    for (int i = 0; i < 6; ++i) gates.push_back(head.size() + rng() % (content.size() - head.size()));
    std::sort(gates.begin(), gates.end());
    PageDisplayList gated(std::make_unique<GatedRecord>(content, gates), nullptr);
    gated.KeepLargePaths();
    for (int attempts = 0;; ++attempts) {
      ASSERT_LT(attempts, 100);
      try {
        gated.BuildAll();
        break;
      } catch (const velloria::error& e) {
        ASSERT_TRUE(e.Is(kVellorInternalDataIODomain, 0)) << e.code;
      }
    }
    LargePathConsumer g;
    ConsumeContent(gated, g);
    EXPECT_EQ(g.lines, direct);
    EXPECT_EQ(g.store.offset, -1);  // no path was read again
  }
}

TEST(DisplayList, SizeIsBoundedByTheCeiling) {
  std::string content;
  for (int i = 0; i < 20000; ++i) content += Cat(std::to_string(i), " w ");
  PageDisplayList list(std::make_unique<MemoryContentRecord>(content), nullptr, 64 * 1024);
  std::optional<velloria::error> error;
  const Lines lines = Play(list, &error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kVellorRuntimeLimitErr);
  EXPECT_GT(lines.size(), 100u);
  EXPECT_LT(lines.size(), 20000u);
  EXPECT_LE(list.MemoryBytes(), 64u * 1024u + 4096u * 4);
}

}  // namespace
}  // namespace velloria::pdf::content

namespace velloria::pdf::content {
namespace {

// Two engine threads play one list while it grows: a population step that hands the turn on
// mid-parse makes the other thread wait for it instead of entering the builder too.
TEST(DisplayList, ThreadsTakingTurnsShareOneGrowingList) {
  std::string content;
  for (int i = 0; i < 3000; ++i) content += Cat(std::to_string(i % 50), " w ", std::to_string(i % 7), " 0 m 5 5 l S ");
  const Lines direct = DirectParse(content);
  auto list = MakeList(content);
  Lines got[2];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t) {
    threads[t] = std::thread([&, t] {
      EngineLock lock(nullptr);
      got[t] = Play(*list);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(got[0], direct);
  EXPECT_EQ(got[1], direct);
}

}  // namespace
}  // namespace velloria::pdf::content
