// The image decode filters installed by the driver: a JBIG2 image with /JBIG2Globals decodes
// through `mira object --decoded` to jbig2dec's bitmap (ours has 1 = white, PBM 1 = black), and a
// JPX image to opj_decompress's samples.
#include "testkit/Corpus.h"
#include "testkit/Process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using mira::testkit::CorpusDir;
using mira::testkit::HaveTool;
using mira::testkit::MiraPath;
using mira::testkit::RunProcess;

// A file that cannot be opened gives an empty string, so a tool that wrote no output shows up in
// the callers' header or size checks.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream closes on return, so the bytes are on disk before the next process is started to read
// them.
void Spit(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

TEST(ImageFilters, JBIG2WithGlobalsMatchesJbig2dec) {
  auto dir = CorpusDir();
  if (!dir) GTEST_SKIP() << "no corpus";
  if (!HaveTool("qpdf") || !HaveTool("jbig2dec")) GTEST_SKIP() << "qpdf or jbig2dec missing";
  // Object 6 is the image; its /DecodeParms name object 3 as /JBIG2Globals.
  const std::string file = (*dir / "pdfjs/bitmap-p32-eof.pdf").string();
  // The process id keeps test runs going on at the same time out of each other's directory.
  const auto tmp = std::filesystem::temp_directory_path() / ("mira-jbig2-" + std::to_string(::getpid()));
  std::filesystem::create_directories(tmp);
  // The raw option makes qpdf write the stream still encoded, which is the form the reference
  // decoder takes.
  auto globals = RunProcess({"qpdf", "--show-object=3", "--raw-stream-data", file});
  auto image = RunProcess({"qpdf", "--show-object=6", "--raw-stream-data", file});
  ASSERT_EQ(globals.exit_code, 0);
  ASSERT_EQ(image.exit_code, 0);
  Spit(tmp / "g.jb2", globals.out);
  Spit(tmp / "p.jb2", image.out);
  // A PDF holds JBIG2 segments without the file header, hence -e; the globals go before the page
  // that refers to their segments.
  auto ref = RunProcess({"jbig2dec", "-e", "-t", "pbm", "-o", (tmp / "out.pbm").string(), (tmp / "g.jb2").string(),
                         (tmp / "p.jb2").string()});
  ASSERT_EQ(ref.exit_code, 0) << ref.err;
  std::string pbm = Slurp(tmp / "out.pbm");
  std::filesystem::remove_all(tmp);
  const std::string header = "P4\n399 400\n";
  // A row of 399 pixels fills 50 bytes, so 50 * 400 = 20000 bytes should follow this header.
  ASSERT_EQ(pbm.compare(0, header.size(), header), 0);
  std::string expected = pbm.substr(header.size());
  // Whole bytes are flipped, so the one padding bit that ends each row is compared too.
  for (char& c : expected) c = static_cast<char>(~static_cast<unsigned char>(c));

  auto ours = RunProcess({MiraPath(), "object", file, "6", "--decoded"});
  ASSERT_EQ(ours.exit_code, 0) << ours.err;
  ASSERT_EQ(ours.out.size(), expected.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing two binary strings.
  EXPECT_TRUE(ours.out == expected) << "bitmap differs from jbig2dec";
}

TEST(ImageFilters, JPXMatchesOpjDecompress) {
  auto dir = CorpusDir();
  if (!dir) GTEST_SKIP() << "no corpus";
  if (!HaveTool("qpdf") || !HaveTool("opj_decompress")) GTEST_SKIP() << "qpdf or opj_decompress missing";
  // Object 15: a 128 x 64 8-bit gray codestream.
  const std::string file = (*dir / "pdfjs/bug_jpx.pdf").string();
  const auto tmp = std::filesystem::temp_directory_path() / ("mira-jpx-" + std::to_string(::getpid()));
  std::filesystem::create_directories(tmp);
  auto raw = RunProcess({"qpdf", "--show-object=15", "--raw-stream-data", file});
  ASSERT_EQ(raw.exit_code, 0);
  Spit(tmp / "i.jp2", raw.out);
  auto ref = RunProcess({"opj_decompress", "-i", (tmp / "i.jp2").string(), "-o", (tmp / "o.pgm").string()});
  std::string pgm = Slurp(tmp / "o.pgm");
  // Removed before the exit code is asserted, so the directory goes away even when opj_decompress
  // fails.
  std::filesystem::remove_all(tmp);
  ASSERT_EQ(ref.exit_code, 0) << ref.err;
  // The samples are the last 128 * 64 bytes after the PGM header (which may hold a comment).
  ASSERT_GE(pgm.size(), 128u * 64u);
  // Taking 8192 bytes from the end avoids parsing a header of varying length.
  const std::string expected = pgm.substr(pgm.size() - 128 * 64);

  auto ours = RunProcess({MiraPath(), "object", file, "15", "--decoded"});
  ASSERT_EQ(ours.exit_code, 0) << ours.err;
  ASSERT_EQ(ours.out.size(), expected.size());
  EXPECT_TRUE(ours.out == expected) << "samples differ from opj_decompress";
}

}  // namespace
