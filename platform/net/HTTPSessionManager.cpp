/*
 * Encodes parameters into requests, runs them as tasks over the shared Session and translates
 * transfer failures into URL-loading errors. A serializer builds the URLRequest; dataTask,
 * uploadTask and downloadTask then wrap the caller's completion and go through start(), which adds
 * configuration headers and time-outs, lists the task and hands the request to the Session. The
 * task list and the progress handlers live in a State held by shared_ptr, so a completion can
 * still use it after the manager is gone. The request observer and the peer record are
 * process-wide and share one lock.
 */
#include "platform/net/HTTPSessionManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/net/Session.h"

namespace mira::net {
namespace {

// The size test must come first: this form of std::equal reads as many characters from `b` as `a`
// has.
bool SameField(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values, which a plain char may hold for bytes
           // from 0x80 up; hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Guards both the observer and the peer record below.
std::mutex gObserverLock;
std::function<void(const URLRequest&)>& Observer() {
  // Allocated once and not freed, so a transfer that ends during process exit still finds a live
  // object.
  static auto* observer = new std::function<void(const URLRequest&)>;
  return *observer;
}
std::vector<std::string>& Record() {
  static auto* record = new std::vector<std::string>;
  return *record;
}

// A parameter as query or form text: texts as they stand, numbers in decimal; nullopt for others.
std::optional<std::string> ParameterText(const platform::Value& v) {
  if (const std::string* s = v.asString()) return *s;
  if (v.kind() == platform::Value::Kind::Bool) return *v.asBool() ? "1" : "0";
  if (v.kind() == platform::Value::Kind::Integer) return std::to_string(*v.asInteger());
  if (v.kind() == platform::Value::Kind::Real) {
    // Fixed notation with six decimals: 0.5 becomes 0.500000 here, while the JSON path writes 0.5.
    std::string text = std::to_string(*v.asReal());
    return text;
  }
  // Null, arrays, dictionaries, data and dates end up here; a null inside the parameters therefore
  // fails the whole request, unlike parameters that are null altogether.
  return std::nullopt;
}

// Joins the pairs in the dictionary's own order, for both queries and form bodies: a = 1 and b =
// "x y" give a=1&b=x%20y. Null parameters give an empty text, which callers treat as nothing to
// send; a non-dictionary, or one value without a text form, gives nullopt and no partial text.
std::optional<std::string> FormText(const platform::Value& parameters) {
  if (parameters.isNull()) return std::string();
  const auto* dict = parameters.asDictionary();
  if (!dict) return std::nullopt;
  std::string out;
  for (const auto& [key, value] : *dict) {
    std::optional<std::string> text = ParameterText(value);
    if (!text) return std::nullopt;
    if (!out.empty()) out += '&';
    out += PercentEncodeQueryComponent(key) + "=" + PercentEncodeQueryComponent(*text);
  }
  return out;
}

// Plain JSON text of `v` (no tagged forms: a "$" key is just a key); false for data and dates, which
// JSON has no form for, and for numbers it cannot hold.
bool AppendJSON(const platform::Value& v, std::string& out) {
  using Kind = platform::Value::Kind;
  switch (v.kind()) {
    case Kind::Null: out += "null"; return true;
    case Kind::Bool: out += *v.asBool() ? "true" : "false"; return true;
    case Kind::Integer: out += std::to_string(*v.asInteger()); return true;
    case Kind::Real: {
      const double d = *v.asReal();
      // JSON has no spelling for infinities or NaN.
      if (!std::isfinite(d)) return false;
      char buffer[32];
      // 17 significant digits are enough to read back the same double, at the price of texts such
      // as 0.10000000000000001 for 0.1. The longest result, with sign and a three-digit exponent,
      // is 24 characters and fits the buffer.
      std::snprintf(buffer, sizeof buffer, "%.17g", d);
      out += buffer;
      return true;
    }
    case Kind::String: {
      out += '"';
      // Read as unsigned so that UTF-8 bytes from 0x80 up do not count as below 0x20; they pass
      // through unescaped.
      for (unsigned char c : *v.asString()) {
        switch (c) {
          case '"': out += "\\\""; break;
          case '\\': out += "\\\\"; break;
          case '\n': out += "\\n"; break;
          case '\r': out += "\\r"; break;
          case '\t': out += "\\t"; break;
          default:
            if (c < 0x20) {
              char buffer[8];
              std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
              out += buffer;
            } else {
              out += static_cast<char>(c);
            }
        }
      }
      out += '"';
      return true;
    }
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (const platform::Value& item : *v.asArray()) {
        if (!first) out += ',';
        first = false;
        // A failure leaves `out` with an unfinished array or object; JSONText discards it.
        if (!AppendJSON(item, out)) return false;
      }
      out += ']';
      return true;
    }
    case Kind::Dictionary: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : *v.asDictionary()) {
        if (!first) out += ',';
        first = false;
        // The key is wrapped as a value so that it gets the same quoting and escaping as any
        // string.
        if (!AppendJSON(platform::Value(key), out)) return false;
        out += ':';
        if (!AppendJSON(item, out)) return false;
      }
      out += '}';
      return true;
    }
    case Kind::Data:
    case Kind::Date: return false;
  }
  // Reached only for a kind outside the enumerators. With no default label above, a compiler can
  // warn when Kind gains a member.
  return false;
}

}  // namespace

std::optional<std::string> JSONText(const platform::Value& value) {
  std::string out;
  if (!AppendJSON(value, out)) return std::nullopt;
  return out;
}

std::optional<platform::Error> URLErrorFromNetError(const NetError& error) {
  if (!error) return std::nullopt;
  long code = kURLErrorUnknown;
  switch (error.code) {
    case NetErrorCode::None: return std::nullopt;
    case NetErrorCode::BadURL: code = kURLErrorBadURL; break;
    case NetErrorCode::Cancelled: code = kURLErrorCancelled; break;
    case NetErrorCode::TimedOut: code = kURLErrorTimedOut; break;
    case NetErrorCode::CannotConnect: code = kURLErrorCannotConnectToHost; break;
    case NetErrorCode::SecureConnectionFailed: code = kURLErrorSecureConnectionFailed; break;
    // Three different redirect failures share one code, so callers can tell them apart only by the
    // message.
    case NetErrorCode::TooManyRedirects:
    case NetErrorCode::InsecureRedirect:
    case NetErrorCode::ForeignRedirect: code = kURLErrorHTTPTooManyRedirects; break;
    case NetErrorCode::AnswerTooLarge: code = kURLErrorUnknown; break;
    case NetErrorCode::FileError: code = kURLErrorCannotWriteToFile; break;
    case NetErrorCode::Other: code = kURLErrorUnknown; break;
  }
  platform::Value::Dictionary info;
  // The transfer layer's message becomes the error's readable description.
  info["NSLocalizedDescription"] = platform::Value(error.message);
  return platform::Error{kURLErrorDomain, code, platform::Value(std::move(info))};
}

// Differs from the default configuration only in its identifier; headers and time-outs keep their
// default values.
SessionConfiguration SessionConfiguration::backgroundConfiguration(std::string identifier) {
  SessionConfiguration c;
  c.identifier = std::move(identifier);
  return c;
}

// Works byte by byte, so a multi-byte character becomes several escapes: "é" in UTF-8 (C3 A9)
// gives %C3%A9. A space gives %20, not the plus sign of classic form encoding.
std::string PercentEncodeQueryComponent(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: for 0x2F, 2 and then 15 pick '2' and 'F', giving %2F.
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

// Keeps at most one entry per name. Removing an absent header does nothing, and replacing a value
// keeps the entry's position and the spelling of the name it was first set with.
void HTTPRequestSerializer::setValueForHTTPHeaderField(std::optional<std::string> value, const std::string& field) {
  auto it = std::find_if(headers_.begin(), headers_.end(), [&](const auto& h) { return SameField(h.first, field); });
  if (!value) {
    if (it != headers_.end()) headers_.erase(it);
  } else if (it != headers_.end()) {
    it->second = std::move(*value);
  } else {
    headers_.emplace_back(field, std::move(*value));
  }
}

std::optional<std::string> HTTPRequestSerializer::valueForHTTPHeaderField(const std::string& field) const {
  for (const auto& [k, v] : headers_)
    if (SameField(k, field)) return v;
  return std::nullopt;
}

std::optional<URLRequest> HTTPRequestSerializer::requestWithMethod(const std::string& method, const std::string& url,
                                                                   const platform::Value& parameters) const {
  URLRequest request(url);
  request.method = method;
  request.headers = headers_;
  // The comparison is exact, so methods must be in upper case: "get" would send its parameters in
  // the body.
  const bool inQuery = method == "GET" || method == "HEAD" || method == "DELETE";
  if (inQuery) {
    std::optional<std::string> query = FormText(parameters);
    if (!query) return std::nullopt;
    // Continues a query the URL already has: "/a?x=1" with y = 2 becomes "/a?x=1&y=2". Without
    // parameters the URL stays as given, with no trailing "?".
    if (!query->empty()) request.url += (url.find('?') == std::string::npos ? "?" : "&") + *query;
  } else if (kind_ == Kind::JSON) {
    // Null parameters leave the body empty instead of sending the text "null"; the content type
    // below is set either way.
    if (!parameters.isNull()) {
      std::optional<std::string> text = JSONText(parameters);
      if (!text) return std::nullopt;
      request.body = std::move(*text);
    }
    // A content type set on the serializer wins over the default.
    if (!valueForHTTPHeaderField("Content-Type"))
      request.setValueForHTTPHeaderField("application/json", "Content-Type");
  } else {
    std::optional<std::string> form = FormText(parameters);
    if (!form) return std::nullopt;
    request.body = *form;
    // Unlike the JSON branch, an empty form gets no content type.
    if (!form->empty() && !valueForHTTPHeaderField("Content-Type"))
      request.setValueForHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
  }
  return request;
}

void SessionTask::cancel() {
  // The transfer is assigned at the end of start(), so a cancel from within `beforeStart` does
  // nothing.
  if (transfer_) transfer_->cancel();
}

// Outlives the manager where needed: completions hold it strongly, because they edit the task
// list, and progress closures hold it weakly.
struct HTTPSessionManager::State {
  std::vector<std::shared_ptr<SessionTask>> tasks;  // touched on the main thread only
  std::mutex progressLock;
  ProgressHandler progress;
  ProgressHandler bodySent;
  // Starts at 1, so 0 marks a task that start() has not numbered. It is raised without a lock,
  // which is one more reason to start tasks on the main thread.
  uint64_t nextIdentifier = 1;
};

HTTPSessionManager::HTTPSessionManager(SessionConfiguration configuration)
    : configuration_(std::move(configuration)),
      serializer_(HTTPRequestSerializer::serializer()),
      state_(std::make_shared<State>()) {}

// Does not cancel running tasks.
HTTPSessionManager::~HTTPSessionManager() = default;

void HTTPSessionManager::setRequestSerializer(std::shared_ptr<HTTPRequestSerializer> serializer) {
  // Null falls back to a fresh plain serializer, because requestSerializer() dereferences the
  // pointer unchecked.
  serializer_ = serializer ? std::move(serializer) : HTTPRequestSerializer::serializer();
}

// Returns a copy, so a caller can walk it and cancel tasks while completions remove entries from
// the real list.
std::vector<std::shared_ptr<SessionTask>> HTTPSessionManager::tasks() const { return state_->tasks; }

void HTTPSessionManager::setDownloadTaskDidWriteDataBlock(ProgressHandler handler) {
  std::lock_guard<std::mutex> lock(state_->progressLock);
  state_->progress = std::move(handler);
}

void HTTPSessionManager::setTaskDidSendBodyDataBlock(ProgressHandler handler) {
  std::lock_guard<std::mutex> lock(state_->progressLock);
  state_->bodySent = std::move(handler);
}

void HTTPSessionManager::setRequestObserver(std::function<void(const URLRequest&)> observer) {
  std::lock_guard<std::mutex> lock(gObserverLock);
  Observer() = std::move(observer);
}

std::vector<std::string> HTTPSessionManager::connectionRecord() {
  std::lock_guard<std::mutex> lock(gObserverLock);
  return Record();
}

std::shared_ptr<SessionTask> HTTPSessionManager::start(URLRequest request, bool toFile,
                                                       std::function<void(const HTTPResponse&)> finished,
                                                       const std::function<void(SessionTask&)>& beforeStart) {
  // The configuration's headers ride on every request, under the request's own.
  for (const auto& extra : configuration_.additionalHeaders) {
    // The check also sees the extras added so far, so of two configured headers whose names differ
    // only in case, the first is sent.
    bool present = std::any_of(request.headers.begin(), request.headers.end(),
                               [&](const auto& h) { return SameField(h.first, extra.first); });
    if (!present) request.headers.push_back(extra);
  }
  // The whole transfer is bounded by the resource time-out (the transfer layer caps it at a day).
  request.timeoutSeconds = configuration_.timeoutIntervalForResource;
  // Replaces what the caller put in timeoutSeconds. With the default week (604800 s) and a request
  // time-out of 60, the bound is 60; a request time-out of 0 leaves the week.
  if (request.requestTimeoutSeconds > 0) request.timeoutSeconds = std::min(request.timeoutSeconds, request.requestTimeoutSeconds);
  // A transfer that stalls ends after the configuration's wait for more data, never before the
  // request's own bound.
  request.idleTimeoutSeconds = configuration_.timeoutIntervalForRequest > 0
                                   ? std::max(configuration_.timeoutIntervalForRequest, request.requestTimeoutSeconds)
                                   : 0;
  request.trustedCertificatesFile = configuration_.trustedCertificatesFile;
  request.bodyToFile = toFile;
  const uint64_t identifier = state_->nextIdentifier++;
  // Bytes moved so far reach the session's handler as a step and a running total; a redirect
  // starts the body anew.
  const auto reportTo = [this, identifier](ProgressHandler State::*handler) {
    std::weak_ptr<State> weak = state_;
    auto moved = std::make_shared<int64_t>(0);  // touched on the transfer thread only
    return [weak, identifier, moved, handler](int64_t now, int64_t total) {
      std::shared_ptr<State> state = weak.lock();
      if (!state) return;
      // Counts of 100 and then 250 give steps of 100 and 150; if a redirect restarts at 40, the
      // count has fallen and the step is 40.
      const int64_t delta = now >= *moved ? now - *moved : now;
      *moved = now;
      std::lock_guard<std::mutex> lock(state->progressLock);
      // Runs with progressLock held, so a handler must not call either handler setter, which would
      // deadlock.
      if (state.get()->*handler) (state.get()->*handler)(identifier, delta, now, total);
    };
  };
  if (toFile) request.downloadProgress = reportTo(&State::progress);
  if (!request.bodyFile.empty()) request.uploadProgress = reportTo(&State::bodySent);
  {
    std::lock_guard<std::mutex> lock(gObserverLock);
    // Called with gObserverLock held; an observer must not call setRequestObserver() or
    // connectionRecord().
    if (Observer()) Observer()(request);
  }

  auto task = std::make_shared<SessionTask>();
  task->identifier_ = identifier;
  task->request_ = request;
  // The copy kept for originalRequest() drops the progress closures, which are for the transfer
  // alone.
  task->request_.downloadProgress = nullptr;
  task->request_.uploadProgress = nullptr;
  std::shared_ptr<State> state = state_;
  // Listed before `beforeStart` and the transfer, so tasks() already shows it to both.
  state->tasks.push_back(task);
  if (beforeStart) beforeStart(*task);
  std::weak_ptr<SessionTask> weakTask = task;
  // The closure holds the task weakly: the task owns the transfer, and a strong reference back
  // could keep both alive.
  task->transfer_ = Session::shared().dataTask(std::move(request), [state, weakTask, finished](const HTTPResponse& r) {
    if (!r.remoteAddress.empty()) {
      std::lock_guard<std::mutex> lock(gObserverLock);
      std::vector<std::string>& record = Record();
      // Each peer address is recorded once, in order of first answer.
      if (std::find(record.begin(), record.end(), r.remoteAddress) == record.end()) record.push_back(r.remoteAddress);
    }
    // Taken off the list before `finished` runs, so a completion that calls tasks() no longer sees
    // its own task.
    if (auto t = weakTask.lock())
      std::erase_if(state->tasks, [&](const std::shared_ptr<SessionTask>& x) { return x.get() == t.get(); });
    finished(r);
  });
  return task;
}

// Ends data and upload tasks, which never hand a file to the receiver. After the removal
// `r.bodyFile` still names the deleted file, so completions must not open it.
void HTTPSessionManager::finishData(const HTTPResponse& r, const DataCompletion& completion) {
  if (!r.bodyFile.empty()) ::unlink(r.bodyFile.c_str());  // larger than memory holds: refused below
  std::optional<platform::Error> error = URLErrorFromNetError(r.error);
  // A transfer error takes precedence; this one is reported only when the transfer itself
  // succeeded.
  if (!error && !r.bodyFile.empty()) error = platform::Error{kURLErrorDomain, kURLErrorCannotWriteToFile, {}};
  if (completion) completion(r, error);
}

std::shared_ptr<SessionTask> HTTPSessionManager::dataTask(URLRequest request, DataCompletion completion) {
  return start(std::move(request), false, [completion](const HTTPResponse& r) { finishData(r, completion); });
}

std::shared_ptr<SessionTask> HTTPSessionManager::uploadTask(URLRequest request, const std::string& file,
                                                            DataCompletion completion,
                                                            const std::function<void(SessionTask&)>& beforeStart) {
  // The file becomes the only source of the body; a non-empty path also makes start() attach the
  // body-sent handler.
  request.body.clear();
  request.bodyFile = file;
  return start(std::move(request), false, [completion](const HTTPResponse& r) { finishData(r, completion); }, beforeStart);
}

std::shared_ptr<SessionTask> HTTPSessionManager::downloadTask(URLRequest request, DownloadCompletion completion) {
  // On success the file passes to the receiver. On failure the receiver gets an empty path, and
  // what was written is removed after the completion returns.
  return start(std::move(request), true, [completion](const HTTPResponse& r) {
    std::optional<platform::Error> error = URLErrorFromNetError(r.error);
    std::string file = r.bodyFile;
    if (!error && file.empty()) {
      // An empty body: an empty file all the same, so the receiver always has one to move.
      const char* dir = std::getenv("TMPDIR");
      // An empty TMPDIR counts as unset. mkstemp replaces the six X's in place, so `file` then
      // holds the real name.
      file = std::string(dir && *dir ? dir : "/tmp") + "/mira-body-XXXXXX";
      int fd = ::mkstemp(file.data());
      if (fd < 0) {
        // No file was made, so the template must not reach the unlink below.
        file.clear();
        error = platform::Error{kURLErrorDomain, kURLErrorCannotWriteToFile, {}};
      } else {
        ::close(fd);
      }
    }
    if (completion) completion(r, error ? std::string() : file, error);
    if (!file.empty() && error) ::unlink(file.c_str());
  });
}

}  // namespace mira::net
