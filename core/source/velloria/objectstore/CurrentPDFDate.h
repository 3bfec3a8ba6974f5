// The current time as a PDF date string, for /ModDate.
#pragma once

#include <cstddef>
#include <ctime>

namespace vellodoc {

// Writes "D:YYYYMMDDHHmmSSZ00'00" (22 characters and a NUL) for the current time, broken down in
// UTC so that the "Z" it carries is true (1970-01-01 00:00:00 when the breakdown fails). A buffer
// of `size` < 23 receives at most size - 1 characters and a NUL; size 0 writes nothing.
void CurrentPDFDate(char* buffer, size_t size);
// The same for a given time.
void FormatPDFDate(std::time_t when, char* buffer, size_t size);

}  // namespace vellodoc
