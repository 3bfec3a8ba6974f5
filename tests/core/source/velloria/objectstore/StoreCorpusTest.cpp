// The store over the real corpus: page counts through `mira info` (each file in a child process
// with a time limit), objects compared with qpdf's JSON view, and repair of intact files whose
// cross-reference data the test damages.
#include "StoreTestSupport.h"

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace velloria::pdf::store {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;

// Files whose page count differs from the manifest's, and why.
const std::map<std::string, std::string>& KnownDifferences() {
  // Looked up by corpus-relative path. The reason texts are for readers: the code tests just
  // whether a path is listed, so an entry stays silent when its file starts to match.
  static const std::map<std::string, std::string> known = {
      {"qpdf/bad-direct-root.pdf", "no header, and a garbled trailer whose /Root is a direct dictionary"},
      {"qpdf/fuzz-16214.pdf", "the catalog holds a bare reference where a key belongs, which the parser refuses"},
      {"pysample/unreadablemetadata.pdf",
       "a truncated linearized file whose page tree is lost: its three page objects are the pages (pdfinfo "
       "counts the linearization dictionary's 4, qpdf and mutool none)"},
      {"pdfjs/issue9105_other.pdf", "a direct /Root and direct /Kids; page-tree kids must be references"},
      {"pdfjs/poppler-742-0-fuzzed.pdf", "fuzzed syntax inside the page tree objects"},
      {"pdfjs/poppler-937-0-fuzzed.pdf", "fuzzed syntax inside the page tree objects"},
  };
  return known;
}

// A manifest fact read as a flag: absent, null or any other type counts as false.
bool Fact(const CorpusFile& f, const char* key) {
  auto it = f.facts.find(key);
  return it != f.facts.end() && it->is_boolean() && it->get<bool>();
}

// Absent and non-integer facts read as 0, so a file without "size" passes the size limits below
// and one without "incremental_updates" counts as never updated.
int64_t FactNumber(const CorpusFile& f, const char* key) {
  auto it = f.facts.find(key);
  return it != f.facts.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

// Returns the rest of the first line that starts with the key and ": ", so "pages: 12" gives "12"
// for "pages". An empty result means that no line starts that way.
std::string InfoValue(const std::string& out, const std::string& key) {
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ": ", 0) == 0) return line.substr(key.size() + 2);
  }
  return {};
}

// The sweep runs as four test entries, each every fourth file of it: a child process per file
// takes a second or more in a sanitizer build, and a quarter of the corpus fits one entry's time.
constexpr size_t kPageCountParts = 4;

// The parameter is the index of the first file an entry takes, from 0 to kPageCountParts - 1.
class StorePageCounts : public ::testing::TestWithParam<size_t> {};

TEST_P(StorePageCounts, MatchAndNothingCrashesOrHangs) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not found";
  int tried = 0, matched = 0;
  std::vector<std::string> problems;
  const auto sweep = mira::testkit::CorpusSweep();
  // Entry 1 takes files 1, 5, 9 and so on; together the entries visit each file of the sweep
  // exactly once.
  for (size_t i = GetParam(); i < sweep.size(); i += kPageCountParts) {
    const CorpusFile& f = *sweep[i];
    const bool encrypted = Fact(f, "encrypted");
    std::vector<std::string> argv{mira::testkit::MiraPath(), "info"};
    if (!f.password().empty()) argv.insert(argv.end(), {"--password", f.password()});
    argv.push_back(f.path.string());
    auto r = mira::testkit::RunProcess(argv, 20);
    // A hang or an exit code out of range ends the entry at once, and the mismatches gathered so
    // far are not printed.
    ASSERT_FALSE(r.timed_out) << f.rel << ": mira info hangs";
    // A nonzero code up to 3 is no failure in itself; the page count below decides.
    ASSERT_TRUE(r.exit_code >= 0 && r.exit_code <= 3) << f.rel << ": mira info exits " << r.exit_code << "\n" << r.err;
    // Encrypted files are run just to see that the tool ends in time with an accepted code; their
    // counts are not compared.
    if (encrypted) continue;
    const std::string got = InfoValue(r.out, "pages");
    // A damaged file that qpdf opens must give qpdf's count.
    const auto qpdf = f.facts.find("pages_by_tool");
    // contains() has to come before the lookup: operator[] on a const JSON object requires that
    // the key exists.
    if (Fact(f, "broken") && qpdf != f.facts.end() && qpdf->contains("qpdf") && (*qpdf)["qpdf"].is_number_integer()) {
      const int q = (*qpdf)["qpdf"].get<int>();
      // The exit code plays no part here, and a missing "pages" line differs from any count. A
      // qpdf count of 0 gives nothing to compare with.
      if (q > 0 && got != std::to_string(q) && !KnownDifferences().count(f.rel))
        problems.push_back(f.rel + ": pages " + (got.empty() ? "none" : got) + ", qpdf repairs it to " + std::to_string(q));
    }
    const int expected = f.expected_pages();
    // Without a positive expected count the file is left out of both totals.
    if (expected <= 0) continue;
    ++tried;
    // The right count with a nonzero exit code is still no match.
    if (r.exit_code == 0 && got == std::to_string(expected)) {
      ++matched;
      continue;
    }
    // A known difference has already been added to tried but not to matched, so the entry can pass
    // with fewer matches than tries.
    if (KnownDifferences().count(f.rel)) continue;
    problems.push_back(f.rel + ": pages " + (got.empty() ? "none" : got) + ", expected " + std::to_string(expected) +
                       (r.err.empty() ? "" : " (" + r.err.substr(0, r.err.find('\n')) + ")"));
  }
  std::string list;
  for (const auto& p : problems) list += "  " + p + "\n";
  // Checked once after the loop, so that one run lists all the differences of its quarter.
  EXPECT_TRUE(problems.empty()) << matched << "/" << tried << " page counts match; unexpected differences:\n" << list;
}

// Range leaves out its end, giving 0 to 3. It must use the same constant as the loop's stride, or
// files would be skipped or run twice.
INSTANTIATE_TEST_SUITE_P(Quarters, StorePageCounts, ::testing::Range<size_t>(0, kPageCountParts));

TEST(StoreCorpus, XRefFormAndEncryptionMatchTheManifest) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not found";
  int checked = 0;
  for (const CorpusFile* file : mira::testkit::CorpusSweep([](const CorpusFile& f) {
         return !Fact(f, "broken") && !Fact(f, "encrypted");
       })) {
    const CorpusFile& f = *file;
    if (++checked % 4 != 0) continue;  // a quarter of the intact files keeps this quick
    auto r = mira::testkit::RunProcess({mira::testkit::MiraPath(), "info", f.path.string()}, 20);
    ASSERT_EQ(r.exit_code, 0) << f.rel << "\n" << r.err;
    const bool hybrid = Fact(f, "hybrid_xref");
    const bool stream = Fact(f, "xref_stream");
    const std::string xref = InfoValue(r.out, "xref");
    // The form is checked for hybrid files and for stream files without updates. An update may
    // append a section of another form, so "xref_stream" alone does not settle the answer there.
    if (hybrid) {
      EXPECT_EQ(xref, "hybrid") << f.rel;
    } else if (stream && FactNumber(f, "incremental_updates") == 0) {
      EXPECT_EQ(xref, "stream") << f.rel;
    }
    EXPECT_EQ(InfoValue(r.out, "linearized"), Fact(f, "linearized") ? "yes" : "no") << f.rel;
    // The sweep's filter has already removed encrypted files, so "no" is the one right answer.
    EXPECT_EQ(InfoValue(r.out, "encrypted"), "no") << f.rel;
  }
}

// --- Objects compared with qpdf --json ----------------------------------------------------------

bool PrintableAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

std::string Hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  // The byte must be unsigned: a negative char shifted right would index before the digits. 0xE9
  // gives "e9", in lower case because the result is compared exactly with qpdf's text.
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Structural comparison of one of our values with qpdf's JSON form of it. Names and strings that
// qpdf re-encodes (non-ASCII text) are compared only where both forms are plain.
bool SameAsJson(Store& store, const Value& v, const nlohmann::json& j, int depth, std::string& why) {
  // Anything nested deeper than 64 levels counts as equal, which bounds the recursion.
  if (depth > 64) return true;
  // Records the reason and returns false, so a case can return its result directly. The JSON is
  // cut to 80 characters to keep messages short.
  auto fail = [&](const std::string& what) {
    why = what + " vs " + j.dump().substr(0, 80);
    return false;
  };
  switch (v.tag) {
    case kNullTag:
      return j.is_null() ? true : fail("null");
    case kBooleanTag:
      // The type test comes first because get() throws when the JSON value has another type.
      return j.is_boolean() && j.get<bool>() == (v.payload.boolean != 0) ? true : fail("boolean");
    case kIntegerTag:
      return j.is_number_integer() && j.get<int64_t>() == v.payload.integer ? true : fail("integer");
    case kInt64Tag:
      // Compared as doubles, since the JSON number may be an integer or a float. Above 2^53
      // neighbouring integers can therefore compare equal.
      return j.is_number() && j.get<double>() == static_cast<double>(*v.payload.int64) ? true : fail("int64");
    case kRealTag: {
      if (!j.is_number()) return fail("real");
      const double a = v.payload.real, b = j.get<double>();
      // The tolerance is relative above 1 and absolute below: 0.5 for a value of 500, 0.001 for
      // 0.25.
      return std::fabs(a - b) <= 1e-3 * std::max(1.0, std::fabs(b)) ? true : fail("real");
    }
    case kNameTag: {
      if (!j.is_string()) return fail("name");
      std::string_view n = v.payload.name->view();
      if (!PrintableAscii(n) || n.find_first_of("#()<>[]{}/% ") != std::string_view::npos) return true;
      return j.get<std::string>() == "/" + std::string(n) ? true : fail("name /" + std::string(n));
    }
    case kStringTag: {
      if (!j.is_string()) return fail("string");
      const std::string s = j.get<std::string>();
      std::string_view ours = v.payload.string->view();
      // The "b:" form is hexadecimal, so the bytes FF 00 must appear as "b:ff00". The "u:" form is
      // text and is compared just when our bytes are printable ASCII; other strings are accepted
      // unread.
      if (s.rfind("b:", 0) == 0) return s.substr(2) == Hex(ours) ? true : fail("binary string");
      if (s.rfind("u:", 0) == 0 && PrintableAscii(ours)) return s.substr(2) == ours ? true : fail("string");
      return true;
    }
    case kReferenceTag: {
      // References are compared as text such as "12 0 R" and not followed, so loops like /Parent
      // and /Kids cannot cause endless recursion.
      const std::string r = std::to_string(v.payload.reference->number) + " " +
                            std::to_string(v.payload.reference->generation) + " R";
      return j.is_string() && j.get<std::string>() == r ? true : fail("reference " + r);
    }
    case kArrayTag: {
      const auto& e = v.payload.container->elements;
      // The sizes must agree before the loop, which indexes the JSON array without a range check.
      if (!j.is_array() || j.size() != e.count()) return fail("array of " + std::to_string(e.count()));
      for (size_t i = 0; i < e.count(); ++i)
        if (!SameAsJson(store, *e.At(i), j[i], depth + 1, why)) return false;
      return true;
    }
    case kDictionaryTag: {
      if (!j.is_object()) return fail("dictionary");
      const auto& e = v.payload.container->elements;
      // Counts the keys qpdf should also have, including those whose spelling cannot be compared,
      // so that the final size check is fair.
      size_t present = 0;
      std::set<std::string> seen;
      // Keys and values alternate in one list: the key at i, its value at i + 1.
      for (size_t i = 0; i + 1 < e.count(); i += 2) {
        const Value& k = *e.At(i);
        const Value& val = *e.At(i + 1);
        // In PDF a null value means the same as an absent key.
        if (k.tag != kNameTag || val.tag == kNullTag) continue;
        // qpdf drops keys whose value is a reference to a free or missing object.
        if (val.tag == kReferenceTag && store.ResolveReference(*val.payload.reference).IsNull()) continue;
        std::string key(k.payload.name->view());
        if (!seen.insert(key).second) continue;  // the first of a repeated key is the one used
        if (!PrintableAscii(key) || key.find_first_of("#()<>[]{}/% ") != std::string::npos) {
          ++present;
          continue;
        }
        ++present;
        auto it = j.find("/" + key);
        if (it == j.end()) return fail("key /" + key + " missing");
        if (!SameAsJson(store, val, *it, depth + 1, why)) {
          // Each level puts its key in front as the recursion returns, giving a path such as
          // "/Resources: /Font: ...".
          why = "/" + key + ": " + why;
          return false;
        }
      }
      // The loop finds keys missing on qpdf's side; this finds those that only qpdf has.
      return present == j.size() ? true : fail("dictionary of " + std::to_string(present) + " keys");
    }
  }
  return fail("tag");
}

TEST(StoreCorpus, ResolvedObjectsMatchQpdfJson) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not found";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
  ContextLock<KZ3AppTraits> engine(&SharedApplicationContext());
  int files = 0, objects = 0, candidate = 0;
  for (const CorpusFile* file : mira::testkit::CorpusSweep()) {
    const CorpusFile& f = *file;
    if (Fact(f, "broken") || Fact(f, "encrypted") || !Fact(f, "qpdf_json_ok"))
      continue;
    if (FactNumber(f, "size") > 400000) continue;
    // Counted after the filters above, so excluded files do not use up a turn.
    if (++candidate % 3 != 0) continue;
    auto r = mira::testkit::RunProcess({"qpdf", "--json=2", "--json-key=qpdf", f.path.string()}, 60);
    // Also passes over files that qpdf reads with warnings, for which it exits with 3.
    if (r.exit_code != 0) continue;
    // The last argument turns exceptions off; output that does not parse comes back as a discarded
    // value.
    auto json = nlohmann::json::parse(r.out, nullptr, false);
    if (json.is_discarded()) continue;
    auto store = std::make_shared<Store>(data_io::FileDataStore::Open(f.path.string()));
    ++files;
    // In version 2 of the format "qpdf" is an array whose second element maps keys such as "obj:12
    // 0 R" to objects. It also holds the trailer, which the prefix test skips.
    for (const auto& [key, body] : json["qpdf"][1].items()) {
      if (key.rfind("obj:", 0) != 0) continue;
      int num = 0, gen = 0;
      if (std::sscanf(key.c_str(), "obj:%d %d R", &num, &gen) != 2) continue;
      Object ours;
      try {
        ours = store->ResolveReference({num, gen});
      } catch (const velloria::error& e) {
        ADD_FAILURE() << f.rel << " object " << num << " " << gen << ": qpdf reads it, the store fails with code "
                      << e.code;
        continue;
      }
      // qpdf also lists older generations of reused numbers; the store answers the newest only.
      if (ours.IsNull() && store->GetIndirectObject(num)->generation != gen) continue;
      // Of a stream just the dictionary is compared, not the data; that both sides see a stream is
      // checked separately below.
      const nlohmann::json& theirs = body.contains("stream") ? body["stream"]["dict"] : body["value"];
      std::string why;
      EXPECT_TRUE(SameAsJson(*store, *ours.value(), theirs, 0, why)) << f.rel << " object " << num << " " << gen << ": " << why;
      EXPECT_EQ(ours.IsStream(), body.contains("stream")) << f.rel << " object " << num;
      ++objects;
    }
  }
  // Files are skipped silently above, so a minimum keeps the test from passing with next to
  // nothing compared.
  EXPECT_GE(files, static_cast<int>(mira::testkit::SweepShare(50)));
  RecordProperty("objects_compared", objects);
}

// --- Repair of intact files ---------------------------------------------------------------------

bool SameValue(const Value& a, const Value& b, int depth) {
  // The tags must match first, because the tag says which payload member may be read from both
  // values.
  if (a.tag != b.tag) return false;
  if (depth > 64) return true;
  switch (a.tag) {
    case kBooleanTag:
    case kIntegerTag:
      return a.payload.integer == b.payload.integer;
    case kRealTag:
      // Exact equality is right here: both values are parsed by the same code from the same text,
      // unlike the comparison with qpdf.
      return a.payload.real == b.payload.real;
    case kInt64Tag:
      return *a.payload.int64 == *b.payload.int64;
    case kNameTag:
      return a.payload.name->view() == b.payload.name->view();
    case kStringTag:
      return a.payload.string->view() == b.payload.string->view();
    case kReferenceTag:
      return *a.payload.reference == *b.payload.reference;
    case kArrayTag:
    case kDictionaryTag: {
      const auto& x = a.payload.container->elements;
      const auto& y = b.payload.container->elements;
      if (x.count() != y.count()) return false;
      // Dictionaries are walked as flat lists, so their keys must also come in the same order.
      for (size_t i = 0; i < x.count(); ++i)
        if (!SameValue(*x.At(i), *y.At(i), depth + 1)) return false;
      return true;
    }
    default:
      return true;
  }
}

// Every Nth candidate file; MIRA_REPAIR_SAMPLE=1 checks every intact file of any size.
int RepairSampleEvery() {
  const char* v = std::getenv("MIRA_REPAIR_SAMPLE");
  // Unset, zero, negative or non-numeric values all give 6.
  return v && std::atoi(v) > 0 ? std::atoi(v) : 6;
}

TEST(StoreCorpus, RepairGivesTheObjectsOfTheIntactFile) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not found";
  ContextLock<KZ3AppTraits> engine(&SharedApplicationContext());
  int files = 0, candidate = 0;
  for (const CorpusFile& f : Corpus()) {
    if (Fact(f, "broken") || Fact(f, "encrypted")) continue;
    // Checking every file raises the size limit from 300,000 to 5,000,000 bytes. Files with
    // incremental updates stay out, since only the end of the file is damaged below.
    const int64_t max_size = RepairSampleEvery() == 1 ? 5000000 : 300000;
    if (FactNumber(f, "size") > max_size || FactNumber(f, "incremental_updates") != 0) continue;
    if (++candidate % RepairSampleEvery() != 0) continue;
    std::ifstream in(f.path, std::ios::binary);
    const std::string intact((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t sx = intact.rfind("startxref");
    if (sx == std::string::npos) continue;
    // Offset 0 leads to the start of the file, not to a cross-reference section.
    std::string zeroed = intact.substr(0, sx) + "startxref\n0\n%%EOF\n";
    std::string garbled = intact;
    // Always found, because the "startxref" located above itself contains "xref".
    const size_t table = garbled.rfind("xref");
    // Digits are overwritten in place, so the file keeps its length and its objects keep their
    // offsets.
    for (size_t k = table; k < std::min(garbled.size(), table + 60); ++k)
      if (garbled[k] >= '0' && garbled[k] <= '9') garbled[k] = 'x';
    auto reference = testing::OpenBytes(intact);
    ++files;
    for (const std::string* damaged : {&zeroed, &garbled}) {
      auto repaired = testing::OpenBytes(*damaged);
      // Without this the comparison could pass on a store that had never needed repair.
      EXPECT_TRUE(repaired->repaired()) << f.rel;
      for (int n = 1; n <= reference->highest_object_number(); ++n) {
        Object a, b;
        // ErrorCode gives -1 when nothing was thrown. An object the intact file cannot deliver is
        // not demanded of the repaired one.
        if (testing::ErrorCode([&] { a = reference->ResolveReference({n, 0}); }) != -1) continue;
        // A scan may find an object that the intact table lists as free, so a null here requires
        // nothing.
        if (a.IsNull()) continue;
        ASSERT_EQ(testing::ErrorCode([&] { b = repaired->ResolveReference({n, 0}); }), -1) << f.rel << " " << n;
        EXPECT_TRUE(SameValue(*a.value(), *b.value(), 0)) << f.rel << " object " << n;
      }
    }
  }
  // Guards against a run in which the filters leave hardly any file; a much sparser sample than
  // the default can fall below it.
  EXPECT_GE(files, 10);
}

}  // namespace
}  // namespace velloria::pdf::store
