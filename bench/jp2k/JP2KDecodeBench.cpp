// Decoding time of the largest corpus JPX images against opj_decompress (single-threaded), as a
// ratio. The images are pulled out of the corpus PDFs with qpdf at start-up; the corpus comes from
// $CORPUS_DIR or ../shared/corpus. opj_decompress runs as a process writing PPM to /tmp, so its
// figure includes process start-up and file output: the ratio flatters it slightly.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jp2k/source/common/JP2KLib.h"
#include "jp2k/source/common/JP2KPlainHost.h"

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

// (pdf, object) pairs of the two largest JPX images of the corpus.
const std::vector<Image>& Images() {
  static const std::vector<Image> images = [] {
    std::vector<Image> out;
    const std::pair<const char*, int> picks[] = {{"pdfjs/issue5567.pdf", 11}, {"pdfjs/issue5549.pdf", 11}};
    for (const auto& [pdf, obj] : picks) {
      const std::string tmp = "/tmp/jp2k-bench-" + std::to_string(obj) + "-" + std::to_string(out.size());
      const std::string cmd = "qpdf --show-object=" + std::to_string(obj) + " --raw-stream-data '" + CorpusDir() +
                              "/" + pdf + "' > " + tmp + " 2>/dev/null";
      if (std::system(cmd.c_str()) != 0) continue;
      Image im{pdf, ReadFile(tmp)};
      std::remove(tmp.c_str());
      if (!im.bytes.empty()) out.push_back(std::move(im));
    }
    return out;
  }();
  return images;
}

using jp2k_plain_host::MemoryStream;
const JP2KCallbackTable& kTable = jp2k_plain_host::kCallbacks;
const JP2KStreamProcs& kProcs = jp2k_plain_host::kStreamProcs;

bool DecodeAll(const std::vector<uint8_t>& bytes) {
  MemoryStream mem{bytes.data(), bytes.size(), 0};
  JP2KDecodeContext* ctx = JP2KDecodeContextCreate();
  JP2KInput* input = JP2KInputCreate();
  input->context = ctx;
  JP2KImage* image = JP2KImageCreate();
  bool ok = JP2KImageParseHeader(image, &mem, &kProcs, input, nullptr) == 0;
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

double OpjSeconds(const Image& im) {
  const std::string in = "/tmp/jp2k-bench-in" + std::string(im.bytes[0] == 0xFF ? ".j2k" : ".jp2");
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(im.bytes.data()),
                                            static_cast<std::streamsize>(im.bytes.size()));
  const std::string cmd = "opj_decompress -threads 1 -quiet -i " + in + " -o /tmp/jp2k-bench-out.ppm >/dev/null 2>&1";
  auto t0 = std::chrono::steady_clock::now();
  int rc = std::system(cmd.c_str());
  auto t1 = std::chrono::steady_clock::now();
  std::remove(in.c_str());
  std::remove("/tmp/jp2k-bench-out.ppm");
  return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1.0;
}

void BM_DecodeVsOpj(benchmark::State& state) {
  JP2KSetCallbackTable(&kTable);
  const auto& images = Images();
  if (static_cast<size_t>(state.range(0)) >= images.size()) {
    state.SkipWithError("corpus image not available");
    return;
  }
  const Image& im = images[static_cast<size_t>(state.range(0))];
  state.SetLabel(im.name);
  double ours = 0;
  int64_t n = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (!DecodeAll(im.bytes)) state.SkipWithError("decode failed");
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  const double opj = OpjSeconds(im);
  state.counters["ours_s"] = ours / static_cast<double>(n);
  state.counters["opj_s"] = opj;
  if (opj > 0) state.counters["ratio_vs_opj"] = ours / static_cast<double>(n) / opj;
}
BENCHMARK(BM_DecodeVsOpj)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
