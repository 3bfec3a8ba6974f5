// Every function dictionary reachable in the corpus compiles, and evaluates on a grid of inputs
// without error and within its Range.
#include "velloria/functions/CreateFunction.h"

#include "testkit/CorpusObjects.h"
#include "velloria/objectstore/Object.h"
#include "velloria/runtime/Error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velloria::pdf::content {
namespace {

using store::Dictionary;

struct Tally {
  int functions = 0;
  int unsupported = 0;  // stream data behind a filter or encryption the store cannot read yet
  bool damaged_file = false;  // the file being walked is damaged: corrupt function data is expected
  int damaged = 0;            // functions of damaged files refused as corrupt
  std::vector<std::string> failures;
};

// Points per input of the evaluation grid; fewer for functions of many inputs.
int GridPoints(uint32_t m) { return m <= 1 ? 17 : m == 2 ? 9 : m == 3 ? 5 : m <= 5 ? 3 : 2; }

void Check(const Dictionary& dict, const std::string& where, Tally& tally) {
  ++tally.functions;
  FunctionRef f;
  try {
    f = CreateFunction(dict);
  } catch (const velloria::error& e) {
    if (e.code == kVellorRuntimeUnsupportedErr) {
      ++tally.unsupported;
    } else if (e.code == kVellorRuntimeCorruptDataErr && tally.damaged_file) {
      ++tally.damaged;
    } else {
      tally.failures.push_back(where + ": creation failed with error " + std::to_string(e.code));
    }
    return;
  }
  const uint32_t m = f->inputs(), n = f->outputs();
  if (m == 0 || m > 8) return;
  const FunctionEvaluator fe = MakeFunctionEvaluator(f, FunctionSignal::kFloat);
  const FunctionEvaluator be = MakeFunctionEvaluator(f, FunctionSignal::kByte);
  std::span<const float> domain = f->domain();
  std::span<const float> range = f->range();
  const int points = GridPoints(m);
  size_t total = 1;
  for (uint32_t i = 0; i < m; ++i) total *= static_cast<size_t>(points);
  std::vector<float> in(m), out(n);
  std::vector<uint8_t> bin(m), bout(n);
  for (size_t k = 0; k < total; ++k) {
    size_t rest = k;
    for (uint32_t i = 0; i < m; ++i) {
      const float t = static_cast<float>(rest % points) / static_cast<float>(points - 1);
      rest /= points;
      const float lo = domain.size() > 2 * i + 1 ? domain[2 * i] : 0.0f;
      const float hi = domain.size() > 2 * i + 1 ? domain[2 * i + 1] : 1.0f;
      in[i] = lo + t * (hi - lo);
      bin[i] = static_cast<uint8_t>(std::lround(t * 255.0f));
    }
    try {
      fe(out.data(), in.data());
      be(bout.data(), bin.data());
    } catch (const velloria::error& e) {
      tally.failures.push_back(where + ": evaluation failed with error " + std::to_string(e.code));
      return;
    }
    for (uint32_t j = 0; j < n && 2 * j + 1 < range.size(); ++j) {
      const float r0 = range[2 * j], r1 = range[2 * j + 1];
      const float slack = 1e-5f * std::max(1.0f, r1 - r0);
      if (!(out[j] >= r0 - slack && out[j] <= r1 + slack)) {
        tally.failures.push_back(where + ": output " + std::to_string(j) + " = " + std::to_string(out[j]) +
                                 " outside its Range");
        return;
      }
    }
  }
}

TEST(FunctionCorpusTest, EveryFunctionCompilesAndEvaluatesWithinItsRange) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus not found";
  Tally tally;
  const int files = mira::testkit::ForEachPlainCorpusFile([&](const mira::testkit::CorpusFile& file,
                                                              std::shared_ptr<store::Store> store) {
    // Damaged files (fuzzed data among them) may hold functions whose own data is damaged.
    const auto& broken = file.facts["broken"];
    tally.damaged_file = broken.is_boolean() && broken.get<bool>();
    // Dictionaries with a FunctionType.
    mira::testkit::ForEachDictionaryOfObjects(*store, file.rel, [&](const Dictionary& dict, const std::string& where) {
      if (!dict.Get("FunctionType").IsNull()) Check(dict, where, tally);
    });
  });
  std::string list;
  for (const std::string& f : tally.failures) list += "\n  " + f;
  EXPECT_TRUE(tally.failures.empty()) << tally.failures.size() << " of " << tally.functions << " functions failed:"
                                      << list;
  EXPECT_GT(tally.functions, 0);
  std::printf("%d files, %d functions, %d with unreadable stream data, %zu failures\n", files, tally.functions,
              tally.unsupported, tally.failures.size());
}

}  // namespace
}  // namespace velloria::pdf::content
