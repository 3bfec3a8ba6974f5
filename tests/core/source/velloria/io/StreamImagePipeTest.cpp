/*
 * Checks that the image pipe turns a stream of arbitrarily sized blocks into rows of a fixed byte
 * length, and that this length follows from the rectangle's width and the bits per pixel. The pipe
 * draws on a buffered reader that the test keeps alive beside it, and rows come in order, one for
 * each NextRow call.
 */
#include "velloria/io/StreamImagePipe.h"

#include "velloria/runtime/Error.h"

#include "IoTestUtil.h"
#include "testkit/EngineError.h"

#include <gtest/gtest.h>

namespace velloria::pdf::render {
namespace {

using data_io::testing::ChunkedStream;
using data_io::testing::InsideEngine;

TEST(StreamImagePipe, ServesRowsAcrossBlocksAndPadsOneShortRow) {
  InsideEngine engine;
  // Rows of 3 bytes (x1 = 3, 8 bits per pixel); the data is one and a third rows short of 4.
  std::string data = "abcdefghi" "j";
  // The same ten bytes arrive under different block cuts, and each cut list must give the same
  // rows.
  for (auto cuts : std::vector<std::vector<size_t>>{{100}, {2}, {1}, {4, 1}}) {
    auto reader = data_io::CreateBufferedDataBlockStream(std::make_shared<ChunkedStream>(data, cuts));
    StreamImagePipe pipe(*reader, ImageRect{0, 0, 3, 4}, 8);
    EXPECT_EQ(pipe.RowBytes(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pipe.NextRow()), 3), "abc");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pipe.NextRow()), 3), "def");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pipe.NextRow()), 3), "ghi");
    // The explicit length 3 is needed: built from the literal alone, the string would end at the
    // first NUL.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pipe.NextRow()), 3), std::string("j\0\0", 3));
    // One short row is filled with zeros; the call after it raises an error instead of giving a
    // row of zeros.
    EXPECT_EQ(mira::testkit::ErrorCode([&] { pipe.NextRow(); }), kVellorRuntimeCorruptDataErr);
  }
}

TEST(StreamImagePipe, RowSizeFollowsTheRectangle) {
  auto reader = data_io::CreateBufferedDataBlockStream(std::make_shared<ChunkedStream>("", std::vector<size_t>{}));
  StreamImagePipe pipe(*reader, ImageRect{0, 0, 10, 1}, 1);
  // (10 + 7) / 8 = 2 bytes; 9 pixels round up to 2 as well.
  EXPECT_EQ(pipe.RowBytes(), 2u);
  pipe.SetRect(ImageRect{0, 0, 9, 1});
  EXPECT_EQ(pipe.RowBytes(), 2u);
  pipe.SetRect(ImageRect{0, 0, INT32_MAX, 1});  // fits at 1 bit per pixel
  // 2147483647 pixels of 64 bits need 17179869176 bytes, more than 32 bits can count.
  EXPECT_THROW(StreamImagePipe(*reader, ImageRect{0, 0, INT32_MAX, 1}, 64), error);
  pipe.SetRect(ImageRect{0, 0, 7, 1});
  // SetRect changes the rectangle and keeps the depth, so 7 pixels now take 1 byte.
  EXPECT_EQ(pipe.BitsPerPixel(), 1u);
  EXPECT_EQ(pipe.RowBytes(), 1u);
}

}  // namespace
}  // namespace velloria::pdf::render
