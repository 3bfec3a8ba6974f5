/*
 * Runs the collector script as a child process and reads back what it records. The constructor
 * makes the certificates first, then starts the server on the same state folder. hits() and
 * rejected() read their files afresh at each call, and the fault methods run the same script
 * against that folder.
 */
#include "AnalyticsCollector.h"

#include <filesystem>
#include <fstream>

#include "Corpus.h"
#include "LocalServer.h"
#include "Process.h"

namespace mira::testkit {
namespace {

const std::string kCollectorScripts = (SourceDir() / "scripts").string() + "/";

std::vector<nlohmann::json> ReadJsonLines(const std::filesystem::path& path) {
  std::vector<nlohmann::json> out;
  // A file that does not open yields no lines, so the result is empty.
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // With exceptions off, a line that does not parse, such as one only partly written, is dropped
    // and reading goes on.
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_discarded()) out.push_back(std::move(json));
  }
  return out;
}

}  // namespace

AnalyticsCollector::AnalyticsCollector() {
  // Without certificates no server is started: the port stays 0 and running() is false.
  if (RunProcess({kCollectorScripts + "services-certs", stateDir()}).exit_code != 0) return;
  const LocalServer server = StartLocalServer(kCollectorScripts + "analytics-collector", dir_.path);
  pid_ = server.pid;
  if (server.info.is_object()) port_ = server.info.value("port", 0);
}

AnalyticsCollector::~AnalyticsCollector() { StopLocalServer(pid_); }

std::vector<nlohmann::json> AnalyticsCollector::hits() const { return ReadJsonLines(dir_.path / "hits.jsonl"); }

std::vector<nlohmann::json> AnalyticsCollector::rejected() const { return ReadJsonLines(dir_.path / "rejected.jsonl"); }

bool AnalyticsCollector::addFault(const std::string& match, const std::string& action,
                                  const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {kCollectorScripts + "analytics-collector", "fault", "add", "--state", stateDir(),
                                   "--match", match, "--action", action};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return RunProcess(argv).exit_code == 0;
}

bool AnalyticsCollector::clearFaults() {
  return RunProcess({kCollectorScripts + "analytics-collector", "fault", "clear", "--state", stateDir()}).exit_code == 0;
}

}  // namespace mira::testkit
