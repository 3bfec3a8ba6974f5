// A process of the file-list entries' own for their kill test, run by LibraryEntriesKillTest:
//   within FOLDER SEED    renames files inside FOLDER/A and FOLDER/B and moves them between the two
//   across A B SEED       moves files between A and B (two file systems), duplicates them and
//                         deletes duplicates (names holding "(")
//   mover A B             moves every file of A to B with the sequential mover, then back, on the
//                         main run loop (telling its parent as it starts and after every move)
// round after round through the file infos' own operations, telling its parent one byte on standard
// output after each; the parent kills it at any moment.
//   recents-open F...     records the files as opened, in order (the first on 10 November 2025 at
//                         noon, each a second after the one before), tells its parent and waits
//                         to be killed
//   recents-list X        prints the recents list as the recents screen lists it, one name a line
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraFileListViewControllerConstants.h"
#include "reader_ios_src/MiraMoveFilesDelegate.h"
#include "reader_ios_src/MiraFileInfoUtils.h"
#include "reader_ios_src/MiraLocalFileInfo.h"
#include "reader_ios_src/MiraRecentFileListViewController.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "talvoreader/iOS/MiraApp.h"

namespace {

class ChildApp : public talvoreader::MiraApp {
 public:
  ChildApp() : MiraApp(nullptr) {}

 protected:
  void showAlert(const std::string& title, const std::string& message) override {
    std::fprintf(stderr, "alert: %s | %s\n", title.c_str(), message.c_str());
  }
};

void Tell() {
  const char c = '.';
  if (::write(STDOUT_FILENO, &c, 1) < 0) std::_Exit(3);
}

mira::platform::Ref<MiraLocalFileInfo> Info(const std::string& path) {
  return MiraFileInfoUtils::fileInfoForPath(path, std::nullopt, true, std::nullopt, false);
}

int Within(const std::string& folder, unsigned seed) {
  std::mt19937 random(seed);
  const std::string a = folder + "/A", b = folder + "/B";
  for (;;) {
    for (const std::string& side : {a, b}) {
      for (const std::string& path : FileOpenUtils::shared()->filesInPath(side)) {
        auto info = Info(path);
        if (random() % 2) {
          const std::string name = info->name();
          const bool renamed = name.find("-r.") != std::string::npos;
          const std::string stem = name.substr(0, name.find(renamed ? "-r." : "."));
          info->renameWithFilename(renamed ? stem + ".bin" : stem + "-r.bin", nullptr, nullptr);
        } else {
          info->moveToPath(side == a ? b : a);
        }
        Tell();
      }
    }
  }
}

int Across(const std::string& a, const std::string& b, unsigned seed) {
  std::mt19937 random(seed);
  for (;;) {
    for (const std::string& side : {a, b}) {
      const auto files = FileOpenUtils::shared()->filesInPath(side);
      for (const std::string& path : files) {
        auto info = Info(path);
        const bool copy = info->name().find('(') != std::string::npos;
        switch (random() % 3) {
          case 0:
            if (copy) {
              info->deleteWithSuccess(nullptr, nullptr);
            } else if (files.size() < 12) {
              info->duplicate();
            }
            break;
          default:
            if (info->canMoveToPath(side == a ? b : a)) info->moveToPath(side == a ? b : a);
            break;
        }
        Tell();
      }
    }
  }
}

// One move of every file from one folder to the other, the next one started when it ends.
void MoveAll(const std::string& from, const std::string& to) {
  MiraFileInfoArray entries;
  for (const std::string& path : FileOpenUtils::shared()->filesInPath(from)) entries.push_back(Info(path));
  MiraMoveFilesDelegate::moveFileInfoArray(entries, to);
}

int Mover(const std::string& a, const std::string& b) {
  bool toB = true;
  auto token = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      MiraFileListViewControllerConstants::notificationEditOperationCompleted(), nullptr,
      [&](const mira::platform::Notification&) {
        Tell();
        toB = !toB;
        MoveAll(toB ? a : b, toB ? b : a);
      });
  Tell();
  MoveAll(a, b);
  mira::platform::RunLoop::main().run();
  return 0;
}

int RecentsOpen(int count, char** paths) {
  const mira::platform::Date start(1762776000);
  for (int i = 0; i < count; ++i) {
    const std::string path = paths[i];
    const auto at = start.dateByAddingTimeInterval(i);
    QorRecentFilesManager::shared().addFileWithPath(path, std::nullopt, Info(path)->name(), 0, at, at);
  }
  Tell();
  for (;;) ::pause();
}

// Prints what the recents provider delivers.
class Printer : public mira::platform::Object, public MiraFolderContentsProviderDelegate {
 public:
  void folderContentsProvider(MiraFolderContentsProviderBase*, const MiraFileInfoArray& contents) override {
    for (const auto& entry : contents) std::printf("%s\n", entry->name().c_str());
  }
  void folderContentsProviderFailedToLoad(MiraFolderContentsProviderBase*, const mira::platform::Error&) override {}
};

int RecentsList() {
  auto printer = mira::platform::make<Printer>();
  MiraFolderContentsProviderBase::initWithFolder<MiraRecentFilesContents>(MiraRecentFileListViewController::rootFolder(),
                                                                          printer.get());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  ChildApp app;
  const std::string mode = argv[1];
  if (mode == "within" && argc == 4) return Within(argv[2], static_cast<unsigned>(std::atoi(argv[3])));
  if (mode == "mover" && argc == 4) return Mover(argv[2], argv[3]);
  if (mode == "recents-open") return RecentsOpen(argc - 2, argv + 2);
  if (mode == "recents-list") return RecentsList();
  if (mode == "across" && argc == 5) return Across(argv[2], argv[3], static_cast<unsigned>(std::atoi(argv[4])));
  return 2;
}
