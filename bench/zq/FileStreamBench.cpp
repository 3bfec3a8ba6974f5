// Reading every corpus file through zqio::FileStream in 4096-byte requests (warm cache), against
// `cat` of the same files into /dev/null. The counters give both times and the ratio (ours / cat).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "zq/FileOperations.h"
#include "zq/FileStream.h"

namespace {

// Records how far a stream has delivered and whether it ended or failed, which is what readAllOurs
// needs to choose its next request or to stop. It copies nothing: it adds the first and last byte
// of each non-empty delivery to sum, so little of the measured time is its own.
class Counter final : public zqio::StreamClient {
 public:
  void propertyReady(const zq::String&, const zq::String&) override {}
  void totalLengthReady(uint32_t) override {}
  void propertiesReady() override {}
  void bytesReady(uint32_t offset, const zq::Data& data, bool end) override {
    // The sum is an absolute position, so a 4096-byte delivery at offset 8192 sets next to 12288,
    // where the following request starts.
    next = offset + data.length();
    ended = end;
    const uint8_t* p = data.bytes();
    if (data.length()) sum += p[0] + p[data.length() - 1];
  }
  void reportError(const zq::String&) override { failed = true; }
  uint64_t next = 0, sum = 0;
  bool ended = false, failed = false;
};

double readAllOurs(const std::vector<zq::String>& urls, uint64_t& bytes) {
  const auto start = std::chrono::steady_clock::now();
  for (const zq::String& url : urls) {
    Counter c;
    auto* s = new zqio::FileStream(url, &c);
    while (!c.ended && !c.failed) {
      const uint64_t before = c.next;
      s->requestBytes(static_cast<uint32_t>(c.next), 4096);
      // A request that neither moves next nor ends the stream would be repeated unchanged for
      // ever, so the loop gives up on this file.
      if (c.next == before && !c.ended) break;
    }
    bytes += c.next;
    benchmark::DoNotOptimize(c.sum);
    s->release();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReadCorpus(benchmark::State& state) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) {
    state.SkipWithError("corpus absent");
    return;
  }
  std::vector<zq::String> urls;
  // sh takes the word after the script as $0, so the last "cat" fills that place and "$@" expands
  // to the file paths alone, each kept whole even if it holds spaces.
  std::vector<std::string> cat{"sh", "-c", "cat \"$@\" > /dev/null", "cat"};
  for (const auto& f : corpus) {
    urls.push_back(zqio::pathToFileURL(f.path.string()));
    cat.push_back(f.path.string());
  }
  uint64_t warm = 0;
  // The byte count of this untimed pass goes to warm, so bytes covers the timed passes alone.
  readAllOurs(urls, warm);  // warms the page cache
  double ours = 0, theirs = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    ours += readAllOurs(urls, bytes);
    const auto start = std::chrono::steady_clock::now();
    mira::testkit::RunProcess(cat, 120);
    theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
  state.counters["cat_s"] = theirs / static_cast<double>(state.iterations());
  state.counters["ratio_vs_cat"] = ours / theirs;
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ReadCorpus)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
