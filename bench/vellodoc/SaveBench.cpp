// `mira save --in-place --drop-need-appearances` (opening through the document layer, the edit, an
// incremental update written through a temporary file, read back and renamed into place) against
// `qpdf FILE OUT` (a full rewrite), both as processes on copies of the same files: the twenty
// largest corpus files, and the corpus files whose form asks for new appearances (where the save
// writes an update). Counters: totals per tool and the ratio ours / qpdf.
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<const mira::testkit::CorpusFile*> Largest(size_t count) {
  std::vector<const mira::testkit::CorpusFile*> files;
  for (const auto& f : mira::testkit::Corpus())
    if (f.password().empty()) files.push_back(&f);
  std::sort(files.begin(), files.end(),
            [](const auto* a, const auto* b) { return fs::file_size(a->path) > fs::file_size(b->path); });
  if (files.size() > count) files.resize(count);
  return files;
}

std::vector<const mira::testkit::CorpusFile*> NeedingAppearances() {
  std::vector<const mira::testkit::CorpusFile*> files;
  for (const auto& f : mira::testkit::Corpus())
    if (f.password().empty() && ReadFile(f.path).find("/NeedAppearances true") != std::string::npos) files.push_back(&f);
  return files;
}

void Run(benchmark::State& state, const std::vector<const mira::testkit::CorpusFile*>& files) {
  mira::testkit::ScratchDir dir("bench-vellodoc-save-");
  const fs::path copy = dir.path / "copy.pdf", out = dir.path / "out.pdf";
  double ours = 0, qpdf = 0;
  int n = 0, saved = 0;
  for (auto _ : state) {
    ++n;
    for (const auto* f : files) {
      fs::copy_file(f->path, copy, fs::copy_options::overwrite_existing);
      fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
      auto t0 = Clock::now();
      const auto r = mira::testkit::RunProcess(
          {mira::testkit::MiraPath(), "save", copy.string(), "--in-place", "--drop-need-appearances"}, 120);
      auto t1 = Clock::now();
      ours += Seconds(t0, t1);
      saved += r.out == "saved: yes\n";
      t0 = Clock::now();
      mira::testkit::RunProcess({"qpdf", f->path.string(), out.string()}, 120);
      t1 = Clock::now();
      qpdf += Seconds(t0, t1);
    }
  }
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["updates_written"] = static_cast<double>(saved) / n;
  state.counters["mira_save_s"] = ours / n;
  state.counters["qpdf_rewrite_s"] = qpdf / n;
  if (qpdf > 0) state.counters["ratio_vs_qpdf"] = ours / qpdf;
}

void BM_SaveLargestInPlace(benchmark::State& state) { Run(state, Largest(20)); }
void BM_SaveFormsNeedingAppearances(benchmark::State& state) { Run(state, NeedingAppearances()); }

BENCHMARK(BM_SaveLargestInPlace)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFormsNeedingAppearances)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

