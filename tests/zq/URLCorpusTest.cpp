// Every /URI text string of the corpus (from `qpdf --json`) that is in the authority form, parsed by
// vqt::URL and by Python's urllib.parse.urlsplit: the same scheme, user, password, host, port, path,
// query and fragment (user, password, host, path and fragment unquoted, '+' as a space; the query
// as written, since a URL keeps it escaped).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "CorpusTexts.h"
#include "zq/URL.h"

namespace vqt {
namespace {

void collectURIs(const nlohmann::json& j, std::set<std::string>& out, int depth = 0) {
  if (depth > 200) return;
  if (j.is_object()) {
    for (const auto& [key, value] : j.items()) {
      if (key == "/URI" && value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        if (s.rfind("u:", 0) == 0) out.insert(s.substr(2));
      }
      collectURIs(value, out, depth + 1);
    }
  } else if (j.is_array()) {
    for (const auto& e : j) collectURIs(e, out, depth + 1);
  }
}

std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Whether every "%XX" of the text escapes a byte that escaping (mode 0) would escape.
bool inEscapedForm(std::string_view u) {
  for (size_t i = u.find('%'); i != std::string_view::npos; i = u.find('%', i + 1)) {
    if (i + 2 >= u.size() || !std::isxdigit(static_cast<unsigned char>(u[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(u[i + 2]))) {
      return false;
    }
    const auto b = static_cast<unsigned char>(std::stoi(std::string(u.substr(i + 1, 2)), nullptr, 16));
    if (!(b < 0x21 || b >= 0x7F || std::strchr("#%&+;?@^", b))) return false;
  }
  return true;
}

// One line per URI: the fields as hex bytes separated by spaces, the port in decimal, or "skip".
constexpr const char* kSplitScript = R"(
import sys, json, urllib.parse
def uq(x):
    return urllib.parse.unquote_to_bytes(x.replace('+', ' ')).hex()
for line in open(sys.argv[1], encoding='utf-8'):
    u = json.loads(line)
    try:
        s = urllib.parse.urlsplit(u)
        port = s.port or 0
    except ValueError:
        print('skip'); continue
    userinfo, at, hostport = s.netloc.rpartition('@')
    user, colon, password = userinfo.partition(':')
    host = hostport.partition(':')[0]
    print(' '.join([s.scheme.encode().hex() or '-', uq(user) or '-', uq(password) or '-', uq(host) or '-', str(port),
                    uq(s.path) or '-', s.query.encode().hex() or '-', uq(s.fragment) or '-']))
)";

TEST(URLCorpus, AuthorityFormAgreesWithUrlsplit) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!mira::testkit::HaveTool("qpdf") || !mira::testkit::HaveTool("python3")) GTEST_SKIP() << "qpdf or python3 absent";

  // The corpus's /URI strings sit in link annotations: every file that has links is read (a sparse
  // sample of the corpus would hold only a handful of addresses).
  std::vector<const mira::testkit::CorpusFile*> linked;
  for (const auto& f : mira::testkit::Corpus()) {
    const auto& subtypes = f.facts["annotation_subtypes"];
    if (f.facts.value("qpdf_json_ok", false) && subtypes.is_object() && subtypes.contains("Link")) linked.push_back(&f);
  }
  std::set<std::string> uris;
  std::mutex lock;
  corpus::ForEachQpdfJson(
      [&](const mira::testkit::CorpusFile&, const nlohmann::json& json) {
        std::set<std::string> found;
        collectURIs(json, found);
        const std::lock_guard<std::mutex> hold(lock);
        uris.insert(found.begin(), found.end());
      },
      4, linked);
  ASSERT_FALSE(uris.empty());

  // Inputs outside the comparison, each with its reason.
  std::map<std::string, size_t> skipped;
  std::vector<std::string> compared;
  for (const std::string& u : uris) {
    const URL url{String::fromView(u)};
    const size_t c = u.find(':');
    if (url.scheme().isNull() || u.compare(c, 3, "://") != 0 || url.scheme().equals("file")) {
      ++skipped["not in the authority form"];
    } else if (u.find('/', c + 3) == std::string::npos && u.find_first_of("?#", c + 3) != std::string::npos) {
      ++skipped["'?' or '#' with no '/' after the authority belongs to the host"];
    } else if (u.find_first_of(std::string("\t\r\n \x7f", 5)) != std::string::npos) {
      ++skipped["urlsplit drops white space and controls"];
    } else {
      compared.push_back(u);
    }
  }

  const auto py = corpus::PythonOverQuotedLines(kSplitScript, compared, 120);
  ASSERT_EQ(py.exit_code, 0) << py.err;

  std::istringstream lines(py.out);
  size_t agreed = 0, composedBack = 0;
  for (const std::string& u : compared) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    if (line == "skip") {
      ++skipped["urlsplit refuses the port"];
      continue;
    }
    const URL url{String::fromView(u)};
    std::string path(url.path().view());
    if (url.params().length()) {
      path.push_back(';');
      path.append(url.params().view());
    }
    const auto field = [](std::string_view bytes) { return bytes.empty() ? std::string("-") : hex(bytes); };
    std::string scheme(url.scheme().view());
    for (char& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));  // urlsplit lowers it
    const std::string ours = field(scheme) + " " + field(url.user().view()) + " " + field(url.password().view()) +
                             " " + field(url.host().view()) + " " + std::to_string(url.port()) + " " + field(path) +
                             " " + field(url.query().view()) + " " + field(url.fragment().view());
    EXPECT_EQ(ours, line) << u;
    if (inEscapedForm(u)) {
      EXPECT_EQ(URL::compose(url).view(), std::string_view(u).substr(0, u.find('#'))) << "escaped input comes back";
      ++composedBack;
    }
    agreed += ours == line;
  }
  for (const auto& [reason, n] : skipped) std::printf("skipped %zu: %s\n", n, reason.c_str());
  std::printf("%zu of %zu distinct /URI strings compared and equal\n", agreed, uris.size());
  std::printf("%zu in escaped form composed back\n", composedBack);
  EXPECT_GT(agreed, 40u);
}

}  // namespace
}  // namespace vqt
