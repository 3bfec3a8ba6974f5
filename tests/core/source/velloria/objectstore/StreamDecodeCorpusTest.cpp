// Differential test of the general decode filters on real files: every stream whose filters are
// all among Flate, LZW, RunLength, ASCIIHex and ASCII85 (with predictors) decodes through
// `mira object N --decoded` to the bytes `qpdf --show-object=N --filtered-stream-data` gives.
// Encrypted files are opened with the manifest's password. Explained differences are listed in
// kKnownDifferences; every other mismatch fails.
#include "testkit/Corpus.h"
#include "testkit/Process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;
using mira::testkit::HaveTool;
using mira::testkit::MiraPath;
using mira::testkit::RunProcess;

struct KnownDifference {
  const char* rel;
  int object;  // 0: any stream of the file
  const char* why;
};

const KnownDifference kKnownDifferences[] = {
    {"qpdf/png-filters-1-column.pdf", 0,
     "/Columns 1 on 32-pixel rows puts PNG row tags above 4; we raise corrupt data"},
    {"qpdf/issue-1688b.pdf", 4, "/Colors 536870913 overflows the row size; we raise corrupt data"},
    {"pdfjs/poppler-90-0-fuzzed.pdf", 0, "ASCII85 groups beyond 32 bits; we raise corrupt data"},
    {"qpdf/bad-encryption-length.pdf", 0,
     "the V 2 encryption dictionary has no /Length: the 40-bit default refuses the empty password, "
     "as pdfinfo and mutool do; qpdf retries with 128 bits"},
};

const KnownDifference* FindKnown(const std::string& rel, int object) {
  for (const KnownDifference& k : kKnownDifferences) {
    if (rel == k.rel && (k.object == 0 || k.object == object)) return &k;
  }
  return nullptr;
}

bool GeneralFilter(std::string_view name) {
  static const std::set<std::string_view> kNames = {"/FlateDecode", "/LZWDecode", "/RunLengthDecode",
                                                    "/ASCIIHexDecode", "/ASCII85Decode"};
  return kNames.count(name) > 0;
}

// Object numbers of the streams whose /Filter is a direct name or array of general filters only.
std::vector<int> GeneralFilterStreams(const nlohmann::json& objects, bool* uses_lzw) {
  std::vector<int> out;
  for (const auto& [key, value] : objects.items()) {
    if (key.rfind("obj:", 0) != 0 || !value.contains("stream")) continue;
    const auto& dict = value["stream"]["dict"];
    if (!dict.contains("/Filter")) continue;
    std::vector<std::string> names;
    const auto& f = dict["/Filter"];
    if (f.is_string()) {
      names.push_back(f.get<std::string>());
    } else if (f.is_array()) {
      for (const auto& e : f) names.push_back(e.is_string() ? e.get<std::string>() : std::string());
    }
    bool all = !names.empty();
    for (const std::string& n : names) all = all && GeneralFilter(n);
    if (!all) continue;
    for (const std::string& n : names) *uses_lzw = *uses_lzw || n == "/LZWDecode";
    out.push_back(std::stoi(key.substr(4)));
  }
  return out;
}

bool Encrypted(const CorpusFile& f) {
  auto it = f.facts.find("encrypted");
  return it != f.facts.end() && it->is_boolean() && it->get<bool>();
}

int64_t Size(const CorpusFile& f) {
  auto it = f.facts.find("size");
  return it != f.facts.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

// A bounded, deterministic sample: every encrypted file, the files of the known-difference
// table, and every fifth other file.
bool InSample(const CorpusFile& f, size_t index) {
  if (Encrypted(f)) return true;
  if (FindKnown(f.rel, 0) || f.rel == "qpdf/issue-1688b.pdf") return true;
  return index % 5 == 0;
}

TEST(StreamDecodeCorpus, GeneralFiltersMatchQpdf) {
  const auto& corpus = Corpus();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(25);
  constexpr size_t kStreamsPerFile = 12;
  size_t compared = 0, explained = 0, no_reference = 0;
  for (size_t i = 0; i < corpus.size() && Clock::now() < deadline; ++i) {
    const CorpusFile& f = corpus[i];
    if (!InSample(f, i) || Size(f) > 4'000'000) continue;
    std::vector<std::string> pw;
    if (Encrypted(f)) pw = {"--password=" + f.password()};
    std::vector<std::string> argv = {"qpdf", "--json=2", "--json-key=qpdf"};
    argv.insert(argv.end(), pw.begin(), pw.end());
    argv.push_back(f.path.string());
    auto listing = RunProcess(argv, 20);
    if (listing.exit_code != 0 && listing.exit_code != 3) continue;  // qpdf cannot read it
    nlohmann::json doc = nlohmann::json::parse(listing.out, nullptr, false);
    if (doc.is_discarded() || !doc.contains("qpdf") || doc["qpdf"].size() < 2) continue;
    bool uses_lzw = false;
    std::vector<int> streams = GeneralFilterStreams(doc["qpdf"][1], &uses_lzw);
    if (streams.size() > kStreamsPerFile) streams.resize(kStreamsPerFile);
    for (int n : streams) {
      std::vector<std::string> q = {"qpdf", "--show-object=" + std::to_string(n), "--filtered-stream-data"};
      q.insert(q.end(), pw.begin(), pw.end());
      q.push_back(f.path.string());
      auto ref = RunProcess(q, 20);
      // Only a clean, non-empty answer is a reference: qpdf warns and writes what it could otherwise.
      const bool ref_ok = ref.exit_code == 0 && ref.err.empty() && !ref.out.empty();
      std::vector<std::string> m = {MiraPath(), "object"};
      if (!pw.empty()) m.insert(m.end(), {"--password", f.password()});
      m.insert(m.end(), {f.path.string(), std::to_string(n), "--decoded"});
      auto ours = RunProcess(m, 20);
      const bool ours_ok = ours.exit_code == 0;
      if (!ref_ok) {
        // No reference: qpdf refuses (LZW data whose table fills without a clear code, which we
        // decode on with 12-bit codes) or warns about damage it worked around.
        ++no_reference;
        continue;
      }
      ++compared;
      if (ours_ok && ours.out == ref.out) continue;
      if (const KnownDifference* k = FindKnown(f.rel, n)) {
        ++explained;
        std::printf("known difference %s object %d: %s\n", f.rel.c_str(), n, k->why);
        continue;
      }
      ADD_FAILURE() << f.rel << " object " << n << ": "
                    << (ours_ok ? "decoded " + std::to_string(ours.out.size()) + " bytes, qpdf " +
                                      std::to_string(ref.out.size())
                                : "mira failed: " + ours.err);
    }
  }
  std::printf("compared %zu streams, %zu known differences, %zu without a qpdf reference\n", compared, explained,
              no_reference);
  EXPECT_GT(compared, 0u);
}

}  // namespace
