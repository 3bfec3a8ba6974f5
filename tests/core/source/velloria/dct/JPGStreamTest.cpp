#include "velloria/dct/JPGStream.h"
#include "velloria/dct/JPGDataBlockStream.h"
#include "velloria/io/FilterChain.h"
#include "velloria/runtime/MemoryContext.h"

#include "DctTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace velloria::dct_testing {
namespace {

using data_io::JPGDataBlockStream;
using pdf::render::JPGStream;

int MaxDiff(const std::vector<uint8_t>& a, const uint8_t* b, size_t n) {
  int m = 0;
  for (size_t i = 0; i < n; ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
  return m;
}

struct LayoutCase {
  const char* name;
  JpegRecipe recipe;
};

class DecodeLayout : public ::testing::TestWithParam<LayoutCase> {};

// Every colour layout decodes to one block per scanline with the stored components, close to the
// encoded pixels; source blocks of odd sizes make no difference.
TEST_P(DecodeLayout, RowsMatchTheEncodedPixels) {
  const JpegRecipe& s = GetParam().recipe;
  int comps = Components(s.layout);
  auto pixels = Pattern(s.width, s.height, comps);
  std::string jpeg = Encode(s, pixels);
  for (size_t cut : {size_t{4096}, size_t{1}, size_t{7}}) {
    JPGStream st(std::make_shared<TestStream>(jpeg, cut));
    EXPECT_EQ(st.output_components(), uint32_t(comps));
    auto rows = Rows(st);
    ASSERT_EQ(rows.size(), size_t(s.height)) << cut;
    size_t stride = size_t(s.width) * comps;
    int worst = 0;
    for (int y = 0; y < s.height; ++y) {
      ASSERT_EQ(rows[y].size(), stride);
      worst = std::max(worst, MaxDiff(rows[y], pixels.data() + stride * y, stride));
    }
    EXPECT_LE(worst, 12) << cut;
    EXPECT_TRUE(st.AtEnd());
    EXPECT_EQ(st.NextBlock()->size, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DecodeLayout,
    ::testing::Values(LayoutCase{"Gray", {Layout::kGray, 37, 21}}, LayoutCase{"YCbCr", {Layout::kYCbCr, 40, 33}},
                      LayoutCase{"RGB", {Layout::kRGB, 17, 9}}, LayoutCase{"CMYK", {Layout::kCMYK, 24, 24}},
                      LayoutCase{"YCCK", {Layout::kYCCK, 31, 19}},
                      LayoutCase{"Progressive", {Layout::kYCbCr, 64, 48, true}},
                      LayoutCase{"ProgressiveCMYK", {Layout::kCMYK, 30, 20, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JPGImageStream, ReducedDecodingSizesAndRefusals) {
  JpegRecipe s{Layout::kYCbCr, 61, 35};
  std::string jpeg = Encode(s, Pattern(s.width, s.height, 3));
  struct Case {
    uint32_t reduction;
    uint32_t answer, width, height;
  } cases[] = {{1, 1, 61, 35}, {2, 2, 31, 18}, {4, 4, 16, 9}, {8, 8, 8, 5}, {3, 0, 61, 35}, {16, 0, 61, 35}, {0, 0, 61, 35}};
  for (const Case& c : cases) {
    JPGStream st(std::make_shared<TestStream>(jpeg));
    uint32_t w = 999, h = 999;
    EXPECT_EQ(st.image_stream().ReduceResolution(c.reduction, &w, &h), c.answer) << c.reduction;
    if (c.answer) {
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(h, c.height);
    } else {
      EXPECT_EQ(w, 999u);  // a refusal changes nothing
    }
    auto rows = Rows(st);
    ASSERT_EQ(rows.size(), c.height) << c.reduction;
    EXPECT_EQ(rows[0].size(), size_t(c.width) * 3) << c.reduction;
    // Once decoding has started every request is refused.
    EXPECT_EQ(st.image_stream().ReduceResolution(2, &w, &h), 0u);
  }
}

TEST(JPGImageStream, FixedAnswers) {
  JpegRecipe s{Layout::kGray, 8, 8};
  auto st = std::make_shared<JPGStream>(std::make_shared<TestStream>(Encode(s, Pattern(8, 8, 1))));
  auto& is = st->image_stream();
  EXPECT_FALSE(is.HasOwnBitsPerComponent());
  EXPECT_FALSE(is.HasOwnImageAttributes());
  EXPECT_EQ(is.GetChannelSelection(), 1u);
  EXPECT_EQ(is.BitsPerComponent(), 8u);
  EXPECT_EQ(is.ComponentBitDepth(0), 8u);
  std::shared_ptr<color::ColorSpace> cs(reinterpret_cast<color::ColorSpace*>(new int(0)),
                                        [](color::ColorSpace* p) { delete reinterpret_cast<int*>(p); });
  is.GetColorSpace(cs);
  EXPECT_EQ(cs, nullptr);
  EXPECT_FALSE(is.HasAlphaChannel());
  uint32_t a, b, c;
  EXPECT_FALSE(is.GetRenderingEvent(&a, &b, &c));
}

// A cut JPEG gives every row (the missing ones as libjpeg fills them) without an error, and the
// rows before the cut equal those of the whole image.
TEST(JPGStream, TruncatedDataYieldsItsDecodablePrefix) {
  for (bool progressive : {false, true}) {
    JpegRecipe s{Layout::kYCbCr, 64, 64, progressive};
    std::string jpeg = Encode(s, Pattern(64, 64, 3));
    JPGStream whole(std::make_shared<TestStream>(jpeg));
    auto full = Rows(whole);
    // Cut halfway through the entropy-coded data after the (first) start of scan.
    size_t sos = jpeg.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    JPGStream cut(std::make_shared<TestStream>(jpeg.substr(0, sos + (jpeg.size() - sos) / 2), 100));
    std::vector<std::vector<uint8_t>> rows;
    ASSERT_NO_THROW(rows = Rows(cut));
    ASSERT_EQ(rows.size(), 64u);
    if (!progressive) {
      EXPECT_EQ(rows[0], full[0]);
    }
  }
}

TEST(JPGStream, EmptyOrBrokenDataIsCorrupt) {
  JpegRecipe s{Layout::kGray, 16, 16};
  std::string jpeg = Encode(s, Pattern(16, 16, 1));
  struct Case {
    const char* name;
    std::string data;
    bool ok;
  } cases[] = {
      {"empty", "", false},
      {"one space only", " ", false},
      {"one leading space", " " + jpeg, true},
      {"one leading newline", "\n" + jpeg, true},
      {"two leading spaces", "  " + jpeg, false},
      {"not a JPEG", "hello world, this is not a JPEG", false},
      {"header cut inside SOI", jpeg.substr(0, 1), false},
  };
  for (const Case& c : cases) {
    for (size_t cut : {size_t{4096}, size_t{1}}) {
      try {
        JPGStream st(std::make_shared<TestStream>(c.data, cut));
        auto rows = Rows(st);
        EXPECT_TRUE(c.ok) << c.name;
        EXPECT_EQ(rows.size(), 16u) << c.name;
      } catch (const error& e) {
        EXPECT_FALSE(c.ok) << c.name;
        EXPECT_TRUE(e.Is(kVellorRuntimeDomain, kVellorRuntimeCorruptDataErr)) << c.name << " code " << e.code;
      }
    }
  }
}

// A progressive image with `width` × `height` pixels in its header: a small image encoded, then its
// frame header rewritten (the scans still hold the small image's data).
std::string ProgressiveHeader(Layout layout, uint16_t width, uint16_t height) {
  JpegRecipe s{layout, 16, 16, true};
  std::string jpeg = Encode(s, Pattern(16, 16, Components(layout)));
  const size_t sof = jpeg.find("\xFF\xC2");
  if (sof == std::string::npos) return {};
  // SOF2: marker, length (2), precision (1), height (2), width (2).
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height & 0xff);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width & 0xff);
  return jpeg;
}

// Holds the engine's memory ceiling at `bytes` for one scope.
struct CeilingScope {
  explicit CeilingScope(uint64_t bytes) : saved(kz4::memory_detail::memory_ceiling()) {
    kz4::memory_detail::set_memory_ceiling(bytes);
  }
  ~CeilingScope() { kz4::memory_detail::set_memory_ceiling(saved); }
  uint64_t saved;
};

// A progressive image must hold every coefficient until its last scan. What libjpeg may use
// follows the image's own size (past the 1 GiB a fixed bound once gave it) and the memory ceiling:
// an image whose buffers pass half the ceiling is refused as out of memory before anything is
// allocated, with the reason in the error.
TEST(JPGStream, ProgressiveBuffersFollowTheImageAndTheCeiling) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  {
    // 24000 × 24000 gray: 3000 × 3000 blocks of 128 bytes, over 1 GiB.
    const CeilingScope ceiling(8 * kGiB);
    JPGDataBlockStream st(std::make_shared<TestStream>(ProgressiveHeader(Layout::kGray, 24000, 24000)));
    EXPECT_EQ(st.whole_image_bytes(), uint64_t{3000} * 3000 * 128);
    EXPECT_GT(st.decoder_memory_limit(), st.whole_image_bytes());
    EXPECT_LE(st.decoder_memory_limit(), 4 * kGiB);
  }
  {
    // A small image gets only what it needs.
    JpegRecipe s{Layout::kYCbCr, 64, 48, true};
    JPGDataBlockStream st(std::make_shared<TestStream>(Encode(s, Pattern(64, 48, 3))));
    EXPECT_GT(st.whole_image_bytes(), 0u);
    EXPECT_LT(st.decoder_memory_limit(), uint64_t{64} << 20);
    JpegRecipe base{Layout::kYCbCr, 64, 48, false};
    JPGDataBlockStream single(std::make_shared<TestStream>(Encode(base, Pattern(64, 48, 3))));
    EXPECT_EQ(single.whole_image_bytes(), 0u);
  }
  for (auto [w, h] : {std::pair<uint16_t, uint16_t>{60000, 60000}, {24000, 24000}}) {
    const CeilingScope ceiling(2 * kGiB);
    try {
      JPGStream st(std::make_shared<TestStream>(ProgressiveHeader(Layout::kYCbCr, w, h)));
      EXPECT_EQ(st.image_width(), w);
      st.NextBlock();
      ADD_FAILURE() << "decoded " << w;
    } catch (const error& e) {
      EXPECT_TRUE(e.Is(kVellorRuntimeDomain, kVellorRuntimeOutOfMemoryErr)) << e.code;
      ASSERT_NE(e.message, nullptr);
      EXPECT_NE(std::string(e.message).find("memory ceiling"), std::string::npos);
    }
  }
}

// An error thrown by the source below the decoder reaches the caller as it was thrown, whether it
// happens while the header or the scanlines are read; a thread termination passes as itself.
TEST(JPGStream, SourceErrorsReachTheCallerUnchanged) {
  static const char kDomain[] = "velloria_internal_dataio";
  static const char kMessage[] = "not yet";
  JpegRecipe s{Layout::kYCbCr, 64, 64};
  std::string jpeg = Encode(s, Pattern(64, 64, 3));
  int blocks = int(jpeg.size() / 64);
  for (int fail_after : {0, 1, blocks / 2, blocks - 1}) {
    for (bool terminate : {false, true}) {
      auto src = std::make_shared<TestStream>(jpeg, 64);
      src->fail_after = fail_after;
      src->terminate = terminate;
      src->fail = error{kDomain, 0, true, kMessage};
      bool caught = false;
      try {
        JPGStream st(src);
        Rows(st);
      } catch (const error& e) {
        caught = !terminate;
        EXPECT_EQ(e.domain, kDomain);
        EXPECT_EQ(e.code, 0);
        EXPECT_TRUE(e.reported);
        EXPECT_EQ(e.message, kMessage);
      } catch (const ThreadTerminationException&) {
        caught = terminate;
      }
      EXPECT_TRUE(caught) << fail_after << " " << terminate;
    }
  }
}

TEST(JPGStream, RecordedErrorIsRaisedAgainOnEveryLaterCall) {
  JpegRecipe s{Layout::kGray, 64, 64};
  std::string jpeg = Encode(s, Pattern(64, 64, 1));
  auto src = std::make_shared<TestStream>(jpeg, 32);
  src->fail_after = int(jpeg.size() / 32) - 1;  // inside the scan data
  src->fail = error{kVellorRuntimeDomain, kVellorRuntimeLimitErr, false, nullptr};
  JPGStream st(src);
  EXPECT_THROW(Rows(st), error);
  for (int i = 0; i < 2; ++i) {
    try {
      st.NextBlock();
      ADD_FAILURE();
    } catch (const error& e) {
      EXPECT_EQ(e.code, kVellorRuntimeLimitErr);
    }
  }
}

TEST(JPGStream, RewindStartsDecodingOverAtFullSize) {
  JpegRecipe s{Layout::kYCbCr, 40, 30};
  JPGStream st(std::make_shared<TestStream>(" " + Encode(s, Pattern(40, 30, 3)), 50));
  uint32_t w, h;
  ASSERT_EQ(st.image_stream().ReduceResolution(2, &w, &h), 2u);
  st.NextBlock();
  st.Rewind();
  auto first = Rows(st);
  ASSERT_EQ(first.size(), 30u);
  st.Rewind();
  EXPECT_EQ(Rows(st), first);
  EXPECT_GT(st.GetMemorySize(), sizeof(JPGStream));
}

TEST(DCTDecodeFilter, InstalledUnderBothNamesAndGivesItsImageStream) {
  JpegRecipe s{Layout::kGray, 8, 8};
  std::string jpeg = Encode(s, Pattern(8, 8, 1));
  pdf::render::InstallDCTDecodeFilter();
  for (const char* name : {"DCTDecode", "DCT"}) {
    data_io::DataBlockStreamRef st = std::make_shared<TestStream>(jpeg);
    data_io::ApplyFilter(st, name, nullptr);
    ASSERT_NE(pdf::render::GetImageStream(*st), nullptr) << name;
    EXPECT_EQ(Rows(*st).size(), 8u);
  }
  data_io::DataBlockStreamRef plain = std::make_shared<TestStream>(jpeg);
  EXPECT_EQ(pdf::render::GetImageStream(*plain), nullptr);
}

}  // namespace
}  // namespace velloria::dct_testing
