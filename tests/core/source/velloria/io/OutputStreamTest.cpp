/*
 * Checks the file and memory output streams from outside: what reaches the disk and when, where
 * Tell stands, and which error code a failure gives. The file tests work in a scratch directory
 * that the fixture makes before each test and removes afterwards. Contents are read back after
 * Close, because until then bytes may still sit in the stream's buffer.
 */
#include "velloria/io/OutputStream.h"

#include "velloria/runtime/Error.h"
#include "testkit/EngineError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace velloria::data_io {
namespace {

class OutputStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps runs in parallel processes out of each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("mira-out-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::filesystem::path dir_;
};

TEST_F(OutputStreamTest, AppendingTellsTheFileEndPlusHeldBytesAndWritesOnFlush) {
  auto path = dir_ / "doc.pdf";
  // The temporary ofstream is destroyed at the end of this statement, which flushes it, so the
  // 1000 bytes are on disk before the stream under test opens the file.
  std::ofstream(path, std::ios::binary) << std::string(1000, 'a');
  FileOutputStream out(path.string(), false);
  out.Write(std::string(10, 'b'));
  EXPECT_EQ(out.Tell(), 1010u);
  EXPECT_EQ(std::filesystem::file_size(path), 1000u);  // nothing written yet
  // Held bytes become 10 + 5000 = 5010, too many for 4096, hence the capacity of 8192.
  out.Write(std::string(5000, 'c'));
  EXPECT_EQ(out.capacity(), 8192u);
  out.Close();
  EXPECT_EQ(Read(path), std::string(1000, 'a') + std::string(10, 'b') + std::string(5000, 'c'));
}

TEST_F(OutputStreamTest, CreatedFilesFlushLargeBuffersAtOnceAndReplaceOlderContents) {
  auto path = dir_ / "new.pdf";
  std::ofstream(path, std::ios::binary) << std::string(2000000, 'o');  // an older, longer file
  FileOutputStream out(path.string(), true);
  std::string chunk(100000, 'n');
  for (int i = 0; i < 6; ++i) out.Write(chunk);  // the buffer passes 512000 bytes at 524288
  EXPECT_EQ(out.held(), 0u);
  EXPECT_EQ(out.capacity(), 4096u);
  // Tell counts flushed bytes as well as held ones: 6 x 100000 with nothing held.
  EXPECT_EQ(out.Tell(), 600000u);
  out.Write("tail");
  out.Close();
  // Comparing the whole file also proves the truncation: 600004 bytes, with no rest of the older
  // 2000000.
  EXPECT_EQ(Read(path), std::string(600000, 'n') + "tail");
}

TEST_F(OutputStreamTest, FailuresAreOperationErrors) {
  EXPECT_EQ(mira::testkit::ErrorCode([&] { FileOutputStream out((dir_ / "missing" / "x.pdf").string(), true); }),
            kVellorRuntimeOperationErr);
  // Without the create flag a file that does not exist is an error.
  EXPECT_EQ(mira::testkit::ErrorCode([&] { FileOutputStream out((dir_ / "absent.pdf").string(), false); }),
            kVellorRuntimeOperationErr);
  FileOutputStream out((dir_ / "closed.pdf").string(), true);
  out.Close();
  EXPECT_EQ(mira::testkit::ErrorCode([&] { out.Write("x"); }), kVellorRuntimeOperationErr);
}

TEST(MemoryOutputStream, KeepsEveryByte) {
  MemoryOutputStream out;
  for (int i = 0; i < 1000; ++i) out.Write("0123456789");
  EXPECT_EQ(out.Tell(), 10000u);
  auto buf = out.Take();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.data()) + 9990, 10), "0123456789");
  // Take empties the stream, so the position is back at 0.
  EXPECT_EQ(out.Tell(), 0u);
}

}  // namespace
}  // namespace velloria::data_io
