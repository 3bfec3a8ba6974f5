#include "platform/foundation/FolderWatcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/foundation/RunLoop.h"

namespace mira::platform {

namespace {
// Entries coming, going or renamed, and the folder itself going away; never content or attributes.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Reads per wake-up before the rest is left to the next turn (the queue keeps it).
constexpr int kMaxReadsPerTurn = 64;
}  // namespace

FolderWatcher::FolderWatcher(std::string folderPath, std::function<void()> onChange)
    : path_(std::move(folderPath)), onChange_(std::move(onChange)) {
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    error_ = std::string("inotify: ") + std::strerror(errno);
    return;
  }
  if (inotify_add_watch(fd_, path_.c_str(), kMask) < 0) {
    error_ = path_ + ": " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return;
  }
  Weak<FolderWatcher> self(this);
  source_ = RunLoop::current().addFileDescriptor(fd_, POLLIN, [self](short) {
    if (Ref<FolderWatcher> w = self.lock()) w->readEvents();
  });
}

FolderWatcher::~FolderWatcher() { stop(); }

void FolderWatcher::stop() {
  if (fd_ < 0) return;
  RunLoop::current().removeFileDescriptor(source_);
  ::close(fd_);
  fd_ = -1;
}

void FolderWatcher::readEvents() {
  alignas(inotify_event) char buf[16 * 1024];
  bool changed = false;
  for (int i = 0; i < kMaxReadsPerTurn && fd_ >= 0; ++i) {
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t off = 0; off + ssize_t(sizeof(inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      if (ev->mask & kMask) changed = true;
      off += ssize_t(sizeof(inotify_event)) + ssize_t(ev->len);
    }
  }
  if (!changed || pending_) return;
  // One call for everything read this turn and until the call runs.
  pending_ = true;
  Weak<FolderWatcher> self(this);
  RunLoop::current().perform([self] {
    Ref<FolderWatcher> w = self.lock();
    if (!w) return;
    w->pending_ = false;
    if (w->onChange_ && w->fd_ >= 0) w->onChange_();
  }, this, RunLoopMode::Default);
}

}  // namespace mira::platform
