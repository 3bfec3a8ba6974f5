// `mira content` on small files written by the test.
#include "CommandCases.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace mira::testkit {
namespace {

TEST(ContentCommand, PrintsOneLinePerOperationAndTheDamagedPrefix) {
  const std::string file = WriteTempFile("mira-content-",
      "pages.pdf", PdfBuilder::Pages({"q 1 0 0 1 50 50 cm 0 0 m 10 10 l S Q Q BT /F1 12 Tf (Hi) Tj ET",
                                      "1 w 2 w (x) Tj 3 w"},
                                     "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"));
  const std::vector<CommandCase> cases = {
      {{"--page", "1"}, 0,
       "page: 1\nq\ncm 1 0 0 1 50 50\nm 0 0\nl 10 10\nS\nQ\nBT\nTf /F1 12\nTj (Hi)\nET\nentries: 8\n"
       "misplaced operators: 1\n",
       ""},
      // Damaged content: the operations before the damage are the page, as render draws them.
      {{"--page", "2"}, 0, "page: 2\nw 1\nw 2\nentries: 2\n", "content ends early"},
      {{"--page", "3"}, 1, nullptr, "does not exist"},
      {{"--page", "0"}, 2, nullptr, "--page"},
      {{}, 2, nullptr, "--page N is required"},
  };
  ExpectCommandCases("content", file, cases);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace mira::testkit
