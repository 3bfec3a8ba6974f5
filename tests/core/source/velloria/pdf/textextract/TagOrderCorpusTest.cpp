// The reading order of inferred paragraphs against the order the tagged files of the corpus give
// their content in their structure tree. The build does not read tags, so this is a measure, not a
// bar: for every page it prints Kendall's tau between the order of marked-content identifiers met
// leaf by leaf in our reading order and their order in the tag tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "TextRunStarts.h"
#include "testkit/Corpus.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/GState.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/pdf/textextract/TextDLConsumer.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::textextract {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;

// The innermost marked-content identifier of every text-show entry that shows glyphs.
class McidRecorder final : public testing::TextRunStarts {
 public:
  using TextRunStarts::TextRunStarts;
  // Keyed by display-list entry and ordered, so the test can take the identifiers of a leaf as one
  // span of entries. An entry shown under no identifier is absent.
  std::map<uint32_t, int32_t> mcidOfEntry;

  bool BeginTextRun(int32_t, bool) override {
    const auto& ids = markedContentIds();
    // Walks from the innermost level outwards and stops at the first identifier that is not
    // negative: {5, -1} records 5. Testing before the decrement keeps the unsigned index from
    // wrapping when the list is empty.
    for (size_t i = ids.size(); i-- > 0;) {
      if (ids[i] >= 0) {
        mcidOfEntry[position().entryIndex] = ids[i];
        break;
      }
    }
    return false;
  }
};

using PageKey = std::pair<int64_t, int32_t>;

// The same key serves pages and tag elements. A page reached through Pg and the same page taken
// from the page tree must give equal keys, or the page would find no tags.
PageKey KeyOf(const store::Dictionary& d) { return {d.container().identity, d.container().sourceObjectStream}; }

// The tag tree's marked-content references in tree order, per page. Bounded against hostile trees:
// depth, node count and elements met twice.
class TagTreeWalk {
 public:
  std::map<PageKey, std::vector<int32_t>> mcids;

  // `page` is the page inherited from the elements above, and the first call passes an empty
  // object. Arrays use up a level of depth too, so elements nested through arrays cost two levels
  // each.
  void Walk(const store::Object& k, const store::Object& page, int depth) {
    if (depth > 64 || ++nodes_ > 200000) return;
    if (k.IsInteger()) {
      // A bare integer is a marked-content identifier on the inherited page. With no page known
      // yet, it cannot be placed and is dropped.
      if (page.IsDictionary()) mcids[KeyOf(page.AsDictionary())].push_back(k.IntegerValue());
      return;
    }
    if (k.IsArray()) {
      const store::Array a = k.AsArray();
      for (size_t i = 0; i < a.Count(); ++i) Walk(a.Get(i), page, depth + 1);
      return;
    }
    if (!k.IsDictionary()) return;
    const store::Dictionary d = k.AsDictionary();
    // An element met again is dropped with everything below it, which ends cycles and keeps its
    // identifiers from being listed twice.
    if (!seen_.insert(KeyOf(d)).second) return;
    const store::Object pg = d.Get("Pg");
    // An element's own Pg replaces the inherited page for itself and its children; one without Pg
    // passes on what it was given.
    const store::Object here = pg.IsDictionary() ? pg : page;
    const store::Object mcid = d.Get("MCID");
    if (mcid.IsInteger()) {
      if (here.IsDictionary()) mcids[KeyOf(here.AsDictionary())].push_back(mcid.IntegerValue());
      // A dictionary with an MCID is a reference to content, a leaf of the tree, so its K is not
      // read.
      return;
    }
    const store::Object type = d.Get("Type");
    // An object reference points at a whole object and not at marked content, so it adds nothing
    // to the order.
    if (type.IsName() && type.NameValue() == "OBJR") return;
    Walk(d.Get("K"), here, depth + 1);
  }

 private:
  size_t nodes_ = 0;
  std::set<PageKey> seen_;
};

// Kendall's tau-a between two orders of the same items; nullopt below two items.
std::optional<double> KendallTau(const std::vector<int32_t>& ours, const std::vector<int32_t>& theirs) {
  std::map<int32_t, size_t> rank;
  // emplace keeps the first place of an identifier listed twice. Identifiers found on one side
  // only are left out of the measure.
  for (size_t i = 0; i < theirs.size(); ++i) rank.emplace(theirs[i], i);
  std::vector<size_t> r;
  for (int32_t m : ours) {
    auto it = rank.find(m);
    if (it != rank.end()) r.push_back(it->second);
  }
  // Fewer than two items make no pair, and the division below would be 0 by 0.
  if (r.size() < 2) return std::nullopt;
  int64_t concordant = 0, discordant = 0;
  // Equal ranks would count as discordant. The caller passes each identifier once, so all ranks
  // differ and the result stays between -1 and 1.
  for (size_t i = 0; i < r.size(); ++i)
    for (size_t j = i + 1; j < r.size(); ++j) (r[i] < r[j] ? concordant : discordant) += 1;
  return static_cast<double>(concordant - discordant) / static_cast<double>(concordant + discordant);
}

// Takes a copy because it sorts. An even count gives the mean of the middle two, so {1, 4} gives
// 2.5; an empty list gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

TEST(TagOrderCorpus, KendallTauOfParagraphOrderAgainstTheTagTree) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not found";
  constexpr int kPagesPerFile = 10;
  int files = 0, measured = 0, high = 0;
  double sum = 0;
  std::vector<double> inferredTaus, fallbackTaus;
  for (const CorpusFile& f : Corpus()) {
    if (!f.facts.value("tagged", false)) continue;
    // One scope per file, declared before the store and the caches so that it outlives them.
    ThreadLocalStoreScope scope;
    std::shared_ptr<store::Store> st;
    try {
      st = std::make_shared<store::Store>(data_io::FileDataStore::Open(f.path.string()));
      // A file that does not open or authenticate is passed over before it is counted, so `files`
      // holds only those actually read.
      if (!st->Authenticate(f.password().c_str())) continue;
    } catch (const velloria::error&) {
      continue;
    }
    ++files;
    TagTreeWalk tags;
    try {
      const store::Object root = st->GetTrailer().Get("Root");
      if (root.IsDictionary()) {
        const store::Object tree = root.AsDictionary().Get("StructTreeRoot");
        if (tree.IsDictionary()) tags.Walk(tree.AsDictionary().Get("K"), store::Object(), 0);
      }
    } catch (const velloria::error&) {
      // A damaged tag tree gives what was read before the damage.
    }
    render::DocumentCaches caches(*st);
    PageStructureCache cache;
    TextExtractionSettings settings;
    // The settings hold plain pointers to these two locals, which live until the page loop of this
    // file is done.
    settings.caches = &caches;
    settings.structures = &cache;
    const int32_t pageCount = std::min<int32_t>(kPagesPerFile, std::max(0, f.expected_pages()));
    for (int32_t i = 0; i < pageCount; ++i) {
      try {
        const store::Dictionary page = document::GetPageDictionary(*st, i);
        auto tagged = tags.mcids.find(KeyOf(page));
        // A page the tag tree does not mention has nothing to compare with and is not counted as
        // measured.
        if (tagged == tags.mcids.end()) continue;
        std::shared_ptr<const PageStructure> s = GetPageStructure(settings, i);
        render::GStateConsumerContextImpl context;
        context.colorContext = &caches;
        document::PageDisplayListRef list = caches.GetPageDisplayList(page);
        McidRecorder recorder(st.get(), context, &list->record(), &caches, i, FoldSwitches{});
        // The run fills the recorder's map, so it has to come before the leaves are matched to
        // entries below.
        recorder.RunTextConsumer(*list);
        // Identifiers in our reading order: leaf by leaf, each at its first appearance. Leaves
        // without text (stray spaces, read last) are no paragraphs to order.
        struct Leaves final : StructureVisitor {
          std::vector<ContentRange> ranges;
          bool inferred = false;
          void VisitLeaf(StructureElement& e) override {
            // The flag test applies to inferred structures only; in a fallback structure every
            // leaf with a block counts.
            if (e.block() && !(inferred && e.attributes().flag == 0)) ranges.push_back(e.block()->range);
          }
        } leaves;
        // Has to be set before the visit, which reads it at each leaf.
        leaves.inferred = !s->useFallback();
        VisitStructureLeaves(leaves, s->activeRoot());
        std::vector<int32_t> ours;
        std::set<int32_t> met;
        for (const ContentRange& r : leaves.ranges) {
          // Takes the entries from the leaf's first to its last, both included. When two leaves
          // share an entry or an identifier, the leaf read first claims it, since `met` lets each
          // identifier through once.
          for (auto it = recorder.mcidOfEntry.lower_bound(r.start.entryIndex);
               it != recorder.mcidOfEntry.end() && it->first <= r.end.entryIndex; ++it)
            if (met.insert(it->second).second) ours.push_back(it->second);
        }
        const std::optional<double> tau = KendallTau(ours, tagged->second);
        // Pages sharing fewer than two identifiers with the tag tree drop out here, so they weigh
        // on neither the mean nor the median.
        if (!tau) continue;
        ASSERT_GE(*tau, -1.0);
        ASSERT_LE(*tau, 1.0);
        ++measured;
        sum += *tau;
        (s->useFallback() ? fallbackTaus : inferredTaus).push_back(*tau);
        high += *tau >= 0.9;
        std::printf("  tag order: %s p%d tau %.3f (%zu identifiers)%s\n", f.rel.c_str(), i + 1, *tau, ours.size(),
                    s->useFallback() ? " (fallback)" : "");
      } catch (const velloria::error& e) {
        std::printf("  tag order: %s p%d: engine error %d\n", f.rel.c_str(), i + 1, e.code);
      }
    }
  }
  // The median of all pages needs both groups in one list; the inferred pages are then reported
  // again by themselves.
  std::vector<double> all = inferredTaus;
  all.insert(all.end(), fallbackTaus.begin(), fallbackTaus.end());
  std::printf("tagged files %d, pages measured %d, mean tau %.3f, median %.3f, tau >= 0.9 on %d (%.1f%%)\n", files,
              measured, measured ? sum / measured : 0.0, Median(all), high, measured ? 100.0 * high / measured : 0.0);
  double inferredSum = 0;
  for (double t : inferredTaus) inferredSum += t;
  std::printf("pages with an inferred structure %zu: mean tau %.3f, median %.3f; fallback pages %zu\n",
              inferredTaus.size(), inferredTaus.empty() ? 0.0 : inferredSum / static_cast<double>(inferredTaus.size()),
              Median(inferredTaus), fallbackTaus.size());
  // The one demand on the totals is that some tagged file was read. A low tau does not fail the
  // test.
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace velloria::pdf::textextract
