#include "velloria/content/InlineImage.h"

#include <gtest/gtest.h>

#include "Recording.h"
#include "testkit/PdfBuilder.h"
#include "velloria/content/DisplayListCache.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"

namespace velloria::pdf::content {
namespace {

using testing::MakeList;
using testing::Play;
using testing::RecordingConsumer;
using Lines = std::vector<std::string>;

struct ImageCase {
  std::string content;
  Lines lines;
};

class InlineImageCases : public ::testing::TestWithParam<ImageCase> {};

TEST_P(InlineImageCases, DecodesSamplesIntoTheList) {
  const ImageCase& c = GetParam();
  std::optional<velloria::error> error;
  EXPECT_EQ(Play(*MakeList(c.content), &error), c.lines);
  EXPECT_FALSE(error.has_value()) << (error ? error->code : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Images, InlineImageCases,
    ::testing::Values(
        ImageCase{std::string("BI /W 2 /H 2 /CS /G /BPC 8 ID \x01\x02\x03\x04 EI 1 w"), {"BI 2x2 1 2 3 4", "w 1"}},
        ImageCase{"BI /W 2 /H 1 /CS /G /BPC 8 /F /AHx ID0A0B> EI", {"BI 2x1 10 11"}},
        ImageCase{"BI /W 2 /H 1 /CS /G /BPC 8 /F /A85 ID!!*-~> EI", {"BI 2x1 0 1"}},
        ImageCase{"BI /Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter [/ASCIIHexDecode] "
                  "ID 010203> EI",
                  {"BI 3x1 1 2 3"}},
        // Data followed directly by EI, and data followed by one stray byte before EI.
        ImageCase{std::string("BI /W 1 /H 1 /CS /G /BPC 8 ID \x07" "EI 2 w"), {"BI 1x1 7", "w 2"}},
        ImageCase{std::string("BI /W 1 /H 1 /CS /G /BPC 8 ID \x07XEI 2 w"), {"BI 1x1 7", "w 2"}},
        // Images the engine cannot decode are passed over to their EI and the content goes on.
        ImageCase{"q BI /W 4 /H 4 /CS /RGB /BPC 8 /F /DCT ID \xff\xd8 garbage bytes EI Q 0 0 m 1 1 l S",
                  {"q", "Q", "path m0,0 l1,1 stroke=1 fill=2 clip=2"}},
        ImageCase{"BI /W 2 /H 2 /CS /RGB /BPC 8 /F /NoSuchFilter ID abcdef EI 3 w", {"w 3"}},
        ImageCase{"BI /W 2 /H 2 /BPC 8 ID abcd EI 4 w", {"w 4"}},
        ImageCase{"BI /W 2 /H 2 /CS /G /BPC 7 ID abcd EI 4 w", {"w 4"}},
        // Unfiltered data holding "EI": the size the dictionary implies ends it.
        ImageCase{"BI /W 4 /H 1 /CS /G /BPC 8 ID x EI EI 5 w", {"BI 4x1 120 32 69 73", "w 5"}},
        // Data shorter or longer than that size: the first plausible EI ends it (missing samples 0).
        ImageCase{"BI /W 4 /H 1 /CS /G /BPC 8 ID ab EI 5 w", {"BI 4x1 97 98 0 0", "w 5"}},
        ImageCase{"BI /W 1 /H 1 /CS /G /BPC 8 ID abc EI 5 w", {"BI 1x1 97", "w 5"}},
        // An "EI" followed by binary bytes is sample data, not the operator.
        ImageCase{std::string("BI /W 8 /H 1 /CS /G /BPC 8 ID a EI\x80\x81 EI 5 w"),
                  {"BI 8x1 97 32 69 73 128 129 0 0", "w 5"}},
        ImageCase{std::string("BI /W 12 /H 1 /CS /G /BPC 8 ID a EI \x80\x81 EI 5 w"),
                  {"BI 12x1 97 32 69 73 32 128 129 0 0 0 0 0", "w 5"}},
        // A filtered image whose decoder overruns its data still finds the plausible EI.
        ImageCase{std::string("BI /W 2 /H 1 /CS /G /BPC 8 /F /AHx ID 0A0B EI\x90 EI 6 w"), {"BI 2x1 10 11", "w 6"}},
        // Filtered data without its end marker stops at EI: the content after it is kept.
        ImageCase{"BI /W 8 /H 1 /CS /G /BPC 8 /F /A85 ID !!*-' EI 1 w", {"BI 8x1 0 1 2 3 0 0 0 0", "w 1"}}));

TEST(InlineImage, DescriptionFollowsMaskAndDecodeRules) {
  struct Row {
    std::string content;
    bool mask, indexed, inverted;
    std::vector<float> decode;
  };
  const Row rows[] = {
      {std::string("BI /W 1 /H 1 /IM true ID \x80 EI"), true, false, true, {1, 0}},
      {std::string("BI /W 1 /H 1 /IM true /D [1 0] ID \x80 EI"), true, false, false, {0, 1}},
      {std::string("BI /W 1 /H 1 /CS /G /BPC 8 /D [1 0] ID \x80 EI"), false, false, true, {1, 0}},
      {std::string("BI /W 1 /H 1 /CS /G /BPC 8 /D [0 1] ID \x80 EI"), false, false, false, {}},
      {std::string("BI /W 1 /H 1 /CS [/I /RGB 1 <000000FFFFFF>] /BPC 8 /D [255 0] ID \x01 EI"), false, true, false,
       {1, 0}},
  };
  for (const Row& r : rows) {
    RecordingConsumer c;
    ConsumeContent(*MakeList(r.content), c);
    ASSERT_EQ(c.images.size(), 1u) << r.content;
    const InlineImageDescription& d = c.images[0];
    EXPECT_EQ(d.imageMask, r.mask) << r.content;
    EXPECT_EQ(d.indexed, r.indexed) << r.content;
    EXPECT_EQ(d.invertedDecode, r.inverted) << r.content;
    EXPECT_EQ(d.decode, r.decode) << r.content;
  }
}

TEST(InlineImage, FullKeysWinOverAbbreviationsAndMaskAndInterpolateAreKept) {
  struct Row {
    std::string content;
    int32_t width, height, bpc;
    bool interpolate;
    std::vector<float> decode;
    std::vector<int32_t> colorKey;
  };
  const Row rows[] = {
      {"BI /W 2 /Width 1 /H 1 /CS /G /BPC 8 ID ab EI", 1, 1, 8, false, {}, {}},
      {"BI /Width 1 /W 2 /H 1 /CS /G /BPC 8 ID ab EI", 1, 1, 8, false, {}, {}},
      {"BI /W 2 /H 1 /CS /G /BPC 8 /BitsPerComponent 4 ID ab EI", 2, 1, 4, false, {}, {}},
      {"BI /W 1 /H 1 /CS /G /BPC 8 /Decode [1 0] /D [0 1] ID a EI", 1, 1, 8, false, {1, 0}, {}},
      {"BI /W 1 /H 1 /CS /G /BPC 8 /I false /Interpolate true ID a EI", 1, 1, 8, true, {}, {}},
      {"BI /W 1 /H 1 /CS /RGB /BPC 8 /Mask [0 10 20 30 40 50] ID abc EI", 1, 1, 8, false, {}, {0, 10, 20, 30, 40, 50}},
      // Ranges that do not fit the components mask nothing.
      {"BI /W 1 /H 1 /CS /RGB /BPC 8 /Mask [0 10] ID abc EI", 1, 1, 8, false, {}, {}},
  };
  for (const Row& r : rows) {
    RecordingConsumer c;
    ConsumeContent(*MakeList(r.content), c);
    ASSERT_EQ(c.images.size(), 1u) << r.content;
    const InlineImageDescription& d = c.images[0];
    EXPECT_EQ(d.width, r.width) << r.content;
    EXPECT_EQ(d.height, r.height) << r.content;
    EXPECT_EQ(d.bitsPerComponent, r.bpc) << r.content;
    EXPECT_EQ(d.interpolate, r.interpolate) << r.content;
    EXPECT_EQ(d.decode, r.decode) << r.content;
    EXPECT_EQ(d.colorKey, r.colorKey) << r.content;
    EXPECT_EQ(d.maskKind, r.colorKey.empty() ? 0 : 2) << r.content;
  }
}

TEST(InlineImage, MissingEIEndsTheListBeforeTheImage) {
  std::optional<velloria::error> error;
  EXPECT_EQ(Play(*MakeList("1 w BI /W 1 /H 1 /CS /G /BPC 8 ID abcdef"), &error), (Lines{"w 1"}));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kVellorRuntimeCorruptDataErr);
}

TEST(InlineImage, StreamBlocksEndBeforeEachE) {
  auto list = MakeList("");
  const std::string data = "abEcdEEI";
  auto reader = data_io::MakeBufferedDataStore(data_io::MakeMemoryStore(data));
  {
    InlineImageStream s(*reader);
    EXPECT_EQ(s.NextBlock()->bytes().size(), 2u);  // "ab"
    EXPECT_EQ(s.NextBlock()->bytes().size(), 3u);  // "Ecd"
  }
  EXPECT_EQ(reader->position, 5u);  // left just before the next "E"
}

TEST(InlineImage, StreamEndsAtThePlausibleEI) {
  struct Row {
    std::string data;
    std::vector<size_t> blocks;  // sizes up to the end
  };
  const Row rows[] = {
      {"ab EI 1 w", {3}},
      {"EI Q", {}},
      {"ab EIx EI Q", {3, 4}},                           // EIx is data
      {std::string("ab EI\x80 EI Q"), {3, 4}},           // so is EI before binary bytes
      {"abEI EI Q", {2, 3}},                             // EI not after white space is data
  };
  for (const Row& r : rows) {
    auto reader = data_io::MakeBufferedDataStore(data_io::MakeMemoryStore(r.data));
    InlineImageStream s(*reader);
    std::vector<size_t> sizes;
    for (int i = 0; i < 8; ++i) {
      const size_t n = s.NextBlock()->bytes().size();
      if (n == 0) break;
      sizes.push_back(n);
    }
    EXPECT_EQ(sizes, r.blocks) << r.data;
    EXPECT_TRUE(s.AtEnd()) << r.data;
  }
}

// A page's content split over several streams, where the image data runs on into a member that
// cannot be read: the list keeps what came before and ends. (The reader once resumed at the start
// of the content after the failure, so passing over the image replayed the page again and again
// until the list's memory bound; a 965-byte file took half a minute.)
TEST(InlineImage, UnreadableContentMemberAfterTheImageEndsTheListOnce) {
  struct Row {
    const char* name;
    std::string second;  // the object after the image's member ("" for a stream that is missing)
  };
  const Row rows[] = {
      {"corrupt Flate data", "<< /Filter /FlateDecode /Length 12 >>\nstream\nnot zlib at all\nendstream"},
      {"truncated stream without a length", "<< /Length 99 0 R >>\nstream\nQ q 1 w"},
      {"missing object", ""},
  };
  for (const Row& r : rows) {
    mira::testkit::PdfBuilder b;
    const int catalog = b.Reserve();
    const int pages = b.Reserve();
    const int page = b.Reserve();
    const int first =
        b.AddStream("", "1 w BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID 07> EI q BI /W 15 /H 15 /CS /G /BPC 8 /F /AHx ID 0A0B");
    const int second = r.second.empty() ? 40 : b.Add(r.second);
    b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 10 10] /Contents [" +
                    std::to_string(first) + " 0 R " + std::to_string(second) + " 0 R] >>");
    b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    store::Store st(data_io::MakeMemoryStore(b.Build(catalog)));
    DisplayListCache cache(&st);
    auto list = GetPageDisplayList(cache, document::GetPageDictionary(st, 0));
    std::optional<velloria::error> error;
    const Lines lines = Play(*list, &error);
    EXPECT_EQ(lines, (Lines{"w 1", "BI 1x1 7", "q", "Q"})) << r.name;  // the list closes what it left open
  }
}

}  // namespace
}  // namespace velloria::pdf::content
