// Built-in CMaps: the cost of the first use of a CMap (loaded straight from the packed data, and
// for comparison expanded to program text and parsed), and decoding throughput of encoding and
// CID-to-Unicode maps.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "velloria/pdf/cmap/CMapCharCodeMap.h"
#include "velloria/pdf/cmap/CMapDecompressedDataBlockStream.h"
#include "velloria/pdf/cmap/PredefinedCMaps.h"

namespace {

using namespace velloria::pdf::cmap;

void BuildFromPacked(benchmark::State& state, const char* name, int32_t width) {
  // The lookup is done once before the loop, so the timing covers only building the map from the
  // packed bytes.
  const PackedCMapData packed = FindPackedCMap(name, 0);
  for (auto _ : state) {
    auto map = CMapCharCodeMap::FromPacked(packed.data, packed.length, width);
    benchmark::DoNotOptimize(map.get());
  }
}
BENCHMARK_CAPTURE(BuildFromPacked, 90ms_RKSJ_H, "90ms-RKSJ-H", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildFromPacked, UniJIS_UCS2_H, "UniJIS-UCS2-H", 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildFromPacked, Japan1_UCS2, "Adobe-Japan1-UCS2", 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BuildFromPacked, UniCNS_UTF16_H, "UniCNS-UTF16-H", 0)->Unit(benchmark::kMillisecond);

void ParseExpandedText(benchmark::State& state, const char* name, int32_t width) {
  const PackedCMapData packed = FindPackedCMap(name, 0);
  for (auto _ : state) {
    // Starts from the same packed bytes as BuildFromPacked, but the stream expands them to program
    // text that the constructor parses. Compare the Japan1_UCS2 results of the two.
    CMapCharCodeMap map(std::make_shared<CMapDecompressedDataBlockStream>(packed.data, packed.length), width);
    benchmark::DoNotOptimize(&map);
  }
}
BENCHMARK_CAPTURE(ParseExpandedText, Japan1_UCS2, "Adobe-Japan1-UCS2", 2)->Unit(benchmark::kMillisecond);

void Decode(benchmark::State& state, const char* name, int32_t width, std::string text) {
  const auto map = FindPredefinedCMap(name, 0, width);
  const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = begin + text.size();
  for (auto _ : state) {
    CodeResult r;
    uint64_t sum = 0;
    // The loop has no step of its own: NextCode moves p past the code it read, and has to advance
    // on every call for the loop to end. Summing the values keeps the decoding from being
    // optimized away.
    for (const uint8_t* p = begin; p < end;) {
      map->NextCode(r, p, end);
      sum += r.value;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

std::string ShiftJisText() {
  std::string s;
  for (int i = 0; i < 4096; ++i) {
    // Every third character is a single-byte letter, the others are two bytes: a lead byte from
    // 0x88 to 0x8F and a trail byte from 0x9F to 0xF8. It starts with A, 89 A0, 8A A1, D, so the
    // decoder keeps switching between code lengths.
    if (i % 3 == 0) {
      s += static_cast<char>('A' + i % 26);
    } else {
      s += static_cast<char>(0x88 + i % 8);
      s += static_cast<char>(0x9F + i % 90);
    }
  }
  return s;
}

std::string TwoByteText() {
  std::string s;
  for (int i = 0; i < 4096; ++i) {
    // Steps of 37 spread the values over 1 to 20000 without repeating one in 4096 steps. The high
    // byte goes first: i = 1 gives 38, written as 00 26.
    const int cid = 1 + (i * 37) % 20000;
    s += static_cast<char>(cid >> 8);
    s += static_cast<char>(cid & 0xFF);
  }
  return s;
}

BENCHMARK_CAPTURE(Decode, 90ms_RKSJ_H, "90ms-RKSJ-H", 0, ShiftJisText());
BENCHMARK_CAPTURE(Decode, Japan1_UCS2, "Adobe-Japan1-UCS2", 2, TwoByteText());

}  // namespace
