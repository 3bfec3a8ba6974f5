// Output files of the driver's commands: checked before any work is done, and written through a
// temporary file beside them that is renamed into place only when complete.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace mira {

// Whether `path` may be written: its folder must exist and be a folder, `path` must not be a
// folder, and an existing read-only file is replaced only with `force` and when the user owns the
// folder. False with the reason (naming the path) in `why`.
bool OutputMayBeReplaced(const std::string& path, bool force, std::string& why);

// Whether `a` and `b` name one file: the same file reached through either path, symbolic and hard
// links included. False when either does not exist.
bool SameFile(const std::string& a, const std::string& b);

// The refusal of an output that is the command's input, "" when `output` is another file. Every
// command that writes something other than an update of the PDF checks each output it will write
// before any work, and stops with kExitUsage on a refusal: writing it would replace the document.
std::string OutputIsInput(const std::string& output, const std::string& input);

// As OutputIsInput for the outputs of pages `first` to `last` of a pattern OUT that may hold %d for
// the page number (OutputPathForPage).
std::string PageOutputIsInput(const std::string& pattern, long first, long last, const std::string& input);

// Writes `path` through `write` (which gets the temporary file's path and returns an empty string
// or the reason it failed), then puts the temporary file in the place of `path` (of the file it
// names, when it is a symbolic link: the link is kept). On failure the temporary file is removed,
// `path` is left as it was, and the reason (without the temporary's name) is returned. A write
// that is killed leaves no temporary where the file system has unnamed files; elsewhere the
// temporaries that killed writes left in the folder are removed first (ReplacementFile).
std::string WriteThroughTemporary(const std::string& path, const std::function<std::string(const std::string&)>& write);

// Opens `path` for writing from its start, as fopen(path, "wb") does, but leaves an empty file (a
// temporary file just made) untruncated: the file system takes a truncation to nothing as a file
// rewritten in place and, on closing it, writes the whole file out before close returns, which for
// a large page costs as much as drawing it. Null with errno set when it cannot be opened.
std::FILE* OpenForWriting(const std::string& path);

// Writes `bytes` as the whole of `path` through WriteThroughTemporary; "" or the reason it failed.
std::string WriteFileThroughTemporary(const std::string& path, std::string_view bytes);

}  // namespace mira
