// The services' error objects: a domain, a code and user information (the platform's error). A
// failure of a service carries the services domain with the HTTP status or one of the numbered
// codes; a failure to reach or authenticate with a service carries the network domain.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace sv {

// An error of the services domain; `userInfo` is kept only when it is a dictionary (the store's
// JSON error answer).
mira::platform::Error ServicesError(long code, const mira::platform::Value& userInfo = {});
// An error of the network domain, without user information.
mira::platform::Error NetworkError(long code);
// The services domain's "answer of the wrong shape" (code 4).
mira::platform::Error JSONParsingError();

// The cloud store's error-code text of a refusal: the user information's "error" member, then its
// "code" member, each only when it has the expected kind (a dictionary, then a text).
std::optional<std::string> StoreErrorCode(const mira::platform::Error& error);

// A general failure text followed by what the server answered, for a refusal of the services
// domain with an HTTP status: the status and, when it gave one, its own error code (a word of
// letters, digits and "_", shown as it stands). Any other error leaves the text as it is.
std::string WithServerAnswer(std::string text, const mira::platform::Error& error);

}  // namespace sv
