#include "talvoreader/iOS/MiraTile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/uikit/Screen.h"
#include "talvoreader/QorPixelMemory.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/iOS/MiraApp.h"

BB_DEFINE_CONSTANTS_CLASS(MiraTileConstants)
#define BB_CONSTANTS_CLASS MiraTileConstants
MIRA_TILE_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace talvoreader {

using mira::platform::Image;
using mira::platform::Ref;
using mira::platform::Weak;

namespace {

std::atomic<int> gMappedOverride{-1};  // -1 the application's answer, else 0 or 1
std::atomic<size_t> gPageTileHeapBytes{0};

bool onUIThread() {
  return QorThreadManager::exists() ? QorThreadManager::isUIThread() : mira::platform::RunLoop::isMainThread();
}

// The shown keys.
std::recursive_mutex& inUseLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}
std::vector<QorTileKey>& inUseKeys() {
  static std::vector<QorTileKey>* keys = new std::vector<QorTileKey>;
  return *keys;
}

bool isOwnDirectory(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// A folder in "Tiles" named after a process that still runs (other than this one) is its own.
bool belongsToLiveProcess(const std::string& name) {
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) return false;
  const long pid = std::strtol(name.c_str(), nullptr, 10);
  if (pid <= 0 || pid == ::getpid()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::string MiraTile::makeCacheFolder(const std::string& cachesFolder) {
  using mira::platform::FileManager;
  std::string root = cachesFolder;
  if (root.empty()) return {};
  if (root.back() != '/') root += '/';
  root += "Tiles";
  FileManager::createDirectory(root, true);
  if (!isOwnDirectory(root)) return {};
  if (auto entries = FileManager::contentsOfDirectory(root)) {
    for (const std::string& name : *entries) {
      if (!belongsToLiveProcess(name)) FileManager::removeItem(root + "/" + name);
    }
  }
  const std::string folder = root + "/" + std::to_string(::getpid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return isOwnDirectory(folder) ? folder : std::string();
}

namespace {

// A new file that no name reaches: made unnamed where the file system allows it, else made
// exclusively under a fresh name and unlinked at once. -1 when none could be made.
int openUnlinkedFile(const std::string& folder) {
#ifdef O_TMPFILE
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string pattern = folder + "/tile-XXXXXX";
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  int fd2 = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd2 < 0) return -1;
  ::unlink(path.data());
  return fd2;
}

bool writeAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// ---- QorCGImageContainer ----

Ref<QorCGImageContainer> QorCGImageContainer::initWithCGImage(Ref<Image> image) {
  if (!image) MIRA_CONSISTENCY_FAILURE();
  return Ref<QorCGImageContainer>::adopt(new QorCGImageContainer(std::move(image)));
}

// ---- MiraTile ----

// A tile's heap pixels, which the display images made of them once painted share rather than copy.
struct MiraTile::HeapPixels {
  HeapPixels(unsigned char* pixels, size_t bytes) : data(pixels), size(bytes) {}
  ~HeapPixels() { pixelmemory::release(data, size, true); }
  HeapPixels(const HeapPixels&) = delete;
  HeapPixels& operator=(const HeapPixels&) = delete;
  unsigned char* const data;
  const size_t size;
  // Every pixel's skipped fourth byte is set, so that the pixels read as an image's opaque words.
  bool opaque = false;
};

MiraTile::MiraTile(const QorTileKey& key, int32_t bytesPerPixel) : mBytesPerPixel(bytesPerPixel), mKey(key) {}

Ref<MiraTile> MiraTile::initWithKey(const QorTileKey& key, int32_t bytesPerPixel) {
  Ref<MiraTile> tile = Ref<MiraTile>::adopt(new MiraTile(key, bytesPerPixel));
  tile->mHeap = tile->takeHeapBuffer();
  tile->mState.store(tile->mHeap ? kTileStateAllocated : kTileStateUnallocated, std::memory_order_release);
  return tile;
}

MiraTile::~MiraTile() {
  mLock.lock();
  mira::platform::cancelPreviousPerformRequests(this);
  dropHeapBuffer();
  if (mMappedBuffer) ::munmap(mMappedBuffer, bufferSize());
  if (mMappedFile >= 0) ::close(mMappedFile);
  mShownImage = nullptr;
  mLock.unlock();
}

size_t MiraTile::bufferSize() const {
  const int64_t w = mKey.mTileSize.width, h = mKey.mTileSize.height;
  if (w <= 0 || h <= 0 || mBytesPerPixel <= 0) return 0;
  const uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * static_cast<uint64_t>(mBytesPerPixel);
  // A tile is at most one screen; anything past 1 GiB gets no buffer.
  return bytes > (uint64_t{1} << 30) ? 0 : static_cast<size_t>(bytes);
}

unsigned char* MiraTile::activeBuffer() {
  mLock.lock();
  unsigned char* buffer = mHeap ? mHeap->data : mMappedBuffer;
  mLock.unlock();
  if (!buffer) MIRA_CONSISTENCY_FAILURE();
  return buffer;
}

bool MiraTile::memoryMapped() {
  mLock.lock();
  const bool mapped = mMappedBuffer != nullptr;
  mLock.unlock();
  return mapped;
}

bool MiraTile::canMapBuffer() { return mCanMapBuffer.load(std::memory_order_acquire); }

bool MiraTile::mappingEnabled() { return QorPrefs::shared().get_mmapCacheTiles(); }

void MiraTile::setUseMemoryMappedBuffersForTesting(std::optional<bool> use) {
  gMappedOverride.store(use ? (*use ? 1 : 0) : -1, std::memory_order_release);
}

bool MiraTile::useMemoryMappedBuffers() {
  const int forced = gMappedOverride.load(std::memory_order_acquire);
  return forced >= 0 ? forced == 1 : MiraApp::useMemoryMappedTileBuffers();
}

void MiraTile::bringBufferToHeap() {
  mira::platform::cancelPreviousPerformRequests(this);
  mCanMapBuffer.store(false, std::memory_order_release);
  if (!mMappedBuffer) return;
  const size_t size = bufferSize();
  std::shared_ptr<HeapPixels> heap = takeHeapBuffer();
  if (!heap) return;  // the pixels stay mapped; the caller finds no heap buffer
  std::memcpy(heap->data, mMappedBuffer, size);
  ::munmap(mMappedBuffer, size);
  mMappedBuffer = nullptr;
  if (mMappedFile >= 0) ::close(mMappedFile);
  mMappedFile = -1;
  mHeap = std::move(heap);
}

unsigned char* MiraTile::writableHeapBuffer() {
  bringBufferToHeap();
  if (!mHeap) return nullptr;
  if (mHeap.use_count() > 1) {
    // A display image shares the pixels: it keeps them as they are, the tile writes a copy.
    std::shared_ptr<HeapPixels> own = takeHeapBuffer();
    if (!own) return nullptr;
    std::memcpy(own->data, mHeap->data, bufferSize());
    dropHeapBuffer();
    mHeap = std::move(own);
  }
  mHeap->opaque = false;
  return mHeap->data;
}

unsigned char* MiraTile::checkOut(int x, int y, int, int, size_t* stride) {
  const int w = mKey.mTileSize.width, h = mKey.mTileSize.height;
  if (x < 0 || y < 0 || x >= w || y >= h) return nullptr;
  mLock.lock();
  unsigned char* buffer = writableHeapBuffer();
  if (buffer) ++mCheckedOut;
  mLock.unlock();
  if (!buffer) return nullptr;
  const size_t row = static_cast<size_t>(w) * static_cast<size_t>(mBytesPerPixel);
  if (stride) *stride = row;
  return buffer + static_cast<size_t>(y) * row + static_cast<size_t>(x) * static_cast<size_t>(mBytesPerPixel);
}

void MiraTile::checkIn(unsigned char* pixels) {
  mLock.lock();
  if (pixels && mCheckedOut > 0) --mCheckedOut;
  mShownImage = nullptr;
  mLock.unlock();
}

void MiraTile::releaseCachedCGImage() {
  mLock.lock();
  mShownImage = nullptr;
  mLock.unlock();
}

void MiraTile::prepareForCopy() {
  mLock.lock();
  if (mMappedBuffer) bringBufferToHeap();
  mLock.unlock();
}

void MiraTile::fill(int xMin, int yMin, int xMax, int yMax, int rgb) {
  const int w = mKey.mTileSize.width, h = mKey.mTileSize.height;
  const int x0 = xMin < 0 ? 0 : xMin, y0 = yMin < 0 ? 0 : yMin;
  const int x1 = xMax > w ? w : xMax, y1 = yMax > h ? h : yMax;
  if (x1 <= x0 || y1 <= y0 || mBytesPerPixel != 4) return;
  mLock.lock();
  if (unsigned char* pixels = writableHeapBuffer()) {
    const unsigned char px[4] = {static_cast<unsigned char>(rgb & 0xFF), static_cast<unsigned char>((rgb >> 8) & 0xFF),
                                 static_cast<unsigned char>((rgb >> 16) & 0xFF), 0xFF};
    const size_t row = static_cast<size_t>(w) * 4;
    const size_t span = static_cast<size_t>(x1 - x0) * 4;
    // The first row pixel by pixel, the others copied from it.
    unsigned char* first = pixels + static_cast<size_t>(y0) * row + static_cast<size_t>(x0) * 4;
    for (size_t i = 0; i < span; i += 4) std::memcpy(first + i, px, 4);
    for (int y = y0 + 1; y < y1; ++y) std::memcpy(first + static_cast<size_t>(y - y0) * row, first, span);
    mShownImage = nullptr;
  }
  mLock.unlock();
}

void MiraTile::copyPixels(MiraTileProtocol* source) {
  auto* src = dynamic_cast<MiraTile*>(source);
  if (!src || src->mKey.mTileSize.width != mKey.mTileSize.width || src->mKey.mTileSize.height != mKey.mTileSize.height ||
      src->mBytesPerPixel != mBytesPerPixel)
    MIRA_CONSISTENCY_FAILURE();
  if (src == this) return;
  prepareForCopy();
  size_t stride = 0;
  src->mLock.lock();
  const unsigned char* from = src->activeBuffer();
  unsigned char* to = checkOut(0, 0, mKey.mTileSize.width, mKey.mTileSize.height, &stride);
  if (to) std::memcpy(to, from, bufferSize());
  src->mLock.unlock();
  if (to) checkIn(to);
}

// A tile's display image lives as long as a view shows it: the tile only finds it again while it
// does (a view scrolled away lets go of it, and a page tile then costs no memory but its file). A
// thumbnail is sized after the screen, and the pages around the shown ones keep theirs ready as
// stand-ins: a copy kept for each would double what they cost, for pages no view shows.
Ref<Image> MiraTile::keptImage() const { return mShownImage.lock(); }

void MiraTile::keepImage(const Ref<Image>& picture) { mShownImage = Weak<Image>(picture); }

Ref<Image> MiraTile::makeImage() {
  const int w = mKey.mTileSize.width, h = mKey.mTileSize.height;
  if constexpr (std::endian::native == std::endian::little) {
    // B, G, R and a skipped byte read as one opaque image word once that byte is set. Painted pixels
    // nobody is writing stay as they are until the tile checks them out again, and then the tile
    // writes a copy: the image can share them.
    if (mHeap && mBytesPerPixel == 4 && mCheckedOut == 0 && state() == kTileStatePainted) {
      auto* words = reinterpret_cast<uint32_t*>(mHeap->data);
      if (!mHeap->opaque) {
        const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
        for (size_t i = 0; i < count; ++i) words[i] |= 0xFF000000u;
        mHeap->opaque = true;
      }
      if (Ref<Image> shared = Image::lending(words, w, h, mHeap)) return shared;
    }
  }
  const unsigned char* pixels = mHeap ? mHeap->data : mMappedBuffer;
  return Image::fromRows(std::span<const uint8_t>(pixels, bufferSize()), w, h,
                         static_cast<size_t>(w) * static_cast<size_t>(mBytesPerPixel), mira::platform::PixelFormat::BGRX);
}

Ref<QorCGImageContainer> MiraTile::image() {
  mLock.lock();
  Ref<Image> picture = keptImage();
  if (!picture && (mHeap || mMappedBuffer)) {
    picture = makeImage();
    // The file's pages just read stay in the system's file cache; the process lets go of them, or
    // every tile shown once would count in its memory again.
    if (!mHeap) ::madvise(mMappedBuffer, bufferSize(), MADV_DONTNEED);
    if (picture) {
      const bool mappable = !mMappedBuffer && state() == kTileStatePainted && onUIThread();
      if (mappable) mCanMapBuffer.store(true, std::memory_order_release);
      if (useMemoryMappedBuffers()) keepImage(picture);
      // A tile painted before it was shown found no display image when it was finished and stayed
      // on the heap; now that the view holds its own copy, the buffer moves into its file, on the
      // document thread (writing it here would cost the frame). A tile painted while shown already
      // has its delayed mapping waiting.
      if (mappable && useMemoryMappedBuffers() && mappingEnabled() && mKey.mTileType != kTileTypeThumbnail &&
          QorThreadManager::exists()) {
        Weak<MiraTile> weak(this);
        QorThreadManager::postFunctionToBackgroundThread(nullptr, [weak] {
          if (Ref<MiraTile> tile = weak.lock()) tile->mapBufferIfNotInUse();
        });
      }
    }
  }
  mLock.unlock();
  return picture ? QorCGImageContainer::initWithCGImage(picture) : nullptr;
}

void MiraTile::setTileState(int32_t state) {
  int32_t current = mState.load(std::memory_order_acquire);
  do {
    if (state == current || current == kTileStateDiscarded) return;
  } while (!mState.compare_exchange_weak(current, state, std::memory_order_acq_rel));
  if (state != kTileStatePainted) return;
  const bool awaitsView = mKeepUntilShown.exchange(false, std::memory_order_acq_rel);
  if (onUIThread() || (!awaitsView && !isTileKeyInUse(mKey)))
    mapBuffer();
  else
    scheduleDelayedMapping();
}

void MiraTile::scheduleDelayedMapping() {
  // The tile is held weakly: once it is gone the request does nothing.
  Weak<MiraTile> weak(this);
  mira::platform::performAfterDelay(
      this,
      [weak] {
        if (Ref<MiraTile> tile = weak.lock()) tile->mapBufferIfNotInUse();
      },
      MiraTileConstants::mapBufferDelay());
}

void MiraTile::mapBufferIfNotInUse() {
  if (onUIThread()) return;
  mLock.lock();
  if (!mMappedBuffer) {
    if (!isTileKeyInUse(mKey) || canMapBuffer())
      mapBuffer();
    else
      scheduleDelayedMapping();
  }
  mLock.unlock();
}

void MiraTile::mapBuffer() {
  if (!mappingEnabled()) return;
  mLock.lock();
  if (useMemoryMappedBuffers() && !keptImage() && pageTileHeapBytes() <= pageTileHeapBudget()) {
    mLock.unlock();
    return;
  }
  mira::platform::cancelPreviousPerformRequests(this);
  mCanMapBuffer.store(false, std::memory_order_release);
  const size_t size = bufferSize();
  if (mKey.mTileType != kTileTypeThumbnail && !mMappedBuffer && mHeap && size > 0) {
    const std::string folder = cacheFolderPath();
    const int fd = folder.empty() ? -1 : openUnlinkedFile(folder);
      if (fd >= 0) {
      void* mapping = MAP_FAILED;
      if (writeAll(fd, mHeap->data, size)) mapping = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
      if (mapping != MAP_FAILED) {
        mMappedFile = fd;
        mMappedBuffer = static_cast<unsigned char*>(mapping);
        dropHeapBuffer();
      } else {
        ::close(fd);  // the tile keeps its heap buffer
      }
    }
  }
  mLock.unlock();
}

void MiraTile::unmapBuffer() {
  if (!mappingEnabled()) return;
  mLock.lock();
  bringBufferToHeap();
  mLock.unlock();
}

void MiraTile::removedFromCache() { mira::platform::cancelPreviousPerformRequests(this); }

std::shared_ptr<MiraTile::HeapPixels> MiraTile::takeHeapBuffer() {
  const size_t size = bufferSize();
  unsigned char* buffer = size > 0 ? pixelmemory::acquire(size) : nullptr;
  if (!buffer) return nullptr;
  std::shared_ptr<HeapPixels> pixels;
  try {
    pixels = std::make_shared<HeapPixels>(buffer, size);
  } catch (const std::bad_alloc&) {
    pixelmemory::release(buffer, size, true);
    return nullptr;
  }
  if (mKey.mTileType != kTileTypeThumbnail) gPageTileHeapBytes.fetch_add(size, std::memory_order_relaxed);
  return pixels;
}

// A display image that shares the pixels keeps them until it goes; the tile no longer counts them.
void MiraTile::dropHeapBuffer() {
  if (!mHeap) return;
  if (mKey.mTileType != kTileTypeThumbnail) gPageTileHeapBytes.fetch_sub(bufferSize(), std::memory_order_relaxed);
  mHeap.reset();
}

size_t MiraTile::pageTileHeapBytes() { return gPageTileHeapBytes.load(std::memory_order_relaxed); }

size_t MiraTile::pageTileHeapBudget() {
  // The screen the reader shows (`mira view --device` sets it after the process's default profile
  // was read).
  const auto& device = mira::ui::Screen::mainScreen().profile();
  const double bytes = device.screenPoints.width * device.scale * device.screenPoints.height * device.scale * 4 *
                       MiraTileConstants::heapTileScreens();
  return bytes > 0 && bytes < 1e15 ? static_cast<size_t>(bytes) : 0;
}

size_t MiraTile::releaseSpareBuffers() { return pixelmemory::releaseKept(); }

std::string MiraTile::cacheFolderPath() {
  static const std::string folder = makeCacheFolder(mira::platform::FileManager::cachesDirectory());
  return folder;
}

// ---- shown keys ----

void addInUseTileKey(const QorTileKey& key) {
  std::lock_guard<std::recursive_mutex> g(inUseLock());
  inUseKeys().push_back(key);
}

void removeInUseTileKey(const QorTileKey& key) {
  std::lock_guard<std::recursive_mutex> g(inUseLock());
  std::erase(inUseKeys(), key);
}

bool isTileKeyInUse(const QorTileKey& key) {
  std::lock_guard<std::recursive_mutex> g(inUseLock());
  for (const QorTileKey& k : inUseKeys())
    if (k == key) return true;
  return false;
}

}  // namespace talvoreader
