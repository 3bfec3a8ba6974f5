// Page labels (the catalog's /PageLabels number tree): the number texts of the label styles and
// their inverse. The document operations getPageName and getPagePosition are built on these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellodoc {

// The number text of `n` in a label style (the first byte of /S): 'D' decimal, 'r'/'R' roman
// (1 to 3888; empty below 1), 'a'/'A' letters (1 to 390; empty below 1). "?" for a number outside
// the style's range and for any other style.
std::string formatLabelNumber(char style, int64_t n);

// The value of a label's number text in a style, or nothing when the text is not one.
std::optional<int64_t> parseLabelNumber(char style, std::string_view text);

}  // namespace vellodoc
