// One running instance of a program per resource (a library, say), and the channel through which a
// later start hands its requests to the instance that runs.
//   The instance holds an advisory lock on a file of its own in a private runtime folder (0700,
//   owned by the user): the system lets it go when the process ends however it ends, so an
//   instance that died never stops the next one. Beside the lock, a local socket (0600) takes the
//   later starts' requests; each end checks that the other runs as the same user.
//   A request is a list of lines (none may hold a line break); the answer is one line per request
//   line.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mira::platform {

class InstanceChannel {
 public:
  // Answers the lines of a request, one per line; called on the main run loop's thread.
  using Receiver = std::function<std::vector<std::string>(const std::vector<std::string>&)>;

  // The private folder the locks and sockets of `program` live in: $XDG_RUNTIME_DIR/PROGRAM when
  // that is a folder of this user's closed to others (as the session makes it), else
  // FileManager::applicationSupportDirectory()/run.
  static std::string runtimeFolder(const std::string& program);

  enum class Claim { kHeld, kRunsElsewhere, kFailed };
  // Takes the instance lock for `key` (any text: a canonical path, say) in `folder`. kHeld: this
  // process is the instance (`out` is set, and later starts' connections wait for listen()).
  // kRunsElsewhere: another process holds it. kFailed: the folder is not private or cannot be made,
  // with the reason in `error`.
  static Claim claim(const std::string& folder, const std::string& key, std::unique_ptr<InstanceChannel>& out,
                     std::string& error);

  // Sends `lines` to the instance holding `key` and answers its answer lines; nullopt, with the
  // reason in `error`, when it cannot be reached, runs as another user, or does not answer within
  // `timeoutSeconds`.
  static std::optional<std::vector<std::string>> send(const std::string& folder, const std::string& key,
                                                      const std::vector<std::string>& lines, std::string& error,
                                                      int timeoutSeconds = 120);

  ~InstanceChannel();
  InstanceChannel(const InstanceChannel&) = delete;
  InstanceChannel& operator=(const InstanceChannel&) = delete;

  // Starts answering requests (on a thread of its own, each passed to `receive` on the main run
  // loop). Requests sent before it waited for it.
  void listen(Receiver receive);

 private:
  InstanceChannel(int lockFd, int socketFd, std::string socketPath);
  void serve();

  int lockFd_ = -1, socketFd_ = -1, wakeFd_[2] = {-1, -1};
  std::string socketPath_;
  struct Shared {
    std::atomic<bool> stopping{false};
    Receiver receive;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::thread thread_;
};

}  // namespace mira::platform
