// Decoding time of the corpus JBIG2 images. The streams come from scripts/jbig2-extract (the
// directory named by $JBIG2_BENCH_DIR); scripts/bench-jbig2 runs this and jbig2dec side by side
// and prints the ratio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "velloria/jbig2/JBIG2Decoder.h"
#include "velloria/runtime/Error.h"

namespace {

struct Stream {
  // globals holds the segments that an image refers to outside its own page data, and is empty
  // when it has none.
  std::string page, globals;
};

std::string Read(const std::string& path) {
  // A file that cannot be opened gives an empty string, which is how a missing .globals file comes
  // to mean no globals.
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

const std::vector<Stream>& Streams() {
  static const std::vector<Stream> streams = [] {
    std::vector<Stream> out;
    const char* dir = std::getenv("JBIG2_BENCH_DIR");
    if (!dir) return out;
    // Files are numbered from 0 without gaps, and the first missing .page ends the list: with 0, 1
    // and 3 present, only 0 and 1 are loaded.
    for (int n = 0;; ++n) {
      std::string base = std::string(dir) + "/" + std::to_string(n);
      if (!std::ifstream(base + ".page")) break;
      out.push_back({Read(base + ".page"), Read(base + ".globals")});
    }
    return out;
  }();
  return streams;
}

bool DecodeOne(const Stream& s) {
  JBIG2Segment** segs = nullptr;
  uint32_t count = 0, w = 0, h = 0;
  uint8_t* bits = nullptr;
  try {
    // Empty globals are passed as a null pointer with length 0. The output bitmap is freed only
    // when rc is 0, while the segments are released for either result.
    int rc = JBIG2Decode(s.globals.empty() ? nullptr : reinterpret_cast<const uint8_t*>(s.globals.data()),
                         uint32_t(s.globals.size()), reinterpret_cast<const uint8_t*>(s.page.data()),
                         uint32_t(s.page.size()), 0, &segs, &count, &bits, &w, &h);
    if (rc == 0) JBIG2FreeOutput(bits);
    JBIG2ReleaseSegments(segs, count);
    return rc == 0;
  } catch (const velloria::error&) {
    JBIG2ReleaseTables();
    return false;
  }
}

// Every corpus image once per iteration.
void BM_DecodeCorpus(benchmark::State& state) {
  const auto& streams = Streams();
  if (streams.empty()) {
    state.SkipWithError("set JBIG2_BENCH_DIR to the output of scripts/jbig2-extract");
    return;
  }
  for (auto _ : state)
    for (const auto& s : streams) benchmark::DoNotOptimize(DecodeOne(s));
  state.counters["images"] = double(streams.size());
  // The invariant rate is images × 1e-6 × iterations over seconds, and kInvert turns it into
  // microseconds per image. With 50 images and 0.1 s per iteration it reports 2000.
  state.counters["per_image_us"] =
      benchmark::Counter(double(streams.size()) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeCorpus)->Unit(benchmark::kMillisecond);

}  // namespace
