/*
 * Escapes bytes into a PDF literal string that stays printable ASCII.
 */
#include "PdfText.h"

#include <cstdio>

namespace mira {

void AppendPdfLiteralString(std::string& out, std::string_view s) {
  out += '(';
  for (unsigned char c : s) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7e) {
      char buf[5];
      // Three digits keep a following digit out of the escape: 0x0A then '1' gives \0121.
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += ')';
}

}  // namespace mira
