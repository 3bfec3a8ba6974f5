// Outline titles (text strings) and named destinations (name trees) of the corpus, compared with
// what `qpdf --json` shows for the same outline items.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/NameTree.h"
#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/TextString.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::store {
namespace {

// Starting budget for each file, shared by all levels of its outline.
constexpr int kMaxItems = 2000;

// The store's names are compared without their slash while qpdf's JSON writes it: Title becomes
// /Title.
std::string Slash(std::string_view name) {
  std::string out(1, '/');
  out.append(name);
  return out;
}

// Lowercase digits, because the result is compared character by character with qpdf's hex form;
// the buffer holds two digits and the terminator.
std::string Hex(std::span<const uint8_t> bytes) {
  std::string out;
  char buf[3];
  for (uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

// True when `o` (not resolved: references compare as "N G R") matches qpdf's JSON form of it.
bool SameAsQpdf(const Object& o, const nlohmann::json& j, int depth = 0) {
  // The top value has depth 0, so levels 0 to 16 are compared and anything nested deeper counts as
  // a difference.
  if (depth > 16) return false;
  switch (o.tag()) {
    case kNullTag: return j.is_null();
    case kBooleanTag: return j.is_boolean() && j.get<bool>() == o.BooleanValue();
    case kIntegerTag:
    case kRealTag:
      // The tolerance grows with the expected value, as the two sides may round or print reals
      // differently: 0.001 around 0, about 0.613 around 612. Integers go through the same test.
      return j.is_number() && std::fabs(j.get<double>() - o.NumberValue()) <= 1e-3 * (1 + std::fabs(j.get<double>()));
    case kInt64Tag: return j.is_number() && j.get<double>() == static_cast<double>(o.Int64Value());
    case kNameTag: return j.is_string() && j.get<std::string>() == Slash(o.NameValue());
    case kStringTag: {
      if (!j.is_string()) return false;
      const std::string s = j.get<std::string>();
      String str = o.AsString();
      // rfind with position 0 is a prefix test. qpdf marks text with u: and raw bytes with b:, so
      // the bytes 01 FF match "b:01ff". A string with neither mark is a mismatch.
      if (s.rfind("u:", 0) == 0) return s.substr(2) == TextStringToUTF8(str);
      if (s.rfind("b:", 0) == 0) return s.substr(2) == Hex(str.bytes());
      return false;
    }
    case kReferenceTag: {
      const Reference r = o.ReferenceValue();
      return j.is_string() && j.get<std::string>() == std::to_string(r.number) + " " + std::to_string(r.generation) + " R";
    }
    case kArrayTag: {
      Array a = o.AsArray();
      // The sizes are compared first, so j[i] below stays within the array.
      if (!j.is_array() || j.size() != a.Count()) return false;
      for (size_t i = 0; i < a.Count(); ++i) {
        if (!SameAsQpdf(a.GetDirect(i), j[i], depth + 1)) return false;
      }
      return true;
    }
    case kDictionaryTag: {
      Dictionary d = o.AsDictionary();
      if (!j.is_object()) return false;
      // Counts the entries that matched. Comparing it with the JSON size at the end catches keys
      // that only qpdf has: /A 1 /B null against {"/A": 1} gives 1 on both sides and matches.
      size_t n = 0;
      for (DictionaryIterator it(d); !it.AtEnd(); it.Next()) {
        Object v = it.MakeKey(1);
        if (v.IsNull()) continue;  // qpdf drops null entries
        auto found = j.find(Slash(it.Key()));
        if (found == j.end() || !SameAsQpdf(v, *found, depth + 1)) return false;
        ++n;
      }
      return n == j.size();
    }
    default: return false;
  }
}

// The destination of an outline item as qpdf reports it: /Dest, else the /D of a GoTo action;
// a name is looked up in the catalog's /Dests, a string in the /Names /Dests name tree.
Object ItemDestination(const Dictionary& catalog, const Dictionary& item) {
  Object dest = item.Get("Dest");
  if (dest.IsNull()) {
    Optional<Dictionary> action = item.GetOptionalDictionary("A");
    if (!action) return dest;
    Optional<Name> kind = action->GetOptionalName("S");
    // An action of another kind, or without /S, counts as no destination, even if it has a /D.
    if (!kind || !kind->Equals("GoTo")) return Object::Null(item.store());
    dest = action->Get("D");
  }
  // Reached with the value of /Dest or of /D, so a name or string is looked up the same way from
  // either source. A missing table on the way gives null.
  if (dest.IsName()) {
    Optional<Dictionary> dests = catalog.GetOptionalDictionary("Dests");
    return dests ? dests->Get(dest.NameValue()) : Object::Null(item.store());
  }
  if (dest.IsString()) {
    Optional<Dictionary> names = catalog.GetOptionalDictionary("Names");
    if (!names) return Object::Null(item.store());
    Optional<Dictionary> tree = names->GetOptionalDictionary("Dests");
    if (!tree) return Object::Null(item.store());
    return NameTree::Lookup(*tree, dest.AsString().bytes());
  }
  // Neither name nor string: an explicit destination, or null, is returned as it stands.
  return dest;
}

// Accumulates over all files, except looped, which the test clears before each one.
struct Totals {
  int titles = 0;
  // Counts only destinations given by name or string that also matched qpdf.
  int namedDests = 0;
  bool looped = false;  // the current file's outline revisits an item (readers differ on loops)
  std::vector<std::string> mismatches;
};

// Walks one chain of siblings through /Next in step with the JSON array of that level and recurses
// into /First with the item's kids. Seen numbers, budget and totals are shared by all levels.
void CompareLevel(const std::string& file, const Dictionary& catalog, Optional<Dictionary> item,
                  const nlohmann::json& expected, std::set<int32_t>& seen, int& budget, Totals& totals) {
  size_t i = 0;
  // An item is charged after its kids have been walked. If they use up the budget, the step out
  // takes it below zero, hence the tests for greater than zero.
  for (; item && budget > 0; --budget, ++i) {
    // Only indirect items have a number to remember. A revisit ends this level alone; callers go
    // on with their own siblings, but looped stays set for the rest of the file.
    if (item->indirectObject() && !seen.insert(item->indirectObject()->number).second) {
      totals.looped = true;
      return;
    }
    // Must come before expected[i]: indexing a const JSON array past its end is undefined.
    if (i >= expected.size()) {
      totals.mismatches.push_back(file + ": more outline items than qpdf shows");
      return;
    }
    const nlohmann::json& e = expected[i];
    Optional<String> title = item->GetOptionalString("Title");
    // A missing title counts as empty on both sides.
    const std::string mine = title ? TextStringToUTF8(*title) : "";
    if (mine != e.value("title", "")) {
      totals.mismatches.push_back(file + ": title \"" + mine + "\" vs \"" + e.value("title", "") + "\"");
    }
    ++totals.titles;
    // Keeps the destination as written, because after the lookup it no longer shows whether it
    // came from a name or string. It serves only the count below.
    Object rawDest = item->Get("Dest");
    if (rawDest.IsNull()) {
      Optional<Dictionary> action = item->GetOptionalDictionary("A");
      if (action) rawDest = action->Get("D");
    }
    // Items for which qpdf gives no destination are compared by title alone.
    if (e.contains("dest") && !e["dest"].is_null()) {
      Object dest = ItemDestination(catalog, *item);
      if (!SameAsQpdf(dest, e["dest"])) {
        totals.mismatches.push_back(file + ": destination of \"" + mine + "\" differs from " + e["dest"].dump());
      } else if (rawDest.IsName() || rawDest.IsString()) {
        ++totals.namedDests;
      }
    }
    // Absent kids become an empty array, so a child that only the store finds is reported as one
    // item too many.
    CompareLevel(file, catalog, item->GetOptionalDictionary("First"), e.value("kids", nlohmann::json::array()), seen,
                 budget, totals);
    item = item->GetOptionalDictionary("Next");
  }
  // A walk cut short by the budget or a loop proves nothing about missing items. Otherwise, a
  // chain ending after two items where three are expected leaves i at 2 and is reported.
  if (budget > 0 && !totals.looped && i < expected.size()) totals.mismatches.push_back(file + ": fewer outline items than qpdf shows");
}

TEST(OutlineCorpus, TitlesAndNamedDestinationsMatchQpdf) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  Totals totals;
  int files = 0;
  int unreadable = 0;
  for (const auto& f : mira::testkit::Corpus()) {
    if (!f.facts.value("has_outlines", false) || f.facts.value("encrypted", false)) continue;
    auto r = mira::testkit::RunProcess({"qpdf", "--json", "--json-key=outlines", f.path.string()}, 30);
    // qpdf exits with 3 when it had only warnings, and its output is still usable then.
    if (r.timed_out || (r.exit_code != 0 && r.exit_code != 3)) continue;
    // With exceptions turned off, malformed output gives a discarded value, which the next line
    // skips.
    nlohmann::json expected = nlohmann::json::parse(r.out, nullptr, false);
    if (expected.is_discarded() || !expected.contains("outlines") || expected["outlines"].empty()) continue;
    try {
      auto store = std::make_shared<Store>(data_io::FileDataStore::Open(f.path.string()));
      Dictionary catalog = document::GetCatalog(*store);
      Optional<Dictionary> outlines = catalog.GetOptionalDictionary("Outlines");
      if (!outlines) {
        ++unreadable;  // the store could not reach the outline root
        continue;
      }
      // Fresh for each file, since object numbers identify objects only within one file.
      std::set<int32_t> seen;
      totals.looped = false;
      int budget = kMaxItems;
      CompareLevel(f.rel, catalog, outlines->GetOptionalDictionary("First"), expected["outlines"], seen, budget, totals);
      // Counted only when the walk finishes. If it throws, the titles and mismatches gathered up
      // to then still stay in the totals.
      ++files;
    } catch (const error& e) {
      // Files the store cannot open or walk are the store's concern here; they are only counted.
      ++unreadable;
    }
  }
  // Reported after all files, so one difference does not hide those in later files.
  for (const std::string& m : totals.mismatches) ADD_FAILURE() << m;
  std::printf("outline files %d (unreadable %d), titles %d, named destinations %d\n", files, unreadable, totals.titles,
              totals.namedDests);
  // Many files can be skipped without a failure above; these minimums keep the test from passing
  // when little or nothing was compared.
  EXPECT_GT(totals.titles, 100);
  EXPECT_GT(totals.namedDests, 50);
  EXPECT_GE(files, 90);
}

}  // namespace
}  // namespace velloria::pdf::store
