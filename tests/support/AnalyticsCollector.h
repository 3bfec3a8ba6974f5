// The local analytics collector for one test object: its own authority and state folder, started on
// a free loopback port with `serve --port 0`, stopped at the end.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ScratchDir.h"

namespace mira::testkit {

class AnalyticsCollector {
 public:
  AnalyticsCollector();
  ~AnalyticsCollector();
  AnalyticsCollector(const AnalyticsCollector&) = delete;
  AnalyticsCollector& operator=(const AnalyticsCollector&) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  // "localhost:PORT", the tracking server of the tracker.
  std::string host() const { return "localhost:" + std::to_string(port_); }
  std::string caFile() const { return (dir_.path / "certs" / "ca.pem").string(); }
  std::string stateDir() const { return dir_.path.string(); }
  // The hits written so far (hits.jsonl) and the refused requests (rejected.jsonl), oldest first.
  std::vector<nlohmann::json> hits() const;
  std::vector<nlohmann::json> rejected() const;
  // `analytics-collector fault add --match MATCH --action ACTION EXTRA...`; true when it was taken.
  bool addFault(const std::string& match, const std::string& action, const std::vector<std::string>& extra = {});
  bool clearFaults();

 private:
  ScratchDir dir_{"mira-collector-"};
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace mira::testkit
