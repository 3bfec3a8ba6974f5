// Every cut of a file into blocks gives the same objects and stream bytes: a few corpus files are
// read whole through a store that serves random block sizes (down to 1 byte) and compared with
// the same file served as one block.
#include "StoreTestSupport.h"

#include "testkit/Corpus.h"
#include "velloria/io/DataBlock.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/objectstore/XRefEntry.h"
#include "velloria/runtime/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace velloria::pdf::store {
namespace {

// Serves a memory store's bytes in blocks of random length: 1 to 16 bytes mostly, sometimes up
// to 4 KiB; `max_block` 1 gives single bytes only.
class CutDataStore final : public data_io::DataStore {
 public:
  CutDataStore(std::string_view bytes, uint32_t seed, uint32_t max_block)
      : DataStore(true), inner_(data_io::MakeMemoryStore(bytes)), rng_(seed), max_block_(max_block) {}

 protected:
  data_io::DataBlockRef DoGetBlock(uint64_t offset) override {
    data_io::DataBlockRef whole = inner_->GetBlock(offset);
    if (!whole->size) return whole;
    uint32_t limit = max_block_;
    if (limit > 16 && rng_() % 8 != 0) limit = 16;
    const uint32_t n = std::min<uint32_t>(whole->size, 1 + rng_() % limit);
    const uint8_t* d = whole->data;
    return data_io::MakeBlock<data_io::data_io_detail::SubRangeBlock>(std::move(whole), d, n);
  }
  uint64_t DoGetLength() override { return inner_->GetLength(); }
  uint32_t DoGetMemorySize() override { return sizeof(*this); }

 private:
  data_io::DataStoreRef inner_;
  std::mt19937 rng_;
  uint32_t max_block_;
};

// What reading every object gives: per number an error code or the kind, the entry count of a
// dictionary and a stream's decoded bytes.
std::vector<std::string> ReadEverything(const std::shared_ptr<data_io::DataStore>& data) {
  std::vector<std::string> out;
  std::shared_ptr<Store> s;
  const int open = testing::ErrorCode([&] { s = std::make_shared<Store>(data); });
  if (!s) return {"open failed " + std::to_string(open)};
  const int32_t highest = std::min<int32_t>(s->highest_object_number(), 4000);
  for (int32_t n = 1; n <= highest; ++n) {
    std::string r;
    const int code = testing::ErrorCode([&] {
      XRefEntry e = s->FindXRefEntry(n);
      if (e.kind != XRefEntry::kInUse && e.kind != XRefEntry::kInObjectStream) return;
      Object o = s->ResolveReference({n, e.generation});
      if (o.IsDictionary()) r = "dict " + std::to_string(o.AsDictionary().Count());
      if (o.IsStream()) {
        std::vector<uint8_t> bytes = ReadStreamData(o.AsDictionary(), 32 << 20);
        r += " stream " + std::string(bytes.begin(), bytes.end());
      } else if (r.empty()) {
        r = "tag " + std::to_string(static_cast<int>(o.IsNull())) + std::to_string(o.IsArray());
      }
    });
    out.push_back(std::to_string(n) + ": " + (code >= 0 ? "error " + std::to_string(code) : r));
  }
  return out;
}

bool Flag(const mira::testkit::CorpusFile& f, const char* key) {
  auto it = f.facts.find(key);
  return it != f.facts.end() && it->is_boolean() && it->get<bool>();
}

TEST(BlockCutCorpus, RandomBlockSizesGiveTheSameBytes) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  // A few small unencrypted files of each structure: object streams, classic tables, damaged.
  int want_streams = 4, want_classic = 4, want_broken = 4;
  int files = 0;
  for (const auto& f : corpus) {
    auto size = f.facts.find("size");
    if (Flag(f, "encrypted") || size == f.facts.end() || !size->is_number_integer() ||
        size->get<int64_t>() > 200'000) {
      continue;
    }
    int* want = Flag(f, "broken") ? &want_broken : Flag(f, "object_streams") ? &want_streams : &want_classic;
    if (*want == 0) continue;
    std::ifstream in(f.path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    const std::string bytes = buf.str();
    const auto reference = ReadEverything(data_io::MakeMemoryStore(std::string_view(bytes)));
    if (reference.size() < 2) continue;  // not openable even as one block
    --*want;
    for (uint32_t seed : {1u, 2u}) {
      const auto cut = ReadEverything(std::make_shared<CutDataStore>(bytes, seed, 4096));
      EXPECT_EQ(cut, reference) << f.rel << " seed " << seed;
    }
    if (files == 0) {
      EXPECT_EQ(ReadEverything(std::make_shared<CutDataStore>(bytes, 0, 1)), reference) << f.rel << " 1-byte blocks";
    }
    ++files;
  }
  EXPECT_EQ(files, 12);
}

}  // namespace
}  // namespace velloria::pdf::store
