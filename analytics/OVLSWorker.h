// The analytics sender: a queue of hit requests sent one at a time, oldest first, from a thread of
// its own that ends when the queue is empty and is started again by the next hit. With offline
// tracking on, a failed hit goes back to the head of the queue and is retried after 30 seconds, the
// queue keeps the newest `offlineLimit` hits and is archived in the caches folder so that it
// survives a restart. The hit being sent stays in the archive, ahead of the queue, until it is
// delivered: a process that dies during a send sends that hit again at its next start. The archive
// is replaced whole (a temporary file renamed over it, mode 0600); one that does not decode or holds
// more than `offlineLimit` hits is not taken.
//
// The sender starts held: it loads the archive but sends nothing until its owner calls releaseHold()
// (the consent front end does so only for a person who agreed to be counted). Pauses and back-offs
// are timers on the sender thread's run loop, so they follow the shared clock (virtual under test).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Locks.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Thread.h"
#include "platform/net/URLRequest.h"

// One hit: a GET request with its "User-Agent" header.
struct UsageMeterHitRequest {
  std::string url;
  mira::net::HeaderList headers;
  friend bool operator==(const UsageMeterHitRequest&, const UsageMeterHitRequest&) = default;
};

class OVLSWorker {
 public:
  static constexpr const char* kCacheFileName = "UsageMeterOfflineCacheFile";
  static constexpr double kFailureBackOffSeconds = 30;

  // The sender over the archive in the caches folder (created when missing).
  OVLSWorker();
  // The sender over the archive at `hitCacheFilename`. `offlineLimit` is the limit in force while the
  // archive is read: an archive with more hits than that is not taken.
  explicit OVLSWorker(std::string hitCacheFilename, uint32_t offlineLimit = 1000);
  // Stops the sender thread (after its current send) and waits for it.
  ~OVLSWorker();
  OVLSWorker(const OVLSWorker&) = delete;
  OVLSWorker& operator=(const OVLSWorker&) = delete;

  // The caches folder, created (with the folders above it) when it does not exist.
  static std::string getCacheDir();

  // Adds a hit to the queue and starts the sender thread when none runs.
  void queue(const UsageMeterHitRequest& request);
  // Stops sending: the thread ends after its current send and pause; new hits are kept (offline
  // tracking on, archived) or dropped (off).
  void takeOffline();
  void bringOnline();
  // Cancels the sender thread, when there is one.
  void die();
  // Lets the sender send; until then it holds every hit.
  void releaseHold();
  // Holds the sender again: the thread ends after its current send; hits queued from now on wait.
  void hold();
  // Empties the queue and the archive. A hit being sent at that moment is not put back when its
  // send fails.
  void discardQueue();
  bool held() const { return held_.load(); }

  void persistToDisk();
  void loadFromDisk();

  // The settings. The tracker changes them under lock().
  uint32_t offlineLimit() const { return offlineLimit_.load(); }
  void setOfflineLimit(uint32_t limit) { offlineLimit_.store(limit); }
  bool trackOffline() const { return trackOffline_.load(); }
  void setTrackOffline(bool on) { trackOffline_.store(on); }
  double throttleDelay() const { return throttleDelay_.load(); }
  void setThrottleDelay(double seconds) { throttleDelay_.store(seconds); }
  bool debuggingEnabled() const { return debuggingEnabled_.load(); }
  void setDebuggingEnabled(bool on) { debuggingEnabled_.store(on); }

  // The sender's own lock, which its owner holds while it changes a setting or queues a hit.
  std::recursive_mutex& lock() { return ownerLock_; }

  // The pending hits, oldest first.
  std::vector<UsageMeterHitRequest> queuedMessages();
  const std::string& hitCacheFilename() const { return hitCacheFilename_; }
  // Whether a sender thread has been started and has not ended.
  bool bgThreadRunning() const;
  // Waits for the sender threads that have left their loop (the tracker does so at exit; a thread
  // still sending is left alone).
  void joinEndedThreads();

  // The archive's encoding: the queue as a keyed archive, and back (nullopt when `bytes` is not
  // such an archive).
  static std::string encodeQueue(const std::vector<UsageMeterHitRequest>& queue);
  static std::optional<std::vector<UsageMeterHitRequest>> decodeQueue(const std::string& bytes);

 private:
  struct Run;
  void startThreadLocked();
  void step(const std::shared_ptr<Run>& run);
  void endRun(const std::shared_ptr<Run>& run);
  void joinEndedThreadsLocked();

  const std::string hitCacheFilename_;
  std::recursive_mutex ownerLock_;

  // The queue lock (recursive: persistToDisk takes it again inside queue:).
  mira::platform::RecursiveLock queueLock_;
  std::vector<UsageMeterHitRequest> queuedMessages_;
  // The hit taken for sending and not yet delivered; archived ahead of the queue.
  std::optional<UsageMeterHitRequest> inFlight_;

  // The thread lock: starting and cancelling the sender thread.
  mutable std::mutex threadLock_;
  std::shared_ptr<Run> run_;
  // Every sender thread started and not yet joined, with its run; joined when the sender goes, or
  // once it has left the sending loop.
  std::vector<std::pair<mira::platform::Ref<mira::platform::Thread>, std::shared_ptr<Run>>> threads_;
  bool bgThreadRunning_ = false;
  // Held by the thread that takes a hit until its send is over, so that a thread cancelled in the
  // middle of a send and its successor never take hits at the same time.
  mira::platform::Lock sendLock_;

  // Counts the discards, so that a send that fails after one does not put its hit back.
  uint64_t discards_ = 0;
  // Why the last hit was not delivered, as written to the log (under sendLock_): each new reason is
  // written once, whatever the debugging switch, and a delivery says that hits go out again.
  std::string undeliveredReason_;

  std::atomic<bool> held_{true};
  std::atomic<bool> offlineForced_{false};
  std::atomic<uint32_t> offlineLimit_;
  std::atomic<bool> trackOffline_{false};
  std::atomic<double> throttleDelay_{0};
  std::atomic<bool> debuggingEnabled_{false};
};

// The library's log: one line on the standard error stream, or to the handler the library's owner
// installed in its place (a null handler restores the standard error stream).
void UsageMeterLog(const std::string& line);
void UsageMeterSetLogHandler(std::function<void(const std::string&)> handler);
// What a person running the program is told about the delivery of hits (why they wait, that they go
// out again): one line on the standard error stream whatever the log's handler, or to a handler of
// its own (a null handler restores the standard error stream).
void UsageMeterReport(const std::string& line);
void UsageMeterSetReportHandler(std::function<void(const std::string&)> handler);
