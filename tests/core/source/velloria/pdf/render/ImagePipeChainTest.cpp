// Image dictionaries read into descriptions and decoded through the pipe chain, from small PDFs:
// bit depths, Decode (in index units for palettes), stencil polarity, colour keys, truncated data,
// and the reduced path of a huge image drawn small.
#include "velloria/pdf/render/ImagePipeChain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/PdfBuilder.h"
#include "velloria/color/UnmanagedColorSpace.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/ImageSource.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {
namespace {

// A one-image PDF held in memory. The store is given a view into bytes, so bytes is a member
// declared before store and outlives it when the Doc is destroyed.
struct Doc {
  std::string bytes;
  std::shared_ptr<store::Store> store;
  int image = 0;
  // dict must begin with << and end with >> exactly, because two characters are cut from each end
  // before the builder gets the entries.
  explicit Doc(const std::string& dict, std::string_view data) {
    mira::testkit::PdfBuilder b;
    // The builder takes the entries without << >>.
    image = b.AddStream(dict.substr(2, dict.size() - 4), data);
    const int root = b.Add("<< /Type /Catalog >>");
    bytes = b.Build(root);
    store = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(bytes)));
  }
  store::Dictionary Image() { return store->ResolveReference({image, 0}).AsDictionary(); }
};

// Declared first in each test: scope is built before the lock and destroyed after it, and the
// thread's device spaces and transient heap are used inside both.
struct Engine {
  ThreadLocalStoreScope scope;
  EngineLock lock{nullptr};
};

// The whole image decoded in its own space (dest null) or into gray or RGB.
std::vector<uint8_t> Decode(const std::string& dict, std::string_view data, int dest_family = -1,
                            std::vector<int>* events = nullptr) {
  // Declared before src so that it is destroyed after it: the pipe opened in src reads the stream
  // held by this document.
  Doc doc(dict, data);
  ImageSource src;
  auto& spaces = ThreadDeviceSpaces();
  // Events are flattened, three integers each, so a caller can compare the whole sequence at once.
  // The same listener serves the reading of the dictionary and the decoding.
  auto listener = [&](int32_t a, int32_t b, int32_t c) {
    if (events) events->insert(events->end(), {a, b, c});
  };
  OpenImageXObject(src, doc.Image(), std::nullopt, listener, spaces);
  color::ColorSpaceRef dest;
  // A negative family leaves dest null, so samples stay in the image's own space and a palette
  // image yields its indexes.
  if (dest_family >= 0) dest = color::GetUnmanagedColorSpace(spaces, dest_family);
  return DecodeWholeImage(src, dest.get(), nullptr, listener);
}

TEST(ImagePipeChain, SamplesDecodeByDepthDecodeAndPalette) {
  Engine engine;
  const std::string gray = "/Type /XObject /Subtype /Image /ColorSpace /DeviceGray ";
  const std::string pal4 = "/Type /XObject /Subtype /Image /ColorSpace [/Indexed /DeviceGray 15 <";
  std::string ramp;  // palette entry i is 16 i
  // Each entry is two hex digits, the digit of i and then 0: entry 1 is 10 (16) and entry 15 is F0
  // (240). The indexes 1 and 15 packed in the byte 1F therefore become 16 and 240 in gray.
  for (int i = 0; i < 16; ++i) ramp += "0123456789ABCDEF"[i] + std::string("0");
  // want holds one byte per sample, whatever the stored depth. The byte A0 starts with the bits
  // 1010, giving 255, 0, 255, 0; 1B is 00 01 10 11, and each value times 85 gives 0, 85, 170, 255.
  // Under Decode [1 0] the 8-bit sample 40 becomes 255 - 64 = 191. Three 4-bit samples fill a byte
  // and a half, so the last nibble of 0F 30 is padding and 15 - v gives 15, 0, 12.
  struct Case {
    const char* name;
    std::string dict;
    std::string data;
    int dest;
    std::vector<uint8_t> want;
  } cases[] = {
      {"1-bit gray", "<< " + gray + "/Width 4 /Height 1 /BitsPerComponent 1 >>", "\xA0", -1, {255, 0, 255, 0}},
      {"1-bit Decode [1 0] through the inverted table",
       "<< " + gray + "/Width 4 /Height 1 /BitsPerComponent 1 /Decode [1 0] >>", "\xA0", -1, {0, 255, 0, 255}},
      {"8-bit Decode [1 0] through the table", "<< " + gray + "/Width 2 /Height 1 /BitsPerComponent 8 /Decode [1 0] >>",
       std::string("\x00\x40", 2), -1, {255, 191}},
      {"16-bit keeps the high byte", "<< " + gray + "/Width 1 /Height 1 /BitsPerComponent 16 >>", "\x12\xAB", -1, {0x12}},
      {"2-bit scaled to bytes", "<< " + gray + "/Width 4 /Height 1 /BitsPerComponent 2 >>", "\x1B", -1, {0, 85, 170, 255}},
      {"4-bit palette keeps indexes", "<< " + pal4 + ramp + ">] /Width 2 /Height 1 /BitsPerComponent 4 >>", "\x0F", -1,
       {0, 15}},
      {"4-bit palette to gray", "<< " + pal4 + ramp + ">] /Width 2 /Height 1 /BitsPerComponent 4 >>", "\x1F", 0,
       {16, 240}},
      {"Decode [15 0] on a 4-bit palette gives 15 - v",
       "<< " + pal4 + ramp + ">] /Width 3 /Height 1 /BitsPerComponent 4 /Decode [15 0] >>", "\x0F\x30", -1, {15, 0, 12}},
      {"Decode [0 1 0 1 0 1] on RGB is identity",
       "<< /Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /Width 1 /Height 1 /BitsPerComponent 8 "
       "/Decode [0 1 0 1 0 1] >>",
       "\x10\x20\x30", -1, {0x10, 0x20, 0x30}},
      {"default stencil paints where the sample is 0",
       "<< /Type /XObject /Subtype /Image /ImageMask true /Width 4 /Height 1 >>", "\xA0", -1, {0, 255, 0, 255}},
      {"stencil with Decode [1 0] paints where the sample is 1",
       "<< /Type /XObject /Subtype /Image /ImageMask true /Width 4 /Height 1 /Decode [1 0] >>", "\xA0", -1,
       {255, 0, 255, 0}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> got;
    try {
      // An error is caught for each case, so one failing case doesn't hide the results of those
      // after it.
      got = Decode(c.dict, c.data, c.dest);
    } catch (const velloria::error& e) {
      ADD_FAILURE() << c.name << ": error " << e.code;
      continue;
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// Each dictionary has a single fault, so the error can be traced to it. The last two concern
// Decode: two numbers where the three RGB components need six, and a number in place of an array.
TEST(ImagePipeChain, MalformedDictionariesAreCorruptData) {
  Engine engine;
  const char* cases[] = {
      "<< /Subtype /Image /ColorSpace /DeviceGray /Height 1 /BitsPerComponent 8 >>",               // no Width
      "<< /Subtype /Image /ColorSpace /DeviceGray /Width 1 /Height 1 /BitsPerComponent 3 >>",      // depth
      "<< /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 >>",                              // no space
      "<< /Subtype /Image /ColorSpace /Pattern /Width 1 /Height 1 /BitsPerComponent 8 >>",         // family
      "<< /Subtype /Image /ColorSpace /DeviceRGB /Width 1 /Height 1 /BitsPerComponent 8 /Decode [0 1] >>",
      "<< /Subtype /Image /ColorSpace /DeviceGray /Width 1 /Height 1 /BitsPerComponent 8 /Decode 1 >>",
  };
  for (const char* dict : cases) {
    try {
      Decode(dict, "\0\0\0");
      // Reached only when decoding raised nothing, which is a failure for each of these
      // dictionaries.
      ADD_FAILURE() << dict;
    } catch (const velloria::error& e) {
      EXPECT_EQ(e.code, kVellorRuntimeCorruptDataErr) << dict;
    }
  }
}

TEST(ImagePipeChain, ColorKeyMasksExactlyTheSamplesInsideTheRanges) {
  Engine engine;
  // A 4-bit palette image keyed on indexes 2..3, and a 1-bit gray image keyed on [0 0].
  struct Case {
    // The palette is 16 entries of zero, so the expected mask can only come from comparing
    // indexes, never from colours.
    std::string dict, data;
    // 0 marks a sample inside the range and 255 one outside it, both ends of the range included.
    // The bytes 12 34 hold the indexes 1, 2, 3, 4, and [2 3] gives 255, 0, 0, 255. In the 1-bit
    // case [0 0] picks out the zero bits of 1010.
    std::vector<uint8_t> want;
  } cases[] = {
      {"<< /Subtype /Image /ColorSpace [/Indexed /DeviceGray 15 <" + std::string(32, '0') +
           ">] /Width 4 /Height 1 /BitsPerComponent 4 /Mask [2 3] >>",
       "\x12\x34", {255, 0, 0, 255}},
      {"<< /Subtype /Image /ColorSpace /DeviceGray /Width 4 /Height 1 /BitsPerComponent 1 /Mask [0 0] >>", "\xA0",
       {255, 0, 255, 0}},
  };
  for (const auto& c : cases) {
    Doc doc(c.dict, c.data);
    auto& spaces = ThreadDeviceSpaces();
    ImageSource src;
    OpenImageXObject(src, doc.Image(), std::nullopt, nullptr, spaces);
    EXPECT_EQ(src.description.mask_kind, kImageMaskColorKey);
    // The mask's description: the colour-key ranges, read a second time.
    ImageDescription key;
    // The component count comes from the first reading, so the image must have been opened before
    // this call.
    ReadImageDictionary(key, doc.Image(), std::nullopt, false, nullptr, MakeImageKey(doc.Image()),
                        src.description.components, &spaces);
    // What comes out is one mask byte per sample and not a palette index, even for the palette
    // image.
    key.indexed = false;
    // Only the description is replaced. The pipe opened above stays, so the same stored samples
    // are decoded again, this time against the key ranges.
    src.description = key;
    EXPECT_EQ(DecodeWholeImage(src, nullptr, nullptr, nullptr), c.want) << c.dict;
  }
}

TEST(ImagePipeChain, TruncatedDataIsPaddedAndReported) {
  Engine engine;
  const std::string dict = "<< /Subtype /Image /ColorSpace /DeviceGray /Width 2 /Height 4 /BitsPerComponent 8 >>";
  struct Case {
    std::string data;
    // Rows are two samples wide: three bytes fill row 0 with 1, 2 and start row 1 with 3, and
    // everything after that is zero.
    std::vector<uint8_t> want;
  } cases[] = {
      {"\x01\x02\x03", {1, 2, 3, 0, 0, 0, 0, 0}},  // half a row short: padded
      {"\x01", {1, 0, 0, 0, 0, 0, 0, 0}},          // rows missing altogether: zero, not an error
  };
  for (const auto& c : cases) {
    std::vector<int> events;
    EXPECT_EQ(Decode(dict, c.data, -1, &events), c.want);
    // Comparing the whole list also proves that the event comes exactly once, even when several
    // rows are missing.
    EXPECT_EQ(events, (std::vector<int>{kTruncatedImageEvent[0], kTruncatedImageEvent[1], kTruncatedImageEvent[2]}));
  }
}

TEST(ImagePipeChain, HugeImageDrawnSmallReadsOnlyReducedRows) {
  Engine engine;
  // 100,000 x 100,000 gray samples drawn 10 x 10 device pixels: the chain keeps a few thousand
  // bytes per row and about ten rows out, never the whole image.
  class Rows final : public ImagePipe {
   public:
    const uint8_t* NextRow() override {
      // Counts the rows the chain pulls, which is how the test sees how much of the image was
      // really read.
      ++rows;
      return row.data();
    }
    ImageRect GetRect() const override { return ImageRect{0, 0, 100000, 100000}; }
    uint32_t RowBytes() const override { return 100000; }
    uint32_t BitsPerPixel() const override { return 8; }
    void SetRect(const ImageRect&) override {}
    // All samples are equal, so averaging or picking any of them gives 7 and the check of the
    // output doesn't depend on how rows are reduced.
    std::vector<uint8_t> row = std::vector<uint8_t>(100000, 7);
    int64_t rows = 0;
  } source;
  ImageDescription d;
  d.width = d.height = 100000;
  d.bits_per_component = 8;
  d.components = 1;
  ImageSubsection sub;
  const float k = 10.0f / 100000;
  // The matrix scales samples by 0.0001 and moves them by 5, so the image covers device pixels 5
  // to 15, well inside the 50 x 50 rectangle.
  ComputeImageSubsection(sub, d.width, d.height, 8, 1, IntRect{0, 0, 50, 50},
                         velloria::imaging_model::Matrix{k, 0, 0, k, 5, 5});
  ASSERT_GT(sub.thumbnail_shift, 10);
  TransientHeap& heap = CurrentTransientHeap();
  // Declared before the chain that is built in this heap, so the chain is destroyed first.
  TransientHeapMark mark(heap);
  ImagePipeChain chain;
  MakeImagePipeChain(chain, heap, source, d, sub, nullptr, nullptr);
  const ImageRect r = chain.last->GetRect();
  EXPECT_LE(r.x1 - r.x0, 20);
  EXPECT_LE(r.y1 - r.y0, 20);
  const uint8_t* row = chain.last->NextRow();
  EXPECT_EQ(row[0], 7);
  // One output row may cost at most the 2^shift source rows it stands for; with a shift of 13 that
  // would be 8,192 of the 100,000.
  EXPECT_LE(source.rows, int64_t(1) << sub.thumbnail_shift);
}

TEST(ImagePipeChain, GrayConvertedToEqualChannelsStaysOneChannelWhenAsked) {
  Engine engine;
  // Into RGB, with the one channel asked for: a conversion giving equal channels keeps one (the
  // first of the full conversion); a palette of colours keeps all three.
  const std::string bits("\xA5\x0F\xFF\x00\x3C\x81\x55\xAA", 8);
  std::string ramp;
  // 32 bytes fill the 8 x 4 image, with values from 0 to 248.
  for (int i = 0; i < 32; ++i) ramp.push_back(static_cast<char>(i * 8));
  const std::string image = "/Type /XObject /Subtype /Image ";
  struct Case {
    std::string dict;
    const std::string& data;
    int shift;
    // Channels expected when one is asked for. The black and white palette has equal channels in
    // both entries and drops to one; the red and green palette must keep three.
    size_t kept_channels;
  } cases[] = {
      {"<< " + image + "/ColorSpace /DeviceGray /Width 16 /Height 4 /BitsPerComponent 1 >>", bits, 1, 1},
      {"<< " + image + "/ColorSpace /DeviceGray /Width 16 /Height 4 /BitsPerComponent 1 /Decode [1 0] >>", bits, 2, 1},
      {"<< " + image + "/ColorSpace /DeviceGray /Width 8 /Height 4 /BitsPerComponent 8 >>", ramp, 0, 1},
      {"<< " + image + "/ColorSpace [/Indexed /DeviceRGB 1 <000000 FFFFFF>] /Width 16 /Height 4 /BitsPerComponent 1 >>",
       bits, 0, 1},
      {"<< " + image + "/ColorSpace [/Indexed /DeviceRGB 1 <FF0000 00FF00>] /Width 16 /Height 4 /BitsPerComponent 1 >>",
       bits, 0, 3},
  };
  auto& spaces = ThreadDeviceSpaces();
  color::ColorSpaceRef rgb = color::GetUnmanagedColorSpace(spaces, 1);
  for (const auto& c : cases) {
    // Opens the image afresh on each call, since pulling rows uses up the pipe, and returns the
    // output bytes with their channel count.
    auto rows = [&](bool one_channel) {
      Doc doc(c.dict, c.data);
      ImageSource src;
      OpenImageXObject(src, doc.Image(), std::nullopt, nullptr, spaces);
      const ImageDescription& d = src.description;
      ImageSubsection sub;
      // The subsection is filled in by hand to cover the whole image, so that the case sets the
      // reduction instead of it being computed from a matrix.
      sub.rect = IntRect{0, 0, d.width, d.height};
      sub.width = d.width;
      sub.height = d.height;
      sub.thumbnail_shift = c.shift;
      src.pipe->SetRect(ImageRect{0, 0, d.width, d.height});
      TransientHeap& heap = CurrentTransientHeap();
      TransientHeapMark mark(heap);
      ImagePipeChain chain;
      MakeImagePipeChain(chain, heap, *src.pipe, d, sub, rgb.get(), nullptr, one_channel);
      std::vector<uint8_t> out;
      const ImageRect r = chain.last->GetRect();
      for (int32_t y = r.y0; y < r.y1; ++y) {
        const uint8_t* p = chain.last->NextRow();
        // The bytes are copied out, so the returned vector doesn't depend on the transient heap
        // after the mark ends.
        out.insert(out.end(), p, p + chain.last->RowBytes());
      }
      return std::make_pair(out, size_t(chain.last->BitsPerPixel() / 8));
    };
    const auto [full, full_channels] = rows(false);
    const auto [kept, kept_channels] = rows(true);
    EXPECT_EQ(full_channels, 3u) << c.dict;
    EXPECT_EQ(kept_channels, c.kept_channels) << c.dict;
    ASSERT_EQ(full.size() / full_channels, kept.size() / kept_channels) << c.dict;
    // With one channel kept, the min sends every k to that byte, so all three channels of the full
    // conversion must equal it: pixel 5 compares full[15], full[16] and full[17] with kept[5].
    // With three kept, k stays as it is and the two outputs must match byte for byte.
    for (size_t i = 0; i < kept.size() / kept_channels; ++i)
      for (size_t k = 0; k < full_channels; ++k)
        ASSERT_EQ(full[i * full_channels + k], kept[i * kept_channels + std::min(k, kept_channels - 1)])
            << c.dict << " pixel " << i;
  }
}

}  // namespace
}  // namespace velloria::pdf::render
