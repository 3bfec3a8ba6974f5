#include "reader_ios_src/FileOpenUtils.h"

#include <atomic>

namespace {
std::atomic<FileOpenUtils*> gShared{nullptr};
}

FileOpenUtils* FileOpenUtils::shared() { return gShared.load(std::memory_order_acquire); }
void FileOpenUtils::setShared(FileOpenUtils* utils) { gShared.store(utils, std::memory_order_release); }

void FileOpenUtils::setLastViewedPosition(const talvoreader::QorLastViewedPosition& position, const std::string& path) {
  std::lock_guard<std::mutex> g(lock_);
  positions_[path] = position;
}

talvoreader::QorLastViewedPosition FileOpenUtils::lastViewedPositionForFile(const std::string& path) {
  std::lock_guard<std::mutex> g(lock_);
  const auto it = positions_.find(path);
  if (it != positions_.end()) return it->second;
  talvoreader::QorLastViewedPosition none;
  none.viewMode = 0;
  return none;
}
