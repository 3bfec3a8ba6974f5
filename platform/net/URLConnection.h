// A connection in the delegate style over the session: the answer, its data, a failure and the
// end of loading are told to a delegate, always on the main run loop. The connection holds its
// delegate until it has told it the end (finished or failed); nothing is told after cancel().
//
// The session follows redirects itself, so the delegate hears one answer: the final one, with its
// data from the start.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/net/URLRequest.h"

namespace mira::net {

struct URLResponse {
  long statusCode = 0;
  std::string url;       // the final URL after redirects
  std::string MIMEType;  // the Content-Type without its parameters, lower case; empty without one
  HeaderList headers;
};

class URLConnectionDelegate {
 public:
  virtual ~URLConnectionDelegate() = default;
  virtual void connectionDidReceiveResponse(const URLResponse& response) = 0;
  virtual void connectionDidReceiveData(std::string_view data) = 0;
  virtual void connectionDidFailWithError(const NetError& error) = 0;
  virtual void connectionDidFinishLoading() = 0;
};

class URLConnection {
 public:
  // Starts the request now; nullptr (and nothing is told) when it has no URL.
  static std::shared_ptr<URLConnection> start(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate);
  void cancel();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// "application/vnd.fdf; charset=utf-8" -> "application/vnd.fdf".
std::string MIMETypeOf(std::string_view contentType);

}  // namespace mira::net
