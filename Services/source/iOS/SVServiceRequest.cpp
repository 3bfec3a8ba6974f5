/*
 * Builds one HTTP request on a session's shared encoder, starts it and turns the outcome into a
 * single answer holding either a decoded body or an error. The encoder is changed only between the
 * start of the call and the clean-up after issuing, so calls on the same session must not overlap
 * in that stretch.
 */
#include "Services/SVServiceRequest.h"

#include <strings.h>

#include "Services/SVServicesError.h"
#include "platform/foundation/RunLoop.h"

using mira::net::HTTPRequestSerializer;
using mira::net::HTTPSessionManager;
using mira::platform::Error;

std::shared_ptr<mira::net::SessionTask> SVIssueServiceRequest(const SVServiceRequest& request,
                                                              std::function<void(const SVServiceAnswer&)> done) {
  // The session is dereferenced without a test, so the caller must have set it.
  HTTPSessionManager& session = *request.session;
  // A JSON body's encoder goes in first: the headers are set on the encoder that makes the request.
  if (request.jsonBody) session.setRequestSerializer(HTTPRequestSerializer::jsonSerializer());
  for (const auto& [name, value] : request.headers) session.requestSerializer().setValueForHTTPHeaderField(value, name);
  std::optional<mira::net::URLRequest> built = session.requestSerializer().requestWithMethod(
      request.method, request.url, request.jsonBody ? *request.jsonBody : request.parameters);
  std::shared_ptr<mira::net::SessionTask> task;
  if (built && request.requestContentType) {
    // Header names ignore case, so an encoder's "content-type" must go too, or the request would
    // carry two types.
    std::erase_if(built->headers, [](const auto& h) { return ::strcasecmp(h.first.c_str(), "Content-Type") == 0; });
    built->setValueForHTTPHeaderField(*request.requestContentType, "Content-Type");
  }
  if (built && request.timeoutSeconds) built->requestTimeoutSeconds = *request.timeoutSeconds;
  if (built && request.freshConnection) built->freshConnection = true;
  if (built) {
    // The decoder is held by the callback, so giving the session another one later does not affect
    // this answer.
    std::shared_ptr<const mira::net::HTTPResponseSerializer> decoder = session.responseSerializer();
    task = session.dataTask(std::move(*built), [done, decoder](const mira::net::HTTPResponse& r, const std::optional<Error>& error) {
      SVServiceAnswer d;
      d.response = r;
      if (error) {
        d.error = error;
      } else {
        // Reached only without a transport error; a refused status or body shows up in the
        // result's error.
        mira::net::HTTPResponseSerializer::Result result = decoder->responseObjectForResponse(r);
        d.object = std::move(result.responseObject);
        d.error = std::move(result.error);
      }
      done(d);
    });
  }
  // Clean-up right after issuing: no header or encoder of this request reaches the next.
  for (const auto& header : request.headers) session.requestSerializer().setValueForHTTPHeaderField(std::nullopt, header.first);
  if (request.jsonBody) session.setRequestSerializer(HTTPRequestSerializer::serializer());
  if (!built) {
    // Reported through the main loop, so done does not run before the caller has the returned
    // task, which is null here.
    SVServiceAnswer d;
    d.error = sv::JSONParsingError();
    mira::platform::RunLoop::main().perform([done, d] { done(d); });
  }
  return task;
}
