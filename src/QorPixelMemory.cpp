#include "talvoreader/QorPixelMemory.h"

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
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
  // The whole block, and the stretches of it given back by buffers cut from it while the first
  // screen is painted (address order, none touching another or `next`): cut again before the rest.
  uintptr_t blockStart = 0, blockEnd = 0;
  bool warmOpen = false;
  std::vector<std::pair<uintptr_t, uintptr_t>> holes;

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

// Under the lock: [from, to) of the warm block, cut earlier, is free again; merged with the stretches
// beside it, or with what is not cut yet when it ends where that begins.
void giveBackToBlock(Pool& p, uintptr_t from, uintptr_t to) {
  auto it = std::lower_bound(p.holes.begin(), p.holes.end(), std::make_pair(from, to));
  if (it != p.holes.end() && it->first == to) {
    to = it->second;
    it = p.holes.erase(it);
  }
  if (it != p.holes.begin() && std::prev(it)->second == from) {
    --it;
    from = it->first;
    it = p.holes.erase(it);
  }
  if (to == p.next) {
    p.next = from;
    return;
  }
  p.holes.insert(it, {from, to});
}

// Under the lock, the writing threads done: what is free of the warm block, handed back to the
// caller to unmap, and the block closed (buffers cut from it go back on their own from now on).
std::vector<std::pair<uintptr_t, uintptr_t>> closeBlock(Pool& p, std::unique_lock<std::mutex>& g) {
  std::vector<std::pair<uintptr_t, uintptr_t>> free;
  free.swap(p.holes);
  p.warmOpen = false;
  const uintptr_t left = p.next;
  p.next = p.end;
  p.written.wait(g, [&] { return p.writing.empty(); });
  if (p.end > left) free.emplace_back(left, p.end);
  return free;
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
    // A stretch given back first (the first that fits): it was brought in and no thread writes it.
    for (auto it = p.holes.begin(); it != p.holes.end(); ++it) {
      if (it->second - it->first < taken) continue;
      const uintptr_t buffer = it->first;
      it->first += taken;
      if (it->first == it->second) p.holes.erase(it);
      return reinterpret_cast<unsigned char*>(buffer);
    }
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
    const uintptr_t at = reinterpret_cast<uintptr_t>(buffer);
    if (!keep && p.warmOpen && at >= p.blockStart && at < p.blockEnd) {
      // Cut from the warm block while the first screen is still painted (a bitmap whose tiles have
      // their pixels): the next buffers of that screen are cut from it again rather than from
      // more of the block.
      giveBackToBlock(p, at, std::min<uintptr_t>(at + roundUp(size, kPage), p.blockEnd));
      return;
    }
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
  std::vector<std::pair<uintptr_t, uintptr_t>> free;
  {
    std::unique_lock<std::mutex> g(p.lock);
    free = closeBlock(p, g);
  }
  size_t bytes = 0;
  for (const auto& [from, to] : free) {
    ::munmap(reinterpret_cast<void*>(from), to - from);
    bytes += to - from;
  }
  return bytes;
}

size_t releaseKept() {
  std::vector<std::pair<size_t, void*>> kept;
  Pool& p = pool();
  {
    std::unique_lock<std::mutex> g(p.lock);
    kept.swap(p.kept);
    p.keptBytes = 0;
    for (const auto& [from, to] : closeBlock(p, g)) kept.emplace_back(to - from, reinterpret_cast<void*>(from));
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
    p.next = p.brought = p.blockStart = reinterpret_cast<uintptr_t>(block);
    p.end = p.blockEnd = p.next + bytes;
    p.warmOpen = true;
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

void giveBackFreedHeap() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

size_t warmBytesLeft() {
  Pool& p = pool();
  std::lock_guard<std::mutex> g(p.lock);
  size_t bytes = p.end - p.next;
  for (const auto& [from, to] : p.holes) bytes += to - from;
  return bytes;
}

}  // namespace talvoreader::pixelmemory
