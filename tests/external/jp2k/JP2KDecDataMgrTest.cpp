// The buffered code-stream reader: reads past the end, bit stuffing, window growth and its
// capacity, seeks inside and outside the window; and whole images read through a small window, from
// a stream that cannot seek, and with only a window of their input held.
#include <gtest/gtest.h>

#include <numeric>

#include "JP2KFixtures.h"
#include "JP2KTestHost.h"
#include "jp2k/source/dec/JP2KDecDataMgr.h"

namespace {

// A memory stream whose seekability and reads are counted and can be switched off.
struct CountingStream {
  jp2ktest::detail::MemoryStream ms;
  int seekable = 1;
  int64_t bytesRead = 0;
  size_t peak = 0;  // farthest byte ever handed out
};

int32_t CountingRead(void* h, void* buf, int32_t n) {
  auto* s = static_cast<CountingStream*>(h);
  const int32_t k = jp2k_plain_host::Read(&s->ms, buf, n);
  s->bytesRead += k;
  return k;
}
int64_t CountingSeek(void* h, int whence, int32_t off) { return jp2k_plain_host::Seek(&static_cast<CountingStream*>(h)->ms, whence, off); }
int64_t CountingTell(void* h) { return jp2k_plain_host::Tell(&static_cast<CountingStream*>(h)->ms); }
int CountingSeekable(void* h) { return static_cast<CountingStream*>(h)->seekable; }

const JP2KStreamProcs kCountingProcs = {jp2k_plain_host::Open, jp2k_plain_host::Close, CountingRead,
                                        jp2k_plain_host::Write, CountingSeek, CountingTell,
                                        CountingSeekable, jp2k_plain_host::Yes, jp2k_plain_host::No};

struct Reader {
  std::vector<uint8_t> bytes;
  CountingStream cs;
  JP2KInputStream input;
  JP2KDecDataMgr mgr;
  Reader(std::vector<uint8_t> b, int32_t initial, int32_t capacity, int seekable = 1)
      : bytes(std::move(b)), cs{{bytes.data(), bytes.size(), 0}, seekable}, input(&kCountingProcs, &cs, &cs) {
    jp2ktest::InstallHost();
    mgr.Init(initial, capacity, &input);
  }
};

TEST(JP2KDecDataMgrTest, IntegersPastTheEndReadAsFF) {
  Reader r({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, 4, 8);
  EXPECT_EQ(r.mgr.ReadUInt(4), 0x12345678u);
  EXPECT_EQ(r.mgr.ReadUInt(4), 0x9ABCFFFFu);  // two bytes left: the rest counts as 0xFF
  EXPECT_TRUE(r.mgr.AtEnd());
  EXPECT_EQ(r.mgr.ReadUInt(0), 0u);
  EXPECT_EQ(r.mgr.ReadUInt(5), 0u);
}

TEST(JP2KDecDataMgrTest, PacketHeaderBitsSkipTheStuffedBit) {
  {
    Reader r({0xFF, 0x7F, 0x80}, 16, 16);
    bool end = false;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.mgr.ReadBit(&end), 1);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(r.mgr.ReadBit(&end), 1) << i;  // 0x7F after 0xFF: seven bits
    EXPECT_EQ(r.mgr.ReadBit(&end), 1);  // a new byte (0x80) starts
    EXPECT_EQ(r.mgr.ReadBit(&end), 0);
    EXPECT_FALSE(end);
  }
  {
    // Aligning right after a whole 0xFF takes the stuffed byte as well.
    Reader r({0xFF, 0x00, 0x42}, 16, 16);
    bool end = false;
    for (int i = 0; i < 8; ++i) r.mgr.ReadBit(&end);
    r.mgr.AlignBits();
    EXPECT_EQ(r.mgr.ReadUInt(1), 0x42u);
  }
  {
    // Aligning in a partly used byte drops the rest of it only.
    Reader r({0xA0, 0x42}, 16, 16);
    bool end = false;
    EXPECT_EQ(r.mgr.ReadBit(&end), 1);
    r.mgr.AlignBits();
    EXPECT_EQ(r.mgr.ReadUInt(1), 0x42u);
  }
}

TEST(JP2KDecDataMgrTest, WindowGrowsUpToItsCapacity) {
  std::vector<uint8_t> bytes(100);
  std::iota(bytes.begin(), bytes.end(), 0);
  Reader r(bytes, 8, 32, 0);
  EXPECT_EQ(r.mgr.Ensure(33), kJP2KBufferTooSmall);
  EXPECT_EQ(r.mgr.ReadUInt(1), 0u);
  EXPECT_EQ(r.mgr.Ensure(32), 0);  // exactly the capacity: the window is enlarged
  EXPECT_EQ(r.mgr.PeekByte(31), 32);
  bool end = false;
  EXPECT_EQ(r.mgr.PeekByteChecked(31, &end), 32);
  EXPECT_FALSE(end);
  EXPECT_EQ(r.mgr.PeekByteChecked(32, &end), 0xFF);
  EXPECT_TRUE(end);
  EXPECT_THROW(r.mgr.Ensure(-1), IJP2KException);
}

TEST(JP2KDecDataMgrTest, SeeksInsideTheWindowOnlyMoveTheCursor) {
  std::vector<uint8_t> bytes(1000);
  std::iota(bytes.begin(), bytes.end(), 0);
  Reader r(bytes, 64, 128);
  EXPECT_EQ(r.mgr.ReadUInt(2), 0x0001u);
  const int64_t before = r.cs.bytesRead;
  EXPECT_EQ(r.mgr.Seek(0, -1), 0);  // back to the second byte: still inside the window
  EXPECT_EQ(r.cs.bytesRead, before);
  EXPECT_EQ(r.mgr.ReadUInt(1), 1u);
  EXPECT_EQ(r.mgr.Seek(1, 0), 0);  // the window's first byte: through the stream
  EXPECT_GT(r.cs.bytesRead, before);
  EXPECT_EQ(r.mgr.Tell(), 0);
  EXPECT_EQ(r.mgr.ReadUInt(1), 0u);
  EXPECT_EQ(r.mgr.Seek(1, 900), 0);  // far ahead: the skipped bytes are never read
  EXPECT_EQ(r.mgr.ReadUInt(1), static_cast<uint32_t>(900 & 0xFF));
  EXPECT_LT(r.cs.bytesRead, 400);
  uint8_t block[200];
  EXPECT_EQ(r.mgr.ReadBlock(block, 200), 99);  // a short block at the end
  EXPECT_EQ(block[0], static_cast<uint8_t>(901 & 0xFF));
  EXPECT_LT(r.mgr.Seek(1, 5000), 0);  // the stream refuses
}

// A picture big enough that its codestream is several windows long.
std::vector<uint8_t> NoisyPicture(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  uint32_t x = 12345;
  for (auto& v : px) {
    x = x * 1103515245u + 12345u;
    v = static_cast<uint8_t>(x >> 24);
  }
  return px;
}

TEST(JP2KDecDataMgrTest, ImagesDecodeTheSameThroughAWindowFromAnyStream) {
  if (!mira::testkit::HaveTool("opj_compress")) GTEST_SKIP() << "opj_compress not installed";
  const std::vector<uint8_t> px = NoisyPicture(300, 260);
  const std::vector<uint8_t> cs = jp2ktest::MakeCodestream(300, 260, 3, px);
  ASSERT_GT(cs.size(), 204800u);  // longer than the reader's largest window
  const std::vector<uint8_t> file = jp2ktest::MakeJp2(cs, 300, 260, 3, {jp2ktest::EnumeratedColour(16)});
  for (const auto* input : {&cs, &file}) {
    for (int seekable : {1, 0}) {
      SCOPED_TRACE(seekable);
      jp2ktest::InstallHost();
      CountingStream stream{{input->data(), input->size(), 0}, seekable};
      JP2KDecodeContext* ctx = JP2KDecodeContextCreate();
      JP2KInput* in = JP2KInputCreate();
      in->context = ctx;
      JP2KImage* image = JP2KImageCreate();
      ASSERT_EQ(JP2KImageParseHeader(image, &stream, &kCountingProcs, in, nullptr), 0);
      // Parsing a seekable stream reads the headers, not the packet data.
      if (seekable) {
        EXPECT_LT(stream.bytesRead, 204800 + 1024);
      }
      JP2KImageData* out = JP2KImageDataCreate();
      ASSERT_EQ(JP2KImageDecodeTile(image, 0, JP2KImageGetNumResolutionLevels(image), 8, 255, 0, out), 0);
      const auto* got = static_cast<const uint8_t*>(JP2KGetCallbackTable()->LockHandle(JP2KImageDataGetData(out)));
      EXPECT_TRUE(std::equal(px.begin(), px.end(), got));
      JP2KGetCallbackTable()->UnlockHandle(JP2KImageDataGetData(out));
      JP2KImageDataRelease(out, nullptr);
      JP2KGetCallbackTable()->Free(out);
      JP2KImageDestroy(image);
      JP2KInputDestroy(in);
      JP2KDecodeContextDestroy(ctx, nullptr);
    }
  }
}

}  // namespace
