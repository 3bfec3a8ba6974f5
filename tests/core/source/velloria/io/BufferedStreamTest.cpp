/*
 * Reads block streams and block stores through a cursor, and checks that the bytes and the
 * position come out right wherever the data is cut into blocks. Most tests wrap a ChunkedStream,
 * peek at a run, consume it and compare what follows. Walk mixes the ways of reading into one
 * trace string, which is compared between one whole block and random cuts. CountingStore and
 * FailSecond stand in for the source to show which offsets are fetched and how reading resumes
 * after an error.
 */
#include "velloria/io/BufferedStream.h"

#include "velloria/io/DataStore.h"
#include "velloria/runtime/Error.h"

#include "IoTestUtil.h"
#include "testkit/EngineError.h"

#include <gtest/gtest.h>

namespace velloria::data_io {
namespace {

using testing::ChunkedStream;
using testing::Str;

// The cuts are block sizes: "abcdef" with {2, 4} arrives as "ab" and "cdef". A short list still
// covers all the data, so {1} gives one byte per block.
std::unique_ptr<BufferedDataBlockStream> Reader(std::string data, std::vector<size_t> cuts) {
  return CreateBufferedDataBlockStream(std::make_shared<ChunkedStream>(std::move(data), std::move(cuts)));
}

// Class table: white space and delimiters have bit 1.
struct Classes {
  uint8_t t[256] = {};
  Classes() {
    for (uint8_t c : std::string_view(" \t\r\n\f()<>[]{}/%")) t[c] = 1;
    // The string view above ends before its terminating NUL, so byte 0 has to be marked
    // separately.
    t[0] = 1;
  }
};
const Classes kClasses;

TEST(BufferedStream, PeekAcrossBlocksCopiesThenReturnsToTheBlock) {
  auto r = Reader("abcdef", {2, 4});
  auto run = r->Peek(3);
  // Peek may return more than was asked for, so the size is checked as a minimum and only the
  // first 3 bytes are compared.
  ASSERT_GE(run.size(), 3u);
  EXPECT_EQ(Str(run.first(3)), "abc");
  r->Consume(3);
  // The 3 consumed bytes took all of "ab" and the "c" of the second block, so the cursor must now
  // stand inside that block, at "def".
  ASSERT_EQ(r->FillBuffer(), 1);
  EXPECT_EQ(Str({r->cursor, r->Available()}), "def");
  EXPECT_EQ(r->position, 3u);
}

TEST(BufferedStream, PeekBeyondTheEndGivesWhatRemains) {
  auto r = Reader("abcd", {1});
  // A run shorter than requested is how Peek reports the end; it raises no error.
  EXPECT_EQ(Str(r->Peek(10)), "abcd");
  r->Consume(4);
  EXPECT_TRUE(r->Peek(1).empty());
}

TEST(BufferedStream, PeekUntilClassGathersATokenAcrossBlocks) {
  for (auto cuts : std::vector<std::vector<size_t>>{{7}, {3, 3}, {1}, {2, 1, 4}}) {
    auto r = Reader("/Abcd] x", cuts);
    // The first argument is the number of leading bytes taken without a class test. "/" is itself
    // a delimiter, so starting at 0 would give an empty run here.
    EXPECT_EQ(Str(r->PeekUntilClass(1, kClasses.t, 1)), "/Abcd");
    r->Consume(5);
    EXPECT_EQ(Str(r->PeekUntilClass(0, kClasses.t, 1)), "");
    // Steps over "]" and the space. The "x" that remains has no delimiter after it, so the end of
    // the data must end the run too.
    r->Consume(2);
    EXPECT_EQ(Str(r->PeekUntilClass(0, kClasses.t, 1)), "x");
  }
}

TEST(BufferedStream, PeekUntilClassDoesNotCopyWhenTheNextBlockStartsWithAClassByte) {
  auto r = Reader("abc def", {3, 4});
  ASSERT_EQ(r->FillBuffer(), 1);
  const uint8_t* first_block = r->cursor;
  // The run reaches the end of its block, so the reader must look at the next block to know that
  // the token is complete, yet still return a pointer into the first one.
  auto run = r->PeekUntilClass(0, kClasses.t, 1);
  EXPECT_EQ(Str(run), "abc");
  EXPECT_EQ(run.data(), first_block);
}

TEST(BufferedStream, SkipLineHandlesEveryLineEnd) {
  struct Case {
    const char* data;
    const char* rest;
  } cases[] = {{"abc\r\ndef", "def"}, {"abc\rdef", "def"}, {"abc\ndef", "def"}, {"abc", ""}, {"abc\r", ""}};
  for (const Case& c : cases) {
    // Cut 2 splits "abc\r\ndef" into "ab", "c\r", "\nd" and "ef", so the LF that belongs to the CR
    // has to be found in the following block.
    for (size_t cut : {1, 2, 3, 100}) {
      auto r = Reader(c.data, {cut});
      r->SkipLine();
      EXPECT_EQ(Str(r->Peek(100)), c.rest) << c.data << " cut " << cut;
    }
  }
}

TEST(BufferedStream, FillBufferAtTheEnd) {
  auto r = Reader("", {1});
  EXPECT_EQ(r->FillBuffer(false), 0);
  // Asking again at the end must give 0 again. Only the argument true turns the end into an error.
  EXPECT_EQ(r->FillBuffer(false), 0);
  EXPECT_EQ(mira::testkit::ErrorCode([&] { r->FillBuffer(true); }), kVellorRuntimeCorruptDataErr);
}

// Counts block fetches by offset.
class CountingStore final : public DataStore {
 public:
  explicit CountingStore(std::string data) : DataStore(false), data_(std::move(data)) {}
  std::vector<uint64_t> fetched;

 protected:
  // Blocks begin exactly at the requested offset and hold at most 16 bytes; an empty block marks
  // the end.
  DataBlockRef DoGetBlock(uint64_t offset) override {
    fetched.push_back(offset);
    if (offset >= data_.size()) return data_io_detail::EmptyBlock::Get();
    size_t n = std::min<size_t>(16, data_.size() - offset);
    return MakeBlock<RawDataBlock>(reinterpret_cast<const uint8_t*>(data_.data()) + offset, static_cast<uint32_t>(n));
  }
  uint64_t DoGetLength() override { return data_.size(); }
  uint32_t DoGetMemorySize() override { return 0; }

 private:
  std::string data_;
};

TEST(BufferedDataStore, SkippingPastMemoryFetchesAtTheNewOffsetOnly) {
  std::string data(2000, 'a');
  data[1010] = 'Z';
  auto store = std::make_shared<CountingStore>(data);
  BufferedDataStore r(store);
  ASSERT_EQ(r.FillBuffer(), 1);
  r.Skip(1010);
  ASSERT_EQ(r.FillBuffer(), 1);
  EXPECT_EQ(*r.cursor, 'Z');
  // The skip leaves the 16-byte block at 0 far behind. Reading through the gap would have added
  // fetches at 16, 32 and so on.
  EXPECT_EQ(store->fetched, (std::vector<uint64_t>{0, 1010}));
  BufferedDataStore from(store, 1010);
  ASSERT_EQ(from.FillBuffer(), 1);
  EXPECT_EQ(*from.cursor, 'Z');
  EXPECT_EQ(from.position, 1010u);
}

// The reader gives the same bytes and tokens whatever the block sizes; walks data with a mix of
// Peek, PeekUntilClass, SkipLine and plain consumption.
std::string Walk(BufferedStream& r) {
  std::string out;
  for (int step = 0;; ++step) {
    if (!r.FillBuffer()) break;
    switch (step % 4) {
      case 0: {
        auto s = r.Peek(7);
        // How much more than 7 bytes Peek returns may depend on the cuts, so a fixed maximum of 5
        // is taken to keep the trace comparable.
        size_t n = std::min<size_t>(s.size(), 5);
        out += "P" + Str(s.first(n));
        r.Consume(n);
        break;
      }
      case 1: {
        // Starting at 1 takes the byte at the cursor even when it is a delimiter.
        auto s = r.PeekUntilClass(1, kClasses.t, 1);
        out += "T" + Str(s);
        r.Consume(s.size());
        break;
      }
      case 2: {
        uint64_t before = r.position;
        r.SkipLine();
        // SkipLine hands out no bytes, so the distance moved goes into the trace instead.
        out += "L" + std::to_string(r.position - before);
        break;
      }
      default:
        out += "B";
        out.push_back(static_cast<char>(*r.cursor));
        r.Consume(1);
    }
  }
  return out;
}

TEST(BufferedStream, ResultsNeverDependOnBlockCuts) {
  testing::InsideEngine engine;
  std::string data =
      "1 0 obj\n<< /Type /Page /Contents [4 0 R 5 0 R] /MediaBox [0 0 612 792] >>\r\nendobj\r"
      "stream\nBT /F1 12 Tf (Hello) Tj ET\nendstream\n%%EOF";
  auto whole = Reader(data, {data.size()});
  std::string expected = Walk(*whole);
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    // Each third seed limits the blocks to one byte, which puts a cut inside all tokens and line
    // ends longer than that.
    auto r = CreateBufferedDataBlockStream(ChunkedStream::Random(data, seed, seed % 3 == 0 ? 1 : 9));
    ASSERT_EQ(Walk(*r), expected) << "seed " << seed;
  }
}

// Fails on its second block once, then serves normally.
class FailSecond final : public DataBlockStream {
 public:
  DataBlockRef NextBlock() override {
    // Rewind sets reads back to 0, so without the failed flag the second read after a restart
    // would throw again.
    if (++reads == 2 && !failed) {
      failed = true;
      ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    }
    return inner.NextBlock();
  }
  void Rewind() override {
    ++rewinds;
    reads = 0;
    inner.Rewind();
  }
  bool AtEnd() override { return inner.AtEnd(); }
  uint32_t GetMemorySize() override { return 0; }
  ChunkedStream inner{"abcdef", {3}};
  int reads = 0, rewinds = 0;
  bool failed = false;
};

TEST(BufferedDataBlockStream, SourceFailureRestartsTheSourceAndResumesAtThePosition) {
  auto src = std::make_shared<FailSecond>();
  BufferedDataBlockStream r(src);
  EXPECT_EQ(Str(r.Peek(2).first(2)), "ab");
  r.Consume(2);
  // Only "c" is left of the first block, so this needs the second one, whose read throws. The
  // position must stay at 2.
  EXPECT_THROW(r.Peek(4), error);
  EXPECT_EQ(r.position, 2u);
  ASSERT_EQ(r.FillBuffer(), 1);
  EXPECT_EQ(src->rewinds, 1);
  // The source starts again, but what was consumed is not delivered twice: a reader that goes on
  // after the failure (an inline image passed over to its EI) must not read the content again
  // from its start, or every later failure would replay the page.
  EXPECT_EQ(Str({r.cursor, r.Available()}), "c");
  EXPECT_EQ(r.position, 2u);
  std::string rest;
  while (r.FillBuffer()) {
    rest += static_cast<char>(*r.cursor);
    r.Consume(1);
  }
  EXPECT_EQ(rest, "cdef");
  EXPECT_EQ(r.position, 6u);
}

TEST(BufferedStream, LongTokensGrowTheCopyBufferGeometrically) {
  // A 200 KB name delivered one byte per block is gathered in linear time; this would take
  // quadratic time (tens of GB copied) with exact-size growth.
  testing::InsideEngine engine;
  std::string data = "/" + std::string(200000, 'x') + " ";
  auto r = Reader(data, {1});
  auto run = r->PeekUntilClass(1, kClasses.t, 1);
  // The run is the slash and the 200000 letters, without the closing space.
  EXPECT_EQ(run.size(), data.size() - 1);
}

}  // namespace
}  // namespace velloria::data_io
