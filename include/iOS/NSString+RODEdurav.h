// Conversions between the platform's strings (UTF-8 standard strings), the engine interface's
// strings and values, and the file MD5 digest the library identifies documents by.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "zq/Handles.h"
#include "zq/String.h"
#include "zq/Value.h"

namespace talvoreader {

// The string's bytes; empty for a null pointer or a null string.
std::string stringWithZQString(const zq::String* s);
// The string value's bytes. A null pointer or the null value throws std::invalid_argument
// ("NSInvalidArgumentException").
std::string stringWithVQTString(const vqt::String* s);
// The value's text form (vqt::Value::toString); throws as above for the null value.
std::string stringWithVQTValue(const vqt::Value* v);
// A copy; empty for a null pointer.
std::string stringWithStdString(const std::string* s);

// The text up to its first NUL, as the engine's strings.
zq::String zqString(const std::string& s);
vqt::String vqtString(const std::string& s);
std::string stdString(const std::string& s);

// The bytes read per chunk when digesting a file.
inline constexpr size_t kMD5ChunkBytes = 616448;
// The MD5 digest of the file's contents as 32 lower-case hex digits; nullopt when it cannot be
// opened or read (a folder cannot be read).
std::optional<std::string> md5StringForFileWithPath(const std::string& path);

}  // namespace talvoreader
