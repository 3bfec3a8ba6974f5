#include "AnalyticsCollector.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Process.h"

namespace mira::testkit {
namespace {

const std::string kCollectorScripts = std::string(MIRA_SOURCE_DIR) + "/scripts/";

std::vector<nlohmann::json> ReadJsonLines(const std::filesystem::path& path) {
  std::vector<nlohmann::json> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (!json.is_discarded()) out.push_back(std::move(json));
  }
  return out;
}

}  // namespace

AnalyticsCollector::AnalyticsCollector() {
  const std::string state = stateDir();
  if (RunProcess({kCollectorScripts + "services-certs", state}).exit_code != 0) return;
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    std::string collector = kCollectorScripts + "analytics-collector";
    const char* argv[] = {collector.c_str(), "serve", "--state", state.c_str(), "--port", "0", nullptr};
    ::execv(argv[0], const_cast<char**>(argv));
    ::_exit(127);
  }
  const auto info = dir_.path / "server.json";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    if (std::filesystem::exists(info)) {
      std::ifstream in(info);
      std::stringstream s;
      s << in.rdbuf();
      auto json = nlohmann::json::parse(s.str(), nullptr, false);
      if (json.is_object() && json.value("pid", -1) == pid_) {
        port_ = json.value("port", 0);
        return;
      }
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
}

AnalyticsCollector::~AnalyticsCollector() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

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
