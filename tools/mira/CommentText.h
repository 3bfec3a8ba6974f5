// The comment lines `mira comments` prints and the page lookups `mira annotate` shares with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zqdoc {
class Comment;
}
namespace vellodoc {
class PDFDocument;
}

namespace mira {

// The lines of one comment's block (after its "comment:" line), each ending in a line feed.
std::string DescribeComment(vellodoc::PDFDocument& document, zqdoc::Comment& comment);

// Text on one line: backslash, line breaks, tabs and other control characters escaped.
std::string EscapeLine(const std::string& text);

}  // namespace mira
