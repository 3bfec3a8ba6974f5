// Sessions over the HTTP client: a configuration whose extra headers ride on every request, one
// shared and replaceable request encoder whose headers each request copies when it is created, data
// and download tasks, upload tasks whose body is streamed from a file, the list of running tasks, and
// completions on the main run loop.
//
// A cancelled task still completes, once, with the URL-loading domain's code -999. Nothing here logs
// header values, bodies or query strings.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/net/URLRequest.h"

namespace mira::net {

class DataTask;

// The URL-loading domain and the codes its errors carry.
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
enum URLErrorCode : long {
  kURLErrorUnknown = -1,
  kURLErrorCancelled = -999,
  kURLErrorBadURL = -1000,
  kURLErrorTimedOut = -1001,
  kURLErrorCannotConnectToHost = -1004,
  kURLErrorHTTPTooManyRedirects = -1007,
  kURLErrorCannotWriteToFile = -3003,
  kURLErrorSecureConnectionFailed = -1200,
};
// The URL-loading error of a failed transfer; nullopt when the transfer did not fail.
std::optional<platform::Error> URLErrorFromNetError(const NetError& error);

struct SessionConfiguration {
  std::string identifier;  // empty for the default configuration
  HeaderList additionalHeaders;
  double timeoutIntervalForResource = 7 * 24 * 3600;
  // When more than 0: how long a transfer may wait for more data (nothing sent or received) before
  // it ends timed out. Off by default: an answer that takes long to come (a conversion) is not cut.
  double timeoutIntervalForRequest = 0;
  // A PEM file of authorities trusted besides the system's.
  std::string trustedCertificatesFile;

  static SessionConfiguration defaultConfiguration() { return {}; }
  // A session that runs its transfers while the process lives.
  static SessionConfiguration backgroundConfiguration(std::string identifier);
};

// Plain JSON text of a value; nullopt for data, dates and numbers JSON cannot hold.
std::optional<std::string> JSONText(const platform::Value& value);

// Escapes `text` for a query component: everything but RFC 3986's unreserved characters.
std::string PercentEncodeQueryComponent(std::string_view text);

// Builds requests: the shared headers, and the parameters into the query (plain) or the body (JSON).
class HTTPRequestSerializer {
 public:
  enum class Kind { Plain, JSON };
  static std::shared_ptr<HTTPRequestSerializer> serializer() { return std::make_shared<HTTPRequestSerializer>(Kind::Plain); }
  static std::shared_ptr<HTTPRequestSerializer> jsonSerializer() { return std::make_shared<HTTPRequestSerializer>(Kind::JSON); }
  explicit HTTPRequestSerializer(Kind kind) : kind_(kind) {}

  Kind kind() const { return kind_; }
  // Sets or, with nullopt, removes a header (names compare without regard to letter case).
  void setValueForHTTPHeaderField(std::optional<std::string> value, const std::string& field);
  std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const;
  const HeaderList& HTTPRequestHeaders() const { return headers_; }

  // A request of `method` to `url` carrying copies of the current headers. Plain: the parameters
  // (a dictionary of texts and numbers) of GET, HEAD and DELETE go into the query, of the others
  // into a form body. JSON: the parameters of GET, HEAD and DELETE go into the query, of the others
  // into a JSON body. nullopt when the parameters cannot be encoded.
  std::optional<URLRequest> requestWithMethod(const std::string& method, const std::string& url,
                                              const platform::Value& parameters = {}) const;

 private:
  Kind kind_;
  HeaderList headers_;
};

// Decodes a session's answers: whether an answer is accepted, and the object its body holds.
class HTTPResponseSerializer {
 public:
  struct Result {
    // The decoded body; nullopt for an empty body or one that was not decoded.
    std::optional<platform::Value> responseObject;
    // nullopt when the answer is accepted and its body decoded.
    std::optional<platform::Error> error;
  };
  virtual ~HTTPResponseSerializer() = default;
  virtual Result responseObjectForResponse(const HTTPResponse& response) const = 0;
};

// One task of a session.
class SessionTask {
 public:
  uint64_t taskIdentifier() const { return identifier_; }
  const std::string& taskDescription() const { return description_; }
  void setTaskDescription(std::string text) { description_ = std::move(text); }
  const URLRequest& originalRequest() const { return request_; }
  // Stops the transfer; the completion then runs with code -999. No effect once completed.
  void cancel();

 private:
  friend class HTTPSessionManager;
  uint64_t identifier_ = 0;
  std::string description_;
  URLRequest request_;
  std::shared_ptr<DataTask> transfer_;
};

class HTTPSessionManager {
 public:
  // (the answer, the transfer's error or nullopt)
  using DataCompletion = std::function<void(const HTTPResponse&, const std::optional<platform::Error>&)>;
  // (the answer, the temporary file holding the body — the receiver moves or removes it —, the error)
  using DownloadCompletion =
      std::function<void(const HTTPResponse&, const std::string& file, const std::optional<platform::Error>&)>;
  // (the task's identifier, bytes of this write, bytes so far, bytes expected or -1), on the
  // session's transfer thread.
  using ProgressHandler = std::function<void(uint64_t, int64_t, int64_t, int64_t)>;

  explicit HTTPSessionManager(SessionConfiguration configuration = SessionConfiguration::defaultConfiguration());
  ~HTTPSessionManager();
  HTTPSessionManager(const HTTPSessionManager&) = delete;
  HTTPSessionManager& operator=(const HTTPSessionManager&) = delete;

  const SessionConfiguration& configuration() const { return configuration_; }
  HTTPRequestSerializer& requestSerializer() { return *serializer_; }
  void setRequestSerializer(std::shared_ptr<HTTPRequestSerializer> serializer);
  // The decoder of the session's answers; none (the default) hands answers on undecoded.
  const std::shared_ptr<const HTTPResponseSerializer>& responseSerializer() const { return responseSerializer_; }
  void setResponseSerializer(std::shared_ptr<const HTTPResponseSerializer> serializer) {
    responseSerializer_ = std::move(serializer);
  }

  std::shared_ptr<SessionTask> dataTask(URLRequest request, DataCompletion completion);
  std::shared_ptr<SessionTask> downloadTask(URLRequest request, DownloadCompletion completion);
  // Sends the file at `file` as the request's body, read as it goes out (never whole into memory);
  // the answer arrives as a data task's. A file that cannot be read fails the task. `beforeStart`
  // sees the new task before its transfer begins (to name it, or to aim the body-sent handler at it).
  std::shared_ptr<SessionTask> uploadTask(URLRequest request, const std::string& file, DataCompletion completion,
                                          const std::function<void(SessionTask&)>& beforeStart = nullptr);
  // The tasks started and not yet completed, oldest first.
  std::vector<std::shared_ptr<SessionTask>> tasks() const;

  // The session's one download-progress handler; a new one replaces the old.
  void setDownloadTaskDidWriteDataBlock(ProgressHandler handler);
  // The session's one body-sent handler, called as upload tasks send their bodies; a new one
  // replaces the old.
  void setTaskDidSendBodyDataBlock(ProgressHandler handler);

  // Test only: sees every request as it is sent, and records the peers that answered.
  static void setRequestObserver(std::function<void(const URLRequest&)> observer);
  static std::vector<std::string> connectionRecord();

 private:
  struct State;
  std::shared_ptr<SessionTask> start(URLRequest request, bool toFile,
                                     std::function<void(const HTTPResponse&)> finished,
                                     const std::function<void(SessionTask&)>& beforeStart = nullptr);
  static void finishData(const HTTPResponse& r, const DataCompletion& completion);

  SessionConfiguration configuration_;
  std::shared_ptr<HTTPRequestSerializer> serializer_;
  std::shared_ptr<const HTTPResponseSerializer> responseSerializer_;
  std::shared_ptr<State> state_;
};

}  // namespace mira::net
