// The outline bookmark manager on the corpus: every file with an outline that opens is walked level
// by level through the manager on the real document thread, and the tree of titles (nesting and
// order) compared with the outline `qpdf --json` reports, titles compared after Unicode NFC. On ten
// of those files each top-level entry is chosen, and the view must show the page qpdf gives.
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <deque>
#include <map>
#include <optional>

#include "../../src/ShowFromStart.h"
#include "../../src/CorpusDocumentTest.h"
#include "BookmarkTestSupport.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <nlohmann/json.hpp>

namespace talvoreader::testing {

// Checks an outline read through the bookmark manager against the one qpdf reports for the same
// file. One test turns both into trees of normalized titles and stops at the first place they
// differ; the other jumps to top-level entries and checks the page shown and the position kept
// from before the jump. Both go through the fixture's open, ask and closeDocument, and the entries
// that ask returns are borrowed pointers, used only while that file is open.
MIRA_DEFINE_SHARED_TEST_APP(TestApp)

namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;

// Entries walked per file at most (the largest corpus outlines stay well below).
constexpr size_t kMaxEntries = 50000;
// The jump test stops once it has opened this many files, and fails if the corpus yields fewer.
constexpr int kNavigationFiles = 10;

// Both sides of the comparison pass through here, so an "e" followed by a combining acute equals
// the single precomposed letter. If ICU reports an error the text comes back unchanged.
std::string Nfc(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return utf8;
  const icu::UnicodeString in = icu::UnicodeString::fromUTF8(utf8);
  icu::UnicodeString out = nfc->normalize(in, status);
  if (U_FAILURE(status)) return utf8;
  std::string back;
  out.toUTF8String(back);
  return back;
}

// Common form of both trees: order in the vector is sibling order, and nothing but title and
// nesting is compared.
struct TitleNode {
  std::string title;
  std::vector<TitleNode> kids;
};

// Recurses through "kids". Anything that is not an array gives an empty level, and an item without
// a title gets an empty one.
std::vector<TitleNode> FromQpdf(const nlohmann::json& items) {
  std::vector<TitleNode> out;
  if (!items.is_array()) return out;
  for (const auto& item : items) {
    TitleNode n;
    n.title = Nfc(item.value("title", std::string()));
    if (item.contains("kids")) n.kids = FromQpdf(item["kids"]);
    out.push_back(std::move(n));
  }
  return out;
}

// The first place where the two trees differ ("" when equal).
std::string FirstDifference(const std::vector<TitleNode>& ours, const std::vector<TitleNode>& theirs,
                            const std::string& path = "") {
  // Runs to the longer length so that a surplus on either side is reported. With ours [A] and
  // theirs [A, B], index 0 matches and index 1 gives "/1: missing "B"". A title is checked before
  // its children, so the path names the earliest difference in reading order.
  for (size_t i = 0; i < std::max(ours.size(), theirs.size()); ++i) {
    const std::string at = path + "/" + std::to_string(i);
    if (i >= ours.size()) return at + ": missing \"" + theirs[i].title + "\"";
    if (i >= theirs.size()) return at + ": extra \"" + ours[i].title + "\"";
    if (ours[i].title != theirs[i].title) return at + ": \"" + ours[i].title + "\" for \"" + theirs[i].title + "\"";
    std::string d = FirstDifference(ours[i].kids, theirs[i].kids, at);
    if (!d.empty()) return d;
  }
  return {};
}

// Answers nullopt when qpdf gives no usable result, which callers treat as nothing to compare with
// rather than as an empty outline.
std::optional<nlohmann::json> QpdfOutlines(const CorpusFile& f) {
  std::vector<std::string> argv{"qpdf", "--json", "--json-key=outlines"};
  if (!f.password().empty()) argv.push_back("--password=" + f.password());
  argv.push_back(f.path.string());
  const auto r = mira::testkit::RunProcess(argv, 120);
  // qpdf exits with 3 when it succeeded with warnings, so that output is still used.
  if (r.timed_out || (r.exit_code != 0 && r.exit_code != 3)) return std::nullopt;
  // With exceptions turned off, malformed output yields a discarded value, tested on the next
  // line.
  nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  if (j.is_discarded() || !j.contains("outlines")) return std::nullopt;
  return std::move(j["outlines"]);
}

class PVBookmarkManagerCorpusTest : public CorpusDocumentTest {
 protected:
  void SetUp() override {
    CorpusDocumentTest::SetUp();
    // A skip raised in the base SetUp only returns from that function, so it has to be checked
    // here before going on.
    if (IsSkipped()) return;
    if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  }
  // On failure no view exists, so bm() must not be used; the tests still call closeDocument before
  // the next file.
  bool open(const CorpusFile& f, PDFViewMode mode) {
    if (!openDocument(f)) return false;
    view = std::make_unique<BookmarkViewManager>(doc.get(), loader.get(), 768, 1024,
                                                 [](QorDocument* d) { return new RecordingBookmarkManager(d); });
    ShowFromStart(*view, mode);
    settle();
    return true;
  }
  void releaseViews() override { view.reset(); }
  // The cast holds because open always makes the view with a RecordingBookmarkManager.
  RecordingBookmarkManager& bm() { return static_cast<RecordingBookmarkManager&>(*view->bookmarks); }
  // Reads one level of children, with null for the top level. Old deliveries are cleared first so
  // levels don't mix, and settle lets the queued request finish before the record is read.
  std::vector<PVBookmark*> ask(PVBookmark* parent) {
    bm().delivered.clear();
    bm().getChildBookmarksFromNthPosition(parent, 0);
    settle();
    std::vector<PVBookmark*> out;
    for (const auto& d : bm().delivered) out.push_back(d.entry);
    return out;
  }
  // The whole outline as the menu would read it, level by level.
  std::vector<TitleNode> Walk(size_t* entries) {
    std::vector<TitleNode> top;
    std::deque<std::pair<PVBookmark*, std::vector<TitleNode>*>> pending{{nullptr, &top}};
    // Breadth first. The limit is tested between levels, so the last level read may pass it;
    // levels still pending then stay empty and show up as missing.
    while (!pending.empty() && *entries < kMaxEntries) {
      auto [parent, into] = pending.front();
      pending.pop_front();
      const std::vector<PVBookmark*> level = ask(parent);
      into->reserve(level.size());
      for (PVBookmark* e : level) into->push_back({Nfc(std::string(e->title.view())), {}});
      *entries += level.size();
      // Pointers to the children's vectors are taken only after the level is completely filled,
      // since a later push_back could move the nodes and leave them dangling.
      for (size_t i = 0; i < level.size(); ++i)
        if (level[i]->hasChildren) pending.push_back({level[i], &(*into)[i].kids});
    }
    return top;
  }

  std::unique_ptr<BookmarkViewManager> view;
};

// Files that don't open or that qpdf can't report on are left out of the comparison without
// failing the test.
TEST_F(PVBookmarkManagerCorpusTest, OutlineTreesAgreeWithQpdf) {
  int withOutlines = 0, opened = 0, compared = 0, agreed = 0;
  size_t entries = 0;
  std::vector<std::string> differences, notOpened;
  for (const CorpusFile& f : Corpus()) {
    if (!f.facts.value("has_outlines", false)) continue;
    ++withOutlines;
    SCOPED_TRACE(f.rel);
    if (!open(f, kViewModeSinglePage)) {
      notOpened.push_back(f.rel);
      closeDocument();
      continue;
    }
    ++opened;
    const std::optional<nlohmann::json> reference = QpdfOutlines(f);
    if (!reference) {
      closeDocument();
      continue;
    }
    ++compared;
    const std::vector<TitleNode> theirs = FromQpdf(*reference);
    // An outline without items must answer false here, even though the corpus facts list the file
    // as having one.
    EXPECT_EQ(bm().hasBookmarksSync(), !theirs.empty());
    size_t walked = 0;
    const std::vector<TitleNode> ours = Walk(&walked);
    entries += walked;
    const std::string d = FirstDifference(ours, theirs);
    if (d.empty()) {
      ++agreed;
    } else {
      differences.push_back(f.rel + " " + d);
    }
    closeDocument();
  }
  std::printf("outline bookmarks: %d files with outlines, %d opened, %d compared with qpdf, %d agree, %zu entries\n",
              withOutlines, opened, compared, agreed, entries);
  for (const std::string& n : notOpened) std::printf("  not opened: %s\n", n.c_str());
  for (const std::string& d : differences) std::printf("  differs: %s\n", d.c_str());
  EXPECT_GT(compared, 0);
  EXPECT_TRUE(differences.empty());
}

TEST_F(PVBookmarkManagerCorpusTest, TopLevelEntriesShowTheirPage) {
  int files = 0, jumps = 0;
  for (const CorpusFile& f : Corpus()) {
    if (files >= kNavigationFiles) break;
    if (!f.facts.value("has_outlines", false)) continue;
    const std::optional<nlohmann::json> reference = QpdfOutlines(f);
    // A lone top-level entry is not enough; at least two are required. This is settled from qpdf's
    // output before the document is opened.
    if (!reference || !reference->is_array() || reference->size() < 2) continue;
    // Files whose every top-level entry leads to a page qpdf names.
    std::vector<int> pages;
    for (const auto& item : *reference) {
      const auto& p = item.contains("destpageposfrom1") ? item["destpageposfrom1"] : nlohmann::json();
      if (!p.is_number_integer()) break;
      // qpdf counts pages from 1 and the view from 0, so position 3 becomes page 2. An entry
      // without a whole-number position ends the loop early, leaving the sizes unequal, and the
      // file is passed over.
      pages.push_back(p.get<int>() - 1);
    }
    if (pages.size() != reference->size()) continue;
    SCOPED_TRACE(f.rel);
    if (!open(f, kViewModeSinglePage)) {
      closeDocument();
      continue;
    }
    // Counted only after a successful open, so a file that fails doesn't use up one of the places.
    ++files;
    const std::vector<PVBookmark*> top = ask(nullptr);
    ASSERT_EQ(top.size(), pages.size());
    for (size_t i = 0; i < top.size(); ++i) {
      // Start from a page the entry does not lead to.
      view->goToPage(pages[i] == 0 ? view->getNumPages() - 1 : 0, false);
      settle();
      // Taken once the starting page has settled and before the jump, because the view must
      // afterwards hold exactly this place as its previous position. For an entry leading to page
      // 0 of a five-page file, that is page 4.
      QorLastViewedPosition before;
      view->getLastViewedPosition(before);
      bm().navigateToBookmark(top[i]);
      settle();
      ++jumps;
      EXPECT_EQ(view->getCurrentPage(), pages[i]) << "entry " << i;
      const QorLastViewedPosition& kept = view->previousPosition();
      EXPECT_EQ(kept.page, before.page);
      EXPECT_EQ(kept.scrollOffset.x, before.scrollOffset.x);
      EXPECT_EQ(kept.scrollOffset.y, before.scrollOffset.y);
      EXPECT_EQ(kept.zoom, before.zoom);
      EXPECT_EQ(kept.viewMode, kViewModeSinglePage);
    }
    closeDocument();
  }
  std::printf("outline jumps: %d files, %d top-level entries chosen\n", files, jumps);
  EXPECT_EQ(files, kNavigationFiles);
}

}  // namespace
}  // namespace talvoreader::testing
