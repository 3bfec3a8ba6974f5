// The pool that recycles released texture names with their storage. There is one pool per GL
// share group (texture names mean nothing outside their group); the contexts of one group are
// current on different threads, so each pool is guarded by its own mutex.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace gpu {

struct TexturePoolKey {
  int32_t width = 0;
  int32_t height = 0;
  int32_t internalFormat = 0;
  int32_t format = 0;
  auto operator<=>(const TexturePoolKey&) const = default;
  // width × height × bytes per texel (1 alpha or luminance, 3 RGB, 4 every other format).
  uint64_t byteSize() const;
};

class TextureRecycler {
 public:
  static constexpr size_t kMaxEntries = 12;
  static constexpr uint64_t kMaxBytes = 32ull << 20;
  static constexpr uint64_t kMaxEntryBytes = 16ull << 20;

  struct Taken {
    unsigned int name = 0;
    bool owned = false;
  };

  // The pool of the share group whose context is current on this thread (made on first use), or
  // null when no context is current.
  static std::shared_ptr<TextureRecycler> ForCurrentContext();
  // Empties every pool. Names of a group whose context is current here are deleted at once; the
  // others are deleted by that group's next pool call on one of its own threads.
  static void PurgeAll();
  static size_t TotalCount();
  static uint64_t TotalBytes();

  // Testing aid: while set, every recycled texture handed out without pixels is filled with this
  // RGBA colour, so that a caller reading storage it never wrote shows up.
  static void SetPoisonColor(std::optional<uint32_t> rgba);
  static std::optional<uint32_t> PoisonColor();

  explicit TextureRecycler(uint64_t groupId) : groupId_(groupId) {}
  ~TextureRecycler() = default;  // names die with their share group; nothing to delete here

  // Pools an owned name (the group's context must be current). False when refused: a non-positive
  // size or more than 16 MiB. The oldest entries are deleted to keep 12 entries and 32 MiB.
  bool Give(unsigned int name, const TexturePoolKey& key);
  // The oldest pooled name with exactly this key, or {0, false}.
  Taken Take(const TexturePoolKey& key);
  void Purge();
  size_t count() const;
  uint64_t bytes() const;
  uint64_t groupId() const { return groupId_; }

 private:
  struct Entry {
    unsigned int name;
    TexturePoolKey key;
  };
  using AgeList = std::list<Entry>;
  void deletePendingLocked();
  void removeLocked(AgeList::iterator entry);
  bool currentHere() const;

  const uint64_t groupId_;
  mutable std::mutex mutex_;
  AgeList age_;  // oldest first
  std::map<TexturePoolKey, std::list<AgeList::iterator>> byKey_;
  uint64_t bytes_ = 0;
  std::vector<unsigned int> pendingDelete_;
};

}  // namespace gpu
