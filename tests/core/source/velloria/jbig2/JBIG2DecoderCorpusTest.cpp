// Every JBIG2 image of the corpus (of the files a thinned sweep visits, see CorpusSweep) against the
// reference decoders: jbig2dec on the raw stream and pdfimages on the document.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <unistd.h>
#include <nlohmann/json.hpp>
#include <sstream>

#include "testkit/ScratchDir.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "velloria/jbig2/JBIG2Decoder.h"
#include "velloria/runtime/Error.h"

namespace {

namespace fs = std::filesystem;
using mira::testkit::RunProcess;

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rows;  // ceil(width / 8) bytes a row, 1 = black
  bool operator==(const Image&) const = default;
};

struct Stream {
  std::string pdf, rel;
  int object = 0;
  std::string page, globals;
};

using mira::testkit::ReadFileBytes;

// A P4 PBM (1 = black); empty image when it cannot be read.
Image ReadPbm(const std::string& data) {
  Image img;
  std::istringstream in(data);
  std::string magic;
  in >> magic;
  if (magic != "P4") return img;
  auto field = [&]() {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string line;
      std::getline(in, line);
      in >> std::ws;
    }
    uint32_t v = 0;
    in >> v;
    return v;
  };
  img.width = field();
  img.height = field();
  in.get();
  img.rows.resize(size_t(img.height) * ((img.width + 7) / 8));
  in.read(reinterpret_cast<char*>(img.rows.data()), std::streamsize(img.rows.size()));
  if (!in) return Image{};
  uint32_t bpr = (img.width + 7) / 8;
  if (img.width & 7)
    for (uint32_t y = 0; y < img.height; ++y) img.rows[size_t(y) * bpr + bpr - 1] &= uint8_t(0xFF00 >> (img.width & 7));
  return img;
}

// Our decoding, with the padding bits of each row cleared and 1 = black like PBM.
bool Decode(const Stream& s, Image* out, std::string* why) {
  JBIG2Segment** segs = nullptr;
  uint32_t count = 0, w = 0, h = 0;
  uint8_t* bits = nullptr;
  int rc;
  try {
    rc = JBIG2Decode(s.globals.empty() ? nullptr : reinterpret_cast<const uint8_t*>(s.globals.data()),
                     uint32_t(s.globals.size()), reinterpret_cast<const uint8_t*>(s.page.data()),
                     uint32_t(s.page.size()), 0, &segs, &count, &bits, &w, &h);
  } catch (const velloria::error& e) {
    JBIG2ReleaseTables();
    *why = "engine error " + std::to_string(e.code);
    return false;
  }
  if (rc != 0) {
    *why = "JBIG2Decode returned -1";
    return false;
  }
  out->width = w;
  out->height = h;
  uint32_t bpr = (w + 7) / 8;
  out->rows.assign(bits, bits + size_t(bpr) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t b = 0; b < bpr; ++b) {
      uint8_t& v = out->rows[size_t(y) * bpr + b];
      v = uint8_t(~v);
      if (b == bpr - 1 && (w & 7)) v &= uint8_t(0xFF00 >> (w & 7));
    }
  JBIG2FreeOutput(bits);
  JBIG2ReleaseSegments(segs, count);
  return true;
}

std::vector<Stream> FindStreams(const mira::testkit::CorpusFile& file) {
  std::vector<Stream> out;
  std::vector<std::string> qpdf = {"qpdf"};
  if (!file.password().empty()) qpdf.push_back("--password=" + file.password());
  auto args = qpdf;
  args.insert(args.end(), {"--json=2", "--json-key=qpdf", file.path.string()});
  auto js = RunProcess(args, 60);
  auto doc = nlohmann::json::parse(js.out, nullptr, false);
  if (doc.is_discarded() || !doc.contains("qpdf") || doc["qpdf"].size() < 2) return out;
  auto raw = [&](const std::string& num) {
    auto a = qpdf;
    a.insert(a.end(), {"--show-object=" + num, "--raw-stream-data", file.path.string()});
    return RunProcess(a, 60).out;
  };
  for (auto& [key, val] : doc["qpdf"][1].items()) {
    if (key.rfind("obj:", 0) != 0 || !val.contains("stream")) continue;
    const auto& dict = val["stream"]["dict"];
    if (!dict.contains("/Filter") || dict["/Filter"] != "/JBIG2Decode") continue;
    Stream s;
    s.pdf = file.path.string();
    s.rel = file.rel;
    std::string num = key.substr(4, key.find(' ') - 4);
    s.object = std::stoi(num);
    s.page = raw(num);
    if (dict.contains("/DecodeParms") && dict["/DecodeParms"].is_object() &&
        dict["/DecodeParms"].contains("/JBIG2Globals") && dict["/DecodeParms"]["/JBIG2Globals"].is_string()) {
      std::string g = dict["/DecodeParms"]["/JBIG2Globals"];
      s.globals = raw(g.substr(0, g.find(' ')));
    }
    out.push_back(std::move(s));
  }
  return out;
}

Image RunJbig2dec(const Stream& s, const fs::path& dir) {
  fs::path page = dir / "page.jb2", globals = dir / "globals.jb2", pbm = dir / "out.pbm";
  std::ofstream(page, std::ios::binary) << s.page;
  std::ofstream(globals, std::ios::binary) << s.globals;
  fs::remove(pbm);
  std::vector<std::string> args = {"jbig2dec", "-q", "-e", "-o", pbm.string()};
  if (!s.globals.empty()) args.push_back(globals.string());
  args.push_back(page.string());
  RunProcess(args, 60);
  return ReadPbm(ReadFileBytes(pbm));
}

// pdfimages' decoding of the image object, found through its listing.
Image RunPdfimages(const Stream& s, const fs::path& dir) {
  auto list = RunProcess({"pdfimages", "-list", s.pdf}, 60);
  std::istringstream in(list.out);
  std::string line;
  int index = -1;
  for (int row = -2; std::getline(in, line); ++row) {
    if (row < 0) continue;
    std::istringstream f(line);
    std::vector<std::string> cols;
    for (std::string c; f >> c;) cols.push_back(c);
    if (cols.size() > 10 && cols[8] == "jbig2" && std::stoi(cols[10]) == s.object) index = row;
  }
  if (index < 0) return Image{};
  fs::path prefix = dir / "img";
  RunProcess({"pdfimages", "-f", "1", s.pdf, prefix.string()}, 60);
  char name[32];
  std::snprintf(name, sizeof name, "img-%03d.pbm", index);
  Image img = ReadPbm(ReadFileBytes(dir / name));
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("img-", 0) == 0) fs::remove(e.path());
  return img;
}

// Streams that both reference tools decode wrongly: jbig2dec lacks coding-context reuse and rejects
// an over-long run-code table; pdfimages mishandles typical prediction in refinement. All four are
// encodings of the page that the other pdf.js bitmap-*.pdf files hold, which the consistency test
// below checks instead.
const std::set<std::string> kBothToolsWrong = {
    "pdfjs/bitmap-refine-customat-tpgron.pdf", "pdfjs/bitmap-symbol-context-reuse.pdf",
    "pdfjs/bitmap-symbol-symhuffrefine-textrefine.pdf", "pdfjs/bitmap-symbol-symhuffrefineseveral.pdf"};

class JBIG2Corpus : public ::testing::Test {
 protected:
  // The JBIG2 streams of the files `keep` accepts, of the corpus sweep's share of them.
  static std::vector<Stream> Streams(const std::function<bool(const mira::testkit::CorpusFile&)>& keep) {
    std::vector<Stream> all;
    const auto jbig2 = [&](const mira::testkit::CorpusFile& f) { return f.has_family("image:JBIG2") && keep(f); };
    for (const mira::testkit::CorpusFile* file : mira::testkit::CorpusSweep(jbig2))
      for (auto& s : FindStreams(*file)) all.push_back(std::move(s));
    return all;
  }
  void SetUp() override {
    if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
    if (!mira::testkit::HaveTool("qpdf") || !mira::testkit::HaveTool("jbig2dec") ||
        !mira::testkit::HaveTool("pdfimages"))
      GTEST_SKIP() << "reference tools missing";
  }
};

TEST_F(JBIG2Corpus, EveryImageEqualsAReferenceDecoder) {
  fs::path dir = fs::temp_directory_path() / ("mira-jbig2-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::vector<Stream> streams = Streams([](const mira::testkit::CorpusFile&) { return true; });
  ASSERT_FALSE(streams.empty());
  for (const Stream& s : streams) {
    SCOPED_TRACE(s.rel + " object " + std::to_string(s.object));
    Image ours;
    std::string why;
    ASSERT_TRUE(Decode(s, &ours, &why)) << why;
    if (kBothToolsWrong.count(s.rel)) continue;
    if (ours == RunJbig2dec(s, dir)) continue;
    EXPECT_TRUE(ours == RunPdfimages(s, dir)) << "differs from jbig2dec and pdfimages";
  }
  fs::remove_all(dir);
}

// The pdf.js bitmap-*.pdf files code one 399 x 400 page in many ways (every region type, coding
// mode and option); each must decode to the same page. All of them are compared on every machine:
// they are small, and their agreement is the point.
TEST_F(JBIG2Corpus, AllEncodingsOfOnePageAgree) {
  std::map<std::string, Image> pages;
  std::vector<Stream> streams;
  for (const mira::testkit::CorpusFile& f : mira::testkit::Corpus())
    if (f.has_family("image:JBIG2") && f.rel.rfind("pdfjs/bitmap-", 0) == 0)
      for (auto& s : FindStreams(f)) streams.push_back(std::move(s));
  for (const Stream& s : streams) {
    Image img;
    std::string why;
    ASSERT_TRUE(Decode(s, &img, &why)) << s.rel << ": " << why;
    if (img.width == 399 && img.height == 400) pages[s.rel] = img;
  }
  ASSERT_GT(pages.size(), 40u);
  const Image& first = pages.begin()->second;
  for (const auto& [rel, img] : pages) EXPECT_TRUE(img == first) << rel << " differs from " << pages.begin()->first;
}

}  // namespace
