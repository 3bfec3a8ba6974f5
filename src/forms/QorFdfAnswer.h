// The message of the forms service's FDF answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace QorFormhavenForm {

// The text from just after the first "/V (" (blanks allowed around the V, either case) to the last
// ")" followed by optional blanks and ">>", with "\(" and "\)" unescaped. nullopt without such an
// entry. Linear in the answer's length.
std::optional<std::string> answerMessage(std::string_view answer);

}  // namespace QorFormhavenForm
