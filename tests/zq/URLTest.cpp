/*
 * Checks how a URL is parsed, escaped, composed and resolved against a base, mostly with literal
 * inputs and expected texts. Parsing decodes most fields but leaves the query escaped, and
 * composing escapes the decoded fields again. The composed text leaves the fragment out, while the
 * value's string form appends it, so the tests choose between the two on purpose. Resolution is
 * checked first against hand-written results and then against Python's urljoin, with a fixed list
 * of the references on which the two disagree.
 */
#include "zq/URL.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "testkit/Process.h"
#include "zq/PredefinedAtoms.h"
#include "zq/Runtime.h"

namespace vqt {
namespace {

// Copies the characters out, because the String returned by toString is a temporary and a view of
// it would dangle after the return.
std::string text(const Value& v) { return std::string(Value::toString(v).view()); }

TEST(URL, AuthorityFormGivesEachField) {
  // Fills every component, with one escape in the user name. It is decoded to "us er" in the field
  // and written as %20 again in the string form, so the whole input comes back.
  const char* input = "http://us%20er:pw@host.example:8080/a/b;pa?y=1#frag";
  const URL u{String(input)};
  EXPECT_EQ(u.scheme().view(), "http");
  EXPECT_EQ(u.user().view(), "us er");
  EXPECT_EQ(u.password().view(), "pw");
  EXPECT_EQ(u.host().view(), "host.example");
  EXPECT_EQ(u.port(), 8080);
  EXPECT_EQ(u.path().view(), "/a/b");
  EXPECT_EQ(u.params().view(), "pa");
  EXPECT_EQ(u.query().view(), "y=1");
  EXPECT_EQ(u.fragment().view(), "frag");
  EXPECT_EQ(text(u), input);
  EXPECT_TRUE(u.path().isAtom());
  EXPECT_TRUE(u.text().isAtom());
}

TEST(URL, FormsOfParsing) {
  struct Case {
    const char* input;
    bool hasScheme;
    const char* host;
    const char* path;
    const char* query;
    const char* fragment;
  } cases[] = {
      {"a/b%20c?q#f", false, "", "a/b c", "q", "f"},          // no ':'
      {"a/b:c", false, "", "a/b:c", "", ""},                  // '/' before ':'
      {":x", false, "", ":x", "", ""},                         // ':' at 0
      {"C:/dir/x", false, "", "/C:/dir/x", "", ""},            // ':' at 1: a drive path
      {"mailto:a%20b@x.org#f", true, "", "a%20b@x.org", "", "f"},  // opaque: escapes kept
      {"abc://h?x", true, "h?x", "", "", ""},                  // no '/' after the authority's start
      {"abc://h/p?x%41#y%41", true, "h", "/p", "x%41", "yA"},  // the query stays escaped
      {"file:///tmp/a%20b#top", true, "", "/tmp/a b", "", "top"},
      {"file:/tmp/x?y", true, "", "/tmp/x?y", "", ""},         // no query in the file form
      {"File:///tmp/x", true, "", "/tmp/x", "", ""},           // not the file form: an authority
  };
  for (const Case& c : cases) {
    const URL u{String(c.input)};
    // A missing scheme is null, whereas the other missing fields read as empty strings, so only
    // the scheme needs its own column.
    EXPECT_EQ(!u.scheme().isNull(), c.hasScheme) << c.input;
    EXPECT_EQ(u.host().view(), c.host) << c.input;
    EXPECT_EQ(u.path().view(), c.path) << c.input;
    EXPECT_EQ(u.query().view(), c.query) << c.input;
    EXPECT_EQ(u.fragment().view(), c.fragment) << c.input;
  }
  // The text drops the fragment but keeps the escapes as written.
  EXPECT_EQ(URL(String("mailto:a%20b@x.org#f")).text().view(), "mailto:a%20b@x.org");
  EXPECT_EQ(URL(String("file:///tmp/a%20b")).text().view(), "file:///tmp/a%20b");
  // A port that is not a number gives 0, the same as no port.
  EXPECT_EQ(URL(String("http://h:x9/")).port(), 0);
}

// Mode 1 also escapes ':' and '/', which mode 0 leaves alone because they separate parts of a
// path. Bytes from 0x7F up are escaped one at a time with uppercase digits, so a two-byte UTF-8
// character becomes two escapes.
TEST(URL, EscapeAndUnescape) {
  const auto esc = [](const char* s, int mode) { return std::string(URL::escape(StringBuffer(String(s)), mode).view()); };
  const auto unesc = [](std::string_view s) { return std::string(URL::unescape(s).view()); };
  EXPECT_EQ(esc("a b@c:d/e", 0), "a%20b%40c:d/e");
  EXPECT_EQ(esc("a b@c:d/e", 1), "a%20b%40c%3Ad%2Fe");
  EXPECT_EQ(esc("#%&+;?^\x7F\xC3\xA9", 0), "%23%25%26%2B%3B%3F%5E%7F%C3%A9");
  const String plain("plain/text");
  EXPECT_EQ(URL::escape(StringBuffer(plain), 0).word(), plain.word()) << "nothing to escape: the same string";

  // A '%' takes the next two characters whatever they are, and yields '?' if no hex digit leads or
  // the text ends too soon. In "%4z!" the 4 counts and the z is swallowed, giving byte 4 and then
  // "!"; in "% 41" the space and the 4 are used up, leaving "?1".
  const struct {
    const char* in;
    std::string want;
  } cases[] = {
      {"a%2", "a?"},   {"a+b", "a b"}, {"%41", "A"},      {"%41424", "A424"},  // exactly two bytes read
      {"%4z!", std::string("\x04!", 2)},                                         // one leading hex digit
      {"% 41", "?1"},  {"%-1x", "?x"}, {"%+1", "?"},      {"%", "?"},          {"x%4", "x?"},
      {"%e9%C3", "\xE9\xC3"},          {"no escapes", "no escapes"},
  };
  for (const auto& c : cases) EXPECT_EQ(unesc(c.in), c.want) << c.in;

  // The fixed seed repeats the same 500 inputs on every run. Lengths run from 0 to 39 and bytes
  // may be zero, so the string is built from pointer and size. The round trip also needs '+' to be
  // escaped, as a bare one would come back as a space.
  std::mt19937 rng(106);
  for (int i = 0; i < 500; ++i) {
    std::string bytes(rng() % 40, '\0');
    for (char& b : bytes) b = static_cast<char>(rng());
    for (int mode : {0, 1}) {
      const String escaped = URL::escape(StringBuffer(String(bytes.data(), bytes.size())), mode);
      EXPECT_EQ(URL::unescape(StringBuffer(escaped)).view(), bytes) << mode;
    }
  }
}

// The round trip holds only for input already in the form that composing produces. The %41
// survives because it is in a query, which is never decoded; in a path it would come back as "A".
TEST(URL, ComposeGivesEscapedInputBack) {
  const char* inputs[] = {
      "http://h/a%20b/c",       "https://u:p@h:81/x;y?q=%41&r#f", "ftp://ex.org/%C3%A9t%C3%A9.pdf",
      "http://h/p?a+b",         "x/y%23z",                        "/abs/path;p?q",
      "file:///tmp/a%25b",
  };
  for (const char* in : inputs) {
    const URL u{String(in)};
    const std::string_view all(in);
    // The fragment is cut from the expected text. Without a '#', find returns npos and substr
    // keeps the whole input.
    EXPECT_EQ(URL::compose(u).view(), all.substr(0, all.find('#'))) << in;
  }
}

TEST(URL, FieldConstructorsAndTheStructKind) {
  // The fields are passed unescaped. Composing escapes the ':' in the password, where it would
  // read as a separator, but leaves the '/' in the path.
  const URL u(String("https"), String("me"), String("s:e"), String("h"), 443, String("/a b"), String(), String("q"),
              String("f g"));
  EXPECT_EQ(u.text().view(), "https://me:s%3Ae@h:443/a%20b?q");
  EXPECT_EQ(text(u), "https://me:s%3Ae@h:443/a%20b?q#f%20g");
  EXPECT_EQ(u.params().word(), String::empty().word()) << "absent components are the empty atom";

  // Here the text is handed over ready-made as the last argument, and the string form shows it
  // unchanged.
  const URL v(String("x"), String("p"), String(), String("x:p"));
  EXPECT_EQ(text(v), "x:p");
  EXPECT_EQ(v.host().length(), 0u);

  // The copy shares the host string with the original, so the words match and not just the
  // characters.
  const URL copy = URL::cast(Value::copyBlock(u));
  EXPECT_EQ(copy.host().word(), u.host().word());
  EXPECT_EQ(text(copy), text(u));

  const StructDescriptor& d = *u.descriptor();
  // For these two atoms the query hands back the URL itself, the same word and not a copy. For
  // kAtomValue it answers false.
  for (uint32_t index : {kAtomXPathExpression, kAtomXPathExpressionOrSimpleType}) {
    Value out;
    EXPECT_TRUE(d.query(&d, u.structPayload(), runtime().atomAt(index), &out));
    EXPECT_EQ(out.word(), u.word());
  }
  Value out;
  EXPECT_FALSE(d.query(&d, u.structPayload(), runtime().atomAt(kAtomValue), &out));
}

// Parses both strings, resolves the second against the first and returns the string form, so a
// fragment from the reference is part of the result.
std::string resolved(const char* base, const char* ref) {
  return text(URL::resolveRelative(URL(String(base)), URL(String(ref))));
}

// The last segment of the base path is dropped before the reference is joined: "/a/b/c/x" with
// "../d" becomes "/a/b/c/../d" and then "/a/b/d". With base "/a/b" only "/a/" is left, and since
// the first segment may not be removed, the ".." stays in the result.
TEST(URL, ResolutionEdgeCases) {
  EXPECT_EQ(resolved("http://h/a/x", "b/c"), "http://h/a/b/c");
  EXPECT_EQ(resolved("http://h/a/b/c/x", "../d"), "http://h/a/b/d");
  EXPECT_EQ(resolved("http://h/a/b/x", "../c"), "http://h/a/c");
  EXPECT_EQ(resolved("http://h/a/b", "../c"), "http://h/a/../c") << "never above the first segment";
  EXPECT_EQ(resolved("http://h/a/b?q", "#f"), "http://h/a/b?q#f");
  EXPECT_EQ(resolved("file:///C:/a/b/x", "../c"), "file:///C:/a/c");
  EXPECT_EQ(resolved("file:///C:/a/b", "../c"), "file:///C:/a/../c") << "the drive's first segment is protected";
  const URL ref{String("other:thing")};
  EXPECT_EQ(URL::resolveRelative(URL(String("http://h/")), ref).word(), ref.word());
  // Many ".." in a long path resolve in one pass over it.
  std::string longRef;
  // Each "x/../" cancels itself, so 10000 characters of reference shrink to "y" below "/a/".
  for (int i = 0; i < 2000; ++i) longRef += "x/../";
  EXPECT_EQ(resolved("http://h/a/b", (longRef + "y").c_str()), "http://h/a/y");
}

// RFC 3986 §5.4 examples against Python's urllib.parse.urljoin. The cases that differ come from
// this resolution's own rules and are listed with their reason.
TEST(URL, ResolutionAgreesWithUrljoinOnTheRFC3986Examples) {
  if (!mira::testkit::HaveTool("python3")) GTEST_SKIP() << "python3 absent";
  const char* base = "http://a/b/c/d;p?q";
  const char* refs[] = {"g:h",     "g",         "./g",       "g/",        "/g",         "//g",       "?y",
                        "g?y",     "#s",        "g#s",       "g?y#s",     ";x",         "g;x",       "g;x?y#s",
                        "",        ".",         "./",        "..",        "../",        "../g",      "../..",
                        "../../",  "../../g",   "../../../g", "/./g",     "/../g",      "g.",        ".g",
                        "g..",     "..g",       "./../g",    "./g/.",     "g/./h",      "g/../h",    "g;x=1/./y",
                        "g;x=1/../y", "g?y/./x", "g?y/../x", "g#s/./x",   "g#s/../x",   "http:g"};
  // Every reference whose result differs from urljoin must be listed here, and no other. For
  // "../..", the base directory "/b/c/" loses c, but b is the first segment and stays, while
  // urljoin climbs to the root. The reasons are for the reader; the test compares only the keys.
  const std::map<std::string, const char*> differ = {
      {"./g", "single-dot segments are kept"},
      {"//g", "a network-path reference keeps the base's authority"},
      {"?y", "a query-only reference merges with the base's directory"},
      {".", "single-dot segments are kept"},
      {"./", "single-dot segments are kept"},
      {"..", "the separator before the dots goes with them"},
      {"../..", ".. never climbs above the first segment"},
      {"../../", ".. never climbs above the first segment"},
      {"../../g", ".. never climbs above the first segment"},
      {"../../../g", ".. never climbs above the first segment"},
      {"/./g", "a path from the root is taken as written"},
      {"/../g", "a path from the root is taken as written"},
      {"./../g", "single-dot segments are kept"},
      {"./g/.", "single-dot segments are kept"},
      {"g/./h", "single-dot segments are kept"},
      {"g;x=1/./y", "';' starts the parameters, which are not resolved"},
      {"g;x=1/../y", "';' starts the parameters, which are not resolved"},
      {"g:h", "a ':' at position 1 is a drive letter, so the reference is relative"},
      {"http:g", "a reference with a scheme is taken as it is"},
  };
  // The base is pasted between single quotes in the script, so it must not contain a quote or a
  // backslash. The references travel as arguments and need no quoting; even the empty one gets its
  // own output line.
  std::string script = "import sys, urllib.parse\nfor r in sys.argv[1:]:\n    print(urllib.parse.urljoin('" +
                       std::string(base) + "', r))\n";
  std::vector<std::string> argv = {"python3", "-c", script};
  for (const char* r : refs) argv.emplace_back(r);
  const auto out = mira::testkit::RunProcess(argv, 60);
  ASSERT_EQ(out.exit_code, 0) << out.err;
  std::istringstream lines(out.out);
  std::set<std::string> differing;
  // Output lines are matched to references by position alone, so both loops must go through refs
  // in the same order.
  for (const char* r : refs) {
    std::string want;
    std::getline(lines, want);
    if (resolved(base, r) != want) differing.insert(r);
  }
  std::set<std::string> listed;
  for (const auto& [r, reason] : differ) listed.insert(r);
  // Comparing the sets for equality fails in both directions: when a new difference appears and
  // when a listed one goes away.
  EXPECT_EQ(differing, listed);
}

}  // namespace
}  // namespace vqt
