#include "velloria/objectstore/ObjectParser.h"

#include <gtest/gtest.h>

#include <string>

#include "ObjectTestUtil.h"
#include "velloria/runtime/Error.h"
#include "testkit/EngineError.h"

namespace velloria::pdf::store {
namespace {

using testing::ParseAndDescribe;

struct SyntaxCase {
  const char* input;
  const char* expected;
};

// Each input parses to one value; every cut of the input into blocks must give the same value.
const SyntaxCase kSyntax[] = {
    // Numbers
    {"007", "7"},
    {"000", "0"},
    {"-", "0"},
    {".", "r0"},
    {".5", "r0.5"},
    {"-.5", "r-0.5"},
    {"5.", "r5"},
    {"+17", "17"},
    {"2147483647", "2147483647"},
    {"-2147483647", "-2147483647"},
    {"2147483648", "L2147483648"},
    {"-2147483648", "L-2147483648"},
    {"9223372036854775807", "L9223372036854775807"},
    {"-9223372036854775807", "L-9223372036854775807"},
    {"9223372036854775808", "L9223372036854775807"},
    {"-9223372036854775808", "L-9223372036854775808"},
    {"123456789012345678901234567890", "L9223372036854775807"},
    {"-123456789012345678901234567890.5", "L-9223372036854775808"},
    {"00000000000000000000042", "42"},
    {"1.0000000001", "r1"},
    {"3.25", "r3.25"},
    {"12abc", "12"},
    {"1.5.3", "r1.5"},
    {"4294967296.5", "r4.2949673e+09"},
    // Numbers followed by a delimiter, read where they lie in memory when no cut splits them.
    {"[007 -.5 5. .5 - +17 3.25 123456789 1234567890 1.0000000001 0.987654321987 12abc 1.5.3 8/N 9]",
     "[7 r-0.5 r5 r0.5 0 17 r3.25 123456789 1234567890 r1 r0.987654328 12 r1.5 8 /N 9]"},
    // Names
    {"/Type", "/Type"},
    {"/A#20B", "/A#20B"},
    // A "#" without two hexadecimal digits after it is kept as it stands, as other readers keep it.
    {"/A#2 ", "/A#232"},
    {"/A#2", "/A#232"},
    {"/A#G", "/A#23G"},
    {"/A#", "/A#23"},
    {"/Im#1#22", "/Im#231\""},
    {"/A##41", "/A#23A"},
    {"/A#00B", "/A#00B"},
    {"/a#4a#4A", "/aJJ"},
    {"/ ", "/"},
    {"[//]", "[/ /]"},
    {"/Name(", "/Name"},
    // Literal strings
    {"(abc)", "(abc)"},
    {"(a(b)c)", "(a(b)c)"},
    {"(a\\(b\\)c)", "(a(b)c)"},
    {"(a\\\nb)", "(ab)"},
    {"(a\\\r\nb)", "(ab)"},
    {"(a\\\rb)", "(ab)"},
    {"(a\r\nb)", "(a\\x0Ab)"},
    {"(a\rb)", "(a\\x0Ab)"},
    {"(a\nb)", "(a\\x0Ab)"},
    {"(\\053)", "(+)"},
    {"(\\0053)", "(\\x053)"},
    {"(\\777)", "(\\xFF)"},
    {"(\\5x)", "(\\x05x)"},
    {"(\\n\\r\\t\\b\\f)", "(\\x0A\\x0D\\x09\\x08\\x0C)"},
    {"(\\q\\\\)", "(q\\x5C)"},
    {"()", "()"},
    {"((()))", "((()))"},
    // Hexadecimal strings
    {"<41 42>", "<AB>"},
    {"<414>", "<A@>"},
    {"<>", "<>"},
    {"< 4\n1\t4 2 >", "<AB>"},
    {"<6a6B>", "<jk>"},
    // Booleans, null, keywords
    {"true", "true"},
    {"false", "false"},
    {"null", "null"},
    {"null/A", "null"},
    {"% comment\n 42", "42"},
    {"endobj 5", "5"},
    {"trailer <</A 1>>", "<</A 1>>"},
    // Containers and references
    {"[1 0 R 2 0 R]", "[1 0 R 2 0 R]"},
    {"[1 2 3 0 R]", "[1 2 3 0 R]"},
    {"[]", "[]"},
    {"[[1][2[3]]]", "[[1] [2 [3]]]"},
    {"[1%c\n2]", "[1 2]"},
    {"<</A 1 /B [true false] /C <</D (x)>>>>", "<</A 1 /B [true false] /C <</D (x)>>>>"},
    {"<</A 1 /A 2>>", "<</A 1 /A 2>>"},
    {"<<>>", "<<>>"},
    {"[>> 1]", "[1]"},
    {"<</A 1>>endobj", "<</A 1>>"},
    {"<</Length 5>>\nstream\nhello", "<</Length 5>> stream@21"},
    {"<</Length 5>>\r\nstream \r\nhello", "<</Length 5>> stream@24"},
    {"<</Length 5>> stream\rhello", "<</Length 5>> stream@21"},
    {"<</Length 5>>  \n  endobj", "<</Length 5>>"},
    {"12 0 obj 7 endobj", "12"},
};

TEST(ObjectParser, SyntaxTable) {
  for (const SyntaxCase& c : kSyntax) {
    SCOPED_TRACE(c.input);
    try {
      EXPECT_EQ(ParseAndDescribe(c.input), c.expected);
    } catch (const error& e) {
      ADD_FAILURE() << "error " << e.code << " " << (e.message ? e.message : "");
    }
  }
}

TEST(ObjectParser, ValuesDoNotDependOnBlockCuts) {
  for (const SyntaxCase& c : kSyntax) {
    for (size_t cut : {1, 2, 3, 5, 7}) {
      SCOPED_TRACE(::testing::Message() << c.input << " cut " << cut);
      EXPECT_EQ(ParseAndDescribe(c.input, cut), c.expected);
    }
  }
}

struct ErrorCase {
  const char* input;
  const char* message;  // nullptr: no message expected
};

const ErrorCase kErrors[] = {
    {"nullx", "InvalidToken"},
    {"\xFF", "InvalidToken"},
    {"tru", nullptr},  // the data ends inside the keyword
    {"xyz", "InvalidToken"},
    {"tr", "InvalidToken"},
    {"t", nullptr},
    {"", nullptr},
    {"   % only a comment", nullptr},
    {"(abc", nullptr},
    {"(a\\)", nullptr},
    {"<41", nullptr},
    {"<x>", nullptr},
    {"<", nullptr},
    {")", nullptr},
    {"{", nullptr},
    {"}", nullptr},
    {"]", nullptr},
    {"ID", nullptr},
    {"[1 R]", nullptr},
    {"[1.0 0 R]", nullptr},
    {"[/A 0 R]", nullptr},
    {"R", nullptr},
    {"[1 2", nullptr},
    {"<</A 1", nullptr},
    {"<</A 1 >x", nullptr},
    {"<</A 1 >", nullptr},
    {"trailer<</A 1>>", nullptr},
    {"<</Length 5>> streamx\n", nullptr},
    {"<</Length 5>> stream", nullptr},
};

// A bad entry costs only itself: the dictionary goes on at the next key.
const SyntaxCase kRecoveries[] = {
    {"<</Type /Page junk /MediaBox [0 0 1 1]>>", "<</Type /Page /MediaBox [0 0 1 1]>>"},
    {"<</Type /Page /Foo bar /MediaBox [0 0 1 1]>>", "<</Type /Page /MediaBox [0 0 1 1]>>"},
    {"<</A 1 ) /B 2 } /C { 3 ] /D 4>>", "<</A 1 /B 2 /D 4>>"},
    {"<</A 1 R /B 2>>", "<</A 1 /B 2>>"},
    {"<</A /X R /B 2 ID /C 3>>", "<</A /X /B 2 /C 3>>"},
    {"<</MediaBox [0 0 junk 1] /Contents 4 0 R>>", "<</Contents 4 0 R>>"},
    {"<</A <</B x /C 1>> /D 2>>", "<</A <</C 1>> /D 2>>"},
    {"<</A <</Length 1>> streamx /D 2>>", "<</D 2>>"},
    {"<</A 1 nullx /B>>", "<</A 1>>"},
    {"<</A \xFF\xFE 1 /B 2>>", "<</B 2>>"},
    {"[<</A x>> 5]", "[<<>> 5]"},
    // A bare reference where a key belongs is a stray token too.
    {"<< 2 0 R /Pages 11 0 R >>", "<</Pages 11 0 R>>"},
    {"<</A 1 2 0 R /B 2>>", "<</A 1 /B 2>>"},
    {"<</A ) /B [1] /C 3 0 R>>", "<</B [1] /C 3 0 R>>"},
};

TEST(ObjectParser, DictionariesRecoverAtTheNextKey) {
  for (const SyntaxCase& c : kRecoveries) {
    for (size_t cut : {0, 1, 3}) {
      SCOPED_TRACE(::testing::Message() << c.input << " cut " << cut);
      try {
        EXPECT_EQ(ParseAndDescribe(c.input, cut), c.expected);
      } catch (const error& e) {
        ADD_FAILURE() << "error " << e.code;
      }
    }
  }
  // Damage that cannot be passed over still fails: a string never closed, the end of the data,
  // and more bad tokens than a dictionary is allowed.
  std::string many = "<<";
  for (uint32_t k = 0; k <= DictParser::kMaxRecoveries; ++k) many += " x";
  for (const std::string& bad : {std::string("<</A (open /B 1>>"), std::string("<</A 1 junk"), many + " >>"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(mira::testkit::ErrorCode([&] { ParseAndDescribe(bad); }), kVellorRuntimeCorruptDataErr);
  }
}

TEST(ObjectParser, MalformedSyntaxIsCorruptData) {
  for (const ErrorCase& c : kErrors) {
    for (size_t cut : {0, 1, 3}) {
      SCOPED_TRACE(::testing::Message() << c.input << " cut " << cut);
      try {
        ParseAndDescribe(c.input, cut);
        ADD_FAILURE() << "no error";
      } catch (const error& e) {
        EXPECT_EQ(e.code, kVellorRuntimeCorruptDataErr);
        if (c.message) {
          ASSERT_NE(e.message, nullptr);
          EXPECT_STREQ(e.message, c.message);
        } else {
          EXPECT_EQ(e.message, nullptr);
        }
      }
    }
  }
}

TEST(ObjectParser, DeepNestingFailsCleanlyWithStackLimit) {
  for (const char* open : {"[", "<</A "}) {
    std::string text;
    for (int i = 0; i < 1000000; ++i) text += open;
    EXPECT_EQ(mira::testkit::ErrorCode([&] { ParseAndDescribe(text); }), kVellorRuntimeStackLimitErr);
  }
  // Moderate nesting still parses.
  std::string ok;
  for (int i = 0; i < 200; ++i) ok.push_back(i < 100 ? '[' : ']');
  EXPECT_EQ(ParseAndDescribe(ok).size(), 200u);
}

TEST(ObjectParser, ContainerIdentityAndSource) {
  auto object = std::make_shared<IndirectObject>(nullptr, Reference{});
  auto reader = testing::ReaderOver("  [1 [2] <</A [3]>>]");
  const Reference ref{4, 0};
  ParseIndirectObject(*object, *reader, &ref, 17, false, false);
  const Value* root = object->RootValue();
  ASSERT_EQ(root->tag, kArrayTag);
  Container& outer = *root->payload.container;
  EXPECT_EQ(outer.sourceObjectStream, 17);
  EXPECT_EQ(outer.identity, 0 + 3);  // base offset 0, position after "["
  EXPECT_EQ(outer.owner, object.get());
  Container& nested = *outer.elements.At(1)->payload.container;
  EXPECT_EQ(nested.sourceObjectStream, 0);
  EXPECT_EQ(nested.identity, 6);
  EXPECT_EQ(object->number, 4);
}

TEST(ObjectParser, IndirectObjectHeader) {
  struct Case {
    const char* text;
    int32_t requested;
    bool skipCheck;
    bool ok;
    int32_t number, generation;
    const char* value;
  };
  const Case cases[] = {
      {"12 0 obj\n<</A 1>>\nendobj", 12, false, true, 12, 0, "<</A 1>>"},
      {"% c\n 12 3 obj 7", 12, false, true, 12, 3, "7"},
      {"12 0obj 7", 12, false, false, 0, 0, nullptr},  // "obj" is taken as the tail of the number
      {"13 0 obj 7", 12, false, false, 0, 0, nullptr},
      {"13 0 obj 7", 12, true, true, 13, 0, "7"},
      {"12 0 ob 7", 12, false, false, 0, 0, nullptr},
      {"12.0 0 obj 7", 12, false, false, 0, 0, nullptr},
      {"12 /X obj 7", 12, false, false, 0, 0, nullptr},
      {"12 0", 12, false, false, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto object = std::make_shared<IndirectObject>(nullptr, Reference{});
    auto reader = testing::ReaderOver(c.text);
    const Reference ref{c.requested, 0};
    try {
      ParseIndirectObject(*object, *reader, &ref, 0, c.skipCheck, true);
      ASSERT_TRUE(c.ok);
      EXPECT_EQ(object->number, c.number);
      EXPECT_EQ(object->generation, c.generation);
      EXPECT_EQ(testing::Describe(*object->RootValue()), c.value);
    } catch (const error& e) {
      EXPECT_FALSE(c.ok);
      EXPECT_EQ(e.code, kVellorRuntimeCorruptDataErr);
    }
  }
}

TEST(ObjectParser, ReaderStopsAfterTheValue) {
  auto object = std::make_shared<IndirectObject>(nullptr, Reference{});
  auto reader = testing::ReaderOver("<</A 1>> 5 0 R");
  ParseIndirectObject(*object, *reader, nullptr, 0, false, false);
  EXPECT_EQ(reader->position, 9u);  // the white space after ">>" is consumed by the stream test
}

class XorDecrypter : public ObjectDecrypter {
 public:
  size_t DecryptString(uint8_t* bytes, size_t count) override {
    for (size_t i = 0; i < count; ++i) bytes[i] ^= 0x20;
    return count > 0 ? count - 1 : 0;  // drops a trailing byte like a padding removal
  }
};

class EncryptedStore : public testing::TestStore {
 public:
  std::shared_ptr<ObjectDecrypter> MakeDecrypter(Reference, IndirectObject&) override {
    return std::make_shared<XorDecrypter>();
  }
};

TEST(ObjectParser, StringsAreDecryptedInPlaceButNamesAreNot) {
  EncryptedStore store;
  auto object = std::make_shared<IndirectObject>(&store, Reference{});
  auto reader = testing::ReaderOver("3 0 obj [(abc!) <414243> /abc]");
  const Reference ref{3, 0};
  ParseIndirectObject(*object, *reader, &ref, 0, false, true);
  EXPECT_EQ(testing::Describe(*object->RootValue()), "[(ABC) <ab> /abc]");
}

}  // namespace
}  // namespace velloria::pdf::store
