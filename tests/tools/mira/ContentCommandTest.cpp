// `mira content` on small files written by the test.
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace mira::testkit {
namespace {

std::string WriteTemp(const std::string& name, const std::string& bytes) {
  auto path = std::filesystem::temp_directory_path() / ("mira-content-" + std::to_string(::getpid()) + "-" + name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path.string();
}

TEST(ContentCommand, PrintsOneLinePerOperationAndTheDamagedPrefix) {
  const std::string file = WriteTemp(
      "pages.pdf", PdfBuilder::Pages({"q 1 0 0 1 50 50 cm 0 0 m 10 10 l S Q Q BT /F1 12 Tf (Hi) Tj ET",
                                      "1 w 2 w (x) Tj 3 w"},
                                     "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* out;  // expected standard output (empty: not checked)
    const char* err;  // expected in standard error
  };
  const Case cases[] = {
      {{"--page", "1"}, 0,
       "page: 1\nq\ncm 1 0 0 1 50 50\nm 0 0\nl 10 10\nS\nQ\nBT\nTf /F1 12\nTj (Hi)\nET\nentries: 8\n"
       "misplaced operators: 1\n",
       ""},
      // Damaged content: the operations before the damage are the page, as render draws them.
      {{"--page", "2"}, 0, "page: 2\nw 1\nw 2\nentries: 2\n", "content ends early"},
      {{"--page", "3"}, 1, "", "does not exist"},
      {{"--page", "0"}, 2, "", "--page"},
      {{}, 2, "", "--page N is required"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{MiraPath(), "content", file};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, c.exit) << r.err;
    if (*c.out) {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace mira::testkit
