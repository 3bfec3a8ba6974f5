/*
 * Delivers analytics hits from a background thread and mirrors the waiting ones in a file. queue()
 * appends a hit and bringOnline() starts a thread; step() takes the front hit, sends it and
 * schedules itself on that thread's run loop until the queue is empty or its Run is cancelled.
 * Stopping is cooperative: other threads set the Run's flag, which step() reads between sends. The
 * locks nest in the order sendLock_, queueLock_, threadLock_, so code that holds threadLock_ must
 * not take either of the others.
 */
#include "analytics/OVLSWorker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/net/Session.h"

using mira::platform::Data;
using mira::platform::KeyedArchiver;
using mira::platform::KeyedCoding;
using mira::platform::KeyedUnarchiver;
using mira::platform::Ref;
using mira::platform::Value;

namespace {
// Function-local statics are built on first use, so a handler can be installed or a line logged
// while globals elsewhere are still being constructed. This one lock guards both handlers.
std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}
std::function<void(const std::string&)>& LogHandler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}
std::function<void(const std::string&)>& ReportHandler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}
}  // namespace

void UsageMeterSetReportHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard<std::mutex> g(LogLock());
  ReportHandler() = std::move(handler);
}

// The handler runs with LogLock() held, so it must not log, report or install a handler itself:
// std::mutex is not recursive. In return, once a setter has returned, the handler it replaced is
// no longer running.
void UsageMeterReport(const std::string& line) {
  std::lock_guard<std::mutex> g(LogLock());
  if (ReportHandler()) {
    ReportHandler()(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void UsageMeterSetLogHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard<std::mutex> g(LogLock());
  LogHandler() = std::move(handler);
}

namespace {

// The scheme, host and port of a hit's address: what the log names (never the hit's pairs).
std::string HostOf(const std::string& url) {
  // The search for the end starts past "://", whose slashes would otherwise cut the result right
  // after the scheme. Text without a scheme is read from its first character.
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = url.find_first_of("/?#", start);
  return url.substr(0, end == std::string::npos ? url.size() : end);
}

}  // namespace

void UsageMeterLog(const std::string& line) {
  std::lock_guard<std::mutex> g(LogLock());
  if (LogHandler()) {
    LogHandler()(line);
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

namespace {

// Used both when encoding and when registering the decoder; the two need the same text for a
// stored queue to be read back.
constexpr const char* kArchiveClass = "UsageMeterOfflineQueue";
// The setting whose file of authorities is trusted besides the system's, shared with the services.
constexpr const char* kTrustSetting = "servicesTrustedCertificatesFile";

// The archived queue: {"hits": [{"url": ..., "headers": [[name, value], ...]}, ...]}.
class ArchivedQueue : public mira::platform::Object, public KeyedCoding {
 public:
  std::vector<UsageMeterHitRequest> hits;
  bool valid = true;

  std::string classNameForKeyedArchiver() const override { return kArchiveClass; }
  void encodeWithCoder(KeyedArchiver& coder) const override {
    Value::Array list;
    for (const auto& hit : hits) {
      // Headers are stored as a list of pairs and not as a dictionary, which keeps their order and
      // lets a name occur twice.
      Value::Array headers;
      for (const auto& [name, value] : hit.headers) headers.emplace_back(Value::Array{Value(name), Value(value)});
      list.emplace_back(Value::Dictionary{{"url", Value(hit.url)}, {"headers", Value(std::move(headers))}});
    }
    coder.encodeValue(Value(std::move(list)), "hits");
  }
  // One malformed entry rejects the whole archive: a missing address, a missing header list or a
  // pair that is not exactly two strings answers null, so no partly read queue comes out. An empty
  // list is valid.
  static Ref<mira::platform::Object> decode(KeyedUnarchiver& coder) {
    auto queue = mira::platform::make<ArchivedQueue>();
    const auto list = coder.decodeValueForKey("hits");
    if (!list || !list->asArray()) return nullptr;
    for (const Value& item : *list->asArray()) {
      const std::string* url = item["url"].asString();
      const Value::Array* headers = item["headers"].asArray();
      if (!url || !headers) return nullptr;
      UsageMeterHitRequest hit{*url, {}};
      for (const Value& pair : *headers) {
        const Value::Array* p = pair.asArray();
        if (!p || p->size() != 2 || !(*p)[0].asString() || !(*p)[1].asString()) return nullptr;
        hit.headers.emplace_back(*(*p)[0].asString(), *(*p)[1].asString());
      }
      queue->hits.push_back(std::move(hit));
    }
    return queue;
  }
};

void RegisterArchiveClass() {
  static std::once_flag once;
  std::call_once(once, [] { KeyedUnarchiver::registerClass(kArchiveClass, &ArchivedQueue::decode); });
}

// Writes `bytes` to a temporary file beside `path` (mode 0600) and renames it over `path`, so the
// file holds either its old or its new content whatever happens to the process.
bool ReplaceFile(const std::string& path, const std::string& bytes) {
  // The temporary file lies in the same folder, so rename() stays within one file system and swaps
  // the name in a single step. The process number keeps two processes apart; within one worker,
  // queueLock_ keeps writes from overlapping.
  const std::string tmp = path + ".tmp-" + std::to_string(::getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    // write() may take only part of the bytes: with 10000 bytes and a first result of 4096, the
    // next turn goes on at offset 4096 with 5904 left. A call interrupted by a signal is repeated.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so that after a power loss the archive's name does not
  // stand for content that had not reached the disk. A failure up to and including close() skips
  // the rename and leaves the old archive in place.
  if (ok) ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

// One started sender thread: its cancel flag and the generation it belongs to.
struct OVLSWorker::Run {
  std::atomic<bool> cancelled{false};
  // Set once the thread has left the sending loop: it only unwinds from then on.
  std::atomic<bool> ended{false};
};

std::string OVLSWorker::getCacheDir() {
  const std::string dir = mira::platform::FileManager::cachesDirectory();
  bool isDirectory = false;
  if (!mira::platform::FileManager::fileExists(dir, &isDirectory)) {
    // The folder above it ($XDG_CACHE_HOME, ~/.cache) may be missing on a fresh account too.
    mira::platform::FileManager::createDirectory(dir, true);
  }
  return dir;
}

OVLSWorker::OVLSWorker() : OVLSWorker(getCacheDir() + "/" + kCacheFileName) {}

OVLSWorker::OVLSWorker(std::string hitCacheFilename, uint32_t offlineLimit)
    : hitCacheFilename_(std::move(hitCacheFilename)), offlineLimit_(offlineLimit) {
  // The archive is read before a hit can be queued. held_ is still true here, so bringOnline()
  // starts no thread yet.
  loadFromDisk();
  bringOnline();
}

OVLSWorker::~OVLSWorker() {
  std::vector<std::pair<Ref<mira::platform::Thread>, std::shared_ptr<Run>>> threads;
  {
    std::lock_guard<std::mutex> g(threadLock_);
    if (run_) run_->cancelled = true;
    // The list is moved out so that the joins below run without threadLock_. Each thread takes
    // that lock in endRun(), and joining while holding it would deadlock.
    threads.swap(threads_);
  }
  for (auto& [t, run] : threads) {
    // Ends the thread's loop at its next turn: a pending pause is dropped, a send in flight ends first.
    mira::platform::performOnThread(*t, nullptr, [] { mira::platform::RunLoop::current().stop(); }, false);
    t->join();
  }
}

void OVLSWorker::queue(const UsageMeterHitRequest& request) {
  if (!trackOffline() && offlineForced_.load()) return;
  UsageMeterHitRequest copy = request;
  queueLock_.lock();
  queuedMessages_.push_back(std::move(copy));
  if (trackOffline()) {
    // The hit in flight is archived with the queue and counts toward the limit.
    while (!queuedMessages_.empty() && queuedMessages_.size() + (inFlight_ ? 1 : 0) > offlineLimit()) {
      // With a limit of 1000, one hit in flight and 1000 queued make 1001, so the oldest queued
      // hit goes and 999 stay. The hit in flight cannot be dropped here, and the empty check ends
      // the loop when the limit is 0.
      queuedMessages_.erase(queuedMessages_.begin());
    }
    persistToDisk();
  }
  queueLock_.unlock();
  if (!offlineForced_.load()) bringOnline();
}

void OVLSWorker::takeOffline() {
  {
    std::lock_guard<std::mutex> g(threadLock_);
    if (bgThreadRunning_) {
      if (run_) run_->cancelled = true;
      // Letting go of run_ allows bringOnline() to start a successor at once, while the old thread
      // finishes its send. The old thread's endRun() then sees a different run_ and leaves the
      // successor's state alone.
      run_.reset();
      bgThreadRunning_ = false;
    }
    offlineForced_ = true;
  }
  // Done after threadLock_ is released: persistToDisk() takes queueLock_, and step() takes
  // threadLock_ while holding queueLock_, so the opposite order here could deadlock.
  if (trackOffline()) persistToDisk();
}

void OVLSWorker::bringOnline() {
  std::lock_guard<std::mutex> g(threadLock_);
  offlineForced_ = false;
  if (held_.load() || bgThreadRunning_) return;
  startThreadLocked();
}

void OVLSWorker::releaseHold() {
  held_ = false;
  // bringOnline() clears offlineForced_, so without this check releasing the hold would undo an
  // earlier takeOffline().
  if (!offlineForced_.load()) bringOnline();
}

void OVLSWorker::hold() {
  // Set before threadLock_ is taken: a bringOnline() that gets the lock later sees the hold and
  // starts nothing, and one that got it earlier has its thread cancelled below.
  held_ = true;
  std::lock_guard<std::mutex> g(threadLock_);
  if (bgThreadRunning_) {
    if (run_) run_->cancelled = true;
    run_.reset();
    bgThreadRunning_ = false;
  }
}

void OVLSWorker::discardQueue() {
  queueLock_.lock();
  queuedMessages_.clear();
  inFlight_.reset();
  // step() compares this count with the one it noted before sending. It all happens under
  // queueLock_, so no archive is written between emptying the queue and removing the file.
  ++discards_;
  if (::unlink(hitCacheFilename_.c_str()) != 0 && errno != ENOENT && debuggingEnabled()) {
    UsageMeterLog("Error : Unable to remove the offline hits");
  }
  queueLock_.unlock();
}

// Unlike hold(), this leaves run_ and bgThreadRunning_ set, so no successor starts until the
// cancelled thread reaches endRun().
void OVLSWorker::die() {
  std::lock_guard<std::mutex> g(threadLock_);
  if (run_) run_->cancelled = true;
}

// Answers false right after hold() or takeOffline(), even while the cancelled thread is still
// finishing a send.
bool OVLSWorker::bgThreadRunning() const {
  std::lock_guard<std::mutex> g(threadLock_);
  return bgThreadRunning_;
}

void OVLSWorker::startThreadLocked() {
  bgThreadRunning_ = true;
  auto run = std::make_shared<Run>();
  run_ = run;
  joinEndedThreadsLocked();
  auto thread = mira::platform::make<mira::platform::Thread>("UsageMeter sender");
  // The first step is posted before the thread starts. The lambda shares ownership of run, which
  // therefore outlives the worker's own pointer to it.
  mira::platform::performOnThread(*thread, nullptr, [this, run] { step(run); }, false);
  threads_.emplace_back(thread, run);
  thread->start();
}

// The caller holds threadLock_. Joining under it does not deadlock, because a thread sets ended
// inside its last use of that lock.
void OVLSWorker::joinEndedThreadsLocked() {
  std::erase_if(threads_, [](const auto& entry) {
    if (!entry.second->ended) return false;
    entry.first->join();
    return true;
  });
}

void OVLSWorker::joinEndedThreads() {
  std::lock_guard<std::mutex> g(threadLock_);
  joinEndedThreadsLocked();
}

// Has to run on the sender thread itself, since it stops the current run loop. The shared state is
// cleared only if this run is still the present one.
void OVLSWorker::endRun(const std::shared_ptr<Run>& run) {
  {
    std::lock_guard<std::mutex> g(threadLock_);
    run->ended = true;
    if (run_ == run) {
      run_.reset();
      bgThreadRunning_ = false;
    }
  }
  mira::platform::RunLoop::current().stop();
}

void OVLSWorker::step(const std::shared_ptr<Run>& run) {
  if (run->cancelled) {
    endRun(run);
    return;
  }
  double pause = throttleDelay();
  // Waits here while a cancelled predecessor finishes its send. A cancel may arrive during that
  // wait, so the flag is read again once the queue lock is held.
  sendLock_.lock();
  UsageMeterHitRequest hit;
  queueLock_.lock();
  if (queuedMessages_.empty() || run->cancelled) {
    // Running is cleared under the queue lock: a hit queued from now on finds the sender idle and
    // starts a new thread; one queued before this is taken here.
    endRun(run);
    queueLock_.unlock();
    sendLock_.unlock();
    return;
  }
  hit = queuedMessages_.front();
  std::erase(queuedMessages_, hit);
  // Until it is delivered the hit stays in the archive: a process that dies during the send sends
  // it again at its next start.
  inFlight_ = hit;
  const uint64_t discards = discards_;
  queueLock_.unlock();

  // The request goes out without queueLock_, so queue() does not block for the length of a send;
  // sendLock_ stays held.
  mira::net::URLRequest request(hit.url);
  request.headers = hit.headers;
  if (const auto trust = mira::platform::UserDefaults::Standard().stringForKey(kTrustSetting)) {
    request.trustedCertificatesFile = *trust;
  }
  const mira::net::HTTPResponse answer = mira::net::Session::shared().sendSynchronousRequest(std::move(request));
  if (!answer.error) {
    if (!undeliveredReason_.empty()) {
      UsageMeterReport("UsageMeter: hits are delivered again to " + HostOf(hit.url));
      undeliveredReason_.clear();
    }
    queueLock_.lock();
    inFlight_.reset();
    if (trackOffline()) persistToDisk();
    queueLock_.unlock();
  } else {
    if (debuggingEnabled()) UsageMeterLog("UsageMeter Error : error sending hit : " + answer.error.message);
    // Whatever the debugging switch, a person learns once why hits wait (a refused certificate, a
    // refused connection): the reason, never the hit itself.
    if (answer.error.message != undeliveredReason_) {
      undeliveredReason_ = answer.error.message;
      UsageMeterReport("UsageMeter: hits are not delivered to " + HostOf(hit.url) + " (" + undeliveredReason_ +
                    "); they wait in the offline queue");
    }
    queueLock_.lock();
    inFlight_.reset();
    // The hit goes back to the front, where it keeps its turn, and the 30 seconds replace the
    // throttle delay. With offline tracking off, or after a discard during the send, it is dropped
    // and the usual pause applies.
    if (trackOffline() && discards == discards_) {
      queuedMessages_.insert(queuedMessages_.begin(), hit);
      pause = kFailureBackOffSeconds;
    }
    queueLock_.unlock();
  }
  sendLock_.unlock();

  // sendLock_ is already released, so a successor can send while a cancelled thread waits out its
  // pause. The next step goes through the run loop and is not called directly, which keeps the
  // stack flat and gives a posted stop its turn.
  auto next = [this, run] { step(run); };
  if (static_cast<float>(pause) > 0) {
    mira::platform::performAfterDelay(nullptr, std::move(next), static_cast<float>(pause));
  } else {
    mira::platform::RunLoop::current().perform(std::move(next));
  }
}

// A copy made under the lock; the hit in flight is not part of it.
std::vector<UsageMeterHitRequest> OVLSWorker::queuedMessages() {
  queueLock_.lock();
  auto copy = queuedMessages_;
  queueLock_.unlock();
  return copy;
}

std::string OVLSWorker::encodeQueue(const std::vector<UsageMeterHitRequest>& queue) {
  ArchivedQueue archive;
  archive.hits = queue;
  const Data data = KeyedArchiver::archivedDataWithRootObject(archive);
  return std::string(data.bytes().begin(), data.bytes().end());
}

std::optional<std::vector<UsageMeterHitRequest>> OVLSWorker::decodeQueue(const std::string& bytes) {
  RegisterArchiveClass();
  Ref<mira::platform::Object> root = KeyedUnarchiver::unarchivedObjectWithData(Data(bytes.data(), bytes.size()));
  auto* queue = dynamic_cast<ArchivedQueue*>(root.get());
  // A null root and an object of another class both fail the cast.
  if (!queue) return std::nullopt;
  return queue->hits;
}

void OVLSWorker::persistToDisk() {
  queueLock_.lock();
  std::vector<UsageMeterHitRequest> archived;
  // The hit in flight comes first, the place it returns to if its send fails, so a restart sends
  // in the same order.
  if (inFlight_) archived.push_back(*inFlight_);
  archived.insert(archived.end(), queuedMessages_.begin(), queuedMessages_.end());
  const bool ok = ReplaceFile(hitCacheFilename_, encodeQueue(archived));
  queueLock_.unlock();
  if (!ok && debuggingEnabled()) UsageMeterLog("Error : Unable to persist hits");
}

void OVLSWorker::loadFromDisk() {
  queueLock_.lock();
  queuedMessages_.clear();
  std::ifstream in(hitCacheFilename_, std::ios::binary);
  if (in) {
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto hits = decodeQueue(bytes);
    if (!hits) {
      UsageMeterLog("UsageMeter: the offline queue file does not decode; starting with an empty queue");
    } else if (hits->size() > offlineLimit()) {
      // An archive with exactly the limit is taken: 1000 hits pass and 1001 do not. The file
      // itself is left as it is, and a missing file gives an empty queue without a message.
      UsageMeterLog("UsageMeter: the offline queue file holds more hits than the offline limit; starting with an empty queue");
    } else {
      queuedMessages_ = std::move(*hits);
    }
  }
  queueLock_.unlock();
}
