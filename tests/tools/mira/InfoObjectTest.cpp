// `mira info` and `mira object` on small files written by the test.
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/Spaces.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>

namespace mira::testkit {
namespace {

// Every file made through Write is recorded in written_, and TearDown deletes them also when an
// ASSERT has ended the test early.
class InfoObjectTest : public ::testing::Test {
 protected:
  // The temporary stream is closed at the end of its statement, so the file is complete when its
  // path is returned. Two calls with the same name in one process write the same file.
  std::string Write(const std::string& name, const std::string& bytes) {
    auto path = std::filesystem::temp_directory_path() / ("mira-info-object-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary) << bytes;
    written_.push_back(path);
    return path.string();
  }
  void TearDown() override {
    for (const auto& p : written_) std::filesystem::remove(p);
  }
  std::vector<std::filesystem::path> written_;
};

// `bytes` deflated at the best ratio, the middle `run` bytes of spaces fed in pieces so that no
// buffer of their size is made.
std::string DeflateWithSpaces(const std::string& head, size_t run, const std::string& tail) {
  // Zeroed allocator fields make zlib use its own default allocation functions.
  z_stream z{};
  if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) return {};
  std::string out;
  std::vector<unsigned char> buf(size_t{1} << 16);
  const std::string spaces(size_t{1} << 20, ' ');
  // Hands one piece of input to the shared stream and drains what it produces. The cast is needed
  // because next_in is not const by default; deflate only reads from it.
  auto feed = [&](const char* data, size_t n, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = buf.data();
      z.avail_out = static_cast<uInt>(buf.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in > 0));
  };
  feed(head.data(), head.size(), Z_NO_FLUSH);
  // The 100 MiB run goes in as 100 pieces of the same 1 MiB string.
  for (size_t left = run; left > 0;) {
    const size_t n = std::min(left, spaces.size());
    feed(spaces.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  // Only the last piece may carry Z_FINISH, since it ends the stream and nothing can be fed after
  // it.
  feed(tail.data(), tail.size(), Z_FINISH);
  deflateEnd(&z);
  return out;
}

// A file of about 100 KB whose one object stream decodes to 100 MB: objects 5 and 6 with 100 MB of
// white space between them, listed by a cross-reference stream.
std::string HundredMegabyteObjectStream() {
  constexpr size_t kRun = size_t{100} << 20;
  const std::string first = "<< /Kind /First >>";
  const std::string last = "<< /Kind /Last /Name (far away) /Values [1 2 3] >>";
  // Pairs of object number and offset, counted from /First. The first object is 18 bytes long, so
  // object 6 lies at 18 + 104857600 = 104857618.
  const std::string table = "5 0 6 " + std::to_string(first.size() + kRun) + " ";
  const std::string packed = DeflateWithSpaces(table + first, kRun, last);
  std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::map<int, size_t> at;
  // Notes where the object starts before appending it; the cross-reference entries below are made
  // from these offsets.
  auto put = [&](int n, const std::string& body) {
    at[n] = out.size();
    out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  put(1, "<< /Type /Catalog /Pages 2 0 R >>");
  put(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  put(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  put(4, "<< /Type /ObjStm /N 2 /First " + std::to_string(table.size()) + " /Filter /FlateDecode /Length " +
             std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream");
  // This is where object 7, the cross-reference stream itself, will begin. Both its own entry and
  // startxref use the value, so nothing may be appended to the file before that object.
  const size_t xref = out.size();
  std::string entries;
  // Writes 1 + 4 + 2 bytes, high byte first, to agree with /W [1 4 2]. For example, entry(2, 4, 1)
  // gives 02, 00 00 00 04, 00 01.
  auto entry = [&](int type, size_t a, int b) {
    entries += static_cast<char>(type);
    for (int k = 3; k >= 0; --k) entries += static_cast<char>((a >> (8 * k)) & 0xff);
    entries += static_cast<char>((b >> 8) & 0xff);
    entries += static_cast<char>(b & 0xff);
  };
  // Without an /Index the entries stand for objects 0 to 7 in order, so the order of these calls
  // matters. Object 0 is the head of the free list.
  entry(0, 0, 65535);
  for (int n = 1; n <= 4; ++n) entry(1, at[n], 0);
  // Type 2 entries name the containing object stream, 4, and the place within it: object 5 is at
  // index 0 and object 6 at index 1.
  entry(2, 4, 0);
  entry(2, 4, 1);
  entry(1, xref, 0);
  out += "7 0 obj\n<< /Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(entries.size()) +
         " >>\nstream\n" + entries + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// PDF syntax with its spacing made uniform: one space between tokens, none inside brackets.
std::string Tokens(const std::string& s) {
  std::string out = CollapseSpaces(s);
  for (const char* pair : {"[ ", " ]"}) {
    // Each removal can move the text, so the search starts afresh until the pair is gone. "[ 1 2 3
    // ]" becomes "[1 2 3]": the space is the second character of the first pair and the first of
    // the other.
    for (size_t p; (p = out.find(pair)) != std::string::npos;) out.erase(pair[0] == '[' ? p + 1 : p, 1);
  }
  return out;
}

// Highly compressed data is valid: a 100 MB object stream in a 100 KB file reads as qpdf reads
// it, whatever the ratio of the two sizes. Under a memory ceiling it does not fit, the same file
// is refused as beyond the ceiling, saying so, and nothing is cut short into a damaged object.
TEST_F(InfoObjectTest, ObjectsOfAHighlyCompressedObjectStreamReadAsQpdfReadsThem) {
  const std::string bytes = HundredMegabyteObjectStream();
  // Guards the premise of the test: the file must stay small for the ratio to be extreme.
  ASSERT_LT(bytes.size(), size_t{200} << 10);
  const std::string path = Write("compressed-objstm.pdf", bytes);
  // Object 5 comes before the white space and object 6 after it, so the second one can be right
  // only if the whole run was decoded.
  for (const char* number : {"5", "6"}) {
    const ProcessResult ours = RunProcess({MiraPath(), "object", path, number});
    EXPECT_EQ(ours.exit_code, 0) << number << ": " << ours.err;
    if (!HaveTool("qpdf")) continue;
    const ProcessResult theirs = RunProcess({"qpdf", std::string("--show-object=") + number, path});
    ASSERT_EQ(theirs.exit_code, 0) << theirs.err;
    EXPECT_EQ(Tokens(ours.out), Tokens(theirs.out)) << number;
  }

  // The ceiling reaches the driver through an environment variable set by env, so it holds for
  // that one child process only.
  const std::string defaults = Write("ceiling-defaults.json", "{\"MemoryCeiling\": 64}");
  const ProcessResult refused =
      RunProcess({"env", "MIRA_DEFAULTS_FILE=" + defaults, MiraPath(), "object", path, "6"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("out of memory: the data decodes to more than the memory ceiling allows"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.err.find("damaged"), std::string::npos) << refused.err;
}

TEST_F(InfoObjectTest, InfoReportsPagesVersionXRefAndDamage) {
  const std::string good = PdfBuilder::Pages({"BT ET", "0 0 m", "q Q"});
  const std::string plain = Write("plain.pdf", good);
  // The cut drops startxref and what follows it but leaves the objects whole, so a repaired file
  // must still report three pages.
  const std::string damaged = Write("damaged.pdf", good.substr(0, good.rfind("startxref")));
  const std::string junk = Write("junk.pdf", "this is no pdf at all");

  auto r = RunProcess({MiraPath(), "info", plain});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("pages: 3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("version: 1.7\n"), std::string::npos);
  EXPECT_NE(r.out.find("xref: table\n"), std::string::npos);
  EXPECT_NE(r.out.find("linearized: no\n"), std::string::npos);
  EXPECT_NE(r.out.find("encrypted: no\n"), std::string::npos);

  r = RunProcess({MiraPath(), "info", damaged});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("pages: 3\n"), std::string::npos);
  EXPECT_NE(r.out.find("xref: repaired\n"), std::string::npos);

  r = RunProcess({MiraPath(), "info", junk});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(junk), std::string::npos);
  EXPECT_NE(r.err.find("not a PDF file"), std::string::npos);

  // A missing argument is a usage error, 2, while a file that cannot be read is a failure, 1.
  EXPECT_EQ(RunProcess({MiraPath(), "info"}).exit_code, 2);
  EXPECT_EQ(RunProcess({MiraPath(), "info", "/no/such/file.pdf"}).exit_code, 1);
}

TEST_F(InfoObjectTest, ObjectPrintsValuesAndWritesStreamData) {
  PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [] /Count 0 >>");
  // Hex digits 68 and 69 are "h" and "i", and ">" ends the data, so raw and decoded output differ
  // visibly.
  const int stream = b.AddStream("/Filter /ASCIIHexDecode", "6869>");
  const std::string path = Write("object.pdf", b.Build(catalog));

  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;  // expected stdout ("" when not checked)
  };
  const std::string n = std::to_string(stream);
  // Object 1 is a dictionary without stream data, so --raw fails with 1. An absent number, or a
  // generation that does not match, reads as null and succeeds, as PDF treats undefined
  // references. A malformed number and two contradicting options are usage errors.
  const Case cases[] = {
      {{"1"}, 0, "<<\n  /Type /Catalog\n  /Pages 2 0 R\n>>\n"},
      {{n, "--decoded"}, 0, "hi"},
      {{n, "--raw"}, 0, "6869>"},
      {{"1", "--raw"}, 1, ""},
      {{"99"}, 0, "null\n"},
      {{n, "1"}, 0, "null\n"},
      {{"x"}, 2, ""},
      {{n, "--raw", "--decoded"}, 2, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{MiraPath(), "object", path};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << "\n" << r.err;
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out) << c.args[0];
    }
  }
}

}  // namespace
}  // namespace mira::testkit
