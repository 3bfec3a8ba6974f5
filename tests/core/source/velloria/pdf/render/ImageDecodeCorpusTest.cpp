// Every image XObject of a bounded corpus sample, decoded at full resolution through the stream
// pipe and the pipe chain, equals what pdfimages -png writes for it: lossless data exactly, DCT
// and JPX data within 2 levels, 16-bit samples (kept to their high byte) within 1. Images go to DeviceGray
// or DeviceRGB as the reference has one or three channels; stencil masks are compared by their
// stored bits.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../objectstore/StoreTestSupport.h"
#include "testkit/Corpus.h"
#include "testkit/PngFile.h"
#include "testkit/Process.h"
#include "velloria/color/UnmanagedColorSpace.h"
#include "velloria/dct/JPGStream.h"
#include "velloria/io/DataStore.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/io/JPG2KStream.h"
#include "velloria/jbig2/JBIG2DataBlockStream.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/ImageSource.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {
namespace {

namespace fs = std::filesystem;

using Png = mira::testkit::PngPixels;
using mira::testkit::ReadPng;

struct ListedImage {
  int num = 0;
  std::string type, color, enc;
  int bpc = 0;
  int object = 0, generation = 0;
};

// Rows of `pdfimages -list` naming an object (inline images have none).
std::vector<ListedImage> ListImages(const std::string& file) {
  std::vector<ListedImage> out;
  auto r = mira::testkit::RunProcess({"pdfimages", "-list", file}, 20);
  if (r.exit_code != 0) return out;
  std::istringstream in(r.out);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (++n <= 2) continue;
    std::istringstream row(line);
    ListedImage li;
    std::string page, w, h, comp, interp, obj, gen;
    row >> page >> li.num >> li.type >> w >> h >> li.color >> comp >> li.bpc >> li.enc >> interp >> obj >> gen;
    if (obj == "[inline]" || obj.empty()) continue;
    li.object = std::atoi(obj.c_str());
    li.generation = std::atoi(gen.c_str());
    out.push_back(li);
  }
  return out;
}

// Files whose reference differs for reasons outside image decoding.
const char* const kKnownDifferences[] = {
    "qpdf/png-filters-1-column.pdf",  // DecodeParms /Columns 1 is followed as written (as qpdf does)
    "qpdf/bad-jpeg.pdf",              // broken JPEG data
    "qpdf/empty-decode-parms.pdf",    // DecodeParms [] for one filter is refused by the filter set-up
    "qpdf/png-filters.pdf",           // 16-bit predictor rows: ours agree with qpdf's decoded data
    "qpdf/unsupported-optimization.pdf",  // truncated data: missing rows are zero here, white there
    "pdfjs/issue9940.pdf",            // palette over DeviceN: tint transforms differ by a few levels
    // JBIG2 pages on which poppler and mupdf disagree with each other (halftone regions,
    // refinement, Huffman-coded symbols).
    "pdfjs/bitmap-composite-and-xnor-halftone.pdf",
    "pdfjs/bitmap-halftone-skip-dummy.pdf",
    "pdfjs/bitmap-halftone-skip-grid-template2.pdf",
    "pdfjs/bitmap-halftone-skip-grid-template3.pdf",
    "pdfjs/bitmap-refine-customat-tpgron.pdf",
    "pdfjs/bitmap-symbol-context-reuse.pdf",
    "pdfjs/bitmap-symbol-symhuff-texthuff.pdf",
    "pdfjs/bitmap-symbol-symhuff-texthuffB10B13.pdf",
    "pdfjs/bitmap-symbol-symhuffrefine-textrefine.pdf",
    "pdfjs/bitmap-symbol-symhuffrefineseveral.pdf",
    "pdfjs/issue17871_top_right.pdf",
};

TEST(ImageDecodeCorpus, ImagesEqualPdfimagesOutput) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!mira::testkit::HaveTool("pdfimages")) GTEST_SKIP() << "pdfimages absent";
  InstallDCTDecodeFilter();
  InstallJPXDecodeFilter();
  data_io::InstallJBIG2DecodeFilter();
  ThreadLocalStoreScope thread_store;
  EngineLock lock{nullptr};
  const fs::path tmp = fs::temp_directory_path() / ("mira-images-" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  // A few seconds by default; MIRA_IMAGE_CORPUS_SECONDS widens the sample for a full check.
  const char* budget = std::getenv("MIRA_IMAGE_CORPUS_SECONDS");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(budget ? std::atoi(budget) : 4);
  auto& spaces = ThreadDeviceSpaces();
  const auto gray = color::GetUnmanagedColorSpace(spaces, color::kFamilyGray);
  const auto rgb = color::GetUnmanagedColorSpace(spaces, color::kFamilyRGB);
  std::map<std::string, int> compared;
  std::vector<std::string> failures;
  // Files with images, one of each image encoding in turn (smallest first), so that a short budget
  // still meets every decoder.
  std::map<std::string, std::vector<const mira::testkit::CorpusFile*>> by_encoding;
  for (const auto& f : mira::testkit::Corpus()) {
    auto images = f.facts.find("images");
    if (images == f.facts.end() || !images->is_number() || images->get<int>() == 0) continue;
    // The short default run keeps to small files.
    const int64_t max_size = budget ? (3 << 20) : (128 << 10);
    if (!f.password().empty() || f.facts.value("encrypted", false) || f.facts.value("size", int64_t(0)) > max_size)
      continue;
    const auto& encodings = f.facts.value("image_encodings", nlohmann::json::array());
    by_encoding[encodings.empty() ? "" : encodings.back().get<std::string>()].push_back(&f);
  }
  std::vector<const mira::testkit::CorpusFile*> order;
  for (auto& [enc, files] : by_encoding)
    std::stable_sort(files.begin(), files.end(), [](auto* a, auto* b) {
      return a->facts.value("size", 0) < b->facts.value("size", 0);
    });
  for (size_t i = 0;; ++i) {
    bool any = false;
    for (auto& [enc, files] : by_encoding)
      if (i < files.size()) order.push_back(files[i]), any = true;
    if (!any) break;
  }
  for (const mira::testkit::CorpusFile* file : order) {
    const auto& f = *file;
    if (std::chrono::steady_clock::now() > deadline) break;
    if (std::find(std::begin(kKnownDifferences), std::end(kKnownDifferences), f.rel) != std::end(kKnownDifferences))
      continue;
    std::vector<ListedImage> listed = ListImages(f.path.string());
    if (listed.empty() || listed.size() > 200) continue;
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    if (mira::testkit::RunProcess({"pdfimages", "-png", f.path.string(), (tmp / "i").string()}, 30).exit_code != 0)
      continue;
    const std::shared_ptr<store::Store> s = store::testing::OpenInMemory(f.path);
    if (!s) continue;
    std::map<int64_t, bool> seen;
    for (const ListedImage& li : listed) {
      // Spaces poppler converts with its own colour management are left out.
      const bool device = li.color == "gray" || li.color == "rgb" || li.color == "index" || li.color == "-";
      // pdfimages writes 1-bit palette images as their bits, without the palette.
      if (!device || (li.color == "index" && li.bpc == 1)) continue;
      char name[32];
      std::snprintf(name, sizeof name, "i-%03d.png", li.num);
      Png want;
      if (!ReadPng(tmp / name, want)) continue;
      ImageSource src;
      std::vector<uint8_t> got;
      uint32_t channels = 0;
      try {
        store::Object o = s->ResolveReference({li.object, li.generation});
        // Mask rows name the image that holds the mask.
        if (o.IsStream() && (li.type == "smask" || li.type == "mask"))
          o = o.AsDictionary().Get(li.type == "smask" ? "SMask" : "Mask").Resolved();
        if (!o.IsStream()) continue;
        const int64_t key = o.AsDictionary().container().identity;
        if (seen[key]) continue;
        seen[key] = true;
        OpenImageXObject(src, o.AsDictionary(), std::nullopt, nullptr, spaces);
        ImageDescription& d = src.description;
        // pdfimages writes a stencil's stored bits inverted, whatever its Decode.
        if (d.image_mask) {
          d.decode.clear();
          d.decode_inverts = true;
        }
        // CMYK-based palettes go through colour conversions that differ between the two.
        if (d.color_space.space && d.color_space.space->IsSubtractive()) continue;
        const color::ColorSpace* dest = d.image_mask ? nullptr : want.channels == 1 ? gray.get() : rgb.get();
        got = DecodeWholeImage(src, dest, &channels, nullptr);
      } catch (const velloria::error& e) {
        failures.push_back(f.rel + " object " + std::to_string(li.object) + ": error " + std::to_string(e.code));
        continue;
      }
      const std::string what = f.rel + " object " + std::to_string(li.object) + " (" + li.type + " " + li.color +
                               " " + std::to_string(li.bpc) + " " + li.enc + ")";
      if (uint32_t(src.description.width) != want.width || uint32_t(src.description.height) != want.height ||
          channels != want.channels || got.size() != want.pixels.size()) {
        failures.push_back(what + ": size or channels differ (" + std::to_string(channels) + " for " +
                           std::to_string(want.channels) + ")");
        continue;
      }
      const int tolerance = li.enc == "jpeg" || li.enc == "jpx" ? 2 : li.bpc == 16 ? 1 : 0;
      size_t bad = 0, first = 0;
      for (size_t i = 0; i < got.size(); ++i)
        if (std::abs(int(got[i]) - int(want.pixels[i])) > tolerance && bad++ == 0) first = i;
      if (bad)
        failures.push_back(what + ": " + std::to_string(bad) + " samples differ, first at " + std::to_string(first) +
                           ": " + std::to_string(got[first]) + " for " + std::to_string(want.pixels[first]));
      ++compared[li.enc];
    }
  }
  fs::remove_all(tmp);
  for (const auto& msg : failures) ADD_FAILURE() << msg;
  int total = 0;
  for (auto& [enc, n] : compared) {
    std::cout << "compared " << enc << ": " << n << "\n";
    total += n;
  }
  EXPECT_GT(total, 0);
}

}  // namespace
}  // namespace velloria::pdf::render
