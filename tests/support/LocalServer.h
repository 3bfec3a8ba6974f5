// Starting and stopping the project's local reference servers from a test: the server script runs
// `serve --state DIR --port 0` on a free loopback port and writes DIR/server.json once it listens.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace mira::testkit {

struct LocalServer {
  pid_t pid = -1;       // -1: it did not start
  nlohmann::json info;  // its server.json ("pid", "port", and what else the server writes)
};

// Starts `script` (a path under the source tree's scripts/) with its state in `state`, its output
// dropped. The server ends with the test process, also one that dies early: none is left listening
// after the tests. Waits up to 30 seconds for it to listen.
LocalServer StartLocalServer(const std::string& script, const std::filesystem::path& state);

// Ends a server StartLocalServer started (nothing for -1) and waits for it.
void StopLocalServer(pid_t pid);

}  // namespace mira::testkit
