// Every JPXDecode image of the corpus (of the files a thinned sweep visits, see CorpusSweep) decodes
// like opj_decompress: exactly for reversible codestreams, within 2 levels otherwise, at full and at
// reduced resolution.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "JP2KTestHost.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace {

// Object numbers of the JPXDecode streams of a PDF, found through qpdf's JSON view.
std::vector<int> JpxObjects(const std::string& pdf) {
  auto r = mira::testkit::RunProcess({"qpdf", "--json", "--json-stream-data=none", pdf}, 60);
  std::vector<int> out;
  if (r.exit_code != 0 && r.exit_code != 3) return out;
  auto j = nlohmann::json::parse(r.out, nullptr, false);
  if (j.is_discarded() || !j.contains("qpdf")) return out;
  for (auto& [key, value] : j["qpdf"][1].items()) {
    if (!value.contains("stream")) continue;
    if (value["stream"]["dict"].dump().find("/JPXDecode") == std::string::npos) continue;
    out.push_back(std::stoi(key.substr(4)));  // "obj:N 0 R"
  }
  return out;
}

// True when the main header's COD names the reversible 5/3 transform.
bool Reversible(const std::vector<uint8_t>& b) {
  for (size_t i = 0; i + 14 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0x52) return b[i + 13] == 1;
  return false;
}

TEST(JP2KCorpusTest, JpxImagesMatchOpjDecompress) {
  if (!mira::testkit::HaveTool("qpdf") || !mira::testkit::HaveTool("opj_decompress"))
    GTEST_SKIP() << "qpdf/opj_decompress not installed";
  int images = 0;
  for (const mira::testkit::CorpusFile* file :
       mira::testkit::CorpusSweep([](const mira::testkit::CorpusFile& f) { return f.has_family("image:JPX"); })) {
    const mira::testkit::CorpusFile& f = *file;
    for (int obj : JpxObjects(f.path.string())) {
      SCOPED_TRACE(f.rel + " object " + std::to_string(obj));
      auto raw = mira::testkit::RunProcess({"qpdf", "--show-object=" + std::to_string(obj), "--raw-stream-data",
                                            f.path.string()},
                                           60);
      ASSERT_EQ(raw.exit_code, 0);
      const std::vector<uint8_t> bytes(raw.out.begin(), raw.out.end());
      const bool rawCodestream = bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0x4F;
      const jp2ktest::Decoded full = jp2ktest::DecodeBytes(bytes);
      ASSERT_EQ(full.code, 0);
      ++images;
      for (int reduce : {0, 1, 3}) {
        SCOPED_TRACE("reduce " + std::to_string(reduce));
        const jp2ktest::Decoded ref = jp2ktest::OracleDecode(bytes, rawCodestream, reduce);
        if (ref.code != 0) continue;  // more reductions than the image has levels
        const jp2ktest::Decoded ours = reduce == 0 ? full : jp2ktest::DecodeBytes(bytes, -1 - reduce);
        ASSERT_EQ(ours.code, 0);
        ASSERT_EQ(ours.width, ref.width);
        ASSERT_EQ(ours.height, ref.height);
        ASSERT_EQ(ours.channels, ref.channels);
        int worst = 0;
        for (size_t i = 0; i < ours.pixels.size(); ++i)
          worst = std::max(worst, std::abs(ours.pixels[i] - ref.pixels[i]));
        EXPECT_LE(worst, Reversible(bytes) ? 0 : 2);
      }
    }
  }
  if (images == 0) GTEST_SKIP() << "no JPX images in the corpus";
}

}  // namespace
