// A process of the library's own for the file utilities' tests, run by FileOpenUtilsTest:
//   work       moves every file of Documents/Inbox into Documents and writes thumbnails (64 KiB of
//              one repeated byte, 1..20) of the moved files, round after round, telling its parent
//              one byte on standard output after each step; the parent kills it at any moment.
//   launch     the launch pass over Documents (protection, temporary leftovers).
//   handover   HOME alone decides where the library lives: a file handed over into the Inbox is
//              moved into Documents, given a thumbnail, and the launch pass runs.
// The Documents folder is MIRA_DOCUMENTS_DIR (or the default), as for the application.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "reader_ios_src/FileOpenUtils.h"

namespace {

void Tell() {
  const char c = '.';
  if (::write(STDOUT_FILENO, &c, 1) < 0) std::_Exit(3);
}

std::vector<uint8_t> Thumbnail(int variant) { return std::vector<uint8_t>(64 * 1024, static_cast<uint8_t>(variant)); }

int Work() {
  FileOpenUtils& utils = *FileOpenUtils::shared();
  const std::string inbox = utils.pathToInboxFolder();
  // Thumbnails are written off the main thread, as on the document thread.
  std::thread worker([&] {
    int variant = 0;
    for (int round = 0; round < 50; ++round) {
      for (const std::string& file : utils.itemsInPath(inbox)) {
        const mira::platform::URL moved = utils.moveFileToDocuments(mira::platform::URL::fileURLWithPath(file));
        Tell();
        utils.savePngThumbail(Thumbnail(variant++ % 20 + 1), moved.path());
        Tell();
      }
      for (const std::string& file : utils.filesInPath(BBDocumentsDirectoryPath())) {
        utils.savePngThumbail(Thumbnail(variant++ % 20 + 1), file);
        Tell();
      }
    }
  });
  worker.join();
  return 0;
}

int Launch() {
  FileOpenUtils::shared()->markAllDocsEncryptedWhenDeviceLocked();
  return 0;
}

int Handover() {
  FileOpenUtils& utils = *FileOpenUtils::shared();
  const std::string inbox = utils.pathToInboxFolder();
  std::filesystem::create_directories(inbox);
  std::ofstream(inbox + "/handed.pdf") << "%PDF-1.4 handed over";
  const mira::platform::URL moved =
      utils.moveFileToDocuments(mira::platform::URL::fileURLWithPath(inbox + "/handed.pdf"));
  std::thread([&] { utils.savePngThumbail(Thumbnail(1), moved.path()); }).join();
  utils.setLastViewedPage(3, moved.path());
  utils.markAllDocsEncryptedWhenDeviceLocked();
  std::printf("%s\n", moved.path().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "work") == 0) return Work();
  if (argc == 2 && std::strcmp(argv[1], "launch") == 0) return Launch();
  if (argc == 2 && std::strcmp(argv[1], "handover") == 0) return Handover();
  std::fprintf(stderr, "usage: %s work|launch|handover\n", argv[0]);
  return 2;
}
