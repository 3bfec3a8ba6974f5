#include "talvoreader/QorPixelMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace talvoreader::pixelmemory {

namespace {

constexpr size_t kKeptBuffers = 8;
constexpr uintptr_t kPage = 4096;
// What a thread bringing the warm block in takes at a time.
constexpr uintptr_t kWarmStep = uintptr_t{256} << 10;

uintptr_t roundUp(uintptr_t n, uintptr_t to) { return (n + to - 1) / to * to; }

struct Pool {
  std::mutex lock;
  // Oldest first; `keptBytes` in all, at most `keptBudget`.
  std::vector<std::pair<size_t, void*>> kept;
  size_t keptBytes = 0, keptBudget = SIZE_MAX;
  // The warm block: [next, end) is not cut yet; the threads bringing it in have reached `brought`,
  // and are writing the steps in `writing`. A buffer cut from the block is handed out only once no
  // step in it is being written.
  uintptr_t next = 0, end = 0, brought = 0;
  std::vector<std::pair<uintptr_t, uintptr_t>> writing;
  std::condition_variable written;
  bool warmMade = false;

  bool writingWithin(uintptr_t from, uintptr_t to) const {
    for (const auto& [a, b] : writing)
      if (a < to && from < b) return true;
    return false;
  }
};

Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

void adviseHugePages(uintptr_t start, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const uintptr_t first = roundUp(start, kHugePage), last = (start + size) / kHugePage * kHugePage;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)start;
  (void)size;
#endif
}

// A new mapping of `size` bytes starting on a huge page: mapped with a huge page's room to spare,
// then cut to that start.
unsigned char* mapBuffer(size_t size) {
  const size_t length = size + kHugePage;
  void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = roundUp(start, kHugePage);
  if (aligned > start) ::munmap(mapped, aligned - start);
  const uintptr_t used = roundUp(aligned + size, kPage);
  if (start + length > used) ::munmap(reinterpret_cast<void*>(used), start + length - used);
  adviseHugePages(aligned, size);
  return reinterpret_cast<unsigned char*>(aligned);
}

// Brings the warm block's pages in, a step at a time, by writing a byte of each: only what is not
// cut into a buffer yet, so that nothing a painter writes is written over.
void bringIn() {
  Pool& p = pool();
  std::unique_lock<std::mutex> g(p.lock);
  for (;;) {
    const uintptr_t from = std::max(p.brought, p.next);
    if (from >= p.end) return;
    const uintptr_t to = std::min(from + kWarmStep, p.end);
    p.brought = to;
    p.writing.emplace_back(from, to);
    g.unlock();
    for (uintptr_t a = from; a < to; a += kPage) *reinterpret_cast<volatile unsigned char*>(a) = 0;
    g.lock();
    p.writing.erase(std::find(p.writing.begin(), p.writing.end(), std::make_pair(from, to)));
    p.written.notify_all();
  }
}

}  // namespace

unsigned char* acquire(size_t size) {
  if (size < kOwnMapping) return static_cast<unsigned char*>(std::malloc(size));
  Pool& p = pool();
  {
    std::unique_lock<std::mutex> g(p.lock);
    // The most recently kept first: the size the painting is at now.
    for (auto it = p.kept.rbegin(); it != p.kept.rend(); ++it) {
      if (it->first != size) continue;
      void* buffer = it->second;
      p.keptBytes -= size;
      p.kept.erase(std::next(it).base());
      return static_cast<unsigned char*>(buffer);
    }
    const uintptr_t taken = roundUp(size, kPage);
    if (p.end - p.next >= taken) {
      const uintptr_t buffer = p.next;
      p.next += taken;
      p.written.wait(g, [&] { return !p.writingWithin(buffer, buffer + taken); });
      return reinterpret_cast<unsigned char*>(buffer);
    }
  }
  return mapBuffer(size);
}

void release(unsigned char* buffer, size_t size, bool keep) {
  if (!buffer) return;
  if (size < kOwnMapping) {
    std::free(buffer);
    return;
  }
  std::vector<std::pair<size_t, void*>> dropped;
  {
    Pool& p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    if (keep && size <= p.keptBudget) {
      // Kept, and the oldest kept ones given back while there are too many of them.
      p.kept.emplace_back(size, buffer);
      p.keptBytes += size;
      while (p.kept.size() > kKeptBuffers || p.keptBytes > p.keptBudget) {
        dropped.push_back(p.kept.front());
        p.keptBytes -= p.kept.front().first;
        p.kept.erase(p.kept.begin());
      }
    } else {
      dropped.emplace_back(size, buffer);
    }
  }
  for (const auto& [bytes, b] : dropped) ::munmap(b, bytes);
}

void keepAtMost(size_t bytes) {
  std::vector<std::pair<size_t, void*>> dropped;
  {
    Pool& p = pool();
    std::lock_guard<std::mutex> g(p.lock);
    p.keptBudget = bytes;
    while (!p.kept.empty() && p.keptBytes > p.keptBudget) {
      dropped.push_back(p.kept.front());
      p.keptBytes -= p.kept.front().first;
      p.kept.erase(p.kept.begin());
    }
  }
  for (const auto& [bytes, b] : dropped) ::munmap(b, bytes);
}

size_t releaseWarmBlock() {
  Pool& p = pool();
  uintptr_t left = 0, end = 0;
  {
    std::unique_lock<std::mutex> g(p.lock);
    left = p.next;
    end = p.end;
    p.next = p.end;
    p.written.wait(g, [&] { return p.writing.empty(); });
  }
  if (end <= left) return 0;
  ::munmap(reinterpret_cast<void*>(left), end - left);
  return end - left;
}

size_t releaseKept() {
  std::vector<std::pair<size_t, void*>> kept;
  Pool& p = pool();
  {
    std::unique_lock<std::mutex> g(p.lock);
    kept.swap(p.kept);
    p.keptBytes = 0;
    const uintptr_t left = p.next;
    p.next = p.end;
    p.written.wait(g, [&] { return p.writing.empty(); });
    if (p.end > left) kept.emplace_back(p.end - left, reinterpret_cast<void*>(left));
  }
  size_t bytes = 0;
  for (const auto& [size, buffer] : kept) {
    ::munmap(buffer, size);
    bytes += size;
  }
  return bytes;
}

void prepareWarmBlock(size_t bytes, unsigned threads) {
  Pool& p = pool();
  bytes = roundUp(bytes, kPage);
  {
    std::lock_guard<std::mutex> g(p.lock);
    if (p.warmMade || bytes == 0) return;
    p.warmMade = true;
  }
  unsigned char* block = mapBuffer(bytes);
  if (!block) return;
  {
    std::lock_guard<std::mutex> g(p.lock);
    p.next = p.brought = reinterpret_cast<uintptr_t>(block);
    p.end = p.next + bytes;
  }
  // Detached: each step is short, and what a thread has not reached when the block is cut up or
  // given back it leaves alone.
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) {
    try {
      std::thread(bringIn).detach();
    } catch (...) {
      break;
    }
  }
}

size_t warmBytesLeft() {
  Pool& p = pool();
  std::lock_guard<std::mutex> g(p.lock);
  return p.end - p.next;
}

}  // namespace talvoreader::pixelmemory
