// Object parser throughput on typical object syntax, read from a data store and through a block stream.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "velloria/io/BufferedStream.h"
#include "velloria/io/DataBlockStream.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/ObjectParser.h"

namespace {

using namespace velloria::pdf::store;

std::string MakeInput() {
  // One array of 2000 link annotations that mixes the token kinds: nested dictionaries, negative
  // and real numbers, a reference, escaped parentheses in a string, and a name with a #20 escape.
  std::string s = "[";
  for (int i = 0; i < 2000; ++i) {
    s += "<</Type /Annot /Subtype /Link /Rect [" + std::to_string(i) + " 10.5 -3.25 400] /Border [0 0 1]";
    s += " /A <</S /URI /URI (http://example.com/p\\(" + std::to_string(i) + "\\))>> /P 12 0 R";
    // Adding 100000 keeps the number at six digits, so the hex string always has 12 digits, or 6
    // whole bytes.
    s += " /NM <4E4D2D" + std::to_string(100000 + i) + "> /F 4 /C#20X true>>\n";
  }
  return s + "]";
}

void ParseWhole(benchmark::State& state) {
  const std::string input = MakeInput();
  auto store = velloria::data_io::MakeMemoryStore(input);
  for (auto _ : state) {
    // Parsing uses up the reader and fills the object, so both are made anew in each iteration and
    // their set-up is part of the measured time. Only the store is shared.
    auto object = std::make_shared<IndirectObject>(nullptr, Reference{});
    auto reader = velloria::data_io::MakeBufferedDataStore(store);
    ParseIndirectObject(*object, *reader, nullptr, 0, false, false);
    benchmark::DoNotOptimize(object->RootValue());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}
BENCHMARK(ParseWhole);

void ParseBlocks(benchmark::State& state) {
  const std::string input = MakeInput();
  auto store = velloria::data_io::MakeMemoryStore(input);
  for (auto _ : state) {
    auto object = std::make_shared<IndirectObject>(nullptr, Reference{});
    // Same input and same parser call as ParseWhole, but the bytes arrive block by block from a
    // stream, so the difference between the two results is the cost of the reader.
    auto reader = velloria::data_io::CreateBufferedDataBlockStream(std::make_shared<velloria::data_io::DataStoreStream>(store));
    ParseIndirectObject(*object, *reader, nullptr, 0, false, false);
    benchmark::DoNotOptimize(object->RootValue());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}
BENCHMARK(ParseBlocks);

}  // namespace
