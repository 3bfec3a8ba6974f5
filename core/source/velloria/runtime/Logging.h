// Engine logging by category. Each category is switched on separately for the console and for a log
// file by the boolean preferences "log_to_console_<category>" and "log_to_file_<category>"; with no
// key set nothing is written. Files are Documents/Logs/<category>.log.
#pragma once

#include <cstdarg>

namespace velloria {

void LogFlow(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogPerfTest(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogCategory(const char* category, const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));

// Forgets the remembered log directory (tests, or after the Documents folder moved).
void ResetLogDirectoryForTesting();

}  // namespace velloria
