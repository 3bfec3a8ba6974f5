// Linearized corpus files: the decoded page offset hint table agrees with qpdf's.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"
#include "testkit/Process.h"
#include "velloria/io/DataStore.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/HintTables.h"
#include "velloria/objectstore/LinearizationRanges.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::store {
namespace {

using mira::testkit::Corpus;

bool Flag(const mira::testkit::CorpusFile& f, const char* key) {
  auto it = f.facts.find(key);
  return it != f.facts.end() && it->is_boolean() && it->get<bool>();
}

// One page's numbers as qpdf prints them; a field stays 0 when its line is absent.
struct QpdfPage {
  int nobjects = 0;
  int length = 0;
};

// The per-page lines of `qpdf --show-linearization`; empty when qpdf shows no page table.
std::vector<QpdfPage> QpdfPages(const std::string& path) {
  // qpdf exits with 3 when it succeeded with warnings, so its output is still usable then.
  auto r = mira::testkit::RunProcess({"qpdf", "--show-linearization", path});
  std::vector<QpdfPage> pages;
  if (r.exit_code != 0 && r.exit_code != 3) return pages;
  // Parsing starts at the page table's heading, so similar lines printed before it cannot match.
  const size_t table = r.out.find("Page Offsets Hint Table");
  if (table == std::string::npos) return pages;
  std::istringstream in(r.out.substr(table));
  std::string line;
  std::smatch m;
  // The anchors and the exact two-space indent keep other fields whose names merely contain
  // "length" from matching.
  const std::regex page("^Page (\\d+):"), nobjects("^  nobjects: (\\d+)"), length("^  length: (\\d+)");
  while (std::getline(in, line)) {
    // Stopping at the next table keeps its lines from overwriting the last page's numbers.
    if (line.starts_with("Shared Objects Hint Table")) break;
    // A "Page n:" line opens a new entry and the lines after it fill that entry. The table's
    // header fields come before the first such line, so they are dropped while the list is empty.
    // The printed page number is not used; order alone gives the index.
    if (std::regex_search(line, m, page)) pages.emplace_back();
    else if (!pages.empty() && std::regex_search(line, m, nobjects)) pages.back().nobjects = std::stoi(m[1]);
    else if (!pages.empty() && std::regex_search(line, m, length)) pages.back().length = std::stoi(m[1]);
  }
  return pages;
}

// qpdf serves as the independent decoder: wherever it prints a page table, the store must decode
// one with the same object count and byte length for each page.
TEST(HintTablesCorpus, PageTableAgreesWithQpdf) {
  if (Corpus().empty()) GTEST_SKIP() << "no corpus";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  ContextLock<KZ3AppTraits> lock(&SharedApplicationContext());
  int compared = 0;
  for (const auto& f : Corpus()) {
    // Encrypted files' hint streams need the security handler; they are left to the driver.
    if (!Flag(f, "linearized") || Flag(f, "encrypted") || compared >= 40) continue;
    SCOPED_TRACE(f.rel);
    const std::vector<QpdfPage> expected = QpdfPages(f.path.string());
    if (expected.empty()) continue;
    std::shared_ptr<Store> store;
    try {
      // A file the store cannot open is skipped, since this test is about the tables only.
      store = std::make_shared<Store>(data_io::FileDataStore::Open(f.path.string()));
    } catch (const error&) {
      continue;
    }
    if (!store->linearized()) continue;
    bool available = false;
    // An error here is a failure and not a skip, because qpdf has already decoded the same tables.
    try {
      available = store->HintTablesAvailable();
    } catch (const error& e) {
      ADD_FAILURE() << "error " << e.code;
      continue;
    }
    // These two checks are fatal because the code after them dereferences the tables and indexes
    // them by qpdf's page count.
    ASSERT_TRUE(available) << "qpdf decodes the tables, we do not";
    const HintTables& t = *store->hint_tables();
    ASSERT_EQ(t.objects_per_page.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(t.objects_per_page[i], expected[i].nobjects) << "page " << i;
      EXPECT_EQ(t.page_lengths[i], expected[i].length) << "page " << i;
    }
    ++compared;
  }
  // Guards against a run that passes only because nearly every file was skipped.
  EXPECT_GT(compared, 5);
}

// Flattens the set, which is keyed by range start, into (start, end) pairs.
std::vector<std::pair<uint64_t, uint64_t>> List(const data_io::RangeSet& set) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const auto& [start, r] : set.ranges()) out.push_back({start, r.end});
  return out;
}

// Linearized corpus files: page objects found through the hint tables map back to their index,
// and every page plan holds the page object's bytes within the file.
TEST(LinearizationRanges, PagePlansCoverThePageObjects) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "no corpus";
  ContextLock<KZ3AppTraits> lock(&SharedApplicationContext());
  int checked = 0;
  for (const auto& f : mira::testkit::Corpus()) {
    if (!Flag(f, "linearized") || Flag(f, "encrypted") || Flag(f, "broken") || checked >= 15) continue;
    SCOPED_TRACE(f.rel);
    std::shared_ptr<Store> store;
    try {
      store = std::make_shared<Store>(data_io::FileDataStore::Open(f.path.string()));
      // The hint tables are decoded inside the try, so a file whose tables raise an error is
      // skipped here, unlike in PageTableAgreesWithQpdf.
      if (!store->linearized() || store->repaired() || !store->HintTablesAvailable()) continue;
    } catch (const error&) {
      continue;
    }
    const int32_t pages = static_cast<int32_t>(store->hint_tables()->objects_per_page.size());
    // The first six pages at most are checked, which limits the work on long files.
    for (int32_t i = 0; i < std::min(pages, 6); ++i) {
      const int32_t number = store->GetLinearizedPageObject(i);
      ASSERT_GT(number, 0) << "page " << i;
      // Index to object number and back must be a round trip.
      EXPECT_EQ(store->GetLinearizedPageIndex(number), i);
      const XRefEntry e = store->FindXRefEntry(number);
      // Only an in-use entry's location is compared with the byte ranges; an entry of another
      // kind, such as one in an object stream, is passed over.
      if (e.kind != XRefEntry::kInUse) continue;
      bool covered = false;
      for (const auto& [start, end] : List(GetPageRanges(*store, i))) {
        EXPECT_LE(end, static_cast<uint64_t>(store->length()));
        // Ranges are half-open: one from 500 to 600 covers an object that starts at 599 but not
        // one at 600. One matching range is enough.
        covered |= start <= static_cast<uint64_t>(e.location) && static_cast<uint64_t>(e.location) < end;
      }
      EXPECT_TRUE(covered) << "page " << i << " object " << number << " at " << e.location;
    }
    ++checked;
  }
  EXPECT_GT(checked, 3);
}

using mira::testkit::ReadFileBytes;

// Linearized files answer page lookups through /N and the hint tables when those check out; for
// every index the shortcut and the page-tree walk name the same page, and the page's index comes
// back the same both ways.
TEST(HintTablesCorpus, LinearizedPageLookupsMatchThePageTree) {
  if (Corpus().empty()) GTEST_SKIP() << "no corpus";
  ContextLock<KZ3AppTraits> lock(&SharedApplicationContext());
  int files = 0, served = 0, pages_checked = 0;
  for (const auto& f : Corpus()) {
    if (!Flag(f, "linearized") || Flag(f, "encrypted") || Flag(f, "broken")) continue;
    SCOPED_TRACE(f.rel);
    std::shared_ptr<Store> store;
    int32_t tree_count = 0;
    // Reading /Count belongs to the try as well, so a file without a usable page tree is left out
    // before it is counted in `files`.
    try {
      store = std::make_shared<Store>(data_io::FileDataStore::Open(f.path.string()));
      tree_count = document::GetCatalog(*store).GetRequiredDictionary("Pages").GetRequiredInteger("Count");
    } catch (const error&) {
      continue;
    }
    ++files;
    // A negative count means the store does not use the shortcuts for this file. Such a file
    // counts in `files` but not in `served`.
    const int32_t linearized = store->GetLinearizedPageCount();
    if (linearized < 0) continue;
    ++served;
    EXPECT_EQ(linearized, tree_count);
    EXPECT_EQ(document::GetPageCount(*store), tree_count);
    const Dictionary root = document::GetCatalog(*store).GetRequiredDictionary("Pages");
    for (int32_t i = 0; i < tree_count && i < 2000; ++i) {
      Reference by_tree{};
      // Where the tree walk itself fails there is nothing to compare the shortcut with, so that
      // index is skipped.
      try {
        by_tree = document::FindPageReferenceInTree(root, i);
      } catch (const error&) {
        continue;
      }
      const Reference shortcut = document::FindPageReference(*store, i);
      EXPECT_EQ(shortcut.number, by_tree.number) << "page " << i;
      EXPECT_EQ(shortcut.generation, by_tree.generation) << "page " << i;
      const Object page = store->ResolveReference(by_tree);
      // The first lookup may use the shortcuts and the second goes through the tree; both must
      // return the index the page was found under.
      EXPECT_EQ(document::GetPageIndex(*store, page), i);
      EXPECT_EQ(document::GetPageIndexInTree(*store, by_tree), i);
      ++pages_checked;
    }
    // The shortcuts stayed on: no lookup found a number that is no page.
    EXPECT_EQ(store->GetLinearizedPageCount(), tree_count);

    // The same file with a /N that disagrees with the page tree (same length, so still taken as
    // linearized): the shortcuts are not used and the tree answers.
    std::string bytes = ReadFileBytes(f.path.string());
    // Looks for /N after the /Linearized key. A hit beyond the first 1024 bytes is taken to be
    // some other /N, and the file is left out of this part.
    const size_t n_at = bytes.find("/N ", bytes.find("/Linearized"));
    if (n_at == std::string::npos || n_at > 1024) continue;
    // Changes the first digit of the value without changing its length, so no offset in the file
    // moves: 12 becomes 22, and 9 becomes 8 because 10 would need another byte.
    char& digit = bytes[n_at + 3];
    digit = digit == '9' ? '8' : static_cast<char>(digit + 1);
    Store altered(data_io::MakeMemoryStore(std::string_view(bytes)));
    EXPECT_TRUE(altered.linearized());
    // With /N contradicting the tree's /Count, both shortcuts answer -1, yet the page count and
    // the first page still come out right through the tree.
    EXPECT_EQ(altered.GetLinearizedPageCount(), -1);
    EXPECT_EQ(altered.GetLinearizedPageObject(0), -1);
    EXPECT_EQ(document::GetPageCount(altered), tree_count);
    EXPECT_EQ(document::FindPageReference(altered, 0).number, document::FindPageReference(*store, 0).number);
  }
  EXPECT_GT(files, 5);
  // Counted apart from `files`: without it the test could pass with the shortcuts turned off
  // everywhere.
  EXPECT_GT(served, 5);
  EXPECT_GT(pages_checked, 30);
  std::printf("linearized files %d, served by the shortcuts %d, pages checked %d\n", files, served, pages_checked);
}

}  // namespace
}  // namespace velloria::pdf::store
