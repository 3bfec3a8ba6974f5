/*
 * Builds the error values that service calls hand to their callers and reads them back for
 * display. An error's domain decides how its code is read, so the text builder checks the domain
 * before it treats the code as an HTTP status. The store's own code is dug out of the kept answer
 * body and reaches the user only after a check of its characters and length.
 */
#include "Services/SVServicesError.h"

#include <algorithm>
#include <cctype>

#include "Services/SVServicesConstants.h"
#include "strings/LocalizedString.h"
#include "strings/StringPlaceholders.h"

namespace sv {

using mira::platform::Error;
using mira::platform::Value;

Error ServicesError(long code, const Value& userInfo) {
  return Error{SVServicesConstants::servicesErrorDomain(), code, userInfo.asDictionary() ? userInfo : Value()};
}

Error NetworkError(long code) { return Error{SVServicesConstants::servicesNetworkErrorDomain(), code, {}}; }

Error JSONParsingError() { return ServicesError(SVServicesConstants::servicesErrorCode_JSONParsingFailure()); }

std::optional<std::string> StoreErrorCode(const Error& error) {
  const Value::Dictionary* info = error.userInfo.asDictionary();
  if (!info) return std::nullopt;
  const auto outer = info->find("error");
  if (outer == info->end()) return std::nullopt;
  const Value::Dictionary* body = outer->second.asDictionary();
  if (!body) return std::nullopt;
  const auto code = body->find("code");
  if (code == body->end() || !code->second.asString()) return std::nullopt;
  return *code->second.asString();
}

std::string WithServerAnswer(std::string text, const Error& error) {
  if (error.domain != SVServicesConstants::servicesErrorDomain() || error.code < 100 || error.code > 599) return text;
  const std::optional<std::string> code = StoreErrorCode(error);
  // The empty case needs its own test because all_of is true for an empty range. The cast keeps
  // isalnum defined for negative chars.
  const bool word = code && !code->empty() && code->size() <= 64 &&
                    std::all_of(code->begin(), code->end(),
                                [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
  std::string answer = talvoreader::QorGetLocalizedString(word ? "IDS_SERVER_ANSWER_WITH_CODE" : "IDS_SERVER_ANSWER");
  answer = talvoreader::ReplaceStringToken(answer, "$STATUS$", std::to_string(error.code));
  // A checked word holds no "$", so it cannot bring in another placeholder.
  if (word) answer = talvoreader::ReplaceStringToken(answer, "$REASON$", *code);
  return text + " " + answer;
}

}  // namespace sv
