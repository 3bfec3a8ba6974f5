// Display lists over the real corpus: every page of every file that opens is built and played
// (forms nested, guarded against self-reference) within a time bound per file; optional-content
// visibility is compared with the default configuration as qpdf's JSON view shows it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>

#include "../objectstore/StoreTestSupport.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "velloria/content/DLConsumer.h"
#include "velloria/content/DisplayListCache.h"
#include "velloria/content/OptionalContent.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/ObjectParser.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::content {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;
using Clock = std::chrono::steady_clock;

// Plays forms nested, as a renderer does, through the cache and the nesting guard.
class FormWalker final : public DLConsumer {
 public:
  // Keeps references only, so the cache and the nesting guard must outlive the walker.
  FormWalker(DisplayListCache& cache, FormNesting& nesting) : cache_(cache), nesting_(nesting) {}
  // Returns 0 on every path, so a form that is missing, refused by the guard or damaged does not
  // stop the content that draws it. The name is looked up in the resources of the list being
  // played, which lets a nested form use its own names.
  int32_t DoFormXObject(const char* name, const float (&)[6], const float (&)[4], DLReader& reader) override {
    store::Object form = FindFormXObject(reader.list->record().Resources(), name);
    // The null test comes first because Enter needs a dictionary. When Enter refuses, Leave must
    // not be called; after it succeeds, exactly one Leave has to follow.
    if (form.IsNull() || !nesting_.Enter(form.AsDictionary())) return 0;
    ++forms;
    // Damage inside a form ends here. Otherwise it would skip Leave and reach the page loop, which
    // accepts an error only if the page's own list recorded one.
    try {
      // Passing this walker on is what makes forms within forms arrive at DoFormXObject again.
      ConsumeContent(*cache_.FormList(form.AsDictionary()), *this);
    } catch (const velloria::error&) {
      ++formErrors;
    }
    nesting_.Leave();
    return 0;
  }
  int forms = 0;
  int formErrors = 0;

 private:
  DisplayListCache& cache_;
  FormNesting& nesting_;
};

using store::testing::OpenCorpusStore;

// The time bound is tested between pages, so a slow page can overrun it but no further page is
// started. Files that do not open are passed over, and the totals at the end guard against too
// many of them.
TEST(ContentCorpus, EveryPageBuildsItsDisplayList) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not found";
  constexpr auto kPerFile = std::chrono::milliseconds(1500);
  constexpr int kMaxPages = 5000;
  int files = 0, pages = 0, damaged = 0, entries = 0;
  std::map<int, int> errorCodes;
  for (const CorpusFile& f : Corpus()) {
    std::shared_ptr<store::Store> st = OpenCorpusStore(f);
    // /Count is not trusted: damaged files may claim billions of pages.
    const int32_t count = st ? store::testing::SweptPageCount(*st) : -1;
    if (count < 0) continue;
    ++files;
    const auto start = Clock::now();
    // One cache serves the whole file, so a form used on several pages can be found again. The
    // guard and walker are made anew for each page, so no nesting state carries over.
    DisplayListCache cache(st.get());
    for (int32_t i = 0; i < count && i < kMaxPages && Clock::now() - start < kPerFile; ++i) {
      store::Dictionary page;
      // A page whose dictionary cannot be read is skipped before it is counted, so it does not
      // enter the damage ratio.
      try {
        page = document::GetPageDictionary(*st, i);
      } catch (const velloria::error&) {
        continue;
      }
      ++pages;
      FormNesting nesting;
      FormWalker walker(cache, nesting);
      // Stands outside the try block: damage in the content is expected to be recorded in the list
      // and to surface during playback, not to be thrown here.
      document::PageDisplayListRef list = GetPageDisplayList(cache, page);
      try {
        ConsumeContent(*list, walker);
      } catch (const velloria::error& e) {
        // Only damage found while building is recorded; nothing else may come out of a playback.
        ASSERT_TRUE(list->recordedError().has_value()) << f.rel << " page " << i + 1 << ": error " << e.code;
        ++damaged;
        ++errorCodes[e.code];
        if (std::getenv("MIRA_CONTENT_VERBOSE")) std::printf("%s page %d: error %d\n", f.rel.c_str(), i + 1, e.code);
      } catch (const std::exception& e) {
        FAIL() << f.rel << " page " << i + 1 << ": " << e.what();
      }
      // Holds for damaged pages as well: the list must be finished even when playback ended in an
      // error.
      ASSERT_TRUE(list->complete()) << f.rel;
      entries += static_cast<int>(list->opcodes.size());
      // The files of the clean sample suite have no damaged content.
      if (f.rel.rfind("pysample/", 0) == 0) {
        EXPECT_FALSE(list->recordedError().has_value())
            << f.rel << " page " << i + 1 << ": error " << list->recordedError()->code;
      }
    }
  }
  std::string summary;
  for (auto [code, n] : errorCodes) summary += " code " + std::to_string(code) + ": " + std::to_string(n);
  std::printf("files %d, pages %d, entries %d, pages with damaged content %d (%s)\n", files, pages, entries, damaged,
              summary.c_str());
  // Without a minimum, a corpus that mostly failed to open would pass unnoticed.
  EXPECT_GT(files, 600);
  // Less than one page in twenty: 100 damaged pages need more than 2000 in all. With no pages at
  // all this fails too.
  EXPECT_LT(damaged * 20, pages);  // damaged content stays the exception
}

// Derives the expected visibility of each group from qpdf's output and compares it with the
// configuration read from the store, so the two sides share no parsing code.
TEST(ContentCorpus, OptionalContentFollowsTheDefaultConfiguration) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not found";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  int checked = 0;
  for (const CorpusFile& f : Corpus()) {
    if (!f.has_family("optional-content")) continue;
    std::shared_ptr<store::Store> st = OpenCorpusStore(f);
    if (!st) continue;
    std::vector<std::string> argv{"qpdf", "--json=2", "--json-key=qpdf"};
    if (!f.password().empty()) argv.push_back("--password=" + f.password());
    argv.push_back(f.path.string());
    auto r = mira::testkit::RunProcess(argv, 60);
    // qpdf exits with 3 when it succeeded with warnings, and its output is still usable.
    if (r.exit_code != 0 && r.exit_code != 3) continue;
    // The second element of the "qpdf" array holds the objects, keyed like "obj:5 0 R", and the
    // trailer.
    nlohmann::json objects = nlohmann::json::parse(r.out)["qpdf"][1];
    // Follows one reference, which qpdf writes as a string ending in " R". An absent object gives
    // null, which the type checks below turn into a skipped file or list; direct values come back
    // unchanged.
    auto resolve = [&](const nlohmann::json& v) -> nlohmann::json {
      if (v.is_string() && v.get<std::string>().size() > 2 && v.get<std::string>().ends_with(" R")) {
        auto it = objects.find("obj:" + v.get<std::string>());
        return it == objects.end() ? nlohmann::json() : (*it)["value"];
      }
      return v;
    };
    nlohmann::json root = resolve(objects["trailer"]["value"]["/Root"]);
    nlohmann::json ocp = resolve(root.value("/OCProperties", nlohmann::json()));
    if (!ocp.is_object()) continue;
    nlohmann::json ocgs = resolve(ocp.value("/OCGs", nlohmann::json()));
    nlohmann::json d = resolve(ocp.value("/D", nlohmann::json()));
    if (!ocgs.is_array() || !d.is_object()) continue;
    // Expected: BaseState, then ON, then OFF.
    std::map<std::string, bool> expected;
    // Any base state other than /OFF, or none at all, starts the groups as visible.
    const bool base = d.value("/BaseState", std::string("/ON")) != "/OFF";
    for (const auto& g : ocgs) expected[g.get<std::string>()] = base;
    // The order matters: a group named in both lists ends up hidden because /OFF is applied last.
    // The third character tells the keys apart, 'N' in /ON and 'F' in /OFF.
    for (const char* key : {"/ON", "/OFF"}) {
      nlohmann::json list = resolve(d.value(key, nlohmann::json()));
      if (!list.is_array()) continue;
      // Entries that /OCGs does not name are ignored, so the set of groups to check does not grow.
      for (const auto& g : list)
        if (g.is_string() && expected.count(g.get<std::string>())) expected[g.get<std::string>()] = key[2] == 'N';
    }
    OptionalContentConfiguration config(*st);
    for (const auto& [ref, visible] : expected) {
      // Asked through a reference, as an /OC entry gives it.
      const std::string holderText = "<< /OC " + ref + " >>";
      store::Object holder = store::ParseStandaloneValue(
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(holderText.data()), holderText.size()), st.get());
      // Takes the raw value out of the dictionary so that it stays a reference; the assertion
      // below makes sure it was not resolved on the way.
      store::Object oc = store::Object::FromValue(holder, false, store::Dictionary::FindValue(*holder.value(), "OC"));
      ASSERT_TRUE(oc.IsReference()) << ref;
      EXPECT_EQ(IsOptionalContentVisible(config, oc), visible) << f.rel << " " << ref;
      ++checked;
    }
  }
  std::printf("optional-content groups checked: %d\n", checked);
  // Files can drop out at several points above, so a minimum proves that groups were really
  // compared.
  EXPECT_GT(checked, 5);
}

}  // namespace
}  // namespace velloria::pdf::content
