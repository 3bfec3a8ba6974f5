// A folder of the test program's own for what the application reads from its environment: the main
// bundle, the preferences, the runtime folder and, where the program asks, the library.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace mira::testkit {

// Makes the folder NAME-PID in the temporary folder (removed now and at exit) the process's own:
// its main bundle saying what the shipped one says (version "3.1", no GPU rendering), its
// preferences, its runtime folder and, at `documents` below it unless that is empty, its library.
// Once per process, before anything reads them; answers the folder.
inline std::string PrepareShippedBundlePlaces(const std::string& name, const std::string& documents = "") {
  static const std::string dir =
      (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))).string();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/Bundle");
  std::ofstream(dir + "/Bundle/Info.json") << R"({"CFBundleShortVersionString": "3.1", "QorSupportsGPU": false})";
  ::setenv("MIRA_RESOURCES_DIR", (dir + "/Bundle").c_str(), 1);
  ::setenv("MIRA_DEFAULTS_FILE", (dir + "/defaults.json").c_str(), 1);
  if (!documents.empty()) ::setenv("MIRA_DOCUMENTS_DIR", (dir + "/" + documents).c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  std::atexit([] { std::filesystem::remove_all(dir); });
  return dir;
}

}  // namespace mira::testkit
