#pragma once
// A folder of one test object's own under the system's temporary folder, emptied when made and
// removed at the end (write bits a test took away are given back first), the removal at exit of a
// folder kept to the end of the process, and whole-file reads.

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace mira::testkit {

// Removes the folder and what it holds, its write bits given back first; errors are ignored.
inline void RemoveScratchFolder(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path, ec);
}

// Removes `path` like RemoveScratchFolder when this process exits normally: for the folder of an
// object that is made once and never deleted on purpose (the home of singletons that still use it
// while the program's static objects are destroyed). One exit handler serves every folder; it runs
// after the static objects made after the first call are destroyed, and only in the process that
// called (never in a forked child that calls exit). Safe from any thread.
inline void RemoveAtExit(std::filesystem::path path) {
  struct Folders {
    std::mutex lock;
    std::vector<std::pair<pid_t, std::filesystem::path>> paths;
  };
  static Folders* const folders = [] {
    auto* made = new Folders;  // never destroyed: the handler reads it at exit
    std::atexit([] {
      std::lock_guard guard(folders->lock);
      for (const auto& [owner, folder] : folders->paths) {
        if (owner == ::getpid()) RemoveScratchFolder(folder);
      }
      folders->paths.clear();
    });
    return made;
  }();
  std::lock_guard guard(folders->lock);
  folders->paths.emplace_back(::getpid(), std::move(path));
}

struct ScratchDir {
  // Unique per object, so tests that make one on several threads never share (and remove) a folder.
  explicit ScratchDir(const std::string& prefix)
      : path(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()) + "-" + std::to_string(next()))) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() { RemoveScratchFolder(path); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::filesystem::path path;

  // A folder for the whole process: never deleted (a singleton may use it to the end), the folder
  // removed at exit (see RemoveAtExit).
  static ScratchDir* LastingToExit(const std::string& prefix) {
    auto* dir = new ScratchDir(prefix);
    RemoveAtExit(dir->path);
    return dir;
  }

 private:
  static unsigned next() {
    static std::atomic<unsigned> counter{0};
    return counter.fetch_add(1);
  }
};

// A read-only folder `locked` inside `dir`, for writes that must fail, with `input` readable by every
// user. Root writes into any folder, so a program is then run as an unprivileged user: the prefix
// to start it with (empty for anyone else).
struct LockedFolder {
  std::filesystem::path path;
  std::vector<std::string> asUser;
};
inline LockedFolder MakeLockedFolder(const std::filesystem::path& dir, const std::filesystem::path& input) {
  namespace fs = std::filesystem;
  fs::permissions(dir, fs::perms::all, fs::perm_options::add);
  fs::permissions(input, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  LockedFolder f{dir / "locked", {}};
  fs::create_directories(f.path);
  fs::permissions(f.path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  if (::geteuid() == 0) f.asUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  return f;
}

inline std::string ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace mira::testkit
