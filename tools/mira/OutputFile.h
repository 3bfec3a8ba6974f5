// Output files of the driver's commands: checked before any work is done, and written through a
// temporary file beside them that is renamed into place only when complete.
#pragma once

#include <functional>
#include <string>

namespace mira {

// Whether `path` may be written: its folder must exist and be a folder, `path` must not be a
// folder, and an existing read-only file is replaced only with `force` and when the user owns the
// folder. False with the reason (naming the path) in `why`.
bool OutputMayBeReplaced(const std::string& path, bool force, std::string& why);

// Writes `path` through `write` (which gets the temporary file's path and returns an empty string
// or the reason it failed), then renames the temporary file over `path`. On failure the temporary
// file is removed, `path` is left as it was, and the reason is returned.
std::string WriteThroughTemporary(const std::string& path, const std::function<std::string(const std::string&)>& write);

}  // namespace mira
