/*
 * Checks how display lists for pages and forms are cached, and how nested forms are kept from
 * playing without end. Small documents are built in memory, the page's list is played into a
 * counting consumer, and each Do operator leads that consumer to fetch the form's list from the
 * same cache and play it recursively. FormNesting is asked before each form is played and told
 * when it ends. The last test purges the cache between plays to see which lists survive.
 */
#include "velloria/content/DisplayListCache.h"

#include <gtest/gtest.h>

#include "testkit/PdfBuilder.h"
#include "velloria/content/DLConsumer.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/ObjectParser.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/MemoryContext.h"

namespace velloria::pdf::content {
namespace {

// Plays forms nested, as a renderer does, counting what it plays and what the guard refuses.
class FormCounter final : public DLConsumer {
 public:
  FormCounter(DisplayListCache& cache, FormNesting& nesting) : cache_(cache), nesting_(nesting) {}
  int32_t DoFormXObject(const char* name, const float (&)[6], const float (&)[4], DLReader& reader) override {
    // The name is looked up in the resources of the list now playing, so a nested form resolves
    // names through its own resources and not the page's.
    store::Object form = FindFormXObject(reader.list->record().Resources(), name);
    if (form.IsNull()) return 0;
    // A refused form returns before Leave, because only a successful Enter may be paired with one.
    if (!nesting_.Enter(form.AsDictionary())) {
      ++refused;
      return 0;
    }
    ++played;
    maxDepth = std::max(maxDepth, nesting_.depth());
    // Playing the form can call this method again for the forms inside it. The reference returned
    // by FormList lasts until the whole call ends, so the list stays held while it plays.
    ConsumeContent(*cache_.FormList(form.AsDictionary()), *this);
    nesting_.Leave();
    return 0;
  }
  int32_t SetLineWidth(float) override {
    ++strokes;
    return 0;
  }
  size_t played = 0, refused = 0, maxDepth = 0, strokes = 0;

 private:
  DisplayListCache& cache_;
  FormNesting& nesting_;
};

struct FormCase {
  const char* name;
  // Forms 4, 5, 6 (each with /XObject << /A 4 0 R /B 5 0 R /C 6 0 R >>) and their content.
  std::string a, b, c;
  size_t played, refused;
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class FormGuardCases : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormGuardCases, FormsThatDrawThemselvesAreSkipped) {
  const FormCase& fc = GetParam();
  mira::testkit::PdfBuilder b;
  // The first three numbers are reserved here so that the streams added next become objects 4, 5
  // and 6, which the resource string names literally. Adding an object before them would break
  // those references.
  const int catalog = b.Reserve();
  const int pages = b.Reserve();
  const int page = b.Reserve();
  const std::string res = "/Resources << /XObject << /A 4 0 R /B 5 0 R /C 6 0 R >> >>";
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + res;
  b.AddStream(form, fc.a);
  b.AddStream(form, fc.b);
  b.AddStream(form, fc.c);
  const int content = b.AddStream("", "1 w /A Do");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 10 10] /Contents " +
                  std::to_string(content) + " 0 R " + res + " >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  store::Store st(data_io::MakeMemoryStore(b.Build(catalog)));
  DisplayListCache cache(&st);
  FormNesting nesting;
  FormCounter counter(cache, nesting);
  ConsumeContent(*GetPageDisplayList(cache, document::GetPageDictionary(st, 0)), counter);
  EXPECT_EQ(counter.played, fc.played) << fc.name;
  EXPECT_EQ(counter.refused, fc.refused) << fc.name;
  EXPECT_LE(counter.maxDepth, FormNesting::kMaxDepth);
  // Each successful Enter was matched by a Leave, also when forms inside it were refused.
  EXPECT_EQ(nesting.depth(), 0u);
  // The page's list is cached: asking again gives the same list.
  EXPECT_EQ(GetPageDisplayList(cache, document::GetPageDictionary(st, 0)).get(),
            GetPageDisplayList(cache, document::GetPageDictionary(st, 0)).get());
}

// In the cycle, forms 4, 5 and 6 each play once and the return to 4 is refused, giving 3 and 1. A
// form is refused only while it is still being played, so drawing one twice in a row counts both
// times. The fan-out plays 1 + 20 + 400 = 421 forms and refuses none.
INSTANTIATE_TEST_SUITE_P(
    Forms, FormGuardCases,
    ::testing::Values(FormCase{"plain", "2 w", "", "", 1, 0},
                      FormCase{"draws itself", "/A Do 2 w", "", "", 1, 1},
                      FormCase{"cycle through two others", "/B Do", "/C Do", "/A Do", 3, 1},
                      FormCase{"one form twice", "/B Do /B Do", "3 w", "", 3, 0},
                      FormCase{"unknown name passed over", "/Nope Do /B Do", "3 w", "", 2, 0},
                      FormCase{"fan-out", Repeat("/B Do ", 20), Repeat("/C Do ", 20), "2 w", 421, 0}));

TEST(FormNesting, BoundsDepthAndTotalPlays) {
  std::vector<std::string> bodies;
  FormNesting n;
  // Distinct forms (distinct container identities: their offsets differ) nest up to the depth bound.
  for (int i = 0; i < 40; ++i) bodies.push_back(std::string(static_cast<size_t>(i), ' ') + "<< >>");
  size_t entered = 0;
  std::vector<store::Object> keep;
  for (const std::string& body : bodies) {
    store::Object o = store::ParseStandaloneValue(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
    keep.push_back(o);
    // There is no Leave here, so each accepted form stays open and the depth grows until Enter
    // starts to refuse.
    if (n.Enter(o.AsDictionary())) ++entered;
  }
  EXPECT_EQ(entered, FormNesting::kMaxDepth);
  // Fan-out: plays in all are bounded even when each one leaves again.
  FormNesting fan;
  const store::Dictionary d = keep[0].AsDictionary();
  size_t plays = 0;
  // The ten extra rounds let the loop run past the limit, so that the refusal ends it and not the
  // loop count.
  for (size_t i = 0; i < FormNesting::kMaxPlays + 10; ++i) {
    if (!fan.Enter(d)) break;
    ++plays;
    // Leaving at once keeps the depth at one and lets the same dictionary enter again, so neither
    // the depth bound nor the self-drawing check can stop the loop before the total does.
    fan.Leave();
  }
  EXPECT_EQ(plays, FormNesting::kMaxPlays);
}

// Lists live in the resource pool: a purge evicts those nobody holds and keeps a held one, and the
// next fetch builds an evicted list again, playing as before.
TEST(DisplayListCacheTest, UnheldListsAreEvictedAndRebuiltOnNextUse) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int pages = b.Reserve();
  const int page = b.Reserve();
  const int form = b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "2 w");
  const int content = b.AddStream("", "1 w /A Do");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) +
                  " 0 R /MediaBox [0 0 10 10] /Resources << /XObject << /A " + std::to_string(form) +
                  " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  store::Store st(data_io::MakeMemoryStore(b.Build(catalog)));
  DisplayListCache cache(&st);
  auto play = [&] {
    // A new guard and counter for each call make the result count this play alone, while the cache
    // is shared between calls.
    FormNesting nesting;
    FormCounter counter(cache, nesting);
    ConsumeContent(*GetPageDisplayList(cache, document::GetPageDictionary(st, 0)), counter);
    return counter.played;
  };
  EXPECT_EQ(play(), 1u);
  EXPECT_EQ(cache.size(), 2u);  // the page and its form

  const store::Dictionary formDict = st.ResolveReference(store::Reference{form, 0}).AsDictionary();
  document::PageDisplayListRef held = cache.FormList(formDict);
  // A plain pointer, kept only to compare identity; it does not hold the list, held does.
  const document::PageDisplayList* before = held.get();
  kz4::PurgeCachesForMemoryWarning(0);
  EXPECT_EQ(cache.size(), 1u);  // the page list went, the held form list stayed
  // The same address shows that the held list was returned and not a rebuilt copy.
  EXPECT_EQ(cache.FormList(formDict).get(), before);

  // This drops the last reference outside the cache, so the next purge may evict the form's list
  // as well.
  held.reset();
  kz4::PurgeCachesForMemoryWarning(0);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(play(), 1u);  // built again
  EXPECT_EQ(cache.size(), 2u);
}

}  // namespace
}  // namespace velloria::pdf::content
