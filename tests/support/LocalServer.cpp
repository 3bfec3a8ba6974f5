/*
 * Forks the server script, then polls the state folder until the child's own server.json can be
 * read. The pid handed back is what StopLocalServer signals and reaps.
 */
#include "LocalServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace mira::testkit {

LocalServer StartLocalServer(const std::string& script, const std::filesystem::path& state) {
  LocalServer server;
  const std::string stateDir = state.string();
  const pid_t parent = ::getpid();
  server.pid = ::fork();
  if (server.pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died before prctl took effect sends no death signal; the changed parent pid
    // reveals that case.
    if (::getppid() != parent) ::_exit(127);
    int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    const char* argv[] = {script.c_str(), "serve", "--state", stateDir.c_str(), "--port", "0", nullptr};
    ::execv(argv[0], const_cast<char**>(argv));
    ::_exit(127);
  }
  if (server.pid < 0) return {};
  const auto infoPath = state / "server.json";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    if (std::filesystem::exists(infoPath)) {
      std::ifstream in(infoPath);
      std::stringstream s;
      s << in.rdbuf();
      auto json = nlohmann::json::parse(s.str(), nullptr, false);
      // A server.json left by an earlier run has another pid, and a half-written one parses as
      // discarded; both are read again after 30 ms.
      if (json.is_object() && json.value("pid", -1) == server.pid) {
        server.info = std::move(json);
        return server;
      }
    }
    int status = 0;
    // A child that has already exited is reaped here, so the caller gets pid -1 and has nothing to
    // stop.
    if (::waitpid(server.pid, &status, WNOHANG) == server.pid) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // On timeout the pid is kept with info null, so the caller can still stop the child.
  return server;
}

void StopLocalServer(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace mira::testkit
