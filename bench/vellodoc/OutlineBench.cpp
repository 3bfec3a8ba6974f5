// The whole outline of the corpus file with the most outline items walked through the document
// layer (every item's title and target page, as `mira outline` prints them), timed beside
// `mutool show FILE outline`; the ratio ours / theirs is a counter of one run. Both sides open the
// file each round.
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFOutline.h"
#include "vellodoc/PDFProvider.h"
#include "zq/FileOperations.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <unordered_set>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Counts the items below the given one, depth first. The set of object numbers is shared by the
// whole walk, so an item met again in another branch is noticed too.
int Walk(zqdoc::TOCItem& item, int depth, std::unordered_set<int32_t>& seen) {
  // Bounds the recursion: with the root at depth 0, items are counted down to 64 levels and
  // anything deeper is left out.
  if (depth >= 64) return 0;
  int items = 0;
  const int32_t count = item.getChildCount();
  for (int32_t i = 0; i < count; ++i) {
    auto* child = static_cast<vellodoc::PDFTOCItem*>(item.getChild(i));
    if (!child) continue;
    const int32_t number = child->objectNumber();
    // A repeated object number means that the outline links back to an item already walked, so the
    // rest of this level is dropped while the levels above go on. Children numbered 7, 8, 7 count
    // as two. The number 0 is not tracked, so such items do not stop the walk.
    if (number && !seen.insert(number).second) {
      // The break jumps over the release at the end of the loop, so the child is given back here.
      child->release();
      break;
    }
    benchmark::DoNotOptimize(child->getTitle());
    // An item without a target gives null and still counts. A location that is returned must be
    // released.
    if (zqdoc::Location* l = child->getLocation()) {
      benchmark::DoNotOptimize(l->getPagePosition());
      l->release();
    }
    items += 1 + Walk(*child, depth + 1, seen);
    child->release();
  }
  return items;
}

// Opens the file and walks its outline: the number of items.
int WalkFile(const std::string& path, const std::string& password) {
  vellodoc::HeadlessClient client(password.empty() ? std::nullopt : std::optional<std::string>(password));
  zqdoc::Document* doc = client.createDocument();
  client.open(*doc, std::string(zqio::pathToFileURL(path).view()));
  void* context = vellodoc::createEngineContext();
  int items = 0;
  if (zqdoc::TOCItem* root = doc->getTOCRoot()) {
    // The set is new for each walk. If it were kept, a second walk of the same file would stop at
    // its first numbered item.
    std::unordered_set<int32_t> seen;
    items = Walk(*root, 0, seen);
    root->release();
  }
  vellodoc::destroyEngineContext(context);
  doc->release();
  return items;
}

void BM_LargestOutlineAgainstMutool(benchmark::State& state) {
  const auto& files = mira::testkit::Corpus();
  if (files.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  vellodoc::startHeadlessHost();
  const mira::testkit::CorpusFile* largest = nullptr;
  int most = 0;
  for (const auto& f : files) {
    // Files with a password are left out because the timed rounds below pass none, neither to
    // WalkFile nor to mutool.
    if (!f.facts.value("has_outlines", false) || !f.password().empty()) continue;
    const int n = WalkFile(f.path.string(), f.password());
    // The strict comparison keeps the first of several equal files and never picks one without
    // items, so largest stays null if no outline has any. This search runs before the timed loop
    // and does not count in the result.
    if (n > most) {
      most = n;
      largest = &f;
    }
  }
  if (!largest) {
    state.SkipWithError("no outline in the corpus");
    return;
  }
  constexpr int kRounds = 20;
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(WalkFile(largest->path.string(), ""));
    const auto b = Clock::now();
    for (int i = 0; i < kRounds; ++i)
      benchmark::DoNotOptimize(mira::testkit::RunProcess({"mutool", "show", largest->path.string(), "outline"}, 60));
    const auto c = Clock::now();
    ours += Seconds(a, b);
    theirs += Seconds(b, c);
  }
  // Each iteration holds 20 rounds per side, so the means are taken over rounds: 0.5 s in one
  // iteration is 25 ms per walk.
  const double runs = kRounds * static_cast<double>(state.iterations());
  state.SetLabel(largest->rel);
  state.counters["items"] = most;
  state.counters["ours_ms"] = 1000 * ours / runs;
  state.counters["mutool_ms"] = 1000 * theirs / runs;
  // Both sums cover the same number of rounds, so they can be divided directly. The counter is 0
  // if no time was measured for mutool.
  state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
// One iteration is enough because the repetition is done by the rounds inside it.
BENCHMARK(BM_LargestOutlineAgainstMutool)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
