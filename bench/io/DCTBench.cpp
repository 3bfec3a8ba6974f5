// DCTDecode throughput against djpeg on the same JPEG. The image is generated (a photo-like
// pattern of gradients and noise), decoded through the filter at full size and at 1/4, and the same
// bytes are decoded by `djpeg -pnm -outfile /dev/null`; the counter `ratio_vs_djpeg` is our time
// per decode over djpeg's best wall time (which includes starting the process, a few milliseconds).
#include "velloria/dct/JPGStream.h"
#include "velloria/io/DataStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

using namespace velloria::data_io;

std::string MakeJpeg(int w, int h, int quality) {
  std::vector<uint8_t> px(size_t(w) * h * 3);
  uint32_t seed = 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        seed = seed * 1103515245u + 12345u;
        int v = (x * (c + 1) / 7 + y / 5 + int((seed >> 16) % 24)) % 256;
        px[(size_t(y) * w + x) * 3 + c] = uint8_t(v);
      }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buf = nullptr;
  unsigned long len = 0;
  jpeg_mem_dest(&cinfo, &buf, &len);
  cinfo.image_width = JDIMENSION(w);
  cinfo.image_height = JDIMENSION(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = px.data() + size_t(cinfo.next_scanline) * w * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buf), len);
  std::free(buf);
  return out;
}

const std::string& Jpeg() {
  static const std::string jpeg = MakeJpeg(3000, 2000, 85);
  return jpeg;
}

// djpeg's best of five wall times on the file, in seconds; 0 when djpeg cannot run.
double DjpegSeconds(uint32_t reduction) {
  static double cached[9] = {};
  if (cached[reduction] != 0) return cached[reduction];
  std::filesystem::path file = std::filesystem::temp_directory_path() / "mira-dct-bench.jpg";
  std::ofstream(file, std::ios::binary).write(Jpeg().data(), std::streamsize(Jpeg().size()));
  std::string cmd = "djpeg -pnm " + (reduction == 1 ? std::string() : "-scale 1/" + std::to_string(reduction) + " ") +
                    "-outfile /dev/null " + file.string();
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return 0;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::filesystem::remove(file);
  return cached[reduction] = best;
}

void BM_DCTDecode(benchmark::State& state) {
  uint32_t reduction = uint32_t(state.range(0));
  DataStoreRef store = MakeMemoryStore(Jpeg());
  size_t pixels = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    velloria::pdf::render::JPGStream s(std::make_shared<DataStoreStream>(store));
    uint32_t w, h;
    s.image_stream().ReduceResolution(reduction, &w, &h);
    size_t bytes = 0;
    for (;;) {
      DataBlockRef b = s.NextBlock();
      if (b->size == 0) break;
      bytes += b->size;
    }
    benchmark::DoNotOptimize(bytes);
    pixels = size_t(w) * h;
  }
  double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(state.iterations());
  state.SetItemsProcessed(int64_t(state.iterations() * pixels));
  state.SetBytesProcessed(int64_t(state.iterations() * Jpeg().size()));
  double djpeg = DjpegSeconds(reduction);
  if (djpeg > 0) {
    state.counters["djpeg_ms"] = djpeg * 1e3;
    state.counters["ratio_vs_djpeg"] = ours / djpeg;
  }
}
BENCHMARK(BM_DCTDecode)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
