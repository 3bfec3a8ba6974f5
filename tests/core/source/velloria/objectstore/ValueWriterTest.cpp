/*
 * Checks the text that WriteValue and FormatReal produce for stored values. Source text is parsed
 * into a TestStore, the value is written to a memory stream, and the result is compared either
 * with exact text or, after a second parse, with a description of the first value. The exact table
 * fixes the spelling, while the round trips show that no value changes on the way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "ObjectTestUtil.h"
#include "velloria/io/OutputStream.h"
#include "velloria/objectstore/ValueWriter.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::store {
namespace {

using testing::Describe;

std::string Written(const Value& v) {
  data_io::MemoryOutputStream out;
  WriteValue(v, out);
  return std::string(reinterpret_cast<const char*>(out.bytes().data()), out.bytes().size());
}

TEST(ValueWriter, WritesPdfSyntaxWithLeadingSpacesOnly) {
  struct Case {
    const char* source;
    const char* text;
  };
  // A space goes before numbers, keywords and references, even right after "[", and none goes
  // before names, strings, arrays and dictionaries, whose first character already ends the
  // previous token. So "1 (x) /N" becomes " 1(x)/N".
  const Case cases[] = {
      {"null", " null"},
      {"true", " true"},
      {"false", " false"},
      {"-17", " -17"},
      {"4294967296", " 4294967296"},
      {"[12 0 R]", "[ 12 0 R]"},
      {"/A#20#2FB", "/A#20#2FB"},
      {"/a#23b#25#28#29#3C#3E#5B#5D#7B#7D#7F#80", "/a#23b#25#28#29#3C#3E#5B#5D#7B#7D#7F#80"},
      {"(a\\(b\\)c\\\\)", "(a\\(b\\)c\\\\)"},
      {"(line\nnext\\rend)", "(line\\nnext\\rend)"},
      {"<00ff41>", "<00FF41>"},
      {"()", "()"},
      {"<>", "<>"},
      {"[]", "[]"},
      {"<<>>", "<<>>"},
      {"<< /Type /XRef /Size 12 /W [1 4 2] >>", "<</Type/XRef/Size 12/W[ 1 4 2]>>"},
      {"[0.5 -0.25 3.0 1 (x) /N [null]]", "[ 0.5 -0.25 3.0 1(x)/N[ null]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    testing::TestStore store;
    store.Add(1, c.source);
    EXPECT_EQ(Written(*store.Get(1).value()), c.text);
  }
}

TEST(ValueWriter, EveryValueReadsBackAsTheSameValue) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so this row fails if integers pass
  // through floating point.
  const char* sources[] = {
      "<< /Type /Page /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "[ (hello) <DEADBEEF> /Name#20With#23Hash -2147483648 2147483647 9007199254740993 ]",
      "<< /Real 0.000123 /Neg -12.5 /Big 65535.5 /Zero 0.0 /Arr [[[[1]]]] /Empty () >>",
      "(bytes \\000 \\377 \\t with tab)",
      "<< /Nested << /Deeper << /Deepest [ true false null 1 0 R ] >> >> >>",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    testing::TestStore store;
    store.Add(1, source);
    const std::string text = Written(*store.Get(1).value());
    // The written text becomes object 2 of the same store, and descriptions are compared because
    // spacing and escapes may differ from the source.
    store.Add(2, text);
    EXPECT_EQ(Describe(store.Get(2)), Describe(store.Get(1))) << text;
  }
}

// Reals are written as the shortest fixed-notation text that reads back as the same float: tiny
// values do not collapse to zero and huge ones do not overflow a fixed-size buffer.
TEST(ValueWriter, RealsRoundTripWithoutExponent) {
  // The extremes need long text without an exponent: the largest float has 39 digits before the
  // point, and the smallest denormal starts at the 45th decimal.
  const float values[] = {0.5f,    -0.25f,  3.0f,    0.1f,     1.0f / 3.0f, 1e-7f,  -2.5e-6f,
                          4e-10f,  1e30f,   -1e30f,  123456.789f, std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(), -0.0f};
  for (float v : values) {
    const std::string text = FormatReal(v);
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos);
    EXPECT_NE(text.find('.'), std::string::npos);  // reads back as a real, not an integer
    EXPECT_EQ(std::strtof(text.c_str(), nullptr), v);
    // -0.0f == 0.0f is true, so the comparison above would not notice a lost minus sign.
    EXPECT_EQ(std::signbit(std::strtof(text.c_str(), nullptr)), std::signbit(v));
  }
  EXPECT_EQ(FormatReal(0.5f), "0.5");
  EXPECT_EQ(FormatReal(3.0f), "3.0");
  EXPECT_EQ(FormatReal(-0.25f), "-0.25");
  // PDF has no spelling for infinity or NaN, so FormatReal must throw instead of writing text that
  // a reader would take for something else.
  for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    try {
      FormatReal(bad);
      ADD_FAILURE() << "no error for a real that is not finite";
    } catch (const error& e) {
      EXPECT_EQ(e.code, kVellorRuntimeCorruptDataErr);
    }
  }
}

TEST(ValueWriter, DeepNestingIsWrittenWithinTheRecursionBudget) {
  std::string source;
  for (int i = 0; i < 200; ++i) source += "[";
  for (int i = 0; i < 200; ++i) source += "]";
  testing::TestStore store;
  store.Add(1, source);
  // Within the limit the text comes back as it was.
  EXPECT_EQ(Written(*store.Get(1).value()), source);
}

}  // namespace
}  // namespace velloria::pdf::store
