#include "Services/SVServicesError.h"

#include "Services/SVServicesConstants.h"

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

}  // namespace sv
