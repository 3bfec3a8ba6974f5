// Files written through a temporary beside their target: the name of a temporary, the clean-up of
// those a killed writer left behind, and why a file operation failed, in words for the user.
#pragma once

#include <string>

namespace velloria::data_io {

// Temporary files are named after their target, their kind and the writing process:
// "TARGET.KIND-PID-XXXXXX" (XXXXXX as mkstemp fills it in). `kind` is a word such as "saving".
std::string TemporaryFileTemplate(const std::string& target, const std::string& kind);

// Removes the temporaries of `kind` beside `target` whose writing process is gone. A write that
// was killed leaves its temporary behind; the next write to the same target calls this first.
// Those of live processes (writers at work) are kept.
void RemoveStaleTemporaries(const std::string& target, const std::string& kind);

// Why a file operation failed with `err` (an errno value), for the user: the common causes in words
// ("no space left on the device"), nullptr for the others.
const char* FileErrorText(int err);

// As FileErrorText, with the system's own description for the others.
std::string DescribeFileError(int err);

}  // namespace velloria::data_io
