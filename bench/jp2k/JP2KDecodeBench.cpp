// Decoding time of the corpus JPX images against opj_decompress, side by side in one run. The images
// are pulled out of the corpus PDFs with qpdf at start-up; the corpus comes from $CORPUS_DIR or
// ../shared/corpus. Two figures per image, each the best of its runs so that a loaded machine
// disturbs it less:
//   BM_OneThread: our processor time on one thread against opj_decompress -threads 1 (user + system
//     time of its process, which includes start-up and writing PPM: the ratio flatters it slightly);
//   BM_Threads: wall time with the engine's decoding threads (one per core) against
//     opj_decompress -threads <cores>.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "jp2k/source/common/JP2KLib.h"
#include "jp2k/source/common/JP2KPlainHost.h"
#include "velloria/pdf/render/JPXImageStream.h"

namespace {

struct Image {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::string CorpusDir() {
  if (const char* d = std::getenv("CORPUS_DIR")) return d;
  return std::string(MIRA_BENCH_SOURCE_DIR) + "/../shared/corpus";
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// (pdf, object) of every JPXDecode image of the corpus, largest first.
const std::vector<Image>& Images() {
  static const std::vector<Image> images = [] {
    std::vector<Image> out;
    const std::pair<const char*, int> picks[] = {{"pdfjs/issue5567.pdf", 11},
                                                 {"pdfjs/issue5549.pdf", 11},
                                                 {"pdfjs/red_stamp.pdf", 18},
                                                 {"pdfjs/bug_jpx.pdf", 15}};
    for (const auto& [pdf, obj] : picks) {
      const std::string tmp = "/tmp/jp2k-bench-" + std::to_string(getpid()) + "-" + std::to_string(out.size());
      const std::string cmd = "qpdf --show-object=" + std::to_string(obj) + " --raw-stream-data '" + CorpusDir() +
                              "/" + pdf + "' > " + tmp + " 2>/dev/null";
      const int rc = std::system(cmd.c_str());
      Image im{pdf, ReadFile(tmp)};
      std::remove(tmp.c_str());
      if (rc == 0 && !im.bytes.empty()) out.push_back(std::move(im));
    }
    return out;
  }();
  return images;
}

using jp2k_plain_host::MemoryStream;

bool DecodeAll(const std::vector<uint8_t>& bytes) {
  MemoryStream mem{bytes.data(), bytes.size(), 0};
  JP2KDecodeContext* ctx = JP2KDecodeContextCreate();
  JP2KInput* input = JP2KInputCreate();
  input->context = ctx;
  JP2KImage* image = JP2KImageCreate();
  bool ok = JP2KImageParseHeader(image, &mem, &jp2k_plain_host::kStreamProcs, input, nullptr) == 0;
  if (ok) {
    const JP2KGeometry* g = JP2KImageGetGeometry(image);
    const int tiles = JP2KGetTileGridWidth(g) * JP2KGetTileGridHeight(g);
    for (int t = 0; t < tiles && ok; ++t) {
      JP2KImageData* out = JP2KImageDataCreate();
      ok = JP2KImageDecodeTile(image, t, JP2KImageGetNumResolutionLevels(image), 8, 255, 0, out) == 0;
      JP2KImageDataRelease(out, nullptr);
      jp2k_plain_host::Free(out);
    }
  }
  JP2KImageDestroy(image);
  JP2KInputDestroy(input);
  JP2KDecodeContextDestroy(ctx, nullptr);
  return ok;
}

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double ChildSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

int Cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// Best of three opj_decompress runs: processor time (wall = false) or wall time.
double OpjSeconds(const Image& im, int threads, bool wall) {
  const std::string base = "/tmp/jp2k-bench-" + std::to_string(getpid());
  const std::string in = base + (im.bytes[0] == 0xFF ? ".j2k" : ".jp2");
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(im.bytes.data()), static_cast<std::streamsize>(im.bytes.size()));
  const std::string cmd = "opj_decompress -threads " + std::to_string(threads) + " -quiet -i " + in + " -o " + base +
                          ".ppm >/dev/null 2>&1";
  double best = -1.0;
  for (int run = 0; run < 3; ++run) {
    const double c0 = ChildSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(cmd.c_str());
    const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double c = ChildSeconds() - c0;
    if (rc != 0) break;
    const double v = wall ? w : c;
    best = best < 0 ? v : std::min(best, v);
  }
  std::remove(in.c_str());
  std::remove((base + ".ppm").c_str());
  return best;
}

void Compare(benchmark::State& state, int threads) {
  JP2KSetCallbackTable(&jp2k_plain_host::kCallbacks);
  velloria::pdf::render::SetJPXDecodeThreads(static_cast<size_t>(threads));
  const auto& images = Images();
  if (static_cast<size_t>(state.range(0)) >= images.size()) {
    state.SkipWithError("corpus image not available");
    return;
  }
  const Image& im = images[static_cast<size_t>(state.range(0))];
  state.SetLabel(im.name);
  const bool wall = threads > 1;
  double best = -1.0;
  for (auto _ : state) {
    const double c0 = ProcessSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    if (!DecodeAll(im.bytes)) state.SkipWithError("decode failed");
    const double w = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double v = wall ? w : ProcessSeconds() - c0;
    best = best < 0 ? v : std::min(best, v);
  }
  const double opj = OpjSeconds(im, threads, wall);
  state.counters["ours_s"] = best;
  state.counters["opj_s"] = opj;
  if (opj > 0) state.counters["ratio_vs_opj"] = best / opj;
  velloria::pdf::render::SetJPXDecodeThreads(1);
}

void BM_OneThread(benchmark::State& state) { Compare(state, 1); }
void BM_Threads(benchmark::State& state) { Compare(state, Cores()); }

BENCHMARK(BM_OneThread)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Threads)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
