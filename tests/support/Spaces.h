#pragma once
// Text with its white space made uniform: every run of spaces, tabs and line ends one space, none
// at either end.

#include <string>
#include <string_view>

namespace mira::testkit {

inline std::string CollapseSpaces(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace mira::testkit
