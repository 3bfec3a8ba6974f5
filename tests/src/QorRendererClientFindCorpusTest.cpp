// Find over corpus text: words of four letters or more taken from `pdftotext` page by page are
// found by the renderer client's find on their own page, in document order, and the page-range find
// gives the same first hit of the page with the same rectangles.
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>

#include "ReaderDocumentSupport.h"
#include "talvoreader/QorRendererClient.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace talvoreader::testing {

namespace {

using mira::testkit::CorpusFile;

constexpr size_t kWordsPerPage = 5;
constexpr int kPagesPerFile = 4;

// Up to kWordsPerPage words of ASCII letters only, four or more, spread over the page's text.
std::vector<std::string> SampleWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string w;
  std::set<std::string> seen;
  while (in >> w) {
    if (w.size() < 4 || w.size() > 20) continue;
    bool letters = true;
    for (char c : w) letters = letters && std::isalpha(static_cast<unsigned char>(c));
    if (letters && seen.insert(w).second) words.push_back(w);
  }
  if (words.size() <= kWordsPerPage) return words;
  std::vector<std::string> out;
  for (size_t i = 0; i < kWordsPerPage; ++i) out.push_back(words[i * words.size() / kWordsPerPage]);
  return out;
}

class QorRendererClientFindCorpusTest : public ReaderAppTest {
 protected:
  void SetUp() override {
    if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
    if (!mira::testkit::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext absent";
    ReaderAppTest::SetUp();
  }
  void TearDown() override {
    DestroyDocument(doc);
    ReaderAppTest::TearDown();
  }
  std::unique_ptr<QorDocument> doc;
};

TEST_F(QorRendererClientFindCorpusTest, PdftotextWordsAreFoundOnTheirPagesByBothFinds) {
  // Thirty files of the whole sample; four where it is thinned (a sanitizer build's, or any run
  // with a corpus stride, whose sample holds fewer files with text than thirty).
  const size_t kFiles = mira::testkit::SanitizerBuild() || mira::testkit::CorpusStride() > 1 ? 4 : 30;
  size_t files = 0, words = 0, foundOnPage = 0, rangeAgrees = 0;
  for (const CorpusFile* f : mira::testkit::ReferenceSample()) {
    if (files >= kFiles) break;
    if (!f->password().empty() || f->expected_pages() < 1 || f->facts.value("broken", false)) continue;
    if (!f->facts.value("size", nlohmann::json(0)).is_number() || f->facts["size"].get<double>() > 3000000) continue;
    const int pages = std::min(f->expected_pages(), kPagesPerFile);
    std::vector<std::vector<std::string>> sampled;
    size_t total = 0;
    for (int p = 1; p <= pages; ++p) {
      const auto text = mira::testkit::RunProcess(
          {"pdftotext", "-q", "-f", std::to_string(p), "-l", std::to_string(p), f->path.string(), "-"}, 60);
      sampled.push_back(text.exit_code == 0 ? SampleWords(text.out) : std::vector<std::string>{});
      total += sampled.back().size();
    }
    if (total < kWordsPerPage) continue;
    TestLoader loader;
    DestroyDocument(doc);
    doc = std::make_unique<QorDocument>(f->path.string(), &loader);
    OpenDocument(*doc);
    if (doc->getLoadState() != kLoadStateLoaded) continue;
    ++files;
    SCOPED_TRACE(f->rel);
    QorRendererClient* c = doc->getRendererClient();
    OnDocumentThread([&] {
      for (int p = 0; p < pages; ++p) {
        for (const std::string& w : sampled[static_cast<size_t>(p)]) {
          SCOPED_TRACE(w);
          ++words;
          zqdoc::Location* from = c->getDocument()->getLocationFromPagePosition(p);
          ASSERT_NE(from, nullptr);
          const int32_t found = c->findText(zq::String(w.c_str()), from, from, false, false, false);
          from->release();
          zq::SelectionRangeBounds hit;
          if (found != 1 || !c->getCurrentHighlightBounds(&hit, nullptr) || hit.page != p) {
            std::printf("not found on its page: %s page %d \"%s\"\n", f->rel.c_str(), p + 1, w.c_str());
            c->removeCurrentHighlight();
            continue;
          }
          ++foundOnPage;
          c->removeCurrentHighlight();
          std::vector<zq::SelectionRangeBounds> all;
          EXPECT_TRUE(c->findTextAndGetRects(zq::String(w.c_str()), p, p, false, false, false, &all));
          if (all.empty()) continue;
          bool same = all[0].page == hit.page && all[0].rects.size() == hit.rects.size();
          for (size_t i = 0; same && i < hit.rects.size(); ++i)
            same = all[0].rects[i].x1 == hit.rects[i].x1 && all[0].rects[i].y1 == hit.rects[i].y1 &&
                   all[0].rects[i].x2 == hit.rects[i].x2 && all[0].rects[i].y2 == hit.rects[i].y2;
          EXPECT_TRUE(same);
          rangeAgrees += same;
        }
      }
    });
  }
  std::printf("find over the corpus: %zu files, %zu pdftotext words, %zu found on their page, %zu with the same "
              "first hit from the page-range find\n",
              files, words, foundOnPage, rangeAgrees);
  EXPECT_EQ(files, kFiles);
  // pdftotext also reads the appearances of form fields as page text; the engine's page text is the
  // content alone.
  EXPECT_GE(foundOnPage * 100, words * 95);
  EXPECT_EQ(rangeAgrees, foundOnPage);
}

}  // namespace
}  // namespace talvoreader::testing
