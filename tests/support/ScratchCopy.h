// A corpus file copied into a test's scratch folder, writable by its owner, so that the test may
// open and save it without touching the corpus (whose files may be read-only).
#pragma once

#include <filesystem>
#include <string>

#include "testkit/Corpus.h"

namespace mira::testkit {

// The copy's path: `name` in `folder`, or the file's own name when `name` is empty. A copy there
// before is replaced.
inline std::filesystem::path CopyToScratch(const CorpusFile& f, const std::filesystem::path& folder,
                                           const std::string& name = "") {
  const std::filesystem::path copy = folder / (name.empty() ? f.path.filename() : std::filesystem::path(name));
  std::filesystem::copy_file(f.path, copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  return copy;
}

}  // namespace mira::testkit
