// The one acceptance rule for the services' answers. An answer is accepted when its status lies in
// 200 to 304 and, when it has a body, its media type (compared without parameters and in any letter
// case) is one of the services' JSON and file types. An accepted body is decoded as JSON; so is the
// body of an answer refused only for its status, which the failure path then receives with the
// error. A body of a refused media type is never decoded.
//
// Answers are hostile: the decoder refuses nesting deeper than 256 and bodies larger than the HTTP
// client keeps in memory, as an answer of the wrong shape (services domain, code 4), and never
// recurses on the native stack.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/net/HTTPSessionManager.h"
#include "platform/net/URLRequest.h"

class QorJSONResponseSerializer : public mira::net::HTTPResponseSerializer {
 public:
  static constexpr long kFirstAcceptedStatus = 200;
  static constexpr long kLastAcceptedStatus = 304;
  static constexpr int kMaxNestingDepth = 256;
  // The errors of an answer that is not accepted, and their codes (the platform's URL-loading
  // codes of a bad server answer and of an undecodable one).
  static std::string responseSerializationErrorDomain() { return "com.talvo.reader.services.response.serialization"; }
  static constexpr long kUnacceptableStatusCode = -1011;
  static constexpr long kUnacceptableContentType = -1016;

  static QorJSONResponseSerializer serializer() { return {}; }
  static bool canProcessRequest(const mira::net::URLRequest&) { return true; }

  std::set<long> acceptableStatusCodes() const;
  // Lower case, without parameters.
  std::set<std::string> acceptableContentTypes() const;

  using Result = mira::net::HTTPResponseSerializer::Result;
  Result responseObjectForResponse(const mira::net::HTTPResponse& response) const override;

  // The bounded decoder: nullopt for text that is not one JSON value, nests deeper than
  // kMaxNestingDepth or is longer than `maxBytes`.
  static std::optional<mira::platform::Value> JSONValueFromData(std::string_view data, size_t maxBytes);
  // The media type of a Content-Type value: type and subtype, lower case, parameters dropped.
  static std::string mediaType(std::string_view contentType);
};
