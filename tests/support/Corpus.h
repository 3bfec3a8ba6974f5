// Finds the shared real-world corpus and reads its manifest for corpus-driven tests.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mira::testkit {

struct CorpusFile {
  std::filesystem::path path;  // absolute
  std::string rel;             // as in the manifest ("qpdf/bad1.pdf")
  nlohmann::json facts;        // the manifest entry

  // The password the manifest says opens the file ("" when none).
  std::string password() const;
  // The page count the reference tools agree on, or -1 when they do not give one.
  int expected_pages() const;
  bool has_family(const std::string& family) const;
};

// $CORPUS_DIR, else ../shared/corpus beside the repository; nullopt when it has no manifest.
std::optional<std::filesystem::path> CorpusDir();

// Every manifest entry; empty when the corpus is absent (tests then skip).
const std::vector<CorpusFile>& Corpus();

// The entry of the file at `rel` ("pdfjs/tracemonkey.pdf"); nullptr when the corpus lacks it.
const CorpusFile* CorpusFileNamed(std::string_view rel);

// True in AddressSanitizer and ThreadSanitizer builds.
bool SanitizerBuild();

// How sparsely the longest corpus sweeps sample the corpus: $MIRA_CORPUS_STRIDE (every Nth file,
// from the first), 1 when unset. A small machine's test run sets it to fit its time; the full
// sweep runs wherever it is unset.
size_t CorpusStride();

// The files of the longest reference comparisons: all of them in optimised builds; in sanitizer
// builds, whose run is there for memory and thread safety while the optimised run checks agreement
// with the reference tools, a fixed sample (every `sanitizerStride`-th file, from the first). The
// corpus stride thins either further.
std::vector<const CorpusFile*> ReferenceSample(size_t sanitizerStride = 4);

// The files `keep` accepts, sampled as above within that kind: every `sanitizerStride`-th of them
// in sanitizer builds, every one in optimised builds, thinned further by the corpus stride.
std::vector<const CorpusFile*> ReferenceSample(const std::function<bool(const CorpusFile&)>& keep,
                                               size_t sanitizerStride = 4);

// The files of a long sweep over the whole corpus: every CorpusStride()-th file. Counts a sweep
// asserts are scaled with SweepShare().
std::vector<const CorpusFile*> CorpusSweep();

// The files `keep` accepts (the files of one image format, say), every CorpusStride()-th of them:
// a sweep over one kind of file keeps its share of that kind wherever in the corpus its files lie.
std::vector<const CorpusFile*> CorpusSweep(const std::function<bool(const CorpusFile&)>& keep);

// Whether a long sweep that walks Corpus() itself, filtering as it goes, visits `f`: every
// CorpusStride()-th manifest entry (each one when the stride is unset).
bool InSweep(const CorpusFile& f);

// `count` scaled to the share of the corpus CorpusSweep() visits (rounded down, at least 1 when
// `count` is).
size_t SweepShare(size_t count);

// The rounds of a randomized stress test (a process killed at random points, say): all `full` of
// them where the corpus is swept whole; a quarter, at least `least`, in a sampled run (the
// sanitizer pass and the small machine's run, which set MIRA_CORPUS_STRIDE), whose time goes to
// memory safety and whose rounds the full run has already tried.
size_t StressRounds(size_t full, size_t least = 25);

// The repository root and the build tree, for tests that run tools or read samples.
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();
// The application bundle the build makes (its resources, strings and scripts).
std::string AppBundleDir();

}  // namespace mira::testkit
