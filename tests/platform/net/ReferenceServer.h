// Starts the reference HTTP server on 127.0.0.1 for one test and stops it at the end.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "testkit/Corpus.h"
#include "testkit/MainLoop.h"

namespace mira::net::testing {

// Owns a python3 child process for as long as the object lives. Construction blocks until the
// child prints its port or closes its output, and a port of 0 means it did not start, so tests
// check port() first.
class ReferenceServer {
 public:
  explicit ReferenceServer(bool tls = false) : tls_(tls) {
    // The server's script, by its path in the source tree.
    const std::string script = (mira::testkit::SourceDir() / MIRA_NET_TEST_SERVER).string();
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      // Without TLS the third entry is null and ends the argument list early.
      const char* argv[] = {"python3", script.c_str(), tls ? "--tls" : nullptr, nullptr};
      ::execvp("python3", const_cast<char**>(argv));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    FILE* f = ::fdopen(out[0], "r");
    // If python3 can't be run, the child exits, the pipe reaches its end and the read fails,
    // leaving port 0.
    if (f && std::fscanf(f, "%d", &port_) != 1) port_ = 0;
    if (f) std::fclose(f);
  }
  ~ReferenceServer() {
    if (stdin_ >= 0) ::close(stdin_);
    // pid_ stays -1 when no child was made, and kill with -1 would signal every process it may.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string url(const std::string& path, bool tls) const {
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  bool tls_ = false;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

using testkit::RunMainLoopUntil;

}  // namespace mira::net::testing
