#include "platform/uikit/ExternalActions.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/SafeFiles.h"

extern char** environ;

namespace mira::ui {

namespace {

// Main-thread state of the sharing screens.
bool gHeadless = true;
std::vector<ExternalAction> gRecorded;
std::string gPrintedFolder;

// Starts `argv` without a shell and without waiting for it (the desktop's opener returns at once;
// a print spooler is quick); answers whether it started.
bool Spawn(const std::vector<std::string>& argv, std::string* error) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) {
    if (error) *error = argv[0] + std::string(": ") + std::strerror(rc);
    return false;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (error) *error = argv[0] + std::string(" failed");
    return false;
  }
  return true;
}

}  // namespace

bool ExternalActions::headless() { return gHeadless; }
void ExternalActions::setHeadless(bool headless) { gHeadless = headless; }
const std::vector<ExternalAction>& ExternalActions::recorded() { return gRecorded; }
void ExternalActions::clearRecorded() { gRecorded.clear(); }

std::string ExternalActions::printedFolder() {
  return gPrintedFolder.empty() ? platform::FileManager::documentsDirectory() + "/Printed" : gPrintedFolder;
}
void ExternalActions::setPrintedFolder(std::string folder) { gPrintedFolder = std::move(folder); }

bool ExternalActions::haveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path || name.find('/') != std::string::npos) return false;
  std::string dirs(path);
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

bool ExternalActions::perform(const ExternalAction& action, std::string* error) {
  gRecorded.push_back(action);
  if (gHeadless) return true;
  switch (action.kind) {
    case ExternalAction::Kind::OpenFile:
    case ExternalAction::Kind::OpenURL:
      if (!haveProgram("xdg-open")) {
        if (error) *error = "no default application (xdg-open is not installed)";
        return false;
      }
      // "--" is not understood by xdg-open; a target that looks like an option is made a path.
      return Spawn({"xdg-open", action.target.rfind('-', 0) == 0 ? "./" + action.target : action.target}, error);
    case ExternalAction::Kind::Print: {
      if (haveProgram("lp")) {
        std::vector<std::string> argv{"lp"};
        if (!action.detail.empty()) argv.insert(argv.end(), {"-P", action.detail});
        argv.insert(argv.end(), {"--", action.target});
        return Spawn(argv, error);
      }
      const std::string folder = printedFolder();
      platform::FileManager::createDirectory(folder, true);
      const size_t slash = action.target.find_last_of('/');
      return platform::CopyFileExclusive(folder, slash == std::string::npos ? action.target : action.target.substr(slash + 1),
                                         action.target, error)
          .has_value();
    }
  }
  return false;
}

}  // namespace mira::ui
