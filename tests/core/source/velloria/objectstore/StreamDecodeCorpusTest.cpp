// Differential test of the general decode filters on real files: every stream whose filters are
// all among Flate, LZW, RunLength, ASCIIHex and ASCII85 (with predictors) decodes through
// `mira object N --decoded` to the bytes `qpdf --show-object=N --filtered-stream-data` gives;
// CCITT fax streams decode to mutool's bytes.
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
    {"qpdf/xref-with-short-size.pdf", 13,
     "the cross-reference stream is outside its own /Index: qpdf reads it where it found it, we treat "
     "a number no section lists as null"},
    {"pdfjs/issue14814.pdf", 23,
     "the cross-reference stream is outside its own /Index: qpdf reads it where it found it, we treat "
     "a number no section lists as null"},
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

struct ListedStream {
  int number = 0;
  std::vector<std::string> filters;
  nlohmann::json last_params;  // the last filter's /DecodeParms entry (null when none)
};

// The streams whose /Filter is a direct name or array of names, from qpdf's JSON listing.
std::vector<ListedStream> ListStreams(const nlohmann::json& objects) {
  std::vector<ListedStream> out;
  for (const auto& [key, value] : objects.items()) {
    if (key.rfind("obj:", 0) != 0 || !value.contains("stream")) continue;
    const auto& dict = value["stream"]["dict"];
    if (!dict.contains("/Filter")) continue;
    ListedStream s;
    s.number = std::stoi(key.substr(4));
    const auto& f = dict["/Filter"];
    if (f.is_string()) {
      s.filters.push_back(f.get<std::string>());
    } else if (f.is_array()) {
      for (const auto& e : f) s.filters.push_back(e.is_string() ? e.get<std::string>() : std::string());
    }
    if (s.filters.empty()) continue;
    if (dict.contains("/DecodeParms")) {
      const auto& p = dict["/DecodeParms"];
      s.last_params = p.is_array() ? (p.empty() ? nlohmann::json() : p.back()) : p;
    }
    out.push_back(std::move(s));
  }
  return out;
}

// qpdf's JSON listing of a file's objects; null when qpdf cannot read it.
nlohmann::json QpdfObjects(const CorpusFile& f, const std::vector<std::string>& password_args) {
  std::vector<std::string> argv = {"qpdf", "--json=2", "--json-key=qpdf"};
  argv.insert(argv.end(), password_args.begin(), password_args.end());
  argv.push_back(f.path.string());
  auto listing = RunProcess(argv, 20);
  if (listing.exit_code != 0 && listing.exit_code != 3) return nullptr;
  nlohmann::json doc = nlohmann::json::parse(listing.out, nullptr, false);
  if (doc.is_discarded() || !doc.contains("qpdf") || doc["qpdf"].size() < 2) return nullptr;
  return doc["qpdf"][1];
}

bool Encrypted(const CorpusFile& f) {
  auto it = f.facts.find("encrypted");
  return it != f.facts.end() && it->is_boolean() && it->get<bool>();
}

int64_t Size(const CorpusFile& f) {
  auto it = f.facts.find("size");
  return it != f.facts.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

bool StreamWarning(const std::string& err) {
  for (const char* w : {"decoding stream data", "input stream is complete", "stream inflate", "LZWDecoder",
                        "unable to filter", "filtered stream", "error:"}) {
    if (err.find(w) != std::string::npos) return true;
  }
  return false;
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
    const nlohmann::json objects = QpdfObjects(f, pw);
    if (objects.is_null()) continue;
    std::vector<int> streams;
    for (const ListedStream& l : ListStreams(objects)) {
      bool all = true;
      for (const std::string& n : l.filters) all = all && GeneralFilter(n);
      if (all && streams.size() < kStreamsPerFile) streams.push_back(l.number);
    }
    for (int n : streams) {
      std::vector<std::string> q = {"qpdf", "--show-object=" + std::to_string(n), "--filtered-stream-data"};
      q.insert(q.end(), pw.begin(), pw.end());
      q.push_back(f.path.string());
      auto ref = RunProcess(q, 20);
      // qpdf's answer is a reference unless it warned about this stream's data (it then writes what
      // it could); warnings about the file's structure leave the stream's bytes good.
      const bool ref_ok = (ref.exit_code == 0 || ref.exit_code == 3) && !StreamWarning(ref.err);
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

// qpdf does not decode CCITT, so fax streams are compared with mutool's decoding. The bits past
// /Columns in each row's last byte carry no pixels and are masked on both sides.
std::string MaskRowPadding(std::string bytes, int64_t columns) {
  const int64_t row = (columns + 7) / 8;
  const int pad = static_cast<int>((8 - columns % 8) % 8);
  const auto mask = static_cast<char>((0xff << pad) & 0xff);
  for (int64_t i = row - 1; row > 0 && i < static_cast<int64_t>(bytes.size()); i += row) bytes[i] &= mask;
  return bytes;
}

TEST(StreamDecodeCorpus, CCITTMatchesMutool) {
  const auto& corpus = Corpus();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  if (!HaveTool("qpdf") || !HaveTool("mutool")) GTEST_SKIP() << "qpdf or mutool missing";
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  constexpr size_t kStreamsPerFile = 8;
  size_t compared = 0;
  for (const CorpusFile& f : corpus) {
    if (Clock::now() >= deadline) break;
    if (!f.has_family("image:CCITT") || Size(f) > 4'000'000) continue;
    std::vector<std::string> pw;
    if (Encrypted(f)) pw = {"--password=" + f.password()};
    const nlohmann::json objects = QpdfObjects(f, pw);
    if (objects.is_null()) continue;
    size_t taken = 0;
    for (const ListedStream& l : ListStreams(objects)) {
      if (taken == kStreamsPerFile || Clock::now() >= deadline) break;
      if (l.filters.back() != "/CCITTFaxDecode") continue;
      bool general = true;
      for (size_t i = 0; i + 1 < l.filters.size(); ++i) general = general && GeneralFilter(l.filters[i]);
      if (!general) continue;
      int64_t columns = 1728;
      if (l.last_params.is_object() && l.last_params.contains("/Columns")) {
        if (!l.last_params["/Columns"].is_number_integer()) continue;  // indirect: not worth resolving here
        columns = l.last_params["/Columns"].get<int64_t>();
      }
      ++taken;
      std::vector<std::string> mu = {"mutool", "show", "-b"};
      if (Encrypted(f)) mu.insert(mu.end(), {"-p", f.password()});
      mu.insert(mu.end(), {f.path.string(), std::to_string(l.number)});
      auto ref = RunProcess(mu, 20);
      if (ref.exit_code != 0 || ref.out.empty() || ref.err.find("error") != std::string::npos) continue;
      std::vector<std::string> m = {MiraPath(), "object"};
      if (Encrypted(f)) m.insert(m.end(), {"--password", f.password()});
      m.insert(m.end(), {f.path.string(), std::to_string(l.number), "--decoded"});
      auto ours = RunProcess(m, 20);
      ++compared;
      if (ours.exit_code != 0) {
        ADD_FAILURE() << f.rel << " object " << l.number << ": mira failed: " << ours.err;
        continue;
      }
      EXPECT_EQ(ours.out.size(), ref.out.size()) << f.rel << " object " << l.number;
      EXPECT_TRUE(MaskRowPadding(ours.out, columns) == MaskRowPadding(ref.out, columns))
          << f.rel << " object " << l.number << " differs from mutool";
    }
  }
  std::printf("compared %zu CCITT streams\n", compared);
  EXPECT_GT(compared, 0u);
}

}  // namespace
