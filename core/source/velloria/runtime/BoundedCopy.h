// Bounded copies of bytes and C strings for the document layer.
#pragma once

#include <cstddef>

namespace talvoreader::utils {

// Copies source_size bytes: -1 when a pointer is null, -2 (nothing copied) when the destination is
// smaller than the source, else 0.
int copyBytesChecked(void* destination, size_t destination_size, const void* source, size_t source_size);

}  // namespace talvoreader::utils

// Length of `text`, at most `bound`; 0 for a null text or bound 0.
size_t strnlen_s(const char* text, size_t bound);
// Copies up to and including the NUL: -1 for a null pointer or size 0 (destination emptied when
// given), -2 when the source does not fit (the destination then holds its first size-1 characters),
// else 0.
int strcpy_s(char* destination, size_t size, const char* source);
// Copies at most n characters and always terminates; results as strcpy_s. n = 0 empties the
// destination and returns 0; null destination and source with size 0 and n 0 return 0.
int strncpy_s(char* destination, size_t size, const char* source, size_t n);
// Re-entrant tokenizer over a text bounded to size-1 characters (the byte at size-1 becomes NUL).
char* strtok_s(char* text, size_t size, const char* delimiters, char** context);
