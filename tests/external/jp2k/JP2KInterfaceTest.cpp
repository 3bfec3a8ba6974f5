// The C interface's argument checks, error records and the sample-buffer helpers.
#include <gtest/gtest.h>

#include "JP2KParsedImage.h"
#include "JP2KTestHost.h"
#include "jp2k/source/common/JP2KImageData.h"

namespace {

using Opened = jp2ktest::ParsedImage;

// A minimal raw codestream: 8×8 grey, one tile, no levels, one empty packet.
std::vector<uint8_t> TinyCodestream() {
  // Other tests rely on these offsets: the size test patches byte 8, and the corruption sweep
  // leaves the first four bytes alone. Bytes inserted near the front would shift both.
  return {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29, 0x00, 0x00, 0, 0, 0, 8, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0,
          0,    0,    0,    0,    0,    8,    0,    0,    0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 7, 1, 1,
          0xFF, 0x52, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x04, 0x04, 0x00, 0x01,
          0xFF, 0x5C, 0x00, 0x04, 0x40, 0x40,
          0xFF, 0x90, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x01,
          0xFF, 0x93, 0x00, 0xFF, 0xD9};
}

void PutBox(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& payload) {
  // The length counts its own four bytes and the four of the type. The 14-byte ihdr payload below
  // therefore gets 22, written high byte first as 00 00 00 16.
  const uint32_t len = static_cast<uint32_t>(payload.size() + 8);
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(len >> s));
  // Copies exactly four characters and no terminator, so the type must have at least four.
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), payload.begin(), payload.end());
}

// A JP2 file around TinyCodestream with an sRGB colour box, a 3-entry RGB palette and a mapping.
std::vector<uint8_t> PaletteFile(bool badMapping) {
  // The inner boxes go into their own buffer first, because the length of the enclosing jp2h box
  // comes before its contents and must be known by then.
  std::vector<uint8_t> header;
  PutBox(header, "ihdr", {0, 0, 0, 8, 0, 0, 0, 8, 0, 1, 7, 7, 0, 0});
  PutBox(header, "colr", {1, 0, 0, 0, 0, 0, 16});
  // Three entries of three columns, each 8 bits deep (stored as depth minus one, 7). The values
  // follow entry by entry: red, green, blue.
  PutBox(header, "pclr", {0, 3, 3, 7, 7, 7, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  // Each mapping takes four bytes: a two-byte component, a type and a palette column. The columns
  // run from 0 to 2, so the bad variant's 7 points outside the palette.
  PutBox(header, "cmap", {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, static_cast<uint8_t>(badMapping ? 7 : 2)});
  std::vector<uint8_t> file = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  PutBox(file, "ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '});
  PutBox(file, "jp2h", header);
  PutBox(file, "jp2c", TinyCodestream());
  return file;
}

TEST(JP2KInterfaceTest, PaletteAndColourSpecificationsReachTheHost) {
  Opened o(PaletteFile(false));
  ASSERT_EQ(o.code, 0);
  EXPECT_EQ(JP2KImageHasPalette(o.image), 1);
  EXPECT_EQ(JP2KGetColourSpecCount(o.image), 1);
  const JP2KColourSpec* cs = JP2KImageGetColorSpecs(o.image);
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->method, 1);
  EXPECT_EQ(cs->enumCS, 16u);
  EXPECT_EQ(cs->next, nullptr);
  const JP2KPalette* pal = JP2KImageGetPalette(o.image);
  ASSERT_NE(pal, nullptr);
  ASSERT_EQ(pal->numEntries, 3);
  ASSERT_EQ(pal->numColumns, 3);
  // Entry 0 is pure red, entry 1 pure green and entry 2 pure blue, so entry i holds its 255 in
  // column i.
  EXPECT_EQ(pal->columns[0][0], 255);
  EXPECT_EQ(pal->columns[1][1], 255);
  EXPECT_EQ(pal->columns[2][2], 255);
  EXPECT_EQ(pal->numMappings, 3);
  EXPECT_EQ(pal->pcol[2], 2);
  // The one component carries palette indices: a single colour channel of samples.
  EXPECT_EQ(JP2KImageGetNumColorChannels(o.image), 1);

  // Only the last mapping byte differs from the file accepted above, so the refusal comes from the
  // column number and not from the box layout.
  Opened bad(PaletteFile(true));
  EXPECT_EQ(bad.code, kJP2KMalformedBox);
}

TEST(JP2KInterfaceTest, RejectsInputThatIsNotJpeg2000) {
  // In order: nothing at all, the two opening markers with no header after them, 40 bytes with no
  // signature, and a JP2 signature whose last byte is 0x0B instead of 0x0A.
  const std::vector<std::vector<uint8_t>> inputs = {
      {}, {0xFF, 0x4F, 0xFF, 0x51}, std::vector<uint8_t>(40, 0x20), {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0B}};
  for (const auto& in : inputs) {
    Opened o(in);
    EXPECT_EQ(o.code, kJP2KNotJPEG2000);
    // The image keeps the failure after the parse returns, and its record must agree with the
    // returned code.
    EXPECT_EQ(JP2KImageGetErrorRecord(o.image)->code, kJP2KNotJPEG2000);
    EXPECT_EQ(JP2KImageGetErrorRecord(o.image)->severity, 3);
  }
}

TEST(JP2KInterfaceTest, NullArgumentsAndBadTilesGiveInvalidArgument) {
  jp2ktest::InstallHost();
  JP2KImage* image = JP2KImageCreate();
  JP2KInput* input = JP2KInputCreate();
  EXPECT_EQ(JP2KImageParseHeader(image, nullptr, &jp2ktest::detail::kProcs, input, nullptr), kJP2KInvalidArgument);
  EXPECT_EQ(JP2KImageDecodeTile(image, 0, 0, 8, 255, 0, nullptr), kJP2KInvalidArgument);  // not parsed
  JP2KImageDestroy(image);
  JP2KInputDestroy(input);

  Opened o(TinyCodestream());
  ASSERT_EQ(o.code, 0);
  // The codestream has a single tile, so 0 is the only valid index. These two calls try the
  // neighbours on either side of it.
  EXPECT_EQ(JP2KImageDecodeTile(o.image, -1, 0, 8, 255, 0, nullptr), kJP2KInvalidArgument);
  EXPECT_EQ(JP2KImageDecodeTile(o.image, 1, 0, 8, 255, 0, nullptr), kJP2KInvalidArgument);
  EXPECT_EQ(JP2KGetTileGridWidth(nullptr), -1);
  EXPECT_EQ(JP2KImageDataGetBytesPerSample(nullptr), 0);
}

TEST(JP2KInterfaceTest, EmptyPacketsDecodeToMidGrey) {
  Opened o(TinyCodestream());
  ASSERT_EQ(o.code, 0);
  EXPECT_EQ(JP2KImageGetNumComponents(o.image), 1);
  EXPECT_EQ(JP2KImageGetOpacityType(o.image), 4);
  JP2KImageData* out = JP2KImageDataCreate();
  ASSERT_EQ(JP2KImageDecodeTile(o.image, 0, 0, 8, 255, 0, out), 0);
  ASSERT_EQ(JP2KImageDataGetWidth(out), 8);
  const auto* px = static_cast<const uint8_t*>(JP2KGetCallbackTable()->LockHandle(JP2KImageDataGetData(out)));
  // An empty packet leaves every coefficient at zero. Unsigned 8-bit samples are then shifted up
  // by half their range, 0 + 128 = 128.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(px[i], 128);
  // Release still works on the object, so it has to come before Free gives back the object's own
  // memory.
  JP2KImageDataRelease(out, nullptr);
  JP2KGetCallbackTable()->Free(out);
}

// Every truncation and a sweep of single-byte corruptions of a real codestream fail with a
// library code or decode, never crash or hang.
TEST(JP2KInterfaceTest, DamagedCodestreamsFailCleanly) {
  std::vector<uint8_t> good = TinyCodestream();
  // Lengths run from 0, an empty input, to one byte short of the whole stream. A cut stream may
  // still decode, so only the code is checked and not the pixels.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    jp2ktest::Decoded d = jp2ktest::DecodeBytes(cut);
    EXPECT_GE(d.code, 0);
  }
  // Damage starts after the first four bytes, so the opening markers stay intact and the parser
  // gets as far as the damaged fields. Where the new value equals the old one, the stream is
  // unchanged and simply decodes.
  for (size_t i = 4; i < good.size(); ++i)
    for (uint8_t v : {0x00, 0x7F, 0xFF}) {
      std::vector<uint8_t> bad = good;
      bad[i] = v;
      jp2ktest::Decoded d = jp2ktest::DecodeBytes(bad);
      EXPECT_GE(d.code, 0);
    }
}

TEST(JP2KInterfaceTest, HugeSizesAreRefusedBeforeAllocating) {
  std::vector<uint8_t> b = TinyCodestream();
  // The field is stored high byte first, so 00 00 00 08 becomes 7F 00 00 08, a width of
  // 2130706440. The parse itself must refuse it; no tile is decoded here.
  b[8] = 0x7F;  // Xsiz far beyond the decoder's limit
  Opened o(b);
  EXPECT_EQ(o.code, kJP2KBeyondLimits);
}

// One sample and the output range it is converted to. The input is signed and centred on zero, and
// isFloat picks whether fsample or sample is passed.
struct ConvertCase {
  int32_t precision, bitDepth, maxValue, minValue;
  int32_t sample;
  bool isFloat;
  float fsample;
  uint32_t expected;
};

TEST(JP2KImageDataTest, ConversionFollowsTheOutputRange) {
  jp2ktest::InstallHost();
  // Half the input range is added first, then the depth is changed. At 12 bits, -2048 becomes 0,
  // and 2047 becomes 4095, which gives 255 at 8 bits and 4095 * 16 = 65520 at 16, not 65535. The
  // float -0.5 becomes 127.5 and rounds to 128, while -128.6 falls below zero and is held at 0.
  const ConvertCase cases[] = {
      {12, 8, 255, 0, -2048, false, 0, 0},     {12, 8, 255, 0, 2047, false, 0, 255},
      {12, 8, 255, 0, 0, false, 0, 128},       {8, 8, 255, 0, 0, true, -0.5f, 128},
      {8, 8, 255, 0, 0, true, -128.6f, 0},     {8, 8, 100, 0, 127, false, 0, 100},
      {12, 16, 65535, 0, 2047, false, 0, 65520}, {16, 16, 65535, 0, 100, false, 0, 32868},
  };
  for (const auto& c : cases) {
    uint8_t out[2] = {0, 0};
    JP2KConvertSamples(c.isFloat ? nullptr : &c.sample, c.isFloat ? &c.fsample : nullptr, 1, 1, c.precision,
                       c.bitDepth, c.maxValue, c.minValue, out);
    // 16-bit samples are written low byte first: 65520 is stored as F0 FF.
    const uint32_t got = c.bitDepth == 16 ? (out[0] | (out[1] << 8)) : out[0];
    EXPECT_EQ(got, c.expected) << "precision " << c.precision << " sample " << c.sample;
  }
  // Packed 4-bit rows end on a byte boundary.
  const int32_t s[3] = {127, -128, 0};
  // The samples become 15, 0 and 8, twelve bits in all. The 0xAA filling shows that the unused low
  // half of the second byte is written as zero and not left as it was.
  uint8_t packed[2] = {0xAA, 0xAA};
  JP2KConvertSamples(s, nullptr, 3, 1, 8, 4, 15, 0, packed);
  EXPECT_EQ(packed[0], 0xF0);
  EXPECT_EQ(packed[1], 0x80);
}

TEST(JP2KImageDataTest, UpsampleIsBilinear) {
  jp2ktest::InstallHost();
  JP2KImageData d{};
  d.data = JP2KMemNewHandle(4);
  uint8_t* p = static_cast<uint8_t*>(JP2KMemLockHandle(d.data));
  p[0] = 0, p[1] = 100, p[2] = 200, p[3] = 255;
  JP2KMemUnlockHandle(d.data);
  d.width = d.height = 2;
  d.bytesPerSample = 1;
  d.Upsample(4, 4, 2, 2);
  // Even positions keep the source samples and odd ones average their neighbours, rounding halves
  // up: (100 + 255) / 2 gives 178, and the centre (0 + 100 + 200 + 255) / 4 gives 139. The last
  // column and row have no further neighbour and repeat the one before.
  const uint8_t expected[16] = {0, 50, 100, 100, 100, 139, 178, 178, 200, 228, 255, 255, 200, 228, 255, 255};
  // The earlier pointer ended with its unlock, so the result is reached by locking the handle d
  // holds after the call.
  const uint8_t* q = static_cast<const uint8_t*>(JP2KMemLockHandle(d.data));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(q[i], expected[i]) << i;
  d.Release();
}

TEST(JP2KImageDataTest, InterleavePacksPlanes) {
  jp2ktest::InstallHost();
  const uint8_t r[2] = {1, 2}, g[2] = {3, 4}, b[2] = {5, 6};
  const uint8_t* planes[3] = {r, g, b};
  const uint8_t depths8[3] = {8, 8, 8};
  // Starts nonzero so that the check for 0 proves the call has set it.
  int32_t err = -1;
  JP2KHandle h = JP2KInterleave(planes, 3, depths8, 2, 1, &err);
  ASSERT_EQ(err, 0);
  const uint8_t* q = static_cast<const uint8_t*>(JP2KMemLockHandle(h));
  EXPECT_EQ(std::vector<uint8_t>(q, q + 6), (std::vector<uint8_t>{1, 3, 5, 2, 4, 6}));
  JP2KMemDisposeHandle(h);
  // A 4-bit sample sits in the high half of its byte. Packed without gaps, A and CD make twelve
  // bits, AC D, and the pixel row is filled with zero bits to AC D0.
  const uint8_t a4[1] = {0xA0}, b8[1] = {0xCD};
  const uint8_t* mixed[2] = {a4, b8};
  const uint8_t depthsMixed[2] = {4, 8};
  h = JP2KInterleave(mixed, 2, depthsMixed, 1, 1, &err);
  q = static_cast<const uint8_t*>(JP2KMemLockHandle(h));
  EXPECT_EQ(q[0], 0xAC);
  EXPECT_EQ(q[1], 0xD0);
  JP2KMemDisposeHandle(h);
  // A plane of zero depth is refused with a null handle as well as an error code.
  const uint8_t zero[2] = {8, 0};
  EXPECT_EQ(JP2KInterleave(planes, 2, zero, 2, 1, &err), nullptr);
  EXPECT_EQ(err, kJP2KInvalidArgument);
}

}  // namespace
