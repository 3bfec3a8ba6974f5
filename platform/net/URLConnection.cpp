/*
 * Turns one session transfer into a series of delegate calls. The connection and the transfer's
 * completion share one state, so the answer still arrives when the caller lets the connection go.
 * The completion reports either a failure alone, or the response, then data if there is some, then
 * the end. Cancelling empties the delegate slot, which the completion reads as the sign to stay
 * silent.
 */
#include "platform/net/URLConnection.h"

#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <utility>

#include "platform/net/Session.h"

namespace mira::net {

struct URLConnection::State {
  std::shared_ptr<URLConnectionDelegate> delegate;
  std::shared_ptr<DataTask> task;
};

std::string MIMETypeOf(std::string_view contentType) {
  // Without a semicolon, find gives npos and substr keeps the whole value. " Text/HTML ;
  // charset=x" becomes "text/html".
  contentType = contentType.substr(0, contentType.find(';'));
  size_t b = 0, e = contentType.size();
  while (b < e && std::isspace(static_cast<unsigned char>(contentType[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(contentType[e - 1]))) --e;
  std::string type(contentType.substr(b, e - b));
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type;
}

std::shared_ptr<URLConnection> URLConnection::start(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate) {
  if (request.url.empty() || !delegate) return nullptr;
  auto connection = std::make_shared<URLConnection>();
  auto state = std::make_shared<State>();
  state->delegate = std::move(delegate);
  connection->state_ = state;
  state->task = Session::shared().dataTask(std::move(request), [state](const HTTPResponse& answer) {
    // Taken out first: the delegate is told once, and is let go after it was told the end.
    std::shared_ptr<URLConnectionDelegate> delegate = std::move(state->delegate);
    state->task.reset();
    if (!delegate) {
      // The receiver owns the temporary file, so it is removed even when nobody is left to hear
      // the answer.
      if (!answer.bodyFile.empty()) ::unlink(answer.bodyFile.c_str());
      return;
    }
    if (answer.error) {
      delegate->connectionDidFailWithError(answer.error);
      return;
    }
    URLResponse response{answer.statusCode, answer.url, MIMETypeOf(answer.valueForHTTPHeaderField("Content-Type")),
                         answer.headers};
    delegate->connectionDidReceiveResponse(response);
    // A body stored in a file is read back whole and handed over in one piece, like one held in
    // memory.
    if (!answer.bodyFile.empty()) {
      std::ifstream in(answer.bodyFile, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ::unlink(answer.bodyFile.c_str());
      if (!bytes.empty()) delegate->connectionDidReceiveData(bytes);
    } else if (!answer.body.empty()) {
      delegate->connectionDidReceiveData(answer.body);
    }
    delegate->connectionDidFinishLoading();
  });
  return connection;
}

void URLConnection::cancel() {
  if (!state_) return;
  // Dropped before the task is cancelled, so the cancellation error has nobody to reach.
  state_->delegate.reset();
  if (state_->task) state_->task->cancel();
}

}  // namespace mira::net
