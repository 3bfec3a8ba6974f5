// The HTTP client. One libcurl multi handle, driven by one worker thread, carries every transfer.
//
// Rules every transfer keeps: only http and https; TLS peer and host verification always on; at most
// 5 redirects, never from https to http; answers larger than the memory limit (64 MiB) go to a
// temporary file. Proxies come from the usual environment variables; nothing else is read from
// outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/URLRequest.h"

namespace mira::net {

class Session;

// Whether a redirect from `from` to `to` is followed: http and https only, never from https to http.
bool RedirectAllowed(const std::string& from, const std::string& to);

// One asynchronous transfer. Its completion runs exactly once on the main run loop: with the answer,
// or with the error (NetErrorCode::Cancelled after cancel()).
class DataTask {
 public:
  void cancel();
  uint64_t identifier() const { return id_; }

 private:
  friend class Session;
  explicit DataTask(uint64_t id) : id_(id) {}
  uint64_t id_;
};

class Session {
 public:
  using Completion = std::function<void(const HTTPResponse&)>;
  static constexpr size_t kDefaultMemoryLimit = size_t{64} << 20;
  static constexpr int kMaxRedirects = 5;

  static Session& shared();
  // Opens and initialises the transfer library on the calling thread. A program that fetches calls
  // it on its main thread (the reader once its first frame is shown); shared() does it otherwise. At exit the
  // session's worker is stopped and joined before the library cleans up; a transfer started after
  // that fails at once.
  static void prepare();

  // Starts the transfer now; `completion` runs on the main run loop.
  std::shared_ptr<DataTask> dataTask(URLRequest request, Completion completion);
  // Sends and waits on the calling thread (meant for worker threads; the main loop is not needed).
  HTTPResponse sendSynchronousRequest(URLRequest request);

  // The largest answer body held in memory; larger ones go to a temporary file.
  void setMemoryLimit(size_t bytes);
  size_t memoryLimit() const;

  struct Impl;

 private:
  Session();
  static void stopAtExit();
  friend class DataTask;
  uint64_t start(URLRequest request, std::function<void(HTTPResponse)> onWorker);
  Impl* impl_;
};

}  // namespace mira::net
