// PDF syntax text for the driver's listings.
#pragma once

#include <string>
#include <string_view>

namespace mira {

// `s` as a PDF literal string: parentheses and backslashes escaped, bytes outside printable ASCII
// written as octal escapes.
void AppendPdfLiteralString(std::string& out, std::string_view s);

}  // namespace mira
