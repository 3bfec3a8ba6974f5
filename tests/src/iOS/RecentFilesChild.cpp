// A process of the library's own for the recent-files store's tests, run by QorRecentFilesManagerTest:
//   add N   adds the cloud entries "asset-N", "asset-N+1", ... without end, writing each number on
//           its own line to standard output once its save has returned; the parent kills it at any
//           moment.
// The store lives under Application Support, as for the application (HOME or XDG_DATA_HOME).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reader_ios_src/QorRecentFilesManager.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "add") != 0) {
    std::fprintf(stderr, "usage: %s add N\n", argv[0]);
    return 2;
  }
  QorRecentFilesManager& recents = QorRecentFilesManager::shared();
  for (long n = std::strtol(argv[2], nullptr, 10);; ++n) {
    const std::string id = "asset-" + std::to_string(n);
    recents.addFileWithAssetID(id, id + ".pdf", static_cast<uint64_t>(n) * 1000, std::nullopt, std::nullopt);
    const std::string line = std::to_string(n) + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) return 3;
  }
}
