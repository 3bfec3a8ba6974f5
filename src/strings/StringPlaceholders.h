// Filling the variable parts of table texts. A text carries named tokens ("$FILE_NAME$"), replaced
// by plain substitution, or one positional specifier, filled here by our own code: table texts are
// translations, and are never handed to a printf-family function as a format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvoreader {

// `text` with every occurrence of `token` replaced by `value` (only the first for "$STATUS$"). A
// text without the token comes back unchanged; the value is never searched again.
std::string ReplaceStringToken(std::string_view text, std::string_view token, std::string_view value);

// `text` with its first positional specifier ("%@", "%s", "%d", "%ld", "%lu" or "%1$@") replaced by
// the argument and every "%%" turned into "%". Nothing else is interpreted: a second specifier, or
// any other "%" sequence, stays as text. Integers are formatted with the grouping of `locale` (the
// user's locale when empty).
std::string FormatStringArgument(std::string_view text, std::string_view argument);
std::string FormatStringArgument(std::string_view text, int64_t argument, const std::string& locale = {});

// The text a form script receives when it reads a viewer key by name: the key's text with every
// "%@" turned into "%s", or nothing when no viewer key has that name.
std::optional<std::string> ViewerStringForScript(std::string_view name);

}  // namespace talvoreader
