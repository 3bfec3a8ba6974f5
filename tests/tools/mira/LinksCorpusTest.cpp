// `mira links` on the corpus files with links: every URI action of a page's annotations appears on
// that page's lines with its /URI text, absolute ones unchanged and relative ones resolved against
// the document's own URL, as `qpdf --json` shows them.
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/QpdfJson.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace mira::testkit {
namespace {

bool Absolute(const std::string& uri) {
  size_t i = 0;
  if (uri.empty() || !std::isalpha(static_cast<unsigned char>(uri[0]))) return false;
  while (i < uri.size() && (std::isalnum(static_cast<unsigned char>(uri[i])) || uri[i] == '+' || uri[i] == '-' ||
                            uri[i] == '.'))
    ++i;
  return i < uri.size() && uri[i] == ':';
}

// The URI text as `mira links` prints it: control bytes as spaces.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return text;
}

TEST(LinksCorpusTest, URILinksShowTheirText) {
  if (Corpus().empty()) GTEST_SKIP() << "no corpus";
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  int files = 0, absolute = 0, relative = 0;
  for (const CorpusFile& f : Corpus()) {
    if (!f.facts.contains("annotation_subtypes") || !f.facts["annotation_subtypes"].contains("Link")) continue;
    SCOPED_TRACE(f.rel);
    const std::optional<QpdfDocument> q = QpdfDocument::Load(f);
    if (!q) continue;
    const bool based = q->Get(q->Get(q->Catalog(), "/URI"), "/Base").is_string();
    // The URI texts of each page (1-based) in /Annots order: annotations without /Dest whose
    // action is a URI action.
    std::map<int, std::vector<std::string>> expected;
    for (int page = 0; page < q->pageCount(); ++page) {
      const nlohmann::json& annots = q->Get(q->Page(page), "/Annots");
      if (!annots.is_array()) continue;
      for (const auto& entry : annots) {
        const nlohmann::json& annot = q->Resolve(entry);
        if (!annot.is_object() || !q->Get(annot, "/Dest").is_null()) continue;
        const nlohmann::json& action = q->Get(annot, "/A");
        if (!action.is_object() || q->Get(action, "/S") != "/URI") continue;
        const nlohmann::json& uri = q->Get(action, "/URI");
        if (uri.is_string()) expected[page + 1].push_back(QpdfDocument::Text(uri));
      }
    }
    if (expected.empty()) continue;
    std::vector<std::string> argv{MiraPath(), "links"};
    if (!f.password().empty()) argv.push_back("--password=" + f.password());
    argv.push_back(f.path.string());
    const ProcessResult r = RunProcess(argv, 120);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ++files;
    std::map<int, std::vector<std::string>> shown;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      int page = 0;
      const size_t arrow = line.find("] -> URI ");
      if (arrow == std::string::npos || std::sscanf(line.c_str(), "page %d:", &page) != 1) continue;
      shown[page].push_back(line.substr(arrow + 9));
    }
    for (const auto& [page, uris] : expected) {
      SCOPED_TRACE(page);
      ASSERT_EQ(shown[page].size(), uris.size());
      for (size_t i = 0; i < uris.size(); ++i) {
        if (Absolute(uris[i])) {
          EXPECT_EQ(shown[page][i], OneLine(uris[i]));
          ++absolute;
        } else if (!based) {
          // Resolved against the file's URL: beside the file in its folder.
          const std::string& text = shown[page][i];
          EXPECT_EQ(text.rfind("file://", 0), 0u) << text;
          const std::string tail = "/" + f.path.parent_path().filename().string() + "/" + uris[i];
          EXPECT_TRUE(text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
              << text;
          ++relative;
        }
      }
    }
  }
  std::printf("files with URI links %d, absolute %d, relative %d\n", files, absolute, relative);
  EXPECT_GT(files, 5);
  EXPECT_GT(absolute, 100);
}

}  // namespace
}  // namespace mira::testkit
