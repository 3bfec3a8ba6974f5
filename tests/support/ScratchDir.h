#pragma once
// A folder of one test object's own under the system's temporary folder, emptied when made and
// removed at the end (write bits a test took away are given back first), and whole-file reads.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace mira::testkit {

struct ScratchDir {
  // Unique per object, so tests that make one on several threads never share (and remove) a folder.
  explicit ScratchDir(const std::string& prefix)
      : path(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()) + "-" + std::to_string(next()))) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::filesystem::path path;

 private:
  static unsigned next() {
    static std::atomic<unsigned> counter{0};
    return counter.fetch_add(1);
  }
};

inline std::string ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace mira::testkit
