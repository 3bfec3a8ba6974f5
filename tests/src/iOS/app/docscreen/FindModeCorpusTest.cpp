// Find mode over corpus text: for text files of the corpus, words taken from the `pdftotext` text of
// pages 2 and later are typed into the find field of a document opened on page 1; Return must land
// on the first page, from page 1 onwards, whose `pdftotext` text holds the word (case folded), and
// every hit must lie on a page whose text holds it. Cancel during a search of the largest of them
// reports 3.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>

#include "../opening/OpeningTestSupport.h"
#include "FindModeTestSupport.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace talvoreader::testing {

MIRA_DEFINE_OPENING_TEST_APP()

namespace {

using mira::platform::Ref;
using mira::testkit::CorpusFile;

constexpr size_t kWordsPerFile = 5;
constexpr int kMaxPages = 1500;

std::string Folded(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The text of each page (pdftotext ends each page with a form feed), case folded.
std::vector<std::string> PageTexts(const CorpusFile& f) {
  const auto run = mira::testkit::RunProcess({"pdftotext", "-q", "-enc", "UTF-8", f.path.string(), "-"}, 120);
  std::vector<std::string> pages;
  if (run.exit_code != 0) return pages;
  std::istringstream in(run.out);
  for (std::string page; std::getline(in, page, '\f');) pages.push_back(Folded(page));
  return pages;
}

// Up to kWordsPerFile words of four ASCII letters or more, spread over pages 2 and later.
std::vector<std::string> SampleWords(const std::vector<std::string>& pages) {
  std::vector<std::string> words;
  std::set<std::string> seen;
  for (size_t p = 1; p < pages.size(); ++p) {
    std::istringstream in(pages[p]);
    for (std::string w; in >> w;) {
      if (w.size() < 4 || w.size() > 20) continue;
      bool letters = true;
      for (char c : w) letters = letters && std::isalpha(static_cast<unsigned char>(c));
      if (letters && seen.insert(w).second) words.push_back(w);
    }
  }
  if (words.size() <= kWordsPerFile) return words;
  std::vector<std::string> out;
  for (size_t i = 0; i < kWordsPerFile; ++i) out.push_back(words[i * words.size() / kWordsPerFile]);
  return out;
}

class FindModeCorpusTest : public OpeningTest {
 protected:
  void TearDown() override {
    item = nullptr;
    for (mira::ui::AlertView* alert : mira::ui::AlertView::visibleAlerts()) alert->forceDismiss();
    OpeningTest::TearDown();
  }
  MiraDocumentViewControllerReader* show(const CorpusFile& f) {
    const auto to = dir.path / std::filesystem::path(f.rel).filename();
    std::filesystem::copy_file(f.path, to, std::filesystem::copy_options::overwrite_existing);
    loading = mira::platform::make<MiraDocLoaderControllerReader>(zq::String(to.string()));
    nav->pushViewController(loading.get(), false);
    settle();
    return dynamic_cast<MiraDocumentViewControllerReader*>(nav->topViewController());
  }
  MiraDocumentViewControllerReader* reader() const {
    return dynamic_cast<MiraDocumentViewControllerReader*>(nav->topViewController());
  }
  QorTextFinderIOS* finder() const {
    return static_cast<QorTextFinderIOS*>(static_cast<QorTextFinder*>(reader()->docViewManager()->getTextFinder()));
  }
  void enter() {
    item = mira::platform::make<RecordingFindItem>(reader());
    reader()->pushNavigationItem(item.get());
    settle();
  }
  // Page 1 in view, no highlight, then the word typed and Return pressed.
  void searchFromPageOne(const std::string& word) {
    reader()->docViewManager()->goToPage(0, false);
    finder()->removeTextHighlight();
    settle();
    item->searchBar()->setText(word);
    item->search(item->searchBar());
    settle();
    for (mira::ui::AlertView* alert : mira::ui::AlertView::visibleAlerts()) alert->forceDismiss();
    settle();
  }
  void leave() {
    item->cancel(nullptr);
    settle();
    item = nullptr;
    closeAll();
    loading = nullptr;
    settle();
  }

  Ref<MiraDocLoaderControllerReader> loading;
  Ref<RecordingFindItem> item;
};

TEST_F(FindModeCorpusTest, ReturnLandsOnTheFirstPageWhoseTextHoldsTheWord) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!mira::testkit::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext absent";
  const size_t kFiles = mira::testkit::SanitizerBuild() ? 4 : 30;
  size_t files = 0, pairs = 0, agree = 0, hitsOffText = 0;
  const CorpusFile* largest = nullptr;
  int largestPages = 0;
  std::vector<std::string> disagreements;
  for (const CorpusFile* f : mira::testkit::ReferenceSample()) {
    if (files >= kFiles) break;
    const int pageCount = f->expected_pages();
    if (!f->password().empty() || pageCount < 2 || pageCount > kMaxPages || f->facts.value("broken", false)) continue;
    const std::vector<std::string> texts = PageTexts(*f);
    if (static_cast<int>(texts.size()) < pageCount) continue;
    const std::vector<std::string> words = SampleWords(texts);
    if (words.size() < kWordsPerFile) continue;
    MiraDocumentViewControllerReader* shown = show(*f);
    if (!shown) {
      closeAll();
      loading = nullptr;
      settle();
      continue;
    }
    ++files;
    if (pageCount > largestPages) {
      largestPages = pageCount;
      largest = f;
    }
    SCOPED_TRACE(f->rel);
    enter();
    for (const std::string& word : words) {
      ++pairs;
      int expected = -1;
      for (int p = 0; p < pageCount && expected < 0; ++p)
        if (texts[static_cast<size_t>(p)].find(word) != std::string::npos) expected = p;
      searchFromPageOne(word);
      const int32_t outcome = item->outcomes.empty() ? 0 : item->outcomes.back();
      const int32_t page = CurrentHit(finder()->getDocument()).page;
      if (outcome == kFindResultFound && page >= 0 &&
          (page >= pageCount || texts[static_cast<size_t>(page)].find(word) == std::string::npos)) {
        ++hitsOffText;
        ADD_FAILURE() << "hit off the page text: " << word << " on page " << page + 1;
      }
      if (outcome == kFindResultFound && page == expected) {
        ++agree;
        continue;
      }
      disagreements.push_back(f->rel + " \"" + word + "\": expected page " + std::to_string(expected + 1) +
                              ", outcome " + std::to_string(outcome) + " on page " + std::to_string(page + 1));
    }
    leave();
  }
  std::printf("find mode over the corpus: %zu files, %zu words, %zu on the expected page, %zu hits off the text\n",
              files, pairs, agree, hitsOffText);
  for (const std::string& d : disagreements) std::printf("  disagrees: %s\n", d.c_str());
  // The corpus holds 25 text files of two pages or more with five such words: all of them take part
  // (the sample's share of them where the corpus stride thins it).
  EXPECT_GE(files, mira::testkit::SweepShare(mira::testkit::SanitizerBuild() ? 4u : 25u));
  EXPECT_GE(agree * 100, pairs * 95);
  EXPECT_EQ(hitsOffText, 0u);

  // Cancel during a search of the largest of them for a word it does not hold.
  ASSERT_NE(largest, nullptr);
  SCOPED_TRACE(largest->rel);
  ASSERT_NE(show(*largest), nullptr);
  enter();
  reader()->docViewManager()->goToPage(0, false);
  settle();
  item->searchBar()->setText("qqzxqqzx");
  item->search(item->searchBar());
  Ref<RecordingFindItem> cancelled = item;
  cancelled->cancel(nullptr);
  settle();
  EXPECT_EQ(cancelled->outcomes, std::vector<int32_t>{kFindResultCancelled});
  EXPECT_EQ(cancelled->progressController(), nullptr);
  EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());
  item = nullptr;
  closeAll();
  loading = nullptr;
  settle();
}

}  // namespace
}  // namespace talvoreader::testing
