#include "forms/QorFdfAnswer.h"

namespace QorFormhavenForm {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<std::string> answerMessage(std::string_view answer) {
  // The opening: "/", blanks, "V" or "v", blanks, "(".
  size_t open = std::string_view::npos;
  for (size_t i = answer.find('/'); i != std::string_view::npos; i = answer.find('/', i + 1)) {
    size_t j = i + 1;
    while (j < answer.size() && isBlank(answer[j])) ++j;
    if (j >= answer.size() || (answer[j] != 'V' && answer[j] != 'v')) continue;
    ++j;
    while (j < answer.size() && isBlank(answer[j])) ++j;
    if (j < answer.size() && answer[j] == '(') {
      open = j + 1;
      break;
    }
  }
  if (open == std::string_view::npos) return std::nullopt;
  // The closing: the last ")" at or after `open` followed by blanks and ">>". Each ")" looks
  // forward over its blanks only, and runs of blanks end at the next ")", so this stays linear.
  for (size_t j = answer.size(); j-- > open;) {
    if (answer[j] != ')') continue;
    size_t k = j + 1;
    while (k < answer.size() && isBlank(answer[k])) ++k;
    if (k + 1 < answer.size() && answer[k] == '>' && answer[k + 1] == '>') {
      std::string message(answer.substr(open, j - open));
      std::string out;
      out.reserve(message.size());
      for (size_t m = 0; m < message.size(); ++m) {
        if (message[m] == '\\' && m + 1 < message.size() && (message[m + 1] == '(' || message[m + 1] == ')')) ++m;
        out += message[m];
      }
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace QorFormhavenForm
