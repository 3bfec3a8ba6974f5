// A lexer for appearance content: splits content bytes into the tokens of the content syntax with
// their byte ranges (strings with nesting and escapes, hexadecimal strings, names, numbers and
// operators, delimiters, comments, and inline image data after ID), so that edits of generated
// appearances remove whole operators and never match text inside an operand. Bytes that are no
// token (white space) lie between tokens.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vellodoc {

struct ContentToken {
  enum Kind { kWord, kName, kString, kHexString, kDelimiter, kComment, kImageData };
  Kind kind;
  size_t begin;
  size_t end;  // one past the last byte
};

// Every token of `content` in order. Unterminated strings and comments run to the end.
std::vector<ContentToken> tokenizeContent(std::string_view content);

// Removes from appearance content the field-text blocks (/Tx BMC ... EMC, balanced; an
// unterminated one runs to the end) and the balanced q ... Q groups whose only painting is the
// text image /VXIm0 Do, keeping every other byte; white space at both ends is trimmed when
// something was removed. True when something was removed.
bool stripFieldTextAndImageBlocks(std::string& content);

}  // namespace vellodoc
