/*
 * Checks how a PDF is handed from one app to another: the bytes travel on a named pasteboard,
 * while a URL carries the file name and the pasteboard type. The first tests cover building that
 * URL, reading its query back and the size limit. The fixture tests then run receiveDocument with
 * replaceable steps, which supply the permission, the transport folder, the move into Documents
 * and the opening. Expected throughout is that a refused or failed hand-over opens nothing and
 * that the pasteboard is gone after each call.
 */
#include "talvoreader/iOS/QorClipboardFileTransport.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/Pasteboard.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
namespace {

namespace fs = std::filesystem;
using mira::platform::Data;
using mira::platform::Pasteboard;
using mira::platform::URL;
using mira::testkit::ScratchDir;

QorClipboardFileTransport& T() { return QorClipboardFileTransport::shared(); }

TEST(QorClipboardFileTransport, ConstantsAndHandOverURL) {
  EXPECT_EQ(T().readerScheme(), "com.talvo.reader.request");
  EXPECT_EQ(T().inkMarqueScheme(), "com.talvo.inkmarque.request");
  EXPECT_EQ(T().command(), "docOnClipboard");
  EXPECT_EQ(T().filenameKey(), "filenameKey");
  EXPECT_EQ(T().pasteboardTypeKey(), "pasteboardTypeKey");
  EXPECT_EQ(T().pdfPasteboardType(), "com.talvo.reader.pdf");

  // Only the last path component goes into the URL, so the receiver does not learn the sender's
  // folder.
  const auto url = T().transportURLForPath("/var/docs/x.pdf", "com.talvo.reader.request", "com.talvo.reader.pdf");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->absoluteString(),
            "com.talvo.reader.request:/docOnClipboard?filenameKey=x.pdf&pasteboardTypeKey=com.talvo.reader.pdf");
  EXPECT_EQ(url->scheme(), "com.talvo.reader.request");
  EXPECT_EQ(queryDictionary(*url).at("filenameKey"), "x.pdf");
}

TEST(QorClipboardFileTransport, QueryRoundTripKeepsNames) {
  const std::vector<std::string> names = {
      "plain.pdf", "with spaces.pdf", "r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.pdf", "a&b=c+d#e?f%41.pdf", "",
  };
  // Names with "&", "=", "#" or "%" would split or alter the query if they were left unescaped.
  // The empty name must come back as a key with an empty value, not vanish.
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::map<std::string, std::string> d = {{"filenameKey", name}, {"pasteboardTypeKey", "com.talvo.reader.pdf"}};
    const auto url = URL::URLWithString("com.talvo.reader.request:/docOnClipboard?" + URLQueryString(d));
    ASSERT_TRUE(url.has_value()) << "every byte a URL may not hold is escaped";
    EXPECT_EQ(queryDictionary(*url), d);
  }
  EXPECT_EQ(URLQueryString({}), "");
  // Items without "=" are skipped; a later key replaces an earlier one; a value keeps later "=".
  const auto url = URL::URLWithString("x:/y?lone&a=1&a=2&b=%41=%");
  ASSERT_TRUE(url.has_value());
  // For b, "%41" decodes to "A", the second "=" stays in the value, and the final "%" is kept as
  // it is because no hex digits follow it.
  EXPECT_EQ(queryDictionary(*url), (std::map<std::string, std::string>{{"a", "2"}, {"b", "A=%"}}));
}

TEST(QorClipboardFileTransport, SizeLimitUsesTheWholeSize) {
  ScratchDir dir("reader-ios-fits-");
  // The limit itself is excluded: 8388607 bytes fit and 8388608 do not.
  struct Row {
    const char* name;
    uint64_t size;
    bool fits;
  } rows[] = {
      {"empty", 0, true},
      {"just-below", 8388607, true},
      {"limit", 8388608, false},
      // Its low 32 bits are a few bytes: read as 32 bits it would fit.
      {"past-4GiB", (uint64_t{4} << 30) + 5, false},
      {"5GiB", uint64_t{5} << 30, false},
  };
  for (const Row& r : rows) {
    const fs::path p = dir.path / r.name;
    std::ofstream(p).close();
    fs::resize_file(p, r.size);  // sparse: no disk space taken
    EXPECT_EQ(T().docFitsInClipboard(p.string()), r.fits) << r.name;
  }
  // A path whose size cannot be read as a file's counts as not fitting.
  EXPECT_FALSE(T().docFitsInClipboard((dir.path / "missing").string()));
  EXPECT_FALSE(T().docFitsInClipboard(dir.path.string()));
}

// Runs receiveDocument against real folders in a scratch directory, with steps a test can replace
// one at a time.
class QorClipboardFileTransportReceive : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", (scratch.path / "run").c_str(), 1);
    fs::create_directories(scratch.path / "run");
    fs::create_directories(transport);
    fs::create_directories(documents);
    // The steps capture the fixture, so a test can change `prevented` between calls without
    // setting them again.
    steps.isExternalOpenPrevented = [this] { return prevented; };
    steps.clipboardTransportFolder = [this] { return std::optional<std::string>(transport.string()); };
    steps.moveFileToDocuments = [this](const URL& file) -> std::optional<URL> {
      const fs::path to = documents / fs::path(file.path()).filename();
      std::error_code ec;
      // A rename would silently replace an existing file on POSIX, so the step refuses first and
      // the caller sees nullopt.
      if (fs::exists(to)) return std::nullopt;
      fs::rename(file.path(), to, ec);
      if (ec) return std::nullopt;
      return URL::fileURLWithPath(to.string());
    };
    // Records the path instead of opening it, so tests can count what was opened.
    steps.openURL = [this](const URL& url) { opened.push_back(url.path()); };
  }
  // Runs after a failed assertion too, so no pasteboard is left for the next test.
  void TearDown() override { Pasteboard::removePasteboardWithName(T().pdfPasteboardType()); }

  static void putOnPasteboard(const std::string& bytes, const std::string& type = "com.adobe.pdf") {
    Pasteboard::pasteboardWithName(T().pdfPasteboardType(), true)->setDataForPasteboardType(Data(bytes.data(), bytes.size()), type);
  }
  // Dereferencing the URL relies on URLQueryString escaping whatever the name holds, control
  // characters included.
  static URL handOver(const std::string& name, const std::string& type = "com.adobe.pdf") {
    return *URL::URLWithString("com.talvo.reader.request:/docOnClipboard?" +
                               URLQueryString({{"filenameKey", name}, {"pasteboardTypeKey", type}}));
  }
  // Passes false so that looking does not create the pasteboard it asks about.
  static bool pasteboardExists() { return Pasteboard::pasteboardWithName(T().pdfPasteboardType(), false) != nullptr; }
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::vector<std::string> namesIn(const fs::path& dir) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Declared before the two folders because their initialisers use it; members are built in
  // declaration order.
  ScratchDir scratch{"reader-ios-receive-"};
  fs::path transport = scratch.path / "tmp" / "ClipboardTransport";
  fs::path documents = scratch.path / "Documents";
  QorClipboardFileTransport::ReceiveSteps steps;
  bool prevented = false;
  std::vector<std::string> opened;
};

TEST_F(QorClipboardFileTransportReceive, DocumentArrivesInDocumentsAndOpens) {
  putOnPasteboard("%PDF-1.4 body");
  EXPECT_TRUE(T().receiveDocument(handOver("r\xc3\xa9sum\xc3\xa9 1.pdf"), steps));
  EXPECT_EQ(opened, (std::vector<std::string>{(documents / "r\xc3\xa9sum\xc3\xa9 1.pdf").string()}));
  EXPECT_EQ(mira::testkit::ReadFileBytes(documents / "r\xc3\xa9sum\xc3\xa9 1.pdf"), "%PDF-1.4 body");
  EXPECT_FALSE(pasteboardExists());
}

// The name comes from another app's URL, so only its last component may be used, with control
// characters dropped: "a/b/../c.pdf" writes "c.pdf". Names that leave nothing usable, such as ".."
// or "../", write no file.
TEST_F(QorClipboardFileTransportReceive, NamesFromTheURLStayInsideTheTransportFolder) {
  struct Row {
    const char* name;
    const char* written;  // nullptr: nothing is written or opened
  } rows[] = {
      {"../../x.pdf", "x.pdf"},
      {"/etc/passwd", "passwd"},
      {"a/b/../c.pdf", "c.pdf"},
      {"ctl\x01\x1f.pdf", "ctl.pdf"},
      {"..", nullptr},
      {".", nullptr},
      {"../", nullptr},
      {"", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Nothing is moved on, so what was written stays in the transport folder to be seen.
    steps.moveFileToDocuments = [](const URL&) { return std::optional<URL>(); };
    putOnPasteboard("bytes");
    // False in each row: either no file was written, or the replaced move step answered nullopt.
    EXPECT_FALSE(T().receiveDocument(handOver(r.name), steps));
    EXPECT_FALSE(pasteboardExists());
    if (r.written) {
      EXPECT_EQ(namesIn(transport), (std::vector<std::string>{r.written}));
    } else {
      EXPECT_TRUE(namesIn(transport).empty());
    }
    // Nothing may appear beside the transport folder.
    EXPECT_TRUE(namesIn(scratch.path / "tmp") == std::vector<std::string>{"ClipboardTransport"});
    // Emptied for the next row, whose check expects exactly one name or none.
    fs::remove_all(transport);
    fs::create_directories(transport);
  }
  EXPECT_TRUE(opened.empty());
}

// The transport folder already holds x.pdf while Documents is empty. The new bytes must therefore
// go under another name in the transport folder, and that name is what reaches Documents.
TEST_F(QorClipboardFileTransportReceive, AnExistingFileIsNeverReplaced) {
  std::ofstream(transport / "x.pdf") << "earlier";
  putOnPasteboard("later");
  EXPECT_TRUE(T().receiveDocument(handOver("x.pdf"), steps));
  EXPECT_EQ(mira::testkit::ReadFileBytes(transport / "x.pdf"), "earlier");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(mira::testkit::ReadFileBytes(opened[0]), "later");
  EXPECT_NE(fs::path(opened[0]).filename(), "x.pdf");
}

// Each row takes away one condition and leaves the others in place, so a refusal can be traced to
// it. In the last row the pasteboard holds data, but under a type other than the one the URL
// names.
TEST_F(QorClipboardFileTransportReceive, NothingIsWrittenWithoutNameDataOrPermission) {
  struct Row {
    const char* what;
    bool prevented;
    bool onPasteboard;
    const char* urlText;
  } rows[] = {
      {"external opening prevented", true, true, nullptr},
      {"no pasteboard", false, false, nullptr},
      {"no file name", false, true, "com.talvo.reader.request:/docOnClipboard?pasteboardTypeKey=com.adobe.pdf"},
      {"no type", false, true, "com.talvo.reader.request:/docOnClipboard?filenameKey=x.pdf"},
      {"another type", false, true,
       "com.talvo.reader.request:/docOnClipboard?filenameKey=x.pdf&pasteboardTypeKey=public.text"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    prevented = r.prevented;
    if (r.onPasteboard) putOnPasteboard("%PDF");
    // A row without its own URL text uses a complete hand-over, so only the flags can cause the
    // refusal.
    const URL url = r.urlText ? *URL::URLWithString(r.urlText) : handOver("x.pdf");
    EXPECT_FALSE(T().receiveDocument(url, steps));
    EXPECT_TRUE(namesIn(transport).empty());
    EXPECT_TRUE(namesIn(documents).empty());
    // The pasteboard goes even when the document is refused, so the bytes do not stay behind for a
    // later hand-over.
    EXPECT_FALSE(pasteboardExists());
  }
  EXPECT_TRUE(opened.empty());
}

TEST_F(QorClipboardFileTransportReceive, AFailedWriteOpensNothing) {
  // This folder is not created anywhere, so writing the file into it fails.
  steps.clipboardTransportFolder = [this] { return std::optional<std::string>((scratch.path / "no-such").string()); };
  putOnPasteboard("%PDF");
  EXPECT_FALSE(T().receiveDocument(handOver("x.pdf"), steps));
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(pasteboardExists());
}

}  // namespace
}  // namespace talvoreader::testing
