// Finds the shared real-world corpus and reads its manifest for corpus-driven tests.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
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

// The repository root and the build tree, for tests that run tools or read samples.
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();

}  // namespace mira::testkit
