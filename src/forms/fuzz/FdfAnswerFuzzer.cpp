// Arbitrary bytes as the forms service's answer: the message scan ends, and its message is never
// longer than the answer. Short answers are also checked against the pattern the scan stands for.
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "forms/QorFdfAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> message = QorFormhavenForm::answerMessage(answer);
  if (message && message->size() > answer.size()) std::abort();
  if (size <= 64) {
    static const std::regex pattern(R"((\/[ \t\n\r\f\v]*V[ \t\n\r\f\v]*\()([\w|\W]*)(\)[ \t\n\r\f\v]*>>))",
                                    std::regex::ECMAScript | std::regex::icase);
    std::smatch match;
    const bool found = std::regex_search(answer, match, pattern);
    if (found != message.has_value()) std::abort();
    if (found) {
      std::string expected = match[2].str(), unescaped;
      for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == '\\' && i + 1 < expected.size() && (expected[i + 1] == '(' || expected[i + 1] == ')')) ++i;
        unescaped += expected[i];
      }
      if (unescaped != *message) std::abort();
    }
  }
  return 0;
}
