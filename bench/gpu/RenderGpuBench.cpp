// `mira render --gpu` against `mira render` on the first pages of text pages (fonts, no images)
// and image pages of the corpus at 150 dpi, both as processes in one run, each page written as
// PPM. Counters: totals per way, the ratio GPU / CPU and the pages the GPU left to the CPU (their
// time counts on both sides). Informative on llvmpipe, which rasterises on the CPU itself, and the
// GPU side pays for the EGL start-up and the shader builds in every process.
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The first `count` unencrypted corpus files with images (or, without `images`, with fonts and no
// images), in manifest order.
std::vector<const mira::testkit::CorpusFile*> Pages(bool images, size_t count) {
  std::vector<const mira::testkit::CorpusFile*> files;
  // Manifest facts a tool could not give are null.
  auto flag = [](const mira::testkit::CorpusFile& f, const char* key) {
    const auto it = f.facts.find(key);
    return it != f.facts.end() && it->is_boolean() && it->get<bool>();
  };
  auto number = [](const mira::testkit::CorpusFile& f, const char* key) {
    const auto it = f.facts.find(key);
    return it != f.facts.end() && it->is_number_integer() ? it->get<int>() : 0;
  };
  for (const auto& f : mira::testkit::Corpus()) {
    if (!f.password().empty() || flag(f, "encrypted") || flag(f, "broken")) continue;
    const int imageCount = number(f, "images"), fonts = number(f, "fonts");
    if (images ? imageCount > 0 : (imageCount == 0 && fonts > 0)) files.push_back(&f);
    if (files.size() == count) break;
  }
  return files;
}

void Run(benchmark::State& state, bool images) {
  const std::vector<const mira::testkit::CorpusFile*> files = Pages(images, 20);
  if (files.empty()) {
    state.SkipWithError("no corpus");
    return;
  }
  mira::testkit::ScratchDir dir("bench-render-gpu-");
  const std::string out = (dir.path / "page.ppm").string();
  double cpu = 0, gpu = 0;
  int n = 0, fallbacks = 0;
  for (auto _ : state) {
    ++n;
    for (const auto* f : files) {
      const std::vector<std::string> cmd = {mira::testkit::MiraPath(), "render", f->path.string(), "--page", "1",
                                            "--dpi", "150", "--no-annotations", "-o", out, "--force"};
      auto t0 = Clock::now();
      mira::testkit::RunProcess(cmd, 120);
      auto t1 = Clock::now();
      cpu += Seconds(t0, t1);
      std::vector<std::string> withGpu = cmd;
      withGpu.push_back("--gpu");
      t0 = Clock::now();
      const auto r = mira::testkit::RunProcess(withGpu, 120);
      t1 = Clock::now();
      gpu += Seconds(t0, t1);
      fallbacks += r.err.find("CPU fallback triggered") != std::string::npos;
    }
  }
  state.counters["pages"] = static_cast<double>(files.size());
  state.counters["gpu_fallbacks"] = static_cast<double>(fallbacks) / n;
  state.counters["cpu_s"] = cpu / n;
  state.counters["gpu_s"] = gpu / n;
  if (cpu > 0) state.counters["ratio_gpu_vs_cpu"] = gpu / cpu;
}

void BM_RenderTextPages(benchmark::State& state) { Run(state, false); }
void BM_RenderImagePages(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_RenderTextPages)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderImagePages)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
