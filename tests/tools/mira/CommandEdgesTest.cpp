// Command-line edges of `mira`: inputs that are not PDF files, pages and resolutions at their limits,
// output names and folders, keys, passwords and pages that do not fit in memory. Each case gets one
// clear line on standard error and the documented exit code, and nothing is left behind.
#include "testkit/Corpus.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIRA_HAS_ASAN 1
#endif
#endif
#ifndef MIRA_HAS_ASAN
#define MIRA_HAS_ASAN 0
#endif

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

size_t Entries(const fs::path& dir) { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }

struct Row {
  const char* name;
  std::vector<std::string> args;  // after the program
  int exit_code;
  const char* err;  // expected on standard error ("" for nothing in particular)
};

void RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> argv{MiraPath()};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    auto r = RunProcess(argv, 30);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, row.exit_code) << r.err;
    EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    if (row.exit_code != 0) {
      // One line (usage errors add the usage text after it).
      EXPECT_EQ(r.err.rfind("mira ", 0), 0u) << r.err;
    }
  }
}

TEST(CommandEdges, InputsThatAreNotPdfFiles) {
  ScratchDir dir("mira-edges-");
  const fs::path empty = dir.path / "empty.pdf", fifo = dir.path / "fifo.pdf";
  std::ofstream(empty).close();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string out = (dir.path / "x.png").string();
  std::vector<Row> rows;
  for (const char* command : {"info", "render"}) {
    auto args = [&](const std::string& file) {
      std::vector<std::string> a{command, file};
      if (std::string(command) == "render") a.insert(a.end(), {"-o", out});
      return a;
    };
    rows.push_back({"a folder", args(dir.path.string()), 1, "is a folder"});
    rows.push_back({"an empty file", args(empty.string()), 1, "the file is empty"});
    rows.push_back({"/dev/zero", args("/dev/zero"), 1, "not a regular file"});
    rows.push_back({"a FIFO with no writer", args(fifo.string()), 1, "not a regular file"});
    rows.push_back({"a missing file", args((dir.path / "missing.pdf").string()), 1, "no such file"});
  }
  rows.push_back({"set-info on a folder", {"set-info", dir.path.string(), "Title", "x", "-o", out}, 1, "is a folder"});
  RunRows(rows);
  EXPECT_FALSE(fs::exists(out));
}

TEST(CommandEdges, RenderPagesResolutionsAndOutputNames) {
  ScratchDir dir("mira-edges-");
  const fs::path pdf = dir.path / "one.pdf";
  std::ofstream(pdf, std::ios::binary) << PdfBuilder::Pages({"0 g 0 0 10 10 re f"});
  const std::string file = pdf.string();
  // Twice a Letter page each way: over every page limit at the highest resolution.
  const fs::path widePdf = dir.path / "wide.pdf";
  {
    PdfBuilder b;
    const int pages = b.Reserve();
    const int page = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 1224 1584] >>");
    b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    std::ofstream(widePdf, std::ios::binary)
        << b.Build(b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>"));
  }
  auto o = [&](const char* name) { return (dir.path / name).string(); };
  RunRows({
      {"page 0", {"render", file, "--page", "0", "-o", o("a.png")}, 2, "--page takes a page number"},
      {"page past the end", {"render", file, "--page", "2", "-o", o("a.png")}, 1, "page 2 does not exist (1 pages)"},
      {"range starting past the end", {"render", file, "--pages", "2-3", "-o", o("p%d.png")}, 1, "does not exist"},
      {"range running past the end", {"render", file, "--pages", "1-3", "--dpi", "9", "-o", o("r%d.ppm")}, 0,
       "pages 2-3 do not exist (1 pages); drawing page 1"},
      {"dpi below the limit", {"render", file, "--dpi", "0.5", "-o", o("a.png")}, 2, "--dpi takes a resolution"},
      {"dpi at the lower limit", {"render", file, "--dpi", "1", "-o", o("low.png")}, 0, ""},
      {"dpi above the limit", {"render", file, "--dpi", "2401", "-o", o("a.png")}, 2, "--dpi takes a resolution"},
      {"dpi not a number", {"render", file, "--dpi", "72x", "-o", o("a.png")}, 2, "--dpi takes a resolution"},
      {"dpi at the upper limit", {"render", widePdf.string(), "--dpi", "2400", "-o", o("huge.ppm")}, 1, "too large to draw"},
      {"several pages without %d", {"render", file, "--pages", "1-2", "-o", o("same.png")}, 2, "must hold %d"},
      {"unknown extension", {"render", file, "-o", o("page.jpg")}, 2, "must end in .png, .ppm or .pgm"},
      {"missing folder", {"render", file, "-o", o("no/such/folder/a.png")}, 1, "does not exist"},
      {"output is a folder", {"render", file, "-o", dir.path.string() + "/"}, 2, "must end in"},
  });
  EXPECT_TRUE(fs::exists(dir.path / "r1.ppm"));
  EXPECT_FALSE(fs::exists(dir.path / "r2.ppm"));
  EXPECT_TRUE(fs::exists(dir.path / "low.png"));
  EXPECT_FALSE(fs::exists(dir.path / "huge.ppm"));
  // Nothing else was written, no temporary file is left.
  EXPECT_EQ(Entries(dir.path), 4u);
}

// A read-only output file is replaced only with --force, by render and by set-info alike.
TEST(CommandEdges, ReadOnlyOutputNeedsForce) {
  ScratchDir dir("mira-edges-");
  const fs::path pdf = dir.path / "in.pdf";
  std::ofstream(pdf, std::ios::binary) << PdfBuilder::Pages({""});
  for (const char* command : {"render", "set-info"}) {
    SCOPED_TRACE(command);
    const fs::path out = dir.path / (std::string(command) == "render" ? "out.png" : "out.pdf");
    std::ofstream(out) << "old";
    fs::permissions(out, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::vector<std::string> argv{MiraPath(), command, pdf.string()};
    if (std::string(command) == "render")
      argv.insert(argv.end(), {"--dpi", "9"});
    else
      argv.insert(argv.end(), {"Title", "x"});
    argv.insert(argv.end(), {"-o", out.string()});
    auto refused = RunProcess(argv);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("read-only (give --force"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFileBytes(out), "old");
    argv.push_back("--force");
    auto forced = RunProcess(argv);
    EXPECT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_NE(ReadFileBytes(out), "old");
  }
  EXPECT_EQ(Entries(dir.path), 3u);
}

// Keys as users type them: "/Title" is the key Title; a key that is no name is a usage error.
TEST(CommandEdges, SetInfoKeys) {
  ScratchDir dir("mira-edges-");
  const fs::path pdf = dir.path / "in.pdf", out = dir.path / "out.pdf";
  std::ofstream(pdf, std::ios::binary) << PdfBuilder::Pages({""});
  auto r = RunProcess({MiraPath(), "set-info", pdf.string(), "/Title", "Slashed", "-o", out.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string saved = ReadFileBytes(out);
  EXPECT_NE(saved.find("/Title(Slashed)"), std::string::npos);
  EXPECT_EQ(saved.find("#2F"), std::string::npos);
  const std::string o = (dir.path / "bad.pdf").string();
  RunRows({
      {"empty key", {"set-info", pdf.string(), "", "x", "-o", o}, 2, "KEY must be a name"},
      {"slash alone", {"set-info", pdf.string(), "/", "x", "-o", o}, 2, "KEY must be a name"},
      {"space in key", {"set-info", pdf.string(), "My Title", "x", "-o", o}, 2, "KEY must be a name"},
      {"delimiter in key", {"set-info", pdf.string(), "A(B", "x", "-o", o}, 2, "KEY must be a name"},
      {"second slash", {"set-info", pdf.string(), "//Title", "x", "-o", o}, 2, "KEY must be a name"},
  });
  EXPECT_FALSE(fs::exists(o));
}

// Passwords given outside the process list: --password-file and MIRA_PASSWORD.
TEST(CommandEdges, PasswordFromFileOrEnvironment) {
  std::string encrypted;
  for (const CorpusFile& f : Corpus())
    if (f.rel == "qpdf/c-r3.pdf") encrypted = f.path.string();
  if (encrypted.empty()) GTEST_SKIP() << "corpus absent";
  ScratchDir dir("mira-edges-");
  const fs::path good = dir.path / "good", bad = dir.path / "bad";
  std::ofstream(good) << "user2\n";
  std::ofstream(bad) << "wrong\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* env;  // MIRA_PASSWORD, or null
    int exit_code;
  } cases[] = {
      {"file", {"--password-file", good.string()}, nullptr, 0},
      {"wrong file", {"--password-file", bad.string()}, nullptr, 3},
      {"missing file", {"--password-file", (dir.path / "none").string()}, nullptr, 2},
      {"both options", {"--password", "user2", "--password-file", good.string()}, nullptr, 2},
      {"environment", {}, "user2", 0},
      {"option before environment", {"--password", "wrong"}, "user2", 3},
      {"file before environment", {"--password-file", good.string()}, "wrong", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{"/usr/bin/env", "-u", "MIRA_PASSWORD"};
    if (c.env) argv.push_back(std::string("MIRA_PASSWORD=") + c.env);
    argv.insert(argv.end(), {MiraPath(), "info"});
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(encrypted);
    auto r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err.find("user2"), std::string::npos) << "the password is never printed";
    if (c.exit_code == 0) {
      EXPECT_NE(r.out.find("encrypted: yes"), std::string::npos);
    }
  }
}

// Every command that opens a document takes the password from --password-file and from
// MIRA_PASSWORD, mira view included: the document opens, and no password is asked for.
TEST(CommandEdges, EveryCommandThatOpensADocumentTakesThePasswordOutsideTheProcessList) {
  const CorpusFile* encrypted = CorpusFileNamed("qpdf/c-r3.pdf");
  if (!encrypted) GTEST_SKIP() << "corpus absent";
  ScratchDir dir("mira-edges-");
  // A copy: mira view keeps the last viewed place beside the document it opened.
  const std::string file = (dir.path / "c-r3.pdf").string();
  fs::copy_file(encrypted->path, file);
  const fs::path good = dir.path / "good";
  std::ofstream(good) << "user2\n";
  std::ofstream(dir.path / "script") << "settle\nscreenshot page\n";
  const std::string o = (dir.path / "out").string();
  const std::vector<std::vector<std::string>> commands = {
      {"info", file},
      {"pages", file},
      {"outline", file},
      {"labels", file},
      {"links", file},
      {"comments", file},
      {"fields", file},
      {"attachments", file},
      {"content", file, "--page", "1"},
      {"structure", file, "--page", "1"},
      {"hit", file, "--page", "1", "10", "10"},
      {"find", file, "the"},
      {"object", file, "1"},
      {"text", file, "--page", "1"},
      {"render", file, "--page", "1", "-o", o + ".ppm"},
      {"annotate", file, "--page", "1", "--note", "10,10", "note", "-o", o + ".pdf"},
      {"flatten", file, "-o", o + ".pdf"},
      {"save", file, "-o", o + ".pdf"},
      {"set-info", file, "Title", "x", "-o", o + ".pdf"},
      {"view", "--headless", "--script", (dir.path / "script").string(), "--screenshot", dir.path.string(), file},
  };
  for (const bool fromFile : {true, false}) {
    for (const auto& command : commands) {
      SCOPED_TRACE(command[0] + (fromFile ? " with --password-file" : " with MIRA_PASSWORD"));
      std::vector<std::string> argv{"/usr/bin/env", "-u", "MIRA_PASSWORD"};
      if (!fromFile) argv.push_back("MIRA_PASSWORD=user2");
      argv.insert(argv.end(), {MiraPath(), command[0]});
      if (fromFile) argv.insert(argv.end(), {"--password-file", good.string()});
      argv.insert(argv.end(), command.begin() + 1, command.end());
      const auto r = RunProcess(argv, 120);
      // Some commands find nothing to do in this file (exit 1); none refuses the option or the password.
      EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 1) << r.exit_code << " " << r.err;
      EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("password"), std::string::npos) << r.err;
    }
  }
}

// The start of a command line whose program gets less memory than a page raster of some hundreds
// of megabytes: the address space is limited, or under ASan the allocator's size limit.
std::vector<std::string> MemoryCutBelowAPageRaster() {
#if defined(__SANITIZE_ADDRESS__) || MIRA_HAS_ASAN || defined(MIRA_SANITIZED_PROGRAMS)
  return {"/usr/bin/env", "ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=400:detect_leaks=0"};
#else
  return {"/usr/bin/prlimit", "--as=500000000"};
#endif
}

// A page raster that cannot be allocated is reported with its size and the next page is drawn.
TEST(CommandEdges, APageRasterLargerThanTheMemoryIsDrawnInBands) {
  ScratchDir dir("mira-edges-");
  PdfBuilder b;
  const int pages = b.Reserve();
  const int big = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] >>");
  const int small = b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 1 1] >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(big) + " 0 R " + std::to_string(small) +
                   " 0 R] /Count 2 >>");
  const fs::path pdf = dir.path / "pages.pdf";
  std::ofstream(pdf, std::ios::binary) << b.Build(b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>"));
  // 612 x 792 points at 1400 dpi: 11900 x 15400 pixels, 733 MB at four bytes a pixel, under the
  // page limit. The memory is cut below that: the page goes to its file band by band and never
  // exists whole.
  const std::vector<std::string> prefix = MemoryCutBelowAPageRaster();
  std::vector<std::string> argv = prefix;
  argv.insert(argv.end(), {MiraPath(), "render", pdf.string(), "--all", "--dpi", "1400", "--threads", "2", "-o",
                           (dir.path / "p%d.png").string()});
  auto r = RunProcess(argv, 120);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("page: 1\nsize: 11900x15400\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dir.path / "p1.png"));
  EXPECT_TRUE(fs::exists(dir.path / "p2.png"));
}

// A page raster over what a page held whole may take is drawn only where it goes to its file band by
// band, and never falls back to a whole raster; one over the banded limit is refused everywhere.
TEST(CommandEdges, APageOverTheWholePageLimitIsDrawnOnlyInBands) {
  ScratchDir dir("mira-edges-");
  PdfBuilder b;
  const int pages = b.Reserve();
  auto page = [&](const char* box, const char* content) {
    const int c = b.AddStream("", content);
    return std::to_string(b.Add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [" + box +
                                "] /Resources << >> /Contents " + std::to_string(c) + " 0 R >>")) +
           " 0 R ";
  };
  // At 1700 dpi a Letter page is 14450 x 18700 pixels, 1.08 GB at four bytes a pixel; twice Letter
  // each way is 4.3 GB.
  const std::string kids = page("0 0 612 792", "0 g 0 0 10 10 re f") +
                           page("0 0 612 792", "0 g 0 0 10 10 re f /Nothere cs 0 0 1 1 re f") +
                           page("0 0 1224 1584", "");
  b.Set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>");
  const fs::path pdf = dir.path / "pages.pdf";
  std::ofstream(pdf, std::ios::binary) << b.Build(b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>"));
  // The memory is cut below the page raster, as in the test above: a page held whole would fail.
  const std::vector<std::string> limited = MemoryCutBelowAPageRaster();
  struct Case {
    const char* name;
    std::vector<std::string> prefix;
    const char* page;
    std::vector<std::string> more;
    int exit_code;
    const char* out;  // in standard output
    const char* err;  // in standard error
  } cases[] = {
      {"drawn in bands", limited, "1", {}, 0, "page: 1\nsize: 14450x18700\n", ""},
      {"a band fails: not drawn whole", limited, "2", {}, 1, "", "page 2: the file is damaged\n"},
      {"over the banded limit", {}, "3", {}, 1, "", "page 3: 28900x37400 pixels is too large to draw"},
      {"painted by the document layer", {}, "1", {"--view", "single"}, 1, "", "14450x18700 pixels is too large to draw"},
      {"drawn on the GPU", {}, "1", {"--gpu"}, 1, "", "14450x18700 pixels is too large to draw"},
  };
  const fs::path out = dir.path / "out.ppm";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = c.prefix;
    argv.insert(argv.end(), {MiraPath(), "render", pdf.string(), "--page", c.page, "--dpi", "1700", "--threads", "2",
                             "-o", out.string()});
    argv.insert(argv.end(), c.more.begin(), c.more.end());
    auto r = RunProcess(argv, 120);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.exit_code == 0) {
      EXPECT_EQ(r.err, "");
      // The whole page, its last row last: the square in the lower left corner starts that row.
      const std::string header = "P6\n14450 18700\n255\n";
      const uint64_t rowBytes = 14450 * 3;
      EXPECT_EQ(fs::file_size(out), header.size() + rowBytes * 18700);
      std::ifstream in(out, std::ios::binary);
      std::string head(header.size(), '\0'), last(rowBytes, '\0');
      in.read(head.data(), static_cast<std::streamsize>(head.size()));
      in.seekg(-static_cast<std::streamoff>(rowBytes), std::ios::end);
      in.read(last.data(), static_cast<std::streamsize>(last.size()));
      EXPECT_EQ(head, header);
      EXPECT_EQ(last.substr(0, 3), std::string(3, '\0'));
      EXPECT_EQ(last.substr(last.size() - 3), "\xff\xff\xff");
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(fs::exists(out));
    }
    fs::remove(out);
    // No temporary file is left.
    EXPECT_EQ(Entries(dir.path), 1u);
  }
}

}  // namespace
}  // namespace mira::testkit
