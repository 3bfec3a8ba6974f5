// How the services' REST clients send one request and decode its answer. Each client owns its
// sessions; a request names the session and what to send. The headers are set on the session's
// shared request encoder just before the request is created (which copies them) and removed again
// right after it is issued, and a JSON body's encoder is put back to the plain one, so nothing of
// one request reaches the next. Answers are decoded by the session's response serializer and
// delivered on the main loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/net/HTTPSessionManager.h"

// The second argument of a client's failure: the task's HTTP response, the decoded answer body (for
// the operations that say so), or nothing (a failure the client raises itself).
using SVServiceAnswerObject = std::variant<std::monostate, mira::net::HTTPResponse, mira::platform::Value>;

struct SVServiceRequest {
  mira::net::HTTPSessionManager* session = nullptr;
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<mira::platform::Value> jsonBody;
  mira::platform::Value parameters;
  // Set on the created request itself, not on the encoder.
  std::optional<std::string> requestContentType;
  // The created request's time-out in seconds; the HTTP client's default when unset.
  std::optional<double> timeoutSeconds;
  // Sent on a new connection, never twice (see URLRequest::freshConnection).
  bool freshConnection = false;
};

struct SVServiceAnswer {
  mira::net::HTTPResponse response;
  std::optional<mira::platform::Value> object;  // the decoded body, nullopt when empty or refused
  std::optional<mira::platform::Error> error;   // nullopt on success
};

// Sends `request` and hands its answer to `done` on the main loop. Parameters the encoder cannot
// carry send nothing and answer the services' JSON-parsing error (code 4), later.
std::shared_ptr<mira::net::SessionTask> SVIssueServiceRequest(const SVServiceRequest& request,
                                                              std::function<void(const SVServiceAnswer&)> done);
