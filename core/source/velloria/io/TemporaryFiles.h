// Files written through a temporary beside their target: the name of a temporary, the clean-up of
// those a killed writer left behind, and why a file operation failed, in words for the user.
#pragma once

#include <string>

namespace velloria::data_io {

// Temporary files are named after their target, their kind and the writing process:
// "TARGET.KIND-PID-XXXXXX" (XXXXXX as mkstemp fills it in). `kind` is a word such as "saving".
std::string TemporaryFileTemplate(const std::string& target, const std::string& kind);

// Removes the temporaries of `kind` in `target`'s folder, of any target there, whose writing
// process is gone. A write that was killed may leave its temporary behind; the next write to that
// folder calls this first. Those of live processes (writers at work) are kept.
void RemoveStaleTemporaries(const std::string& target, const std::string& kind);

// The file `path` names once its symbolic links are followed (a link's target read relative to
// the link's folder), so that a write meant for `path` replaces that file and keeps the links. A
// link to nothing answers the path it points to; a path that is no link is answered as it is.
std::string FollowLinks(const std::string& path);

// A file written to replace a target as a whole: made in the target's folder (its links
// followed), filled through fd() or path(), then put in the target's place by Commit(). Where the
// file system has unnamed files it is one until Commit() links it in, so that a writer killed on
// the way leaves nothing behind; elsewhere it is a named temporary (TemporaryFileTemplate), and
// one a killed writer left is removed by the next write to the folder. Unless committed, the file
// is removed when this is destroyed.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Makes the file (mode 0600) for `target`: 0, or the errno of the failure (ELOOP for links
  // that lead round in a circle).
  int Create(const std::string& target, const std::string& kind);
  // The descriptor the file was made with (-1 after FinishWriting()).
  int fd() const { return finished_ ? -1 : fd_; }
  // A path that opens the file while it is being written.
  const std::string& path() const { return path_; }
  // The file it replaces: the target with its links followed.
  const std::string& target() const { return target_; }
  bool unnamed() const { return !named_; }
  // Done writing through fd(): closes it (an unnamed file keeps it open until Commit()). 0 or errno.
  int FinishWriting();
  // Puts the file in the target's place (renamed over it): 0 or errno, the target as it was then.
  int Commit();

 private:
  int Committed();  // an unnamed file is in place: 0

  std::string target_;
  std::string kind_;
  std::string path_;
  int fd_ = -1;
  bool named_ = true;
  bool finished_ = false;
  bool committed_ = false;
};

// Why a file operation failed with `err` (an errno value), for the user: the common causes in words
// ("no space left on the device"), nullptr for the others.
const char* FileErrorText(int err);

// As FileErrorText, with the system's own description for the others.
std::string DescribeFileError(int err);

}  // namespace velloria::data_io
