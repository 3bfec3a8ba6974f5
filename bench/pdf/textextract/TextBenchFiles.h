// The corpus files the text benchmarks read, and the shell helpers that run their peers.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

namespace textbench {

// The standard output of a shell command.
inline std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// `s` as one shell word.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The 20 largest files that open without a password and whose first pages pdftotext reads as text.
inline std::vector<std::string> LargestTextFiles() {
  const char* dir = std::getenv("CORPUS_DIR");
  const std::filesystem::path root(dir ? dir : "../shared/corpus");
  std::vector<std::pair<uintmax_t, std::string>> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != decltype(it)(); it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".pdf") files.emplace_back(it->file_size(), it->path());
  }
  std::sort(files.rbegin(), files.rend());
  std::vector<std::string> out;
  for (const auto& [size, path] : files) {
    if (out.size() == 20) break;
    try {
      velloria::pdf::store::Store st(velloria::data_io::FileDataStore::Open(path));
      if (!st.Authenticate("") || velloria::pdf::document::GetPageCount(st) < 1) continue;
    } catch (const velloria::error&) {
      continue;
    }
    if (Run("pdftotext -q -l 3 " + Quote(path) + " - 2>/dev/null").size() >= 2000) out.push_back(path);
  }
  return out;
}

}  // namespace textbench
