// The value runtime against the C++ and C libraries, side by side in one run on the corpus texts
// (dictionary keys, names and text strings as `qpdf --json` shows them):
//   BM_InternKeys: interning every key text and then looking each up again, against inserting them
//                  into a std::unordered_set<std::string> and finding them there.
//   BM_ConvertStrings: UTF-8 → vqt::UTF16String → vqt::String::fromUTF16 of every text string,
//                  against glibc's iconv (UTF-8 → UTF-16LE → UTF-8) into preallocated buffers.
//   BM_Dict:       a dictionary of n pairs (4 to 1,000) built by insertion and then searched for
//                  every key 8 times, keyed by small integers or by atoms, against std::unordered_map
//                  (keyed by the integer, or by the key's text as std::string).
//   BM_StringBuffer: a text of 2,000 lines "key N V\n" (N "%d", V a float "%g") built in a string
//                  buffer with String::fromInt/fromDouble on the side, against std::string with
//                  snprintf.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <chrono>
#include <cstdio>
#include <unordered_map>
#include <string>
#include <unordered_set>
#include <vector>

#include "CorpusTexts.h"
#include "zq/Dict.h"
#include "zq/String.h"
#include "zq/StringBuffer.h"

namespace {

constexpr size_t kFiles = 200;

// The texts are gathered on the first call and kept for the rest of the run, so the benchmarks
// that share them work on the same input. Each asks for them before its timed loop, which keeps
// the gathering out of the figures.
const vqt::corpus::Texts& Texts() {
  static const vqt::corpus::Texts texts = [] {
    vqt::corpus::Texts all;
    size_t files = 0;
    for (const auto* f : vqt::corpus::JsonFiles()) {
      // files counts the documents that gave JSON, so one for which QpdfJson returns nothing does
      // not use up a place in the limit.
      if (files == kFiles) break;
      if (const auto json = vqt::corpus::QpdfJson(*f)) {
        vqt::corpus::Collect(*json, all);
        ++files;
      }
    }
    return all;
  }();
  return texts;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_InternKeys(benchmark::State& state) {
  const auto& keys = Texts().keysAndNames;
  if (keys.empty()) {
    state.SkipWithError("corpus or qpdf not found");
    return;
  }
  double ours = 0, theirs = 0;
  size_t found = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    {
      // The handles stay in scope through the second loop, so each interned string is still held
      // when findAtom looks for it. The block ends before t1, so releasing them is part of the
      // measured time, as destroying the set is on the other side.
      std::vector<vqt::String> held;
      held.reserve(keys.size());
      for (const std::string& k : keys) held.push_back(vqt::String::intern(std::string_view(k)));
      // Adds one for each key found, repeats included, just as set.count does below; the total is
      // used after the loop so that the lookups cannot be optimised away.
      for (const std::string& k : keys) found += !vqt::String::findAtom(k).isNull();
    }
    const auto t1 = std::chrono::steady_clock::now();
    {
      std::unordered_set<std::string> set;
      for (const std::string& k : keys) set.insert(k);
      for (const std::string& k : keys) found += set.count(k);
    }
    const auto t2 = std::chrono::steady_clock::now();
    ours += Seconds(t0, t1);
    theirs += Seconds(t1, t2);
  }
  benchmark::DoNotOptimize(found);
  const double n = static_cast<double>(state.iterations());
  state.counters["keys"] = static_cast<double>(keys.size());
  // The key list may repeat a text, so this tells how many of the insertions were new. It is
  // worked out after the timed loop.
  state.counters["distinct"] = static_cast<double>(std::unordered_set<std::string>(keys.begin(), keys.end()).size());
  state.counters["ours_ms"] = 1e3 * ours / n;
  state.counters["unordered_set_ms"] = 1e3 * theirs / n;
  state.counters["ratio_vs_unordered_set"] = ours / theirs;
}
BENCHMARK(BM_InternKeys)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ConvertStrings(benchmark::State& state) {
  const auto& strings = Texts().strings;
  if (strings.empty()) {
    state.SkipWithError("corpus or qpdf not found");
    return;
  }
  // iconv_open takes the target encoding first and the source second.
  iconv_t to16 = iconv_open("UTF-16LE", "UTF-8");
  iconv_t to8 = iconv_open("UTF-8", "UTF-16LE");
  size_t longest = 0, bytes = 0;
  for (const std::string& s : strings) {
    longest = std::max(longest, s.size());
    bytes += s.size();
  }
  // One UTF-8 byte becomes at most two bytes of UTF-16, and the way back needs no more than the
  // original length, so four times the longest text is ample: 10 bytes need at most 20 of the 44
  // provided. The extra 4 keep the buffers non-empty when every string is empty.
  std::vector<char> units(4 * longest + 4), back(4 * longest + 4);
  double ours = 0, theirs = 0;
  size_t check = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (const std::string& s : strings) {
      const vqt::UTF16String u(s.data(), s.size());
      check += u.toUTF8().length();
    }
    const auto t1 = std::chrono::steady_clock::now();
    for (const std::string& s : strings) {
      // iconv's signature wants a pointer to non-const input although it does not write to the
      // text, hence the cast.
      char* in = const_cast<char*>(s.data());
      size_t inLeft = s.size();
      char* out = units.data();
      size_t outLeft = units.size();
      // iconv moves the pointers forward and counts the remaining sizes down, so all four are set
      // afresh for each string. Afterwards the distance from units.data() to out is the number of
      // UTF-16 bytes written, which is the input size for the second call.
      iconv(to16, &in, &inLeft, &out, &outLeft);
      char* in2 = units.data();
      size_t in2Left = static_cast<size_t>(out - units.data());
      char* out2 = back.data();
      size_t out2Left = back.size();
      iconv(to8, &in2, &in2Left, &out2, &out2Left);
      check += static_cast<size_t>(out2 - back.data());
    }
    const auto t2 = std::chrono::steady_clock::now();
    ours += Seconds(t0, t1);
    theirs += Seconds(t1, t2);
  }
  iconv_close(to16);
  iconv_close(to8);
  benchmark::DoNotOptimize(check);
  const double n = static_cast<double>(state.iterations());
  state.counters["strings"] = static_cast<double>(strings.size());
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["ours_ms"] = 1e3 * ours / n;
  state.counters["iconv_ms"] = 1e3 * theirs / n;
  state.counters["ratio_vs_iconv"] = ours / theirs;
}
BENCHMARK(BM_ConvertStrings)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Dict(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const bool atoms = state.range(1) != 0;
  std::vector<std::string> texts;
  std::vector<vqt::Value> keys;
  for (size_t i = 0; i < n; ++i) {
    // 100003 is prime and larger than every n used, so the multiplication scatters the numbers
    // without repeating one: i = 13 gives 102947 % 100003 = 2944, thus "/Key2944" or the integer
    // -47056. Distinct keys make n insertions yield n pairs.
    texts.push_back("/Key" + std::to_string(i * 7919 % 100003));
    keys.push_back(atoms ? vqt::Value(vqt::String::intern(std::string_view(texts.back())))
                         : vqt::Value::fromInt(static_cast<int32_t>(i * 7919 % 100003) - 50000));
  }
  constexpr int kRounds = 8;
  double ours = 0, theirs = 0;
  size_t check = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    {
      const vqt::Dict d(1);
      // lookup returns a pointer to the value's slot, and in this mode adds the key if it is
      // absent, so the value can be stored straight through it.
      for (size_t i = 0; i < n; ++i) *d.lookup(keys[i], vqt::Dict::kFindOrInsert) = vqt::Value::fromInt(static_cast<int32_t>(i)).word();
      for (int r = 0; r < kRounds; ++r) {
        // The result is read without a null test, which holds because the loop above has inserted
        // every one of these keys.
        for (const auto& k : keys) check += *d.lookup(k, vqt::Dict::kFind);
      }
    }
    const auto t1 = std::chrono::steady_clock::now();
    // The rival map is keyed by what a program without atoms would have: the whole text, hashed
    // and compared on each lookup, or else the integer's word.
    if (atoms) {
      std::unordered_map<std::string, vqt::Word> m;
      for (size_t i = 0; i < n; ++i) m[texts[i]] = vqt::Value::fromInt(static_cast<int32_t>(i)).word();
      for (int r = 0; r < kRounds; ++r) {
        for (const auto& t : texts) check += m.find(t)->second;
      }
    } else {
      std::unordered_map<vqt::Word, vqt::Word> m;
      for (size_t i = 0; i < n; ++i) m[keys[i].word()] = vqt::Value::fromInt(static_cast<int32_t>(i)).word();
      for (int r = 0; r < kRounds; ++r) {
        for (const auto& k : keys) check += m.find(k.word())->second;
      }
    }
    const auto t2 = std::chrono::steady_clock::now();
    ours += Seconds(t0, t1);
    theirs += Seconds(t1, t2);
  }
  benchmark::DoNotOptimize(check);
  const double iters = static_cast<double>(state.iterations());
  state.counters["ours_us"] = 1e6 * ours / iters;
  state.counters["unordered_map_us"] = 1e6 * theirs / iters;
  state.counters["ratio_vs_unordered_map"] = ours / theirs;
}
// Five sizes times two key kinds make ten runs; range(0) receives the pair count and range(1) the
// choice of atoms.
BENCHMARK(BM_Dict)
    ->ArgsProduct({{4, 16, 20, 64, 1000}, {0, 1}})
    ->ArgNames({"pairs", "atoms"})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5);

void BM_StringBuffer(benchmark::State& state) {
  constexpr int kLines = 2000;
  double ours = 0, theirs = 0;
  size_t check = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    {
      vqt::StringBuffer b(64);
      for (int i = 0; i < kLines; ++i) {
        b.append("key ", 4);
        b.appendInt(i);
        b.append(' ');
        b.appendFloat(static_cast<float>(i) * 0.37f);
        b.append('\n');
        // These strings are made and dropped beside the buffer, so their cost is measured too;
        // adding their lengths to check keeps them from being removed as unused.
        check += vqt::String::fromInt(i * 3).length() + vqt::String::fromDouble(i / 7.0).length();
      }
      check += b.toString().length();
    }
    const auto t1 = std::chrono::steady_clock::now();
    {
      std::string s;
      char text[128];
      for (int i = 0; i < kLines; ++i) {
        s.append("key ", 4);
        // Arguments are evaluated before the call, so snprintf has filled text, and its return
        // value gives the length, by the time append reads them.
        s.append(text, static_cast<size_t>(std::snprintf(text, sizeof text, "%d", i)));
        s.push_back(' ');
        // The product is formed in single precision and only then widened for the variable
        // argument list, so "%g" prints the same value that appendFloat is given above.
        s.append(text, static_cast<size_t>(std::snprintf(text, sizeof text, "%g", static_cast<double>(static_cast<float>(i) * 0.37f))));
        s.push_back('\n');
        // The two operands share text, but only their sizes are added, and each size comes from
        // its own snprintf result: i = 7 gives "21" and "1", thus 3.
        check += std::string(text, static_cast<size_t>(std::snprintf(text, sizeof text, "%d", i * 3))).size() +
                 std::string(text, static_cast<size_t>(std::snprintf(text, sizeof text, "%g", i / 7.0))).size();
      }
      check += s.size();
    }
    const auto t2 = std::chrono::steady_clock::now();
    ours += Seconds(t0, t1);
    theirs += Seconds(t1, t2);
  }
  benchmark::DoNotOptimize(check);
  const double iters = static_cast<double>(state.iterations());
  state.counters["ours_us"] = 1e6 * ours / iters;
  state.counters["string_snprintf_us"] = 1e6 * theirs / iters;
  state.counters["ratio_vs_string_snprintf"] = ours / theirs;
}
BENCHMARK(BM_StringBuffer)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
