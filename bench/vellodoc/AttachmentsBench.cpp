// Extracting every attachment of the corpus files that have attachments (encrypted ones with
// their password): `mira attachments --extract` beside `pdfdetach -saveall` on the same files, and
// the document layer's own extraction into a counting host; ratio mira / pdfdetach is a counter.
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFProvider.h"
#include "zq/FileOperations.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Adds up the lengths it is handed and drops the data, so the layer's time holds no file writing,
// while both command-line tools write what they extract to disk.
struct CountingSink final : vellodoc::PortfolioSink {
  void begin(const zq::String&) override {}
  void data(const uint8_t*, size_t length) override { bytes += length; }
  void finish() override {}
  size_t bytes = 0;
};

// The root folder's files extracted through the document layer; the bytes delivered.
size_t ExtractThroughLayer(const mira::testkit::CorpusFile& f) {
  // An empty corpus password becomes nullopt, so the client is told that there is no password
  // rather than given an empty one.
  vellodoc::HeadlessClient client(f.password().empty() ? std::nullopt : std::optional<std::string>(f.password()));
  CountingSink sink;
  client.setPortfolioSink(&sink);
  zqdoc::Document* doc = client.createDocument();
  client.open(*doc, std::string(zqio::pathToFileURL(f.path.string()).view()));
  void* context = vellodoc::createEngineContext();
  // A null list skips the block, and the file then adds 0 bytes. Otherwise the array ends with a
  // null pointer, which stops the loop, and it goes back to the document that made it before that
  // document is released.
  if (char** names = doc->getPortfolioChildrenFileNames("/")) {
    for (char** p = names; *p; ++p) doc->extractPortfolioFile("/", *p);
    doc->freePortfolioNames(names);
  }
  vellodoc::destroyEngineContext(context);
  doc->release();
  return sink.bytes;
}

void BM_ExtractCorpusAttachments(benchmark::State& state) {
  std::vector<const mira::testkit::CorpusFile*> files;
  for (const auto& f : mira::testkit::Corpus())
    if (f.facts.value("attachments", 0) > 0) files.push_back(&f);
  // A missing corpus and a corpus without attachments look the same here: both leave the list
  // empty, and the benchmark is skipped before the host starts.
  if (files.empty() || !mira::testkit::HaveTool("pdfdetach")) {
    state.SkipWithError("corpus or pdfdetach not found");
    return;
  }
  vellodoc::startHeadlessHost();
  mira::testkit::ScratchDir dir("bench-attachments-");
  // The local mira does not hide the namespace in mira::testkit below, because a name in front of
  // :: is looked up only among namespaces and types.
  double layer = 0, mira = 0, detach = 0;
  size_t bytes = 0;
  int run = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (const auto* f : files) bytes += ExtractThroughLayer(*f);
    auto t1 = Clock::now();
    // From here the benchmark's own clock stands still, so its reported time covers the layer's
    // pass alone. The two tools are measured only by the Clock readings.
    state.PauseTiming();
    for (const auto* f : files) {
      // The counter is shared by both tools and not reset between iterations, so no run extracts
      // into a folder that already holds files. With two files the first iteration uses m0, m1, p2
      // and p3, and the second starts at m4.
      const auto out = dir.path / ("m" + std::to_string(run++));
      std::filesystem::create_directories(out);
      std::vector<std::string> args = {mira::testkit::MiraPath(), "attachments"};
      if (!f->password().empty()) args.insert(args.end(), {"--password", f->password()});
      args.insert(args.end(), {f->path.string(), "--extract", out.string()});
      mira::testkit::RunProcess(args, 60);
    }
    auto t2 = Clock::now();
    for (const auto* f : files) {
      const auto out = dir.path / ("p" + std::to_string(run++));
      std::filesystem::create_directories(out);
      std::vector<std::string> args = {"pdfdetach"};
      // The option is added only for files with a password, and it goes in before the file name,
      // which pdfdetach takes last.
      if (!f->password().empty()) args.insert(args.end(), {"-upw", f->password()});
      args.insert(args.end(), {"-saveall", "-o", out.string(), f->path.string()});
      mira::testkit::RunProcess(args, 60);
    }
    auto t3 = Clock::now();
    state.ResumeTiming();
    layer += Seconds(t0, t1);
    mira += Seconds(t1, t2);
    detach += Seconds(t2, t3);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["files"] = static_cast<double>(files.size());
  // The sum runs over all iterations, so dividing by n gives the bytes of one pass over the files.
  state.counters["bytes"] = static_cast<double>(bytes) / n;
  state.counters["layer_s"] = layer / n;
  state.counters["mira_attachments_s"] = mira / n;
  state.counters["pdfdetach_s"] = detach / n;
  // Both totals cover the same number of iterations, so n would cancel out. The guard avoids a
  // division by zero.
  if (detach > 0) state.counters["ratio_vs_pdfdetach"] = mira / detach;
}
// The count is fixed at 3 passes instead of being chosen by the library from the run time. The
// unit applies to the reported time, while the _s counters stay in seconds.
BENCHMARK(BM_ExtractCorpusAttachments)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
