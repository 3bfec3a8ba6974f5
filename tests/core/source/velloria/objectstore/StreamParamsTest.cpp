// Stream-valued decode parameters (/JBIG2Globals) handed from the store's /DecodeParms to a filter.
#include "StoreTestSupport.h"

#include "velloria/io/DataStore.h"
#include "velloria/io/FilterChain.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/runtime/Error.h"

#include <gtest/gtest.h>

namespace velloria::pdf::store {
namespace {

using testing::ErrorCode;
using testing::OpenBytes;
using testing::RawPdf;

// Stands in for the JBIG2 decoder: reads the globals to the end at construction, as the real one
// does, and serves "G:" + globals + "|" + image bytes.
void EchoGlobalsFactory(data_io::DataBlockStreamRef& stream, const data_io::FilterParams* params,
                        const data_io::FilterContext&) {
  std::string out = "G:";
  if (params) {
    if (data_io::DataBlockStreamRef g = params->GetStream("JBIG2Globals")) {
      std::vector<uint8_t> bytes = ReadAll(*g, 1 << 20);
      out.append(bytes.begin(), bytes.end());
    }
  }
  std::vector<uint8_t> image = ReadAll(*stream, 1 << 20);
  out += "|";
  out.append(image.begin(), image.end());
  stream = std::make_shared<data_io::DataStoreStream>(data_io::MakeMemoryStore(std::string_view(out)));
}

class StreamParams : public ::testing::Test {
 protected:
  void SetUp() override { data_io::SetImageFilterFactory(data_io::ImageFilter::kJBIG2, EchoGlobalsFactory); }
  void TearDown() override { data_io::SetImageFilterFactory(data_io::ImageFilter::kJBIG2, nullptr); }
};

TEST_F(StreamParams, GlobalsReachTheFilterDecodedOrRefused) {
  struct Case {
    const char* image_dict;
    const char* decoded;  // nullptr: the error below
    int error;
  };
  // Object 4 is a globals stream stored hex-encoded (so the filter must see decoded bytes), object
  // 5 a plain dictionary, object 6 a globals stream whose own filter asks for itself as globals.
  const Case cases[] = {
      {"/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 4 0 R >>", "G:glob|img", -1},
      {"/Filter [/JBIG2Decode] /DecodeParms [<< /JBIG2Globals 4 0 R >>]", "G:glob|img", -1},
      {"/Filter /JBIG2Decode", "G:|img", -1},
      {"/Filter /JBIG2Decode /DecodeParms << >>", "G:|img", -1},
      {"/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals null >>", "G:|img", -1},
      {"/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 7 >>", nullptr, kVellorRuntimeCorruptDataErr},
      {"/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 5 0 R >>", nullptr, kVellorRuntimeCorruptDataErr},
      {"/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 6 0 R >>", nullptr, kVellorRuntimeCorruptDataErr},
  };
  for (const Case& c : cases) {
    RawPdf f = RawPdf::EmptyDocument();
    f.Stream(3, c.image_dict, "img");
    f.Stream(4, "/Filter /ASCIIHexDecode", "676C6F62>");
    f.Obj(5, "<< /Length 0 >>");
    f.Stream(6, "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 6 0 R >>", "loop");
    const size_t x = f.Table({1, 2, 3, 4, 5, 6}, "/Size 7 /Root 1 0 R");
    f.StartXRef(x);
    auto s = OpenBytes(f.bytes);
    Dictionary d = s->ResolveReference({3, 0}).AsDictionary();
    std::vector<uint8_t> out;
    EXPECT_EQ(ErrorCode([&] { out = ReadStreamData(d, 1 << 20); }), c.error) << c.image_dict;
    if (c.decoded) {
      EXPECT_EQ(std::string(out.begin(), out.end()), c.decoded) << c.image_dict;
    }
  }
}

TEST(StreamParamsDefault, InMemoryParametersHoldNoStreams) {
  data_io::DecodeParms p{{"JBIG2Globals", int32_t{3}}};
  EXPECT_EQ(p.GetStream("JBIG2Globals"), nullptr);
}

}  // namespace
}  // namespace velloria::pdf::store
