// mira view: starts the viewer program beside the driver (mira-view), which links the reader's
// screens, the window and the text stack; the driver itself stays free of them.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "Command.h"
#include "view/ViewUsage.h"

namespace mira {
namespace {

int Run(const std::vector<std::string>& argv) {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return Fail("view", kExitFailed, "cannot find the viewer program");
  std::string path(self, static_cast<size_t>(n));
  path = path.substr(0, path.rfind('/') + 1) + "mira-view";
  std::vector<char*> args;
  args.push_back(path.data());
  std::vector<std::string> copy = argv;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  ::execv(path.c_str(), args.data());
  return Fail("view", kExitFailed, "cannot start " + path + ": " + std::strerror(errno));
}

CommandRegistrar reg({"view", kViewSummary, kViewUsage, Run});

}  // namespace
}  // namespace mira
