/*
 * Fills table texts in one pass from left to right into a new string, so what was put in is not
 * searched again. Integers are formatted first and then take the same path as texts. The lookup
 * for scripts fills nothing: it only rewrites the placeholders.
 */
#include "strings/StringPlaceholders.h"

#include <array>

#include "platform/foundation/Locale.h"
#include "strings/PVString.h"

namespace talvoreader {

std::string ReplaceStringToken(std::string_view text, std::string_view token, std::string_view value) {
  std::string out;
  // An empty token would match at every position without moving forward, and the loop below would
  // not end.
  if (token.empty()) return std::string(text);
  // The status banner styles the one status word it puts in; a second "$STATUS$" stays as written.
  const bool firstOnly = token == "$STATUS$";
  size_t from = 0;
  while (true) {
    size_t at = text.find(token, from);
    if (at == std::string_view::npos) break;
    out.append(text, from, at - from);
    out.append(value);
    from = at + token.size();
    if (firstOnly) break;
  }
  out.append(text.substr(from));
  return out;
}

namespace {

// The positional specifiers a table text may carry, longest first.
constexpr std::array<std::string_view, 6> kSpecifiers{"%1$@", "%ld", "%lu", "%@", "%s", "%d"};

std::string fill(std::string_view text, std::string_view argument) {
  std::string out;
  out.reserve(text.size() + argument.size());
  bool filled = false;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '%') {
      out.push_back(text[i++]);
      continue;
    }
    // Tested before the specifiers, so "%%d" comes out as the text "%d" and takes no argument:
    // "50%% of %d" with "8" gives "50% of 8".
    if (text.substr(i, 2) == "%%") {
      out.push_back('%');
      i += 2;
      continue;
    }
    if (!filled) {
      bool matched = false;
      for (auto specifier : kSpecifiers) {
        if (text.substr(i, specifier.size()) == specifier) {
          out.append(argument);
          i += specifier.size();
          filled = matched = true;
          break;
        }
      }
      if (matched) continue;
    }
    // Reached by a "%" that starts no specifier and by specifiers after the first; the "%" is
    // copied as text.
    out.push_back(text[i++]);
  }
  return out;
}

}  // namespace

std::string FormatStringArgument(std::string_view text, std::string_view argument) { return fill(text, argument); }

std::string FormatStringArgument(std::string_view text, int64_t argument, const std::string& locale) {
  return fill(text, mira::platform::stringFromNumber(static_cast<double>(argument), 0, locale));
}

std::optional<std::string> ViewerStringForScript(std::string_view name) {
  PVString::Accessor accessor = PVString::accessorNamed(name);
  if (!accessor) return std::nullopt;
  std::string text = accessor();
  // Both placeholders are two characters long, so overwriting the second one keeps the length and
  // the positions after it.
  for (size_t at = text.find("%@"); at != std::string::npos; at = text.find("%@", at + 2)) text[at + 1] = 's';
  return text;
}

}  // namespace talvoreader
