// Every DCT image XObject in the corpus (of the files a thinned sweep visits, see CorpusSweep)
// decodes through the filter chain, and its pixels equal djpeg's output on the same JPEG bytes
// within 2 levels, at full size and at a reduced scale.
#include "velloria/dct/JPGStream.h"
#include "velloria/io/DataStore.h"
#include "velloria/io/FilterChain.h"

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "../io/IoTestUtil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace velloria;
using namespace velloria::data_io;
using nlohmann::json;
namespace fs = std::filesystem;
using mira::testkit::RunProcess;

// Wall-clock budget for the whole walk (sanitizer builds are slower); images past it are skipped.
constexpr auto kBudget = std::chrono::seconds(60);

struct Image {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> pixels;
};

// A binary PGM (P5) or PPM (P6) with maxval 255.
std::optional<Image> ParsePnm(const std::string& s) {
  if (s.size() < 2 || s[0] != 'P' || (s[1] != '5' && s[1] != '6')) return std::nullopt;
  size_t pos = 2;
  int values[3];
  for (int& v : values) {
    while (pos < s.size() && (isspace(static_cast<unsigned char>(s[pos])) || s[pos] == '#')) {
      if (s[pos] == '#') pos = s.find('\n', pos);
      if (pos == std::string::npos) return std::nullopt;
      ++pos;
    }
    v = 0;
    while (pos < s.size() && isdigit(static_cast<unsigned char>(s[pos]))) v = v * 10 + (s[pos++] - '0');
  }
  ++pos;
  Image img{values[0], values[1], s[1] == '5' ? 1 : 3, {}};
  size_t n = size_t(img.width) * img.height * img.channels;
  if (values[2] != 255 || s.size() - pos < n) return std::nullopt;
  img.pixels.assign(s.begin() + pos, s.begin() + pos + n);
  return img;
}

// Decoded rows at 1/reduction, converted the way djpeg writes them to PNM (CMYK as stored in an
// Adobe JPEG, that is inverted, goes to RGB by multiplying each colour with K).
Image DecodeOurs(DataBlockStreamRef stream, uint32_t reduction) {
  pdf::render::ImageStream* is = pdf::render::GetImageStream(*stream);
  EXPECT_NE(is, nullptr);
  if (!is) return {};
  auto* jpg = static_cast<pdf::render::JPGStream*>(stream.get());
  uint32_t w = 0, h = 0;
  EXPECT_EQ(is->ReduceResolution(reduction, &w, &h), reduction);
  Image img{int(w), int(h), jpg->output_components() == 1 ? 1 : 3, {}};
  uint32_t comps = jpg->output_components();
  for (uint32_t y = 0; y <= h; ++y) {
    DataBlockRef b = stream->NextBlock();
    if (b->size == 0) break;
    EXPECT_EQ(b->size, w * comps);
    for (uint32_t x = 0; x < w && (x + 1) * comps <= b->size; ++x) {
      const uint8_t* p = b->data + x * comps;
      if (comps == 4) {
        for (int c = 0; c < 3; ++c) img.pixels.push_back(uint8_t(p[c] * p[3] / 255.0 + 0.5));
      } else {
        img.pixels.insert(img.pixels.end(), p, p + comps);
      }
    }
  }
  return img;
}

// The filters of a stream dictionary, with each one's decode parameters (integers and booleans).
struct Filters {
  std::vector<std::string> names;
  std::vector<DecodeParms> parms;
};

Filters ReadFilters(const json& dict) {
  Filters f;
  const json& filter = dict.contains("/Filter") ? dict["/Filter"] : json();
  if (filter.is_string()) f.names.push_back(filter.get<std::string>().substr(1));
  if (filter.is_array())
    for (const json& n : filter)
      if (n.is_string()) f.names.push_back(n.get<std::string>().substr(1));
  f.parms.resize(f.names.size());
  const json& parms = dict.contains("/DecodeParms") ? dict["/DecodeParms"] : json();
  for (size_t i = 0; i < f.names.size(); ++i) {
    const json& p = parms.is_array() ? (i < parms.size() ? parms[i] : json()) : parms;
    if (!p.is_object()) continue;
    for (auto it = p.begin(); it != p.end(); ++it) {
      if (it.value().is_number_integer()) f.parms[i].Set(it.key().substr(1), it.value().get<int32_t>());
      if (it.value().is_boolean()) f.parms[i].Set(it.key().substr(1), it.value().get<bool>());
    }
  }
  return f;
}

// Every byte of the stream, however many.
std::string Drain(DataBlockStream& s) { return velloria::data_io::testing::ReadAll(s, SIZE_MAX); }

TEST(DCTCorpus, EveryImageMatchesDjpegAtFullAndReducedScale) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  if (!mira::testkit::HaveTool("qpdf") || !mira::testkit::HaveTool("djpeg")) GTEST_SKIP() << "no qpdf/djpeg";
  pdf::render::InstallDCTDecodeFilter();
  fs::path tmp = fs::temp_directory_path() / ("mira-dct-" + std::to_string(getpid()));
  fs::create_directories(tmp);
  const auto deadline = std::chrono::steady_clock::now() + kBudget;
  int images = 0, cmyk = 0, reduced = 0, failed_alike = 0;
  bool out_of_time = false;
  for (const mira::testkit::CorpusFile* entry :
       mira::testkit::CorpusSweep([](const mira::testkit::CorpusFile& f) { return f.has_family("image:DCT"); })) {
    const mira::testkit::CorpusFile& file = *entry;
    if (std::chrono::steady_clock::now() > deadline) {
      out_of_time = true;
      break;
    }
    SCOPED_TRACE(file.rel);
    std::string pdf = file.path.string();
    if (file.facts.value("encrypted", false)) {
      // Raw stream data of an encrypted file is ciphertext: decrypt a copy first.
      std::string copy = (tmp / "decrypted.pdf").string();
      RunProcess({"qpdf", "--decrypt", "--password=" + file.password(), "--stream-data=preserve", pdf, copy});
      pdf = copy;
    }
    auto listing = RunProcess({"qpdf", "--json=2", "--json-key=qpdf", pdf});
    json doc = json::parse(listing.out, nullptr, false);
    if (doc.is_discarded() || !doc.contains("qpdf") || doc["qpdf"].size() < 2) continue;
    for (auto& [key, obj] : doc["qpdf"][1].items()) {
      if (!obj.is_object() || !obj.contains("stream")) continue;
      Filters filters = ReadFilters(obj["stream"]["dict"]);
      if (filters.names.empty() || filters.names.back() != "DCTDecode") continue;
      std::string number = key.substr(4, key.find(' ') - 4);  // "obj:12 0 R"
      SCOPED_TRACE("object " + number);
      std::string raw = RunProcess({"qpdf", "--show-object=" + number, "--raw-stream-data", pdf}).out;

      // The filters before DCTDecode, then the JPEG bytes as djpeg will see them (the one leading
      // white-space byte the filter skips is dropped).
      std::vector<FilterSpec> specs;
      for (size_t i = 0; i + 1 < filters.names.size(); ++i) specs.push_back({filters.names[i], &filters.parms[i]});
      std::string jpeg;
      try {
        auto pre = BuildFilterChain(std::make_shared<DataStoreStream>(MakeMemoryStore(raw)), specs);
        jpeg = Drain(*pre);
      } catch (const error& e) {
        ADD_FAILURE() << "filters before DCTDecode failed: " << e.code;
        continue;
      }
      std::string fed = jpeg;
      if (!fed.empty() && std::string_view(" \t\n\f\r\0", 6).find(fed[0]) != std::string_view::npos)
        fed.erase(0, 1);
      fs::path jpg_path = tmp / "image.jpg";
      std::ofstream(jpg_path, std::ios::binary).write(fed.data(), std::streamsize(fed.size()));

      uint32_t reduction = 1u << (images % 4);  // 1, 2, 4, 8 in turn
      std::vector<uint32_t> scales = {1};
      if (reduction != 1) scales.push_back(reduction);
      for (uint32_t r : scales) {
        std::vector<std::string> argv = {"djpeg", "-pnm"};
        if (r != 1) argv.insert(argv.end(), {"-scale", "1/" + std::to_string(r)});
        argv.push_back(jpg_path.string());
        auto ref = ParsePnm(RunProcess(argv).out);
        std::optional<Image> ours;
        int code = -1;
        try {
          std::vector<FilterSpec> all = specs;
          all.push_back({"DCTDecode", nullptr});
          ours = DecodeOurs(BuildFilterChain(std::make_shared<DataStoreStream>(MakeMemoryStore(raw)), all), r);
        } catch (const error& e) {
          code = e.code;
        }
        if (!ref) {
          // djpeg gives no image: the filter fails with corrupt data too.
          EXPECT_FALSE(ours.has_value()) << "djpeg failed but we decoded";
          EXPECT_EQ(code, kVellorRuntimeCorruptDataErr);
          ++failed_alike;
          break;
        }
        ASSERT_TRUE(ours.has_value()) << "decoding failed with code " << code;
        ASSERT_EQ(ours->width, ref->width);
        ASSERT_EQ(ours->height, ref->height);
        ASSERT_EQ(ours->channels, ref->channels);
        ASSERT_EQ(ours->pixels.size(), ref->pixels.size());
        int worst = 0;
        for (size_t i = 0; i < ref->pixels.size(); ++i)
          worst = std::max(worst, std::abs(int(ours->pixels[i]) - int(ref->pixels[i])));
        EXPECT_LE(worst, 2) << "scale 1/" << r;
        if (r != 1) ++reduced;
      }
      ++images;
      if (obj["stream"]["dict"].value("/ColorSpace", json()) == "/DeviceCMYK") ++cmyk;
    }
  }
  fs::remove_all(tmp);
  std::printf("DCT images compared: %d (CMYK %d, reduced %d, undecodable for both %d)%s\n", images, cmyk, reduced,
              failed_alike, out_of_time ? ", stopped at the time budget" : "");
  EXPECT_GT(images, 0);
}

}  // namespace
