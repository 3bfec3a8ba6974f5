/*
 * Breaks a time down in UTC and prints it as a PDF date into the caller's buffer.
 */
#include "velloria/objectstore/CurrentPDFDate.h"

#include <cstdio>

namespace vellodoc {

void FormatPDFDate(std::time_t when, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  std::tm parts{};
  if (!gmtime_r(&when, &parts)) {
    parts = std::tm{};
    parts.tm_year = 70;
    // A zeroed tm has day 0, so the day must be set too.
    parts.tm_mday = 1;
  }
  // tm_year counts from 1900 and tm_mon from 0, hence the additions; snprintf cuts the text to
  // size and still ends it with a NUL.
  std::snprintf(buffer, size, "%s%04d%02d%02d%02d%02d%02dZ00'00", "D:", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

void CurrentPDFDate(char* buffer, size_t size) { FormatPDFDate(std::time(nullptr), buffer, size); }

}  // namespace vellodoc
