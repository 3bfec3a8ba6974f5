/*
 * Drives DataStream and FileStream through a RecordingClient and compares what arrives: offsets,
 * bytes, end flags, null data, properties and errors. The streams call the client back before
 * requestInfo() or requestBytes() returns, so a test can check the recording straight after the
 * call. A stream is reference counted: the test gives up its reference with release() and does not
 * delete the stream. The client is declared before the stream so that it is still alive while the
 * stream can call it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "StreamTestSupport.h"
#include "zq/DataStream.h"
#include "zq/FileOperations.h"
#include "zq/FileStream.h"

namespace zqio {
namespace {

using testing::RecordingClient;
using testing::ScratchFolder;

TEST(DataStream, DataURLs) {
  struct Case {
    const char* url;
    // An empty type marks a URL that must be refused; its bytes are then not looked at.
    const char* type;
    std::string bytes;
  };
  // A parameter without a media type, as in ";charset=utf-8", leaves the default type and its
  // US-ASCII charset in force. A plus sign is literal data, not a space. Base64 skips white space
  // and stops at the padding: "AA\nE C=junk" is read as AAEC, which gives the bytes 00 01 02.
  const Case cases[] = {
      {"data:,A%20B", "text/plain;charset=US-ASCII", "A B"},
      {"data:;base64,QUI=", "text/plain;charset=US-ASCII", "AB"},
      {"data:;charset=utf-8,x", "text/plain;charset=US-ASCII", "x"},
      {"data:,A+B%2b", "text/plain;charset=US-ASCII", "A B+"},
      {"data:text/plain;charset=iso-8859-7,%be%fg%be", "", ""},  // invalid escape
      // RFC 2397's examples.
      {"data:,A%20brief%20note", "text/plain;charset=US-ASCII", "A brief note"},
      {"data:text/plain;charset=iso-8859-7,%be%d3%be", "text/plain;charset=iso-8859-7", "\xbe\xd3\xbe"},
      {"data:image/gif;base64,R0lGODdh", "image/gif", "GIF87a"},
      {"data:application/octet-stream;base64,AA\nE C=junk", "application/octet-stream", std::string("\0\x01\x02", 3)},
      {"data:,%00", "text/plain;charset=US-ASCII", std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    RecordingClient client;
    DataStream* s = DataStream::createFromDataURL(c.url, &client);
    // A refused URL gives a null stream and one error at the client, so that branch has nothing to
    // release.
    if (!*c.type) {
      EXPECT_EQ(s, nullptr) << c.url;
      EXPECT_EQ(client.errors, std::vector<std::string>{"E_IO_DATA_URL_SYNTAX"}) << c.url;
      continue;
    }
    ASSERT_NE(s, nullptr) << c.url;
    s->requestInfo();
    EXPECT_EQ(client.properties, std::vector<std::string>{std::string("Content-Type=") + c.type}) << c.url;
    // The total is signed, as it starts at -1, hence the cast of the size.
    EXPECT_EQ(client.total, static_cast<int64_t>(c.bytes.size()));
    EXPECT_TRUE(client.propertiesDone);
    // 4096 is more than any payload in the table, so one request covers the whole content.
    s->requestBytes(0, 4096);
    EXPECT_EQ(client.all(), c.bytes) << c.url;
    s->release();
  }
}

// The scheme is matched in lower case, and "DATA:" gets a different error from a syntax fault. An
// escape needs two hex digits: "% 1", "%+1" and "%-1" are refused although a C number parser would
// accept the space or the sign.
TEST(DataStream, MalformedDataURLs) {
  struct Case {
    const char* url;
    const char* error;
  };
  for (const Case& c : {Case{"data:text/plain", "E_IO_DATA_URL_SYNTAX"}, Case{"DATA:,x", "E_IO_NOT_DATA_URL"},
                        Case{"data:,%4", "E_IO_DATA_URL_SYNTAX"}, Case{"data:,%", "E_IO_DATA_URL_SYNTAX"},
                        Case{"data:,% 1", "E_IO_DATA_URL_SYNTAX"}, Case{"data:,%+1", "E_IO_DATA_URL_SYNTAX"},
                        Case{"data:,%-1", "E_IO_DATA_URL_SYNTAX"}}) {
    RecordingClient client;
    EXPECT_EQ(DataStream::createFromDataURL(c.url, &client), nullptr) << c.url;
    EXPECT_EQ(client.errors, std::vector<std::string>{c.error}) << c.url;
  }
  // Without a client the failure shows in the null result alone.
  EXPECT_EQ(DataStream::createFromDataURL("http://x", nullptr), nullptr);
}

// The end flag is set when the request reaches past the data, not when it just touches the end: 4
// + 6 = 10 gives false, 4 + 7 = 11 gives true. An offset beyond the data is pulled back to the
// size, so 20 is delivered at 10. In the last row 9 + 0xFFFFFFFF would wrap to 8 in 32 bits, yet
// the byte "9" and the end must still arrive.
TEST(DataStream, DeliveriesByRange) {
  struct Case {
    uint32_t offset, length;
    uint32_t deliveredAt;
    std::string bytes;
    bool end;
  };
  const Case cases[] = {
      {0, 4096, 0, "0123456789", true}, {4, 6, 4, "456789", false}, {4, 7, 4, "456789", true},
      {20, 5, 10, "", true},            {0, 3, 0, "012", false},    {9, 0xFFFFFFFFu, 9, "9", true},
  };
  for (const Case& c : cases) {
    RecordingClient client;
    const zq::Data data(vqt::Buffer::fromBytes("0123456789", 10));
    auto* s = new DataStream("text/plain", data, &client);
    s->requestBytes(c.offset, c.length);
    ASSERT_EQ(client.deliveries.size(), 1u) << c.offset;
    EXPECT_EQ(client.deliveries[0].offset, c.deliveredAt);
    EXPECT_EQ(client.deliveries[0].bytes, c.bytes);
    EXPECT_EQ(client.deliveries[0].end, c.end) << c.offset << "+" << c.length;
    // This stream answers 0 here although it holds ten bytes.
    EXPECT_EQ(s->getSize(), 0u);
    s->release();
  }
}

TEST(DataStream, WholeDeliveryHandsTheStreamsOwnData) {
  RecordingClient client;
  const vqt::Buffer b = vqt::Buffer::fromBytes("abc", 3);
  auto* s = new DataStream("x", zq::Data(b), &client);
  // Equal words mean that the client is given the very buffer the stream holds, not a copy of it.
  client.onBytes = [&](const zq::Data& d) { EXPECT_EQ(d.handle(), b.word()); };
  s->requestBytes(0, 3);
  s->release();
  // With the stream and the temporary Data gone, no pin may remain on the buffer that the test
  // still holds.
  EXPECT_EQ(b.pinCount(), 0u);
}

// Fills the file with a pattern that repeats every 256 bytes, starting 3, 10, 17. The temporary
// ofstream closes at the end of its statement, so the file is complete when the expected bytes are
// returned.
std::string writeFile(const std::filesystem::path& p, size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(n));
  return bytes;
}

TEST(FileStream, DeliversAtMost4096BytesAndMarksTheEndOnlyWhenMoreWasAsked) {
  ScratchFolder dir;
  const std::string bytes = writeFile(dir.path() / "f.pdf", 10000);
  struct Case {
    uint32_t offset, length;
    std::vector<std::pair<uint32_t, bool>> deliveries;  // size, end
  };
  // 10000 bytes arrive as 4096 + 4096 + 1808. Asking for exactly that many leaves the end flag
  // false; asking for 20000 sets it on the last piece. A request at or past the end gets one empty
  // delivery with the flag, and a length of 0 gets no delivery.
  const Case cases[] = {
      {0, 10000, {{4096, false}, {4096, false}, {1808, false}}},
      {0, 20000, {{4096, false}, {4096, false}, {1808, true}}},
      {9000, 1000, {{1000, false}}},
      {10000, 5, {{0, true}}},
      {20000, 5, {{0, true}}},
      {5, 0, {}},
  };
  for (const Case& c : cases) {
    RecordingClient client;
    auto* s = new FileStream(pathToFileURL((dir.path() / "f.pdf").string()), &client);
    ASSERT_TRUE(s->isOpen());
    s->requestBytes(c.offset, c.length);
    ASSERT_EQ(client.deliveries.size(), c.deliveries.size()) << c.offset << "+" << c.length;
    uint32_t at = c.offset;
    for (size_t i = 0; i < c.deliveries.size(); ++i) {
      // Past the end the requested offset comes back unchanged, 20000 here, whereas DataStream
      // pulls it back to its size.
      EXPECT_EQ(client.deliveries[i].offset, at);
      EXPECT_EQ(client.deliveries[i].bytes.size(), c.deliveries[i].first);
      EXPECT_EQ(client.deliveries[i].end, c.deliveries[i].second);
      // substr() throws when its start lies beyond the string, as it would for offset 20000.
      if (c.offset < bytes.size()) {
        EXPECT_EQ(client.deliveries[i].bytes, bytes.substr(at, c.deliveries[i].first));
      }
      at += c.deliveries[i].first;
    }
    EXPECT_TRUE(client.errors.empty());
    s->requestInfo();
    EXPECT_EQ(client.total, 10000);
    // The file holds a byte pattern, not a PDF, so this type cannot come from its content.
    EXPECT_EQ(client.properties, std::vector<std::string>{"Content-Type=application/pdf"});
    EXPECT_EQ(s->getSize(), 10000u);
    s->release();
  }
}

TEST(FileStream, ReleasedInsideItsFirstDelivery) {
  ScratchFolder dir;
  writeFile(dir.path() / "f.bin", 10000);
  RecordingClient client;
  auto* s = new FileStream(pathToFileURL((dir.path() / "f.bin").string()), &client);
  // This drops the last reference during the first of three possible pieces. The request must then
  // stop, and there is no release() at the end of the test because it would be a second one.
  client.onBytes = [&](const zq::Data&) { s->release(); };
  // Under AddressSanitizer a use of the stream after its deletion would show here.
  s->requestBytes(0, 10000);
  EXPECT_EQ(client.deliveries.size(), 1u);
}

// A failed opening still leaves a usable object: the error is reported during construction,
// isOpen() is false, and a later request is answered with one null delivery marked as the end.
TEST(FileStream, OpeningErrors) {
  ScratchFolder dir;
  struct Case {
    std::string url;
    const char* error;
  };
  const Case cases[] = {
      {"http://example.com/a.pdf", "E_IO_UNSUPPORTED_URL"},
      {pathToFileURL((dir.path() / "missing.pdf").string()).view().data(), "E_IO_CANNOT_OPEN"},
      {"file://" + dir.path().string() + "/a%00b", "E_IO_UNSUPPORTED_URL"},
  };
  for (const Case& c : cases) {
    RecordingClient client;
    auto* s = new FileStream(zq::String(c.url), &client);
    EXPECT_FALSE(s->isOpen()) << c.url;
    EXPECT_EQ(client.errors, std::vector<std::string>{c.error}) << c.url;
    s->requestBytes(3, 10);
    ASSERT_EQ(client.deliveries.size(), 1u);
    EXPECT_TRUE(client.deliveries[0].null);
    EXPECT_TRUE(client.deliveries[0].end);
    s->release();
  }
}

TEST(FileStream, FilesOf4GiBOrMoreAreRefused) {
  ScratchFolder dir;
  struct Case {
    uint64_t size;
    bool open;
  };
  // 0xFFFFFFFF is the largest size that 32 bits can hold. 0x100000010 cut to 32 bits would look
  // like a 16-byte file, so the check has to be made on the full size.
  for (const Case& c : {Case{0xFFFFFFFFull, true}, Case{0x100000000ull, false}, Case{0x100000010ull, false}}) {
    const std::filesystem::path p = dir.path() / "sparse.bin";
    // Opening for output also empties the file left by the previous round.
    std::ofstream(p).close();
    std::filesystem::resize_file(p, c.size);  // sparse: no blocks are written
    RecordingClient client;
    auto* s = new FileStream(pathToFileURL(p.string()), &client);
    EXPECT_EQ(s->isOpen(), c.open) << c.size;
    if (c.open) {
      EXPECT_EQ(s->getSize(), 0xFFFFFFFFu);
      // 15 bytes remain from 0xFFFFFFF0 to the size 0xFFFFFFFF. Offset plus length would wrap to
      // 0xF0 in 32 bits.
      s->requestBytes(0xFFFFFFF0u, 0x100);
      ASSERT_EQ(client.deliveries.size(), 1u);
      EXPECT_EQ(client.deliveries[0].bytes.size(), 15u);
      EXPECT_TRUE(client.deliveries[0].end);
    } else {
      EXPECT_EQ(client.errors, std::vector<std::string>{"E_IO_CANNOT_GET_FILE_SIZE"});
    }
    s->release();
  }
}

TEST(FileStream, RemovingTheClientClosesTheFile) {
  ScratchFolder dir;
  writeFile(dir.path() / "f.bin", 100);
  RecordingClient client;
  auto* s = new FileStream(pathToFileURL((dir.path() / "f.bin").string()), &client);
  s->setStreamClient(nullptr);
  EXPECT_FALSE(s->isOpen());
  // Setting a client again does not reopen the file: the request gets null data with the end flag,
  // while the size found at opening is kept.
  s->setStreamClient(&client);
  s->requestBytes(0, 10);
  ASSERT_EQ(client.deliveries.size(), 1u);
  EXPECT_TRUE(client.deliveries[0].null && client.deliveries[0].end);
  EXPECT_EQ(s->getSize(), 100u);
  s->release();
}

}  // namespace
}  // namespace zqio
