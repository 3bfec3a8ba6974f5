// A record of the CJK faces fontconfig's configuration gives, kept in the person's cache folder so
// that a later process takes them without loading that configuration (tens of XML files, longer to
// read than a small page takes to draw). The record keeps the state (file identity, size and times)
// of every file and folder the configuration was read from or lists fonts in, and the environment
// fontconfig reads; it stands only while all of them are as they were, so the faces it gives are
// the ones a fresh lookup would find.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fonts/SystemFonts.h"

namespace mira::platform::fonts {

struct CJKFaceRecord {
  // By collection (1 to 4) and sans-serif design: the face found, nullopt where none is installed.
  std::map<std::pair<int, bool>, std::optional<FontFile>> faces;
  // The files and folders whose state decides the configuration's faces (absent ones included:
  // creating one changes the state).
  std::vector<std::string> watched;
};

// $XDG_CACHE_HOME/mira/cjk-faces, else $HOME/.cache/mira/cjk-faces; empty when neither is set.
std::string CJKFaceRecordPath();

// The record at `path` when it is complete, written under the lookup's rules `rules` (a number the
// lookup changes with its rules of choice), and every watched path and the environment fontconfig
// reads are as they were when it was written; nullopt otherwise.
std::optional<CJKFaceRecord> ReadCJKFaceRecord(const std::string& path, int rules);

// Writes `record`, chosen under `rules`, with the present state of its watched paths (a temporary file in the folder,
// made if missing, then renamed into place). False when it cannot be written or a path cannot be
// kept in it (a line break in a name); the record is then not kept.
bool WriteCJKFaceRecord(const std::string& path, int rules, const CJKFaceRecord& record);

}  // namespace mira::platform::fonts
