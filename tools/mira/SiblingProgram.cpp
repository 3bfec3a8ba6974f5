/*
 * Replaces the running process with another program from the same directory, so control comes back
 * to the caller only on failure.
 */
#include "SiblingProgram.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "Command.h"

namespace mira {

int RunSiblingProgram(const std::string& command, const std::string& program, const std::vector<std::string>& argv) {
  char self[PATH_MAX];
  // `readlink` writes no terminator; the string below is built from the returned length instead.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return Fail(command, kExitFailed, "cannot find the program " + program);
  std::string path(self, static_cast<size_t>(n));
  // Keeps everything through the last slash: `/opt/bin/mira` with `mira-view` gives
  // `/opt/bin/mira-view`.
  path = path.substr(0, path.rfind('/') + 1) + program;
  std::vector<char*> args;
  args.push_back(path.data());
  // `execv` takes mutable `char*`, so the pointers go into this copy, which must stay unchanged
  // until the call.
  std::vector<std::string> copy = argv;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  ::execv(path.c_str(), args.data());
  return Fail(command, kExitFailed, "cannot start " + path + ": " + std::strerror(errno));
}

}  // namespace mira
