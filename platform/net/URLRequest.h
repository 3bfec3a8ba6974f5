// A request, its answer and the ways a transfer fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace mira::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct URLRequest {
  std::string url;
  std::string method = "GET";
  HeaderList headers;
  // The body is either held here or read from `bodyFile` (a path); `bodyFile` wins when set.
  std::string body;
  std::string bodyFile;
  double timeoutSeconds = 60;
  // When more than 0: this request's own bound on its whole transfer, in seconds. A session keeps
  // the shorter of it and its resource time-out in `timeoutSeconds`.
  double requestTimeoutSeconds = 0;
  // When more than 0: the transfer ends timed out once nothing has moved either way for this many
  // seconds (a stalled server), however long its whole bound is.
  double idleTimeoutSeconds = 0;
  // A PEM file of authorities trusted besides the system's; empty trusts the system's alone.
  std::string trustedCertificatesFile;
  // The answer's body goes straight to a temporary file (`HTTPResponse::bodyFile`) whatever its size.
  bool bodyToFile = false;
  // Called on the transfer thread as the answer's body arrives: bytes so far, bytes expected (-1
  // when the answer does not say).
  std::function<void(int64_t, int64_t)> downloadProgress;
  // Redirects are followed only to the same scheme, host and port; any other ends the transfer
  // with NetErrorCode::ForeignRedirect.
  bool sameOriginRedirectsOnly = false;
  // When false, a redirect is not followed: the 3xx answer comes back as it is, its target in
  // `HTTPResponse::redirectURL`, for the caller to decide on.
  bool followRedirects = true;
  // A request that must never reach the server twice (a conversion): sent on a new connection, since
  // the transport silently sends a request again when a reused connection dies before the answer.
  bool freshConnection = false;
  // When not 0: an answer body larger than this ends the transfer with NetErrorCode::AnswerTooLarge.
  size_t maxBodyBytes = 0;
  // Called on the transfer thread as the request's body goes out: bytes sent so far, bytes to send.
  std::function<void(int64_t, int64_t)> uploadProgress;

  URLRequest() = default;
  explicit URLRequest(std::string u) : url(std::move(u)) {}
  void setValueForHTTPHeaderField(std::string value, std::string field) {
    headers.emplace_back(std::move(field), std::move(value));
  }
  // The first header named `name` (case-insensitive), or empty.
  std::string valueForHTTPHeaderField(std::string_view name) const;
};

enum class NetErrorCode {
  None = 0,
  BadURL,            // not http or https, or unparsable
  Cancelled,         // the task was cancelled before it finished
  TimedOut,
  CannotConnect,     // resolving or connecting failed
  SecureConnectionFailed,  // TLS handshake or peer/host verification failed
  TooManyRedirects,
  InsecureRedirect,  // a redirect from https to plain http
  FileError,         // the body file could not be read, or the answer could not be stored
  ForeignRedirect,   // a redirect to another origin where the request allows only its own
  AnswerTooLarge,    // the answer body is over the request's limit
  Other,
};

struct NetError {
  NetErrorCode code = NetErrorCode::None;
  std::string message;
  explicit operator bool() const { return code != NetErrorCode::None; }
};

struct HTTPResponse {
  long statusCode = 0;  // 0 when no HTTP answer arrived
  std::string url;      // the final URL after redirects
  HeaderList headers;   // of the final answer, in arrival order
  // The answer's body: in memory up to the session's memory limit; a larger body is written to
  // `bodyFile` (a temporary file the receiver owns and removes) and `body` stays empty.
  std::string body;
  std::string bodyFile;
  NetError error;
  // The numeric address of the peer the answer came from; empty when no connection was made.
  std::string remoteAddress;
  // The resolved target of a redirect answer that was not followed (URLRequest::followRedirects
  // false); empty otherwise.
  std::string redirectURL;

  // The first header named `name` (case-insensitive), or empty.
  std::string valueForHTTPHeaderField(std::string_view name) const;
};

}  // namespace mira::net
