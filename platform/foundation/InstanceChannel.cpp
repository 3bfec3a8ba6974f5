#include "platform/foundation/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/NameHash.h"
#include "platform/foundation/RunLoop.h"

namespace mira::platform {
namespace {

constexpr const char kRequestHeader[] = "instance-request 1";
// A request is a few paths: anything longer is not one of ours.
constexpr size_t kMaxRequestBytes = 1 << 20;
// How long a connection may take to send its request once connected.
constexpr int kRequestMs = 5000;

std::string KeyName(const std::string& key) { return NameHashHex(key); }

// Makes `folder` (its parent made as needed) and makes sure it is a folder of this user's that no
// one else can enter: a link, another user's folder or one that stays open to others is refused.
bool PrivateFolder(const std::string& folder, std::string& error) {
  const std::string parent = folder.substr(0, folder.find_last_of('/'));
  if (!parent.empty()) FileManager::createDirectory(parent, true);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make " + folder + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = folder + " is not a folder";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    error = folder + " belongs to another user";
    return false;
  }
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    error = folder + " is open to other users";
    return false;
  }
  return true;
}

bool SocketAddress(const std::string& path, sockaddr_un& address, std::string& error) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    error = "the path " + path + " is too long for a local socket";
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size());
  return true;
}

bool PeerIsThisUser(int fd) {
  ucred cred {};
  socklen_t size = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::geteuid();
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Reads to the end of what the peer sends, up to `limit` bytes and `ms` in all; false when the peer
// sends more, stops answering or the time runs out.
bool ReadToEnd(int fd, std::string& out, size_t limit, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, int(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, size_t(n));
    if (out.size() > limit) return false;
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace

std::string InstanceChannel::runtimeFolder(const std::string& program) {
  // The session's runtime folder counts only when it is what the session gives a user: a real
  // folder of this user's that no one else may enter.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    struct stat st {};
    if (::lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
      return std::string(runtime) + "/" + program;
  }
  return FileManager::applicationSupportDirectory() + "/run";
}

InstanceChannel::Claim InstanceChannel::claim(const std::string& folder, const std::string& key,
                                              std::unique_ptr<InstanceChannel>& out, std::string& error) {
  if (!PrivateFolder(folder, error)) return Claim::kFailed;
  const std::string base = folder + "/instance-" + KeyName(key);
  const int lock = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) {
    error = "cannot open the lock " + base + ".lock: " + std::strerror(errno);
    return Claim::kFailed;
  }
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    const int why = errno;
    ::close(lock);
    if (why == EWOULDBLOCK) return Claim::kRunsElsewhere;
    error = std::string("cannot lock ") + base + ".lock: " + std::strerror(why);
    return Claim::kFailed;
  }
  // The lock is this process's: a socket left by an instance that died goes, and a new one takes
  // the later starts' connections from now on.
  const std::string path = base + ".sock";
  sockaddr_un address {};
  if (!SocketAddress(path, address, error)) {
    ::close(lock);
    return Claim::kFailed;
  }
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    error = "cannot listen on " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    ::unlink(path.c_str());
    ::close(lock);
    return Claim::kFailed;
  }
  out.reset(new InstanceChannel(lock, fd, path));
  return Claim::kHeld;
}

std::optional<std::vector<std::string>> InstanceChannel::send(const std::string& folder, const std::string& key,
                                                              const std::vector<std::string>& lines,
                                                              std::string& error, int timeoutSeconds) {
  for (const std::string& line : lines) {
    if (line.find_first_of(std::string("\n\0", 2)) != std::string::npos) {
      error = "a line of the request holds a line break";
      return std::nullopt;
    }
  }
  const std::string path = folder + "/instance-" + KeyName(key) + ".sock";
  sockaddr_un address {};
  if (!SocketAddress(path, address, error)) return std::nullopt;
  // The instance may hold its lock a moment before its socket takes connections.
  int fd = -1;
  for (int attempt = 0;; ++attempt) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = std::string("cannot make a socket: ") + std::strerror(errno);
      return std::nullopt;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    const int why = errno;
    ::close(fd);
    if (attempt >= std::min(100, timeoutSeconds * 10) || (why != ENOENT && why != ECONNREFUSED && why != EAGAIN)) {
      error = "cannot reach the running instance: " + std::string(std::strerror(why));
      return std::nullopt;
    }
    ::usleep(100 * 1000);
  }
  if (!PeerIsThisUser(fd)) {
    ::close(fd);
    error = "the running instance belongs to another user";
    return std::nullopt;
  }
  std::string request = std::string(kRequestHeader) + "\n";
  for (const std::string& line : lines) request += line + "\n";
  std::string answer;
  const bool sent = WriteAll(fd, request) && ::shutdown(fd, SHUT_WR) == 0;
  const bool answered = sent && ReadToEnd(fd, answer, kMaxRequestBytes, timeoutSeconds * 1000);
  ::close(fd);
  if (!answered) {
    error = "the running instance does not answer";
    return std::nullopt;
  }
  return Lines(answer);
}

InstanceChannel::InstanceChannel(int lockFd, int socketFd, std::string socketPath)
    : lockFd_(lockFd), socketFd_(socketFd), socketPath_(std::move(socketPath)) {}

InstanceChannel::~InstanceChannel() {
  shared_->stopping = true;
  if (wakeFd_[1] >= 0) {
    const char stop = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_[1], &stop, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : wakeFd_)
    if (fd >= 0) ::close(fd);
  // The socket goes before the lock: a start that finds the lock free makes its own.
  ::unlink(socketPath_.c_str());
  if (socketFd_ >= 0) ::close(socketFd_);
  if (lockFd_ >= 0) ::close(lockFd_);
}

void InstanceChannel::listen(Receiver receive) {
  if (thread_.joinable() || ::pipe2(wakeFd_, O_CLOEXEC) != 0) return;
  shared_->receive = std::move(receive);
  thread_ = std::thread([this] { serve(); });
}

void InstanceChannel::serve() {
  while (!shared_->stopping) {
    pollfd p[2] = {{socketFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = ::accept4(socketFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string request;
    if (!PeerIsThisUser(fd) || !ReadToEnd(fd, request, kMaxRequestBytes, kRequestMs)) {
      ::close(fd);
      continue;
    }
    std::vector<std::string> lines = Lines(request);
    if (lines.empty() || lines.front() != kRequestHeader) {
      ::close(fd);
      continue;
    }
    lines.erase(lines.begin());
    auto answer = std::make_shared<std::promise<std::vector<std::string>>>();
    std::future<std::vector<std::string>> answered = answer->get_future();
    // A request queued on the main thread but not yet run when the channel goes finds it gone
    // (the channel goes on the main thread too).
    RunLoop::main().perform([shared = shared_, answer, lines] {
      answer->set_value(shared->stopping ? std::vector<std::string>{} : shared->receive(lines));
    });
    // The main thread answers, or the channel goes meanwhile.
    while (answered.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready && !shared_->stopping) {
    }
    if (answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      std::string reply;
      for (const std::string& line : answered.get()) reply += line + "\n";
      WriteAll(fd, reply);
    }
    ::close(fd);
  }
}

}  // namespace mira::platform
