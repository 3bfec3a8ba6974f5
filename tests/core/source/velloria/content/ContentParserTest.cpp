/*
 * Runs short content strings through the parser and checks which client calls come out and with
 * what operands. DirectParse turns a string into text lines that record the calls, and a table
 * pairs strings with the expected lines or with an error code. A separate test drives
 * ContentParser by hand with a client that stops it, and checks that later Parse calls on the same
 * parser carry on from there.
 */
#include "velloria/content/ContentParser.h"

#include <gtest/gtest.h>

#include "Recording.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::content {
namespace {

using testing::DirectParse;

struct Case {
  const char* content;
  std::vector<std::string> lines;  // empty with error: the parse fails
  // A code of 0 or above selects the error branch of the test, so -1 means the parse must succeed
  // and its lines are compared.
  int error = -1;
};

class ContentParserCases : public ::testing::TestWithParam<Case> {};

TEST_P(ContentParserCases, CallsClientWithCheckedOperands) {
  const Case& c = GetParam();
  if (c.error >= 0) {
    try {
      DirectParse(c.content);
      FAIL() << "expected error " << c.error << " for: " << c.content;
    } catch (const velloria::error& e) {
      EXPECT_EQ(e.code, c.error) << c.content;
    }
  } else {
    EXPECT_EQ(DirectParse(c.content), c.lines) << c.content;
  }
}

// Operators take their operands from the end of the list, so "1 2 3 Tr" reports Tr 3. In path
// lines fill and clip are 0 for nonzero, 1 for even-odd and 2 for none. The v operator repeats the
// current point as first control point, and y repeats its end point, so "3 3 4 4 y" gives c3,3
// c4,4 c4,4. In cs and sc lines the flag is 0 for fill and 1 for stroke.
INSTANTIATE_TEST_SUITE_P(
    Operators, ContentParserCases,
    ::testing::Values(
        Case{"1 0 0 1 50 50 cm", {"cm 1 0 0 1 50 50"}},
        Case{"5000000000 w", {"w 5e+09"}},
        Case{"-1 w", {}, kVellorRuntimeCorruptDataErr},
        Case{"-1 i", {}, kVellorRuntimeCorruptDataErr},
        Case{"1 2 3 Tr", {"Tr 3"}},
        Case{"1.0 Tr", {}, kVellorRuntimeCorruptDataErr},
        Case{"50 Tz 100 Tz", {"Tz 0.5", "Tz 1"}},
        Case{"/P BMC /Figure BMC", {"BMC", "BMC Figure"}},
        Case{"/P /MC0 BDC 1 /MC0 BDC", {"BMC", "BMC"}},
        Case{"/MC0 BDC", {}, kVellorRuntimeCorruptDataErr},
        Case{"/P <</MCID 3>> DP /X MP", {"BMC", "EMC", "BMC", "EMC"}},
        Case{"BX foo bar EX q", {"q"}},
        Case{"foo", {}, kVellorRuntimeCorruptDataErr},
        Case{"BX EX EX foo", {}, kVellorRuntimeCorruptDataErr},
        Case{"BTX", {}, kVellorRuntimeCorruptDataErr},
        Case{"q 1 2 Q 10 20 m 1 1 l S", {"q", "Q", "path m10,20 l1,1 stroke=1 fill=2 clip=2"}},
        Case{"/Sh1 sh 5 5 m S", {"sh Sh1", "path m5,5 stroke=1 fill=2 clip=2"}},
        Case{"BT/F1 12 Tf", {"BT", "Tf F1 12"}},
        Case{"1 2 3 4 5 6 d1 7 8 m n", {"path m7,8 stroke=0 fill=2 clip=2"}},
        Case{"ID", {}, kVellorRuntimeCorruptDataErr},
        Case{"1 0 obj q endobj", {"q"}},
        Case{"/a obj", {}, kVellorRuntimeCorruptDataErr},
        Case{"(a) 1 2 (b) \"", {"Tw 1", "Tc 2", "T*", "Tj b"}},
        Case{"(x) '", {"T*", "Tj x"}},
        Case{"[(A) 120 (B)] TJ", {"TJ A 120 B"}},
        Case{"] } ) { q", {"q"}},
        Case{"1 2 3 rg 0.5 G", {"cs1 0", "sc 0 1 2 3", "cs0 1", "sc 1 0.5"}},
        Case{"/P0 scn 0.5 /P1 SCN 1 2 sc", {"sc 0 /P0", "sc 1 0.5 /P1", "sc 0 1 2"}},
        Case{"scn", {}, kVellorRuntimeCorruptDataErr},
        Case{"0 0 10 10 re W* n", {"path m0,0 l10,0 l10,10 l0,10 h stroke=0 fill=2 clip=1"}},
        Case{"0 0 m 1 1 2 2 v 3 3 4 4 y b*",
             {"path m0,0 c0,0 c1,1 c2,2 c3,3 c4,4 c4,4 h stroke=1 fill=1 clip=2"}},
        Case{"[3 1] 0 d 2 J 1 j 4 M /Perceptual ri", {"d 3 1 phase 0", "J 2", "j 1", "M 4", "ri 0"}},
        Case{"/F1 Tf", {}, kVellorRuntimeCorruptDataErr},
        Case{"(x) 1 \"", {}, kVellorRuntimeCorruptDataErr},
        Case{"1 2 l S", {"path l1,2 stroke=1 fill=2 clip=2"}}));

// Parsing stops after an operation that returns 0 and resumes at the next byte.
class StopAtQ : public testing::RecordingClient {
 public:
  int32_t SaveGState() override {
    // The base call records the line before the 0 stops the parser, so the stopping q still
    // appears in the client's lines.
    RecordingClient::SaveGState();
    return 0;
  }
};

TEST(ContentParser, ResumesAfterAnOperationThatStops) {
  StopAtQ client;
  const std::string content = "q 1 w q 2 w";
  ContentParser parser(std::make_shared<data_io::DataStoreStream>(data_io::MakeMemoryStore(content)), client);
  store::ObjectHeap heap(4096, 2048);
  ValueVector operands(heap, 10);
  parser.Parse(operands);
  EXPECT_EQ(client.lines, (std::vector<std::string>{"q"}));
  // The first q is the single byte at offset 0, so stopping right after it leaves the position at
  // 1.
  EXPECT_EQ(parser.input().position, 1u);
  parser.Parse(operands);
  EXPECT_EQ(client.lines, (std::vector<std::string>{"q", "w 1", "q"}));
  parser.Parse(operands);
  EXPECT_EQ(client.lines.back(), "w 2");
  EXPECT_TRUE(parser.AtEnd());
}

}  // namespace
}  // namespace velloria::pdf::content
