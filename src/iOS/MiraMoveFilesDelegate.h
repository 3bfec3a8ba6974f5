// The sequential mover: moves local files into one folder, one file after the other, on the main
// thread. It starts a tenth of a second after it is made, keeps itself alive until the sequence
// ends, asks before replacing an item of the same name (Cancel skips the file, OK replaces it),
// stops at the first move the file system refuses, and posts the edit-completed notification once
// at the end. Each move carries the file's thumbnail and recent-files entry along.
#pragma once

#include <string>

#include "reader_ios_src/MiraFileInfo.h"
#include "reader_ios_src/MiraFolderContentsProviderBase.h"

class MiraMoveFilesDelegate : public mira::platform::Object {
 public:
  // Records the move in the analytics and schedules the first step; the caller keeps nothing.
  static void moveFileInfoArray(const MiraFileInfoArray& entries, const std::string& toPath);

  MiraMoveFilesDelegate(const MiraFileInfoArray& entries, std::string destPath);
  ~MiraMoveFilesDelegate() override;

  // One step: moves the first entry (and the next ones while no name clashes), asks about a clash,
  // or ends the sequence.
  void moveFirstFile();

  const MiraFileInfoArray& fileInfoArray() const { return fileInfoArray_; }
  const std::string& destPath() const { return destPath_; }
  // Whether the sequence still runs (the mover holds itself).
  bool running() const { return selfRetained_ != nullptr; }

 private:
  void finish();

  MiraFileInfoArray fileInfoArray_;
  std::string destPath_;
  mira::platform::Ref<MiraMoveFilesDelegate> selfRetained_;
};
