// Shared by the analytics tests: the folders the library writes to (caches and defaults) in a
// scratch folder of the test program, and the pieces of a hit request's URL.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "analytics/UsageMeterHelpers.h"

namespace analytics_testing {

// Points the caches folder and the defaults file into a scratch folder before any test runs.
class ScratchFolders : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", (dir_.path / "caches").c_str(), 1);
    ::setenv("MIRA_DEFAULTS_FILE", (dir_.path / "defaults.json").c_str(), 1);
  }
  mira::testkit::ScratchDir dir_{"mira-analytics-"};
};
inline ::testing::Environment* const kScratchFolders = ::testing::AddGlobalTestEnvironment(new ScratchFolders);

// A hit URL "scheme://host/hit/rs/suites/0/version/sN?QSB=1&ndh=1&t=...&...&QSE=1" in pieces.
struct Hit {
  std::string scheme, host, suites, version, cacheBuster, time;
  // The parts of the query between the time parameter and "QSE=1", as they stand.
  std::vector<std::string> parts;
  // The query from "t=" to before "&QSE=1".
  std::string query;
  // The top-level pairs, keys and values unescaped (groups left out).
  std::vector<std::pair<std::string, std::string>> pairs;
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& p : pairs) out.push_back(p.first);
    return out;
  }
  std::string value(const std::string& key) const {
    for (const auto& p : pairs) {
      if (p.first == key) return p.second;
    }
    return "<absent>";
  }
  bool has(const std::string& key) const { return value(key) != "<absent>"; }
};

inline Hit ParseHit(const std::string& url) {
  Hit h;
  const size_t scheme = url.find("://");
  h.scheme = url.substr(0, scheme);
  const size_t pathAt = url.find('/', scheme + 3);
  h.host = url.substr(scheme + 3, pathAt - scheme - 3);
  const size_t q = url.find('?');
  std::string path = url.substr(pathAt, q - pathAt);  // /hit/rs/S/0/V/sN
  std::vector<std::string> seg;
  for (size_t at = 1;;) {
    const size_t slash = path.find('/', at);
    seg.push_back(path.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  if (seg.size() == 6) {
    h.suites = seg[2];
    h.version = seg[4];
    h.cacheBuster = seg[5];
  }
  const std::string query = url.substr(q + 1);
  const std::string head = "QSB=1&ndh=1&";
  const std::string tail = "&QSE=1";
  if (query.rfind(head, 0) != 0 || query.size() < head.size() + tail.size() ||
      query.compare(query.size() - tail.size(), tail.size(), tail) != 0) {
    ADD_FAILURE() << "not framed: " << url;
    return h;
  }
  h.query = query.substr(head.size(), query.size() - head.size() - tail.size());
  std::vector<std::string> tokens;
  for (size_t at = 0;;) {
    const size_t amp = h.query.find('&', at);
    tokens.push_back(h.query.substr(at, amp == std::string::npos ? std::string::npos : amp - at));
    if (amp == std::string::npos) break;
    at = amp + 1;
  }
  h.time = UsageMeterHelpers::unescape(tokens[0].substr(2));
  int depth = 0;
  for (size_t i = 1; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    h.parts.push_back(t);
    const size_t eq = t.find('=');
    if (eq == std::string::npos) {
      depth += t.back() == '.' ? 1 : -1;
      continue;
    }
    if (depth == 0) {
      h.pairs.emplace_back(UsageMeterHelpers::unescape(t.substr(0, eq)), UsageMeterHelpers::unescape(t.substr(eq + 1)));
    }
  }
  return h;
}

// Runs the tests of this program that match `filter` in a child process (with `env` added to this
// one's environment, its own gtest and child settings left out); `reportFd`, when given, becomes the
// child's descriptor 3; a quiet child's standard output is dropped. Answers the child; ExitStatus()
// waits for it.
inline pid_t SpawnChild(const std::string& filter, const std::vector<std::string>& extraEnv, int reportFd = -1,
                        bool quiet = true) {
  const pid_t pid = mira::testkit::SpawnSelf(
      filter, mira::testkit::ChildEnvironment(extraEnv, {"MIRA_ANALYTICS_CHILD"}), reportFd, 3, quiet);
  EXPECT_NE(pid, -1) << "the child did not start";
  return pid;
}

// The child's exit status, or 128 + the signal that ended it.
inline int ExitStatus(pid_t pid) { return mira::testkit::WaitForExit(pid); }

}  // namespace analytics_testing
