// Texts of corpus files as `qpdf --json` shows them: dictionary keys and names, and the text strings
// under /Title, /Author and /URI (qpdf gives text strings as UTF-8 after "u:"). Shared by the corpus
// tests and the value-runtime benchmark.
#pragma once

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace vqt::corpus {

struct Texts {
  std::vector<std::string> keysAndNames;  // without the leading '/'
  std::vector<std::string> strings;       // UTF-8
};

// qpdf's JSON of a corpus file (opened with the manifest's password), or nullopt when qpdf fails.
inline std::optional<nlohmann::json> QpdfJson(const mira::testkit::CorpusFile& f) {
  std::vector<std::string> argv = {"qpdf", "--json", "--json-key=qpdf"};
  if (!f.password().empty()) argv.push_back("--password=" + f.password());
  argv.push_back(f.path.string());
  const auto r = mira::testkit::RunProcess(argv, 60);
  if (r.timed_out || (r.exit_code != 0 && r.exit_code != 3)) return std::nullopt;
  nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

inline void Collect(const nlohmann::json& j, Texts& out, bool wantString = false, int depth = 0) {
  if (depth > 200) return;
  if (j.is_object()) {
    for (const auto& [key, value] : j.items()) {
      const bool isKey = !key.empty() && key[0] == '/';
      if (isKey) out.keysAndNames.push_back(key.substr(1));
      Collect(value, out, isKey && (key == "/Title" || key == "/Author" || key == "/URI"), depth + 1);
    }
  } else if (j.is_array()) {
    for (const auto& e : j) Collect(e, out, false, depth + 1);
  } else if (j.is_string()) {
    const std::string& s = j.get_ref<const std::string&>();
    if (!s.empty() && s[0] == '/') out.keysAndNames.push_back(s.substr(1));
    if (wantString && s.rfind("u:", 0) == 0) out.strings.push_back(s.substr(2));
  }
}

// Files qpdf can show as JSON, in manifest order (every MIRA_CORPUS_STRIDE-th of them where a
// small machine's run sets it).
inline std::vector<const mira::testkit::CorpusFile*> JsonFiles() {
  return mira::testkit::CorpusSweep([](const mira::testkit::CorpusFile& f) { return f.facts.value("qpdf_json_ok", false); });
}

// Calls fn with the JSON of each of `files` (by default JsonFiles()), on `threads` threads at once
// (fn must be safe to call that way).
inline void ForEachQpdfJson(const std::function<void(const mira::testkit::CorpusFile&, const nlohmann::json&)>& fn,
                            unsigned threads = 4, std::vector<const mira::testkit::CorpusFile*> files = JsonFiles()) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (size_t i = next++; i < files.size(); i = next++) {
        if (const auto json = QpdfJson(*files[i])) fn(*files[i], *json);
      }
    });
  }
  for (auto& t : pool) t.join();
}

// The output of `script` run by python3 over a temporary file holding `lines` (the file's path its
// first argument), given `seconds` at most; the file is removed after.
inline mira::testkit::ProcessResult PythonOverLines(const std::string& script, const std::vector<std::string>& lines,
                                                    int seconds) {
  static std::atomic<int> made{0};
  const auto list = std::filesystem::temp_directory_path() /
                    ("zq_lines_" + std::to_string(::getpid()) + "_" + std::to_string(made++) + ".txt");
  {
    std::ofstream out(list);
    for (const auto& l : lines) out << l << '\n';
  }
  auto py = mira::testkit::RunProcess({"python3", "-c", script, list.string()}, seconds);
  std::filesystem::remove(list);
  return py;
}

// The same over `texts`, each written as a JSON string on a line of its own (for the script to read
// with json.loads), so that any text, line breaks and all, reaches it whole.
inline mira::testkit::ProcessResult PythonOverQuotedLines(const std::string& script,
                                                          const std::vector<std::string>& texts, int seconds) {
  std::vector<std::string> quoted;
  for (const auto& t : texts) quoted.push_back(nlohmann::json(t).dump());
  return PythonOverLines(script, quoted, seconds);
}

}  // namespace vqt::corpus
