/*
 * Checks the reader's string, URL, zoom and file-size helpers, mostly by running tables of inputs
 * against expected results. Null and empty strings are kept apart throughout, because several
 * helpers answer differently for them. File URLs are also decoded again through zqio, so the
 * escaping has to match that decoder. The last test runs the clipboard runnable against a selector
 * that logs its calls, which makes their order visible.
 */
#include "talvoreader/QorUtils.h"

#include <string>
#include <vector>

#include "ReaderTestSupport.h"
#include "talvoreader/QorTextSelectionTarget.h"
#include "zq/FileOperations.h"

namespace talvoreader::testing {
namespace {

using namespace talvoreader::utils;

class QorUtilsTest : public ReaderClockTest {};

// Shows null as a marker, so that a null result cannot pass for an empty string.
std::string Text(const zq::String& s) { return s.isNull() ? "<null>" : std::string(s.view()); }

TEST_F(QorUtilsTest, CombineKeysJoinsTheKeysThatAreThere) {
  // The first argument counts the keys that follow, nulls included. The separator is a space and a
  // slash, and a null key in the middle adds neither text nor separator.
  EXPECT_EQ(Text(combineKeys(1, "a")), "a");
  EXPECT_EQ(Text(combineKeys(2, "a", "b")), "a /b");
  EXPECT_EQ(Text(combineKeys(3, "a", nullptr, "c")), "a /c");
  // A null last key leaves the separator after the key before it.
  EXPECT_EQ(Text(combineKeys(2, "a", static_cast<const char*>(nullptr))), "a /");
  // Keys longer than the buffer's first room.
  const std::string longKey(100, 'k');
  EXPECT_EQ(Text(combineKeys(2, longKey.c_str(), "z")), longKey + " /z");
  // With no key at all there is nothing to join, and the call stops rather than returning an empty
  // string.
  EXPECT_THROW(combineKeys(2, static_cast<const char*>(nullptr), static_cast<const char*>(nullptr)), ConsistencyStop);
}

// The percent sign itself must be escaped: left alone, 100%41 would decode to 100A and name
// another file. Spaces and UTF-8 bytes pass through unchanged.
TEST_F(QorUtilsTest, PathToFileURLEscapesWhatTheDocumentLayerDecodes) {
  struct Row {
    std::string path;
    std::string url;
  } rows[] = {
      {"/a/b.pdf", "file:///a/b.pdf"},
      {"/a/with space.pdf", "file:///a/with space.pdf"},
      {"/a/100%41.pdf", "file:///a/100%2541.pdf"},
      {"/a/x#y?.pdf", "file:///a/x%23y%3F.pdf"},
      {"/a/tab\tdel\x7f.pdf", "file:///a/tab%09del%7F.pdf"},
      {"/a/\xc3\xa9t\xc3\xa9.pdf", "file:///a/\xc3\xa9t\xc3\xa9.pdf"},
      {"", "file://"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    const zq::String url = pathToFileURL(zq::String(r.path));
    EXPECT_EQ(Text(url), r.url);
    // The document layer's decoding gives the path back.
    EXPECT_EQ(Text(zqio::fileURLToPath(url)), r.path);
  }
  EXPECT_TRUE(pathToFileURL(zq::String()).isNull());
  // The limit is 1024 bytes of path, with the prefix not counted. One slash and 1023 letters just
  // fit; one more letter gives null.
  const std::string at1024 = "/" + std::string(1023, 'p');
  EXPECT_EQ(Text(pathToFileURL(zq::String(at1024))), "file://" + at1024);
  EXPECT_TRUE(pathToFileURL(zq::String(at1024 + "p")).isNull());
}

// Case is ignored, but the punctuation belongs to the scheme: http needs both slashes, while
// mailto and tel need only the colon.
TEST_F(QorUtilsTest, KnownURLSchemes) {
  struct Row {
    const char* url;
    bool known;
  } rows[] = {
      {"http://example.com", true}, {"HTTP://EXAMPLE.COM", true}, {"Https://x", true},
      {"mailto:a@b.c", true},       {"TEL:123", true},            {"http:/", false},
      {"ftp://example.com", false}, {"", false},                  {"httpx://a", false},
      {"tel", false},
  };
  for (const Row& r : rows) EXPECT_EQ(hasKnownURLScheme(zq::String(r.url)), r.known) << r.url;
  EXPECT_FALSE(hasKnownURLScheme(zq::String()));
}

TEST_F(QorUtilsTest, BoundedStrLen) {
  EXPECT_EQ(boundedStrLen(nullptr, 10), 0u);
  EXPECT_EQ(boundedStrLen("abc", 0), 0u);
  // The limit wins when it comes before the terminator, so a result equal to the limit does not
  // show that the string ends there.
  EXPECT_EQ(boundedStrLen("abc", 2), 2u);
  EXPECT_EQ(boundedStrLen("abc", 3), 3u);
  EXPECT_EQ(boundedStrLen("abc", 100), 3u);
}

TEST_F(QorUtilsTest, SplitStringSkipsEmptyTokens) {
  struct Row {
    const char* text;
    // Each character is a delimiter of its own: a space and a semicolon together split at either
    // one.
    const char* delimiters;
    std::vector<std::string> tokens;
  } rows[] = {
      {"a,b,,c", ",", {"a", "b", "c"}},
      {",a,", ",", {"a"}},
      {"a b;c", " ;", {"a", "b", "c"}},
      {"abc", ",", {"abc"}},
      {"", ",", {}},
      {",,,", ",", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const vqt::Vector out(0, 4);
    // An entry already in the vector must survive, since splitting appends. The tokens therefore
    // start at index 1.
    out.append(vqt::String("kept"));
    splitString(zq::String(r.text), out, r.delimiters);
    // The loop reads by index, so a wrong count has to end the test first.
    ASSERT_EQ(out.length(), r.tokens.size() + 1);
    for (size_t i = 0; i < r.tokens.size(); ++i) {
      EXPECT_EQ(vqt::String::cast(out.get(i + 1)).view(), r.tokens[i]);
    }
  }
  const vqt::Vector out(0, 1);
  splitString(zq::String(), out, ",");
  EXPECT_EQ(out.length(), 0u);
}

TEST_F(QorUtilsTest, ZoomsCompareToFourDecimalsByTruncation) {
  struct Row {
    double a, b;
    bool equal;
  } rows[] = {
      {1.00004, 1.00009, true}, {1.0001, 1.0, false},         {-0.00005, 0.00005, true},
      {2.5, 2.5, true},         {0.99999, 1.0, false},        {1e12, 2e12, true},
      {-1e12, 1e12, false},     {std::nan(""), 0.0, true},
  };
  for (const Row& r : rows) EXPECT_EQ(isEqualWithPrecision(r.a, r.b), r.equal) << r.a << " " << r.b;
}

TEST_F(QorUtilsTest, StringComparisons) {
  const zq::String null;
  const zq::String empty("");
  // Null equals nothing here, not even another null.
  EXPECT_FALSE(equalCStrings(null, empty));
  EXPECT_FALSE(equalCStrings(null, null));
  EXPECT_TRUE(equalCStrings(empty, empty));
  // The explicit length keeps the bytes after the embedded NUL. This comparison stops at the NUL
  // and finds ab twice; equalStringBytes below goes on and sees x against y.
  EXPECT_TRUE(equalCStrings(zq::String("ab\0x", 4), zq::String("ab\0y", 4)));
  EXPECT_FALSE(equalCStrings(zq::String("ab"), zq::String("abc")));

  EXPECT_TRUE(equalStringBytes(empty, empty));
  EXPECT_FALSE(equalStringBytes(null, empty));
  EXPECT_FALSE(equalStringBytes(zq::String("ab\0x", 4), zq::String("ab\0y", 4)));
  EXPECT_TRUE(equalStringBytes(zq::String("ab\0x", 4), zq::String("ab\0x", 4)));

  // A CR LF pair, a lone LF and a lone CR each count as one line break. Two LFs are therefore two
  // breaks and do not match one CR LF.
  struct Row {
    const char* a;
    const char* b;
    bool equal;
  } rows[] = {
      {"one\r\ntwo", "one\ntwo", true},  {"one\r\ntwo", "one\rtwo", true}, {"one\ntwo", "one\rtwo", true},
      {"a\r\n", "a\n", true},            {"a\r\n", "a\r", true},           {"a\r\n", "a", false},
      {"a\n\n", "a\r\n", false},         {"abc", "abd", false},            {"", "", true},
      {"a\r\nb\r\n", "a\nb\n", true},    {"ab", "a", false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(equalStringValues(zq::String(r.a), zq::String(r.b)), r.equal) << r.a << " | " << r.b;
    EXPECT_EQ(equalStringValues(zq::String(r.b), zq::String(r.a)), r.equal) << r.b << " | " << r.a;
  }
  EXPECT_FALSE(equalStringValues(null, empty));
}

TEST_F(QorUtilsTest, FileSizeBuckets) {
  // The 64-bit type keeps the products below from overflowing: 2 * 1024 * kMB + 1 is 2147483649,
  // one more than 2 to the power 31.
  constexpr int64_t kKB = 1024, kMB = 1024 * 1024;
  // Upper bounds are inclusive and exact to the byte: 102400 is 100 * 1024 and stays in the first
  // bucket, while 102401 already gets the 101KB label.
  struct Row {
    int64_t bytes;
    const char* label;
  } rows[] = {
      {0, "0KB - 100KB"},
      {102400, "0KB - 100KB"},
      {102401, "101KB - 500KB"},
      {500 * kKB, "101KB - 500KB"},
      {500 * kKB + 1, "501KB - 1MB"},
      {1048576, "501KB - 1MB"},
      {1048577, "1MB - 5MB"},
      {5 * kMB + 1, "5MB - 10MB"},
      {10 * kMB + 1, "10MB - 50MB"},
      {50 * kMB + 1, "50MB - 100MB"},
      {100 * kMB + 1, "100MB - 500MB"},
      {500 * kMB, "100MB - 500MB"},
      {500 * kMB + 1, "Greater than 500MB"},
      // Sizes past 32 bits keep their size.
      {2 * 1024 * kMB + 1, "Greater than 500MB"},
      {5 * 1024 * kMB, "Greater than 500MB"},
  };
  for (const Row& r : rows) EXPECT_EQ(Text(getFileSizeBucket(r.bytes)), r.label) << r.bytes;
}

// Both calls go into one list, so their relative order is kept.
class RecordingSelector : public QorTextSelectionTarget {
 public:
  void clearSelection() override { calls.push_back("clear"); }
  void setClipboardText(const zq::String& text) override { calls.push_back("copy " + std::string(text.view())); }
  std::vector<std::string> calls;
};

TEST_F(QorUtilsTest, ClipboardSelectionHidesTheSelectionThenCopies) {
  // The runnable is given a plain pointer to the selector, which is declared first so that it
  // outlives the runnable.
  RecordingSelector selector;
  QorRunnableSmartPtr runnable(new QorCopyToClipboardRunnable(nullptr, zq::String("picked text"), &selector));
  (*runnable)();
  // Comparing the whole list also catches a repeated or extra call.
  EXPECT_EQ(selector.calls, (std::vector<std::string>{"clear", "copy picked text"}));
}

}  // namespace
}  // namespace talvoreader::testing
