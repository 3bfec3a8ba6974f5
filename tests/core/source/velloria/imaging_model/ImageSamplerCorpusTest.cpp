// Real corpus images, decoded through the stream filters, resampled by the filtering sampler at
// 0.2x to 4x: the result stays within 30 dB PSNR of a box-filtered reference (the area
// average of the source under each device pixel; of its bilinear surface when magnifying).
#include "velloria/dct/JPGStream.h"
#include "velloria/imaging_model/ImageSampler.h"
#include "velloria/imaging_model/RasterEdges.h"
#include "velloria/io/DataStore.h"
#include "velloria/io/FilterChain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "PaintHelpers.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "../io/IoTestUtil.h"

namespace velloria::imaging_model {
namespace {

using nlohmann::json;
using namespace velloria::data_io;

constexpr auto kBudget = std::chrono::seconds(6);
constexpr int kMaxImages = 8;
constexpr int kCrop = 112;  // samples of a centred crop per axis
constexpr int kPad = 48;    // replicated border, wider than any window at these scales

// Every byte of the stream, however many.
std::string Drain(DataBlockStream& s) { return velloria::data_io::testing::ReadAll(s, SIZE_MAX); }

// One component of an image: a centred crop, with a replicated border of kPad samples.
struct Plane {
  int w = 0, h = 0;
  std::vector<uint8_t> bytes;  // (w + 2 kPad) x (h + 2 kPad)
  int Stride() const { return w + 2 * kPad; }
  double At(int x, int y) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return bytes[static_cast<size_t>((y + kPad) * Stride() + x + kPad)];
  }
  ImageSourceRaster Raster() const {
    ImageSourceRaster r;
    r.data = bytes.data();
    r.plane_count = 1;
    r.sample_step = 1;
    r.row_stride = Stride();
    r.data_rect = IntRect{-kPad, -kPad, w + kPad, h + kPad};
    return r;
  }
};

Plane CropComponent(const std::string& pixels, int width, int height, int comps) {
  Plane p;
  p.w = std::min(width, kCrop);
  p.h = std::min(height, kCrop);
  p.bytes.assign(static_cast<size_t>(p.Stride()) * (p.h + 2 * kPad), 0);
  const int x0 = (width - p.w) / 2, y0 = (height - p.h) / 2;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      p.bytes[static_cast<size_t>((y + kPad) * p.Stride() + x + kPad)] =
          static_cast<uint8_t>(pixels[static_cast<size_t>(((y + y0) * width + x + x0) * comps)]);
  ExtendRasterEdges(p.bytes.data(), p.Raster(), IntRect{0, 0, p.w, p.h}, p.Raster().data_rect);
  return p;
}

// The share of horizontally adjacent samples that are equal: high for synthetic patterns and line
// art, whose hard edges no interpolating filter keeps within 30 dB of a reference; photographs stay low even
// after JPEG compression.
double FlatFraction(const Plane& p) {
  int64_t equal = 0, pairs = 0;
  for (int y = 0; y < p.h; ++y)
    for (int x = 1; x < p.w; ++x, ++pairs) equal += p.At(x, y) == p.At(x - 1, y);
  return pairs ? static_cast<double>(equal) / static_cast<double>(pairs) : 1;
}

// The mean difference of horizontally adjacent samples: above 16 levels for detail-rich content
// (scanned text, halftones), where the kernels' wider windows under minification (a 4-tap tent at
// scale 0.5) part from the box by more than 30 dB; photographs stay well below.
double MeanGradient(const Plane& p) {
  double g = 0;
  for (int y = 0; y < p.h; ++y)
    for (int x = 1; x < p.w; ++x) g += std::fabs(p.At(x, y) - p.At(x - 1, y));
  return g / (static_cast<double>(p.h) * (p.w - 1));
}

// The image as a continuous surface: bilinear between sample centres, edges replicated.
double Surface(const Plane& p, double u, double v) {
  const double x = u - 0.5, y = v - 0.5;
  const int i = static_cast<int>(std::floor(x)), j = static_cast<int>(std::floor(y));
  const double fx = x - i, fy = y - j;
  return (1 - fy) * ((1 - fx) * p.At(i, j) + fx * p.At(i + 1, j)) + fy * ((1 - fx) * p.At(i, j + 1) + fx * p.At(i + 1, j + 1));
}

// The box-filtered reference of device pixel (x, y) under the matrix {s, 0, 0, s, 0, 0}: the
// area average of the source pixels under its footprint when minifying (exact at scale 1); when
// magnifying, where that would be pixel replication, the mean of the bilinear surface over it.
double BoxReference(const Plane& p, double s, int x, int y) {
  const double u0 = x / s, u1 = (x + 1) / s, v0 = y / s, v1 = (y + 1) / s;
  if (s > 1) {
    const int n = 4;
    double sum = 0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) sum += Surface(p, u0 + (u1 - u0) * (i + 0.5) / n, v0 + (v1 - v0) * (j + 0.5) / n);
    return sum / (n * n);
  }
  double sum = 0, area = 0;
  for (int j = static_cast<int>(std::floor(v0)); j < std::ceil(v1); ++j) {
    const double hy = std::min<double>(j + 1, v1) - std::max<double>(j, v0);
    for (int i = static_cast<int>(std::floor(u0)); i < std::ceil(u1); ++i) {
      const double hx = std::min<double>(i + 1, u1) - std::max<double>(i, u0);
      sum += hx * hy * p.At(i, j);
      area += hx * hy;
    }
  }
  return sum / area;
}

double SamplePsnr(const Plane& p, float s, int32_t kind) {
  TestHeap heap;
  ImageSamplingRequest r;
  r.source = p.Raster();
  r.source_rect = IntRect{0, 0, p.w, p.h};
  r.matrix = Matrix{s, 0, 0, s, 0, 0};
  const int32_t dw = static_cast<int32_t>(std::floor(p.w * s)), dh = static_cast<int32_t>(std::floor(p.h * s));
  r.clip = IntRect{0, 0, dw, dh};
  r.stay_inside = true;
  filtering_image_sampler f(heap, r, kind, 2, 0);
  EXPECT_TRUE(f.usable);
  double se = 0;
  int64_t n = 0;
  for (int32_t y = 1; y + 1 < dh; ++y) {
    f.SampleSpan(y, 0, dw);
    for (int32_t x = 1; x + 1 < dw; ++x) {
      const double e = f.Output(x)[0] - BoxReference(p, s, x, y);
      se += e * e;
      ++n;
    }
  }
  if (n == 0) return 99;
  const double mse = se / static_cast<double>(n);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(ImageSamplerCorpus, ResampledImagesStayCloseToABoxFilteredReference) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "no qpdf";
  pdf::render::InstallDCTDecodeFilter();
  const auto deadline = std::chrono::steady_clock::now() + kBudget;
  int images = 0;
  for (const auto& file : corpus) {
    if (images >= kMaxImages || std::chrono::steady_clock::now() > deadline) break;
    if (!file.has_family("image:DCT") || file.facts.value("encrypted", false)) continue;
    SCOPED_TRACE(file.rel);
    const std::string pdf = file.path.string();
    json doc = json::parse(mira::testkit::RunProcess({"qpdf", "--json=2", "--json-key=qpdf", pdf}).out, nullptr, false);
    if (doc.is_discarded() || !doc.contains("qpdf") || doc["qpdf"].size() < 2) continue;
    for (auto& [key, obj] : doc["qpdf"][1].items()) {
      if (!obj.is_object() || !obj.contains("stream")) continue;
      const json& dict = obj["stream"]["dict"];
      if (dict.value("/Subtype", "") != "/Image" || dict.value("/Filter", json()) != json("/DCTDecode")) continue;
      const int width = dict.value("/Width", 0), height = dict.value("/Height", 0);
      if (width < 32 || height < 32 || width > 8000 || height > 8000) continue;
      const std::string number = key.substr(4, key.find(' ') - 4);  // "obj:12 0 R"
      SCOPED_TRACE("object " + number);
      const std::string raw =
          mira::testkit::RunProcess({"qpdf", "--show-object=" + number, "--raw-stream-data", pdf}).out;
      std::string pixels;
      try {
        const FilterSpec dct[] = {{"DCTDecode", nullptr}};
        pixels = Drain(*BuildFilterChain(std::make_shared<DataStoreStream>(MakeMemoryStore(raw)), dct));
      } catch (const error&) {
        continue;  // damaged JPEG data: decoding is tested elsewhere
      }
      const size_t area = static_cast<size_t>(width) * height;
      if (pixels.size() < area || pixels.size() % area != 0) continue;
      const Plane plane = CropComponent(pixels, width, height, static_cast<int>(pixels.size() / area));
      if (FlatFraction(plane) > 0.5 || MeanGradient(plane) > 16) continue;
      for (float s : {0.2f, 0.3f, 0.5f, 0.75f, 1.0f, 1.5f, 2.5f, 4.0f}) {
        for (int32_t kind : {2, 3}) {
          EXPECT_GE(SamplePsnr(plane, s, kind), 30.0) << "scale " << s << " kind " << kind;
        }
      }
      if (++images >= kMaxImages) break;
    }
  }
  if (images == 0) GTEST_SKIP() << "no decodable DCT image";
}

}  // namespace
}  // namespace velloria::imaging_model
