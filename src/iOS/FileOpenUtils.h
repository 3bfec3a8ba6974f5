// The document library's file services as the loader uses them: the last viewed position kept with
// each file. Until the library provides its own, the shared utilities keep the positions per path
// for the life of the process.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "talvoreader/QorLastViewedPosition.h"

class FileOpenUtils {
 public:
  virtual ~FileOpenUtils() = default;
  // The registered utilities; null when there are none.
  static FileOpenUtils* shared();
  static void setShared(FileOpenUtils* utils);

  virtual void setLastViewedPosition(const talvoreader::QorLastViewedPosition& position, const std::string& path);
  // All zero when none is stored.
  virtual talvoreader::QorLastViewedPosition lastViewedPositionForFile(const std::string& path);

 private:
  std::mutex lock_;
  std::map<std::string, talvoreader::QorLastViewedPosition> positions_;
};
