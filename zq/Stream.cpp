#include "zq/Stream.h"

namespace zqutils {

// Counts one call into the stream; the last one out deletes a released stream.
class GuardedStream::Call {
 public:
  explicit Call(GuardedStream& s) : s_(s) { ++s_.activeCalls_; }
  ~Call() {
    if (--s_.activeCalls_ == 0 && s_.releasePending_) s_.destroy();
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

 private:
  GuardedStream& s_;
};

void GuardedStream::release() {
  releasePending_ = true;
  setStreamClient(nullptr);
  if (activeCalls_ == 0) destroy();
}

void GuardedStream::requestInfo() {
  Call call(*this);
  onRequestInfo();
}

void GuardedStream::requestBytes(uint32_t offset, uint32_t length) {
  Call call(*this);
  onRequestBytes(offset, length);
}

void GuardedStream::reportWriteError(const zq::String& message) {
  Call call(*this);
  onReportWriteError(message);
}

}  // namespace zqutils
