// Launches of this very program's child tests that a kill test cuts short: the child's own folder
// with its defaults pointed at the reference server, and one launch of the child, killed at a
// random moment or left to end, with what it reported on its descriptor.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "CloudTestSupport.h"
#include "platform/defaults/UserDefaults.h"
#include "testkit/Process.h"

namespace cloud_test {

// The folder "kill-child" of the world's, made afresh: an empty Documents and a copy of the world's
// defaults whose server is the world's reference server.
inline std::filesystem::path FreshChildPlaces(ServicesWorld& world) {
  const std::filesystem::path childDir = world.dir.path / "kill-child";
  std::filesystem::remove_all(childDir);
  std::filesystem::create_directories(childDir / "Documents");
  std::filesystem::copy_file(world.dir.path / "defaults.json", childDir / "defaults.json");
  mira::platform::UserDefaults childDefaults((childDir / "defaults.json").string());
  childDefaults.SetString("cobaltFenServerName", world.server.base());
  childDefaults.Synchronize();
  return childDir;
}

// What a launch came to: whether its report pipe was made and the child started, its exit status
// (128 + the signal that ended it) and the bytes it reported.
struct Launch {
  bool piped = false;
  pid_t pid = -1;
  int status = -1;
  std::string report;
};

// Runs the child tests `filter` selects with `environment`, reporting on its descriptor
// `childReportFd`, to their end; or kills the child with SIGKILL after a pause below
// `killWithinMicros` drawn from `random` (0: never killed).
inline Launch LaunchChild(const std::string& filter, const std::vector<std::string>& environment, int childReportFd,
                          useconds_t killWithinMicros, std::mt19937& random, bool quiet = true) {
  Launch launch;
  int fds[2];
  launch.piped = ::pipe2(fds, O_CLOEXEC) == 0;
  if (!launch.piped) return launch;
  launch.pid = mira::testkit::SpawnSelf(filter, environment, fds[1], childReportFd, quiet);
  ::close(fds[1]);
  if (launch.pid != -1) {
    if (killWithinMicros != 0) {
      ::usleep(static_cast<useconds_t>(random() % killWithinMicros));
      ::kill(launch.pid, SIGKILL);
    }
    launch.status = mira::testkit::WaitForExit(launch.pid);
  }
  char c;
  while (::read(fds[0], &c, 1) == 1) launch.report += c;
  ::close(fds[0]);
  return launch;
}

}  // namespace cloud_test
