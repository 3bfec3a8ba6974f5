/*
 * Checks the conversion between paths and file URLs, MIME types, folder listings, and the
 * operations that create, remove and write files. Each operation reports through a listener, and
 * the tests read the listener as soon as the call returns, so the work must complete within the
 * call. A failed operation is expected to report its error and still finish exactly once. The
 * writer is fed by small streams defined here that deliver in pieces, fail midway or skip a byte,
 * and the folder is then inspected for the target and for leftovers.
 */
#include "zq/FileOperations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "StreamTestSupport.h"
#include "zq/DataStream.h"
#include "zq/FileStream.h"
#include "zq/FileWriter.h"

namespace zqio {
namespace {

using testing::RecordingListener;
using testing::ScratchFolder;

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, so
// tests that care whether it exists check that separately.
std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// bytes are in the file before the caller goes on.
void put(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(FileURLs, PathsDecodePercentEscapesOnly) {
  struct Case {
    const char* url;
    const char* path;  // none: null
  };
  for (const Case& c : {Case{"file:///home/a+b.pdf", "/home/a+b.pdf"}, Case{"file:///a%20b%23c.pdf", "/a b#c.pdf"},
                        Case{"file:///a%zz%4", "/a%zz%4"}, Case{"file://localhost/x", "localhost/x"},
                        Case{"file:///a%00b", nullptr}, Case{"http://x/y", nullptr}, Case{"File:///x", nullptr}}) {
    const zq::String p = fileURLToPath(c.url);
    if (c.path) {
      EXPECT_EQ(p.view(), c.path) << c.url;
    } else {
      EXPECT_TRUE(p.isNull()) << c.url;
    }
  }
  // These paths hold characters with a meaning in URLs as well as UTF-8 bytes, and each must come
  // back unchanged after escaping and decoding.
  for (const char* path : {"/tmp/a+b c#d%e?f.pdf", "/x/r\xc3\xa9sum\xc3\xa9,=.Pdf"}) {
    EXPECT_EQ(fileURLToPath(pathToFileURL(path)).view(), path);
  }
  // The plus is escaped even though fileURLToPath would leave it alone, so a decoder that reads
  // plus as a space still recovers the name.
  EXPECT_EQ(pathToFileURL("/a b+c").view(), "file:///a%20b%2Bc");
}

TEST(FileURLs, MimeTypes) {
  struct Case {
    const char* path;
    const char* type;
  };
  for (const Case& c : {Case{"a.pdf", "application/pdf"}, Case{"Report.PDF", "application/pdf"},
                        Case{"x.Jpeg", "image/jpeg"}, Case{"x.jpg", "image/jpeg"}, Case{"x.xhtml", "application/xhtml+xml"},
                        Case{"x.epub", "application/epub+zip"}, Case{"x.html", "text/html"}, Case{"x.svg", "image/svg+xml"},
                        Case{"x.png", "image/png"}, Case{"x.gif", "image/gif"}, Case{"x.pdf.txt", "application/octet-stream"},
                        Case{"noext", "application/octet-stream"}, Case{"dir.pdf/file", "application/octet-stream"},
                        Case{"", "application/octet-stream"}}) {
    // The extension is matched without regard to case and runs from the last dot of the last path
    // component. Hence "x.pdf.txt" is not a PDF, and neither is "dir.pdf/file".
    EXPECT_EQ(mimeTypeForPath(std::string_view(c.path)).view(), c.type) << c.path;
  }
}

TEST(Folders, ListingNamesTheirTypes) {
  ScratchFolder dir;
  put(dir.path() / "Report.PDF", "x");
  std::filesystem::create_directory(dir.path() / "sub");
  put(dir.path() / ".hidden", "");
  // The listing has one entry per line, so a name containing a line break cannot be shown in it.
  // The expected set below has no entry for this file.
  put(dir.path() / "two\nlines.pdf", "");
  // The target is relative and resolves against the folder that holds the link.
  std::filesystem::create_symlink("sub", dir.path() / "link");
  const zq::String url = pathToFileURL(dir.path().string());
  EXPECT_TRUE(isFolderURL(url));
  // The folder test follows the link, whereas the listing describes the link itself and gives it
  // the general type.
  EXPECT_TRUE(isFolderURL(pathToFileURL(dir.path().string() + "/link")));
  EXPECT_FALSE(isFolderURL(pathToFileURL(dir.path().string() + "/Report.PDF")));
  EXPECT_FALSE(isFolderURL("data:,x"));

  // Folder order is unspecified, so the lines are compared as a multiset, which still catches a
  // name listed twice.
  std::multiset<std::string> lines;
  std::istringstream in{std::string(listFolder(url).view())};
  for (std::string line; std::getline(in, line);) lines.insert(line);
  EXPECT_EQ(lines, (std::multiset<std::string>{"Report.PDF application/pdf", "sub application/x-folder",
                                               ".hidden application/octet-stream", "link application/octet-stream"}));
  EXPECT_EQ(listFolder(pathToFileURL(dir.path().string() + "/")).view(), listFolder(url).view());
  // A missing folder yields empty text, while a URL of another scheme yields null.
  EXPECT_EQ(listFolder(pathToFileURL(dir.path().string() + "/none")).view(), "");
  EXPECT_TRUE(listFolder("http://x/").isNull());
}

TEST(Folders, MakeParentFolders) {
  ScratchFolder dir;
  // Everything before the last slash is created, three levels here, and the last component is left
  // alone.
  const std::string target = dir.path().string() + "/a/b/c/file.pdf";
  makeParentFolders(target);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a/b/c"));
  EXPECT_FALSE(std::filesystem::exists(target));
  // A name without a slash has no parent to create, so the call merely has to return.
  makeParentFolders("plain-name");
}

TEST(UniqueFiles, TakeTheFirstFreeNumber) {
  ScratchFolder dir;
  put(dir.path() / "doc.pdf", "");
  put(dir.path() / "doc-1.pdf", "");
  RecordingListener listener;
  const zq::String base = pathToFileURL(dir.path().string() + "/doc");
  // The plain name and "-1" are taken, so the search stops at "-2". The number goes between the
  // base and the suffix, and the listener receives the URL of the file actually created.
  UniqueFileCreator::create(nullptr, base, ".pdf", &listener);
  EXPECT_TRUE(listener.errors.empty());
  EXPECT_EQ(listener.finishedCount, 1);
  EXPECT_EQ(listener.resultURL, std::string(base.view()) + "-2.pdf");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "doc-2.pdf"));

  RecordingListener fresh;
  // With the base name free, no number is added. The null suffix adds nothing, and the missing
  // folder "new" is created on the way.
  UniqueFileCreator::create(nullptr, pathToFileURL(dir.path().string() + "/new/name"), zq::String(), &fresh);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "new/name"));

  RecordingListener bad;
  UniqueFileCreator::create(nullptr, "ftp://x/doc", ".pdf", &bad);
  EXPECT_EQ(bad.errors, std::vector<std::string>{"E_IO_UNSUPPORTED_URL"});
  EXPECT_EQ(bad.finishedCount, 1);
}

TEST(RemoveFile, ReportsErrno) {
  ScratchFolder dir;
  put(dir.path() / "a.pdf", "x");
  RecordingListener ok;
  removeFile(nullptr, pathToFileURL((dir.path() / "a.pdf").string()), &ok);
  EXPECT_TRUE(ok.errors.empty());
  EXPECT_EQ(ok.finishedCount, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "a.pdf"));
  RecordingListener missing;
  // The file is gone after the first call, so this one fails with ENOENT, and the errno value is
  // appended to the error name.
  removeFile(nullptr, pathToFileURL((dir.path() / "a.pdf").string()), &missing);
  EXPECT_EQ(missing.errors, std::vector<std::string>{"E_IO_CANNOT_REMOVE " + std::to_string(ENOENT)});
  RecordingListener bad;
  removeFile(nullptr, "data:,x", &bad);
  EXPECT_EQ(bad.errors, std::vector<std::string>{"E_IO_UNSUPPORTED_URL"});
  EXPECT_EQ(bad.finishedCount, 1);
}

// A source that hands out its bytes in pieces of `chunk`, failing once `failAt` bytes went out.
class PiecewiseStream final : public zqutils::GuardedStream {
 public:
  // Passing SIZE_MAX for `failAt` means the stream never fails, since no 32-bit offset reaches it
  // on a 64-bit platform.
  PiecewiseStream(std::string bytes, size_t chunk, size_t failAt)
      : bytes_(std::move(bytes)), chunk_(chunk), failAt_(failAt) {}
  uint32_t getSize() override { return static_cast<uint32_t>(bytes_.size()); }
  // Static, so the count can still be read after the stream is gone. A test has to reset it before
  // use.
  static inline int destroyed = 0;
  std::string writeError;

 private:
  // Being private, it keeps a test from deleting the stream or placing it on the stack. The stream
  // can go away only through its own lifetime handling, and the counter shows that it did.
  ~PiecewiseStream() override { ++destroyed; }
  void onRequestInfo() override {}
  void onReportWriteError(const zq::String& m) override { writeError = m.view(); }
  void onRequestBytes(uint32_t offset, uint32_t length) override {
    // Without a client there is nobody to deliver to, so the request is dropped.
    if (!client()) return;
    if (offset >= failAt_) {
      client()->reportError("E_IO_READ");
      // The client is looked up again because reporting an error may make it detach. If it is
      // still there, an empty final delivery ends the stream.
      if (client()) client()->bytesReady(offset, zq::Data(), true);
      return;
    }
    // One piece per request: the writer has to ask again from its running offset.
    const size_t n = std::min<size_t>({chunk_, length, bytes_.size() - offset});
    // The piece refers to bytes_ without copying and is meant for the duration of the call. With
    // 100000 bytes and a chunk of 30000, large enough requests are answered at 0, 30000, 60000 and
    // 90000. The last piece has 10000 bytes and carries the end flag.
    const zq::TransientData piece(bytes_.data() + offset, n);
    client()->bytesReady(offset, piece, offset + n == bytes_.size());
  }
  std::string bytes_;
  size_t chunk_;
  size_t failAt_;
};

TEST(FileWriter, WritesEveryPieceThenRenames) {
  ScratchFolder dir;
  const std::string bytes(100000, 'q');
  const std::filesystem::path target = dir.path() / "out/x.pdf";
  RecordingListener listener;
  PiecewiseStream::destroyed = 0;
  // The folder "out" does not exist yet, so the writer must create it. The stream is handed over
  // without a release here, and the destruction count below confirms that the writer let go of it.
  FileWriter::start(nullptr, pathToFileURL(target.string()), new PiecewiseStream(bytes, 30000, SIZE_MAX), &listener);
  EXPECT_TRUE(listener.errors.empty());
  EXPECT_EQ(listener.finishedCount, 1);
  EXPECT_EQ(PiecewiseStream::destroyed, 1);
  EXPECT_EQ(readAll(target), bytes);
  // One entry in the folder means that only the target remains and no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1);
}

TEST(FileWriter, SourceFailureLeavesTheTargetAlone) {
  ScratchFolder dir;
  // Runs once with no target and once with an older file in place, since a failed write must
  // neither create the one nor damage the other.
  for (const bool existing : {false, true}) {
    const std::filesystem::path target = dir.path() / (existing ? "old.pdf" : "new.pdf");
    if (existing) put(target, "the old bytes");
    RecordingListener listener;
    // The first 4096 of 9000 bytes are delivered, and the request at offset 4096 fails. The
    // failure therefore arrives after some data has already been written.
    FileWriter::start(nullptr, pathToFileURL(target.string()), new PiecewiseStream(std::string(9000, 'n'), 4096, 4096),
                      &listener);
    // The source reports E_IO_READ, but the listener sees only the writer's own error.
    EXPECT_EQ(listener.errors, std::vector<std::string>{"E_IO_WRITE"});
    EXPECT_EQ(listener.finishedCount, 1);
    if (existing) {
      EXPECT_EQ(readAll(target), "the old bytes");
    } else {
      EXPECT_FALSE(std::filesystem::exists(target));
    }
  }
  // The single entry is "old.pdf" from the second pass.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

// A source whose second delivery skips ahead.
class GappedStream final : public zqutils::GuardedStream {
 public:
  uint32_t getSize() override { return 0; }

 private:
  void onRequestInfo() override {}
  void onRequestBytes(uint32_t offset, uint32_t) override {
    if (!client()) return;
    const zq::TransientData piece("abcd", 4);
    // The first delivery covers offsets 0 to 3. The request at 4 is then answered with bytes
    // marked as starting at 5, so accepting them would leave a hole at byte 4.
    client()->bytesReady(offset == 0 ? 0 : offset + 1, piece, offset != 0);
  }
};

TEST(FileWriter, ADeliveryOutOfOrderFails) {
  ScratchFolder dir;
  RecordingListener listener;
  const std::filesystem::path target = dir.path() / "gap.bin";
  FileWriter::start(nullptr, pathToFileURL(target.string()), new GappedStream, &listener);
  EXPECT_EQ(listener.errors, std::vector<std::string>{"E_IO_WRITE"});
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(FileWriter, UnsupportedURLsAndDataStreams) {
  ScratchFolder dir;
  RecordingListener bad;
  FileWriter::start(nullptr, "http://x/y", DataStream::createFromDataURL("data:,abc", nullptr), &bad);
  EXPECT_EQ(bad.errors, std::vector<std::string>{"E_IO_UNSUPPORTED_URL"});
  EXPECT_EQ(bad.finishedCount, 1);

  RecordingListener ok;
  // Plus, space and number sign all need escaping in the URL, so the file appears under this exact
  // name only if escaping and decoding agree.
  const std::filesystem::path target = dir.path() / "a+b #1.txt";
  FileWriter::start(nullptr, pathToFileURL(target.string()), DataStream::createFromDataURL("data:,hello%0A", nullptr),
                    &ok);
  EXPECT_TRUE(ok.errors.empty());
  EXPECT_EQ(readAll(target), "hello\n");
}

}  // namespace
}  // namespace zqio
