// Writing files whose names come from outside (a mail subject, an attachment's name, a picked
// picture) into a folder the program chose: the name is reduced to a safe base name, so it can
// never lead out of the folder, and the file is created new, never replacing one that exists
// ("name 2.ext", "name 3.ext", ... are tried instead).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mira::platform {

// The last path component of `name` without NUL or control characters, separators, or leading
// dots and spaces, at most 200 bytes (on a character boundary); `fallback` when nothing is left
// or the name is "." or "..".
std::string SafeBaseName(std::string_view name, std::string_view fallback);

// Opens a new file `folder`/`baseName` for writing, the name made safe first (no fallback: a name
// with nothing left fails), created exclusively without following a link at its place, under the
// first free name ("name 2.ext", ...); answers the descriptor (closed on exec) and sets `path`, or
// -1 with `error` set. For data that arrives in pieces: the caller writes, closes, and removes
// the file when it gives up.
int OpenFileExclusive(const std::string& folder, std::string_view baseName, std::string* path,
                      std::string* error = nullptr);

// Creates `folder`/`baseName` (made safe first) with `bytes`; answers the path written, or nullopt
// with `error` set. A partly written file is removed.
std::optional<std::string> CreateFileExclusive(const std::string& folder, std::string_view baseName,
                                               std::span<const uint8_t> bytes, std::string* error = nullptr);
// The same with the contents of the file at `source` (read, never moved or changed).
std::optional<std::string> CopyFileExclusive(const std::string& folder, std::string_view baseName, const std::string& source,
                                             std::string* error = nullptr);

}  // namespace mira::platform
