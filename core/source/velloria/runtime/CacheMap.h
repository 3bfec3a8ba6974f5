// Get-or-create caches shared between threads. A value is looked up under the map's mutex, built
// outside it, and inserted only if its key is still absent (the first insertion wins). A thread that
// asks for a key another thread is building waits for that build rather than making the same value
// again, unless waiting could close a cycle (see may_wait_for_build). Every entry
// registers with the resource pool with its size, build cost and last-use stamp, so that a purge can
// evict entries nobody holds.
//
// Traits name the key, the value and its size:
//   struct my_traits {
//     using key_type = ...;                                  // ordered with <; integers are hashed
//     using value_type = ...;
//     using value_ptr = std::unique_ptr<value_type, D>;     // optional; default_delete otherwise
//     static int64_t size(const value_type&);                // bytes reported to the pool
//     static value_ptr create(const key_type&, Args...);     // optional; used by GetOrCreate
//   };
//
// Lock order: the resource pool's mutex may be held while a map's mutex is taken (a purge), never the
// reverse: nothing here allocates with the reclaim check, registers or destroys an entry while a map
// mutex is held.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velloria/runtime/CacheEntryBase.h"
#include "velloria/runtime/TrackedHeap.h"

namespace kz4::cache_detail {

// The non-template half of an entry: registration with the pool, size reporting and timing.
class cache_entry_common : public cache_entry_base {
 public:
  // Bytes reported when an entry holds no value.
  static constexpr int64_t kEmptySize = 4;

  int64_t reported_size() const noexcept { return reported_size_.load(); }
  const std::atomic<int64_t>* reported_size_ptr() const noexcept { return &reported_size_; }

 protected:
  // Registers with the memory context's resource pool (under the pool mutex).
  void Register();
  // Removes the entry from the pool; the first thing every entry destructor does.
  void Unregister() noexcept;
  // Exchanges the reported size and moves the registered total by the difference.
  void SetReportedSize(int64_t size) noexcept;

 private:
  std::atomic<int64_t> reported_size_{0};
  std::atomic<bool> registered_{false};
};

// Monotonic nanoseconds for build costs.
uint64_t cache_clock_ns() noexcept;
// Bumps the access clock and returns the new stamp.
uint32_t cache_touch() noexcept;

// Whether the calling thread may wait for another thread's build of a value it asks for: only when
// it builds nothing itself (no build_scope is open) and is outside the engine lock, so that it holds
// nothing a build could need and no cycle of waits can form.
bool may_wait_for_build() noexcept;

// Marks the calling thread as building a cached value, or as holding a lock that builds may take,
// for the scope: it then never waits for other threads' builds.
class build_scope {
 public:
  build_scope() noexcept;
  ~build_scope();
  build_scope(const build_scope&) = delete;
  build_scope& operator=(const build_scope&) = delete;
};

// The longest wait for another thread's build; past it the waiter builds the value itself.
inline constexpr std::chrono::milliseconds kBuildWaitLimit{2000};

template <class Traits, class = void>
struct value_ptr_of {
  using type = std::unique_ptr<typename Traits::value_type>;
};
template <class Traits>
struct value_ptr_of<Traits, std::void_t<typename Traits::value_ptr>> {
  using type = typename Traits::value_ptr;
};

template <class Traits>
class cache_map;

template <class Traits>
class cache_entry final : public cache_entry_common {
 public:
  using key_type = typename Traits::key_type;
  using value_type = typename Traits::value_type;
  using value_ptr = typename value_ptr_of<Traits>::type;

  cache_entry(std::shared_ptr<cache_map<Traits>> owner, key_type key, value_ptr value, uint32_t cost)
      : owner_(std::move(owner)), key_(std::move(key)), value_(std::move(value)) {
    last_use.store(cache_touch());
    this->cost.store(cost);
  }
  ~cache_entry() override {
    Unregister();
    value_.reset();
    in_map_.store(false);
  }

  value_type* value() const noexcept { return value_.get(); }
  const key_type& key() const noexcept { return key_; }
  bool in_map() const noexcept { return in_map_.load(); }

  std::shared_ptr<void> EvictIfNotInUse() override;
  void ReportSize() override {
    SetReportedSize(value_ ? static_cast<int64_t>(Traits::size(*value_)) : kEmptySize);
  }

 private:
  friend class cache_map<Traits>;
  using cache_entry_common::Register;

  const std::shared_ptr<cache_map<Traits>> owner_;
  const key_type key_;
  value_ptr value_;
  std::atomic<bool> in_map_{false};
};

class cache_map_base : public kz4_obj_no_purge {
 public:
  virtual ~cache_map_base() = default;
  virtual void AddCost(cache_entry_base& entry, uint32_t amount) = 0;
};

template <class Traits>
class cache_map final : public cache_map_base, public std::enable_shared_from_this<cache_map<Traits>> {
 public:
  using key_type = typename Traits::key_type;
  using value_type = typename Traits::value_type;
  using value_ptr = typename value_ptr_of<Traits>::type;
  using entry_type = cache_entry<Traits>;
  using entry_ref = std::shared_ptr<entry_type>;
  using create_func = std::function<value_ptr(const key_type&)>;

  // Maps exist only as shared objects: entries hold their owner.
  static std::shared_ptr<cache_map> Create(create_func stored = nullptr) {
    return std::shared_ptr<cache_map>(new cache_map(std::move(stored)));
  }

  // Builds missing values with Traits::create(key, args...).
  template <class... Args>
  entry_ref GetOrCreate(const key_type& key, Args&&... args) {
    return GetOrCreateWith(key, [&](const key_type& k) { return Traits::create(k, std::forward<Args>(args)...); });
  }
  // Builds missing values with the creation function given at construction.
  entry_ref GetOrCreateStored(const key_type& key) { return GetOrCreateWith(key, stored_); }
  // Builds missing values with `build(key)`, which returns a value_ptr (null: an entry without value).
  template <class F>
  entry_ref GetOrCreateWith(const key_type& key, F&& build);

  // The entry for `key` when cached (its stamp is bumped), else null. Never builds.
  entry_ref Find(const key_type& key);
  // Drops the entry for `key` now, as a purge would evict it: only when nobody else holds it.
  // True when it was dropped.
  bool Erase(const key_type& key);

  void AddCost(cache_entry_base& entry, uint32_t amount) override {
    entry.cost.fetch_add(amount);
    entry.ReportSize();
  }

  // Empties the map; entries still held elsewhere live on outside it. Owners call this before they
  // drop the map (entries keep their map alive).
  void Clear();

  size_t size() const {
    std::lock_guard<std::mutex> g(mutex_);
    return entries_.size();
  }
  // Threads waiting now for another thread's build.
  size_t waiting() const {
    std::lock_guard<std::mutex> g(mutex_);
    return waiting_;
  }

 private:
  friend class cache_entry<Traits>;
  // Integer keys (object numbers, offsets) are hashed: a large cache is looked up without walking
  // a deep tree of cold nodes.
  using tree = std::conditional_t<std::is_integral_v<key_type>, std::unordered_map<key_type, entry_ref>,
                                  std::map<key_type, entry_ref>>;

  explicit cache_map(create_func stored) : stored_(std::move(stored)) {}

  entry_ref Touch(const entry_ref& e) {
    e->last_use.store(cache_touch());
    return e;
  }

  bool building(const key_type& key) const {
    return std::any_of(building_.begin(), building_.end(),
                       [&](const key_type& k) { return !(k < key) && !(key < k); });
  }

  mutable std::mutex mutex_;
  create_func stored_;
  tree entries_;
  // Keys being built now, and the condition their waiters wait on.
  std::vector<key_type> building_;
  std::condition_variable built_;
  size_t waiting_ = 0;
};

template <class Traits>
template <class F>
typename cache_map<Traits>::entry_ref cache_map<Traits>::GetOrCreateWith(const key_type& key, F&& build) {
  bool claimed = false;
  {
    std::unique_lock<std::mutex> g(mutex_);
    // The wait limit is read from the clock only when a wait begins: a look-up that finds its entry
    // (nearly every one) does not ask the clock.
    std::optional<std::chrono::steady_clock::time_point> limit;
    for (;;) {
      auto it = entries_.find(key);
      if (it != entries_.end()) return Touch(it->second);
      if (!building(key)) {
        building_.push_back(key);
        claimed = true;
        break;
      }
      // Another thread builds this value: wait for it (a build that fails leaves the key free).
      if (!may_wait_for_build()) break;
      if (!limit) limit = std::chrono::steady_clock::now() + kBuildWaitLimit;
      ++waiting_;
      const bool timedOut = built_.wait_until(g, *limit) == std::cv_status::timeout;
      --waiting_;
      if (timedOut) break;
    }
  }
  // The claim ends once the value is in the map or the build has failed; waiters then look again.
  struct Claim {
    cache_map* map;
    const key_type* key;
    ~Claim() {
      if (!map) return;
      {
        std::lock_guard<std::mutex> g(map->mutex_);
        auto& b = map->building_;
        for (auto it = b.begin(); it != b.end(); ++it) {
          if (!(*it < *key) && !(*key < *it)) {
            b.erase(it);
            break;
          }
        }
      }
      map->built_.notify_all();
    }
  } claim{claimed ? this : nullptr, &key};
  // Build outside the lock; an exception leaves the map unchanged and registers nothing.
  const uint64_t t0 = cache_clock_ns();
  value_ptr value = [&] {
    build_scope building;
    return build(key);
  }();
  const auto cost = static_cast<uint32_t>(cache_clock_ns() - t0);
  std::shared_ptr<cache_map> self = this->shared_from_this();  // throws std::bad_weak_ptr if going away
  // The entry and its control block live on the tracked heap, counted with everything else.
  auto entry = std::allocate_shared<entry_type>(kz4::allocator<entry_type>(), std::move(self), key, std::move(value), cost);
  entry->ReportSize();
  entry->Register();
  // A tree node is made here, so that the insertion under the lock allocates nothing. A hashed
  // map's node and buckets come from the system allocator under the lock (a staging map would
  // allocate buckets of its own for each insertion); that allocation never starts a purge.
  typename tree::node_type node;
  if constexpr (!std::is_integral_v<key_type>) {
    tree staging;
    staging.emplace(key, entry);
    node = staging.extract(staging.begin());
  }
  entry_ref result;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      result = Touch(it->second);  // another thread won; ours is released below, outside the lock
    } else {
      // A failed insertion leaves the map as it was; the entry is then released outside the lock.
      if constexpr (std::is_integral_v<key_type>) {
        entries_.emplace(key, entry);
      } else {
        entries_.insert(std::move(node));
      }
      entry->in_map_.store(true);
      result = entry;
    }
  }
  return result;
}

template <class Traits>
typename cache_map<Traits>::entry_ref cache_map<Traits>::Find(const key_type& key) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : Touch(it->second);
}

template <class Traits>
void cache_map<Traits>::Clear() {
  tree spare;
  {
    std::lock_guard<std::mutex> g(mutex_);
    for (auto& [k, e] : entries_) e->in_map_.store(false);
    spare.swap(entries_);
  }
  // `spare` drops the map's references here, outside the lock.
}

template <class Traits>
bool cache_map<Traits>::Erase(const key_type& key) {
  entry_ref taken;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.use_count() != 1) return false;
    taken = std::move(it->second);
    entries_.erase(it);
    taken->in_map_.store(false);
  }
  return true;  // `taken` goes here, outside the lock (its destructor takes the pool mutex)
}

template <class Traits>
std::shared_ptr<void> cache_entry<Traits>::EvictIfNotInUse() {
  // The owner lives at least as long as this entry; the purge's pool lock is held by the caller.
  cache_map<Traits>& map = *owner_;
  std::shared_ptr<cache_entry> taken;
  {
    std::lock_guard<std::mutex> g(map.mutex_);
    if (!in_map_.load()) return nullptr;
    auto it = map.entries_.find(key_);
    if (it == map.entries_.end() || it->second.get() != this || it->second.use_count() != 1) return nullptr;
    taken = std::move(it->second);
    map.entries_.erase(it);
    in_map_.store(false);
  }
  return taken;  // dropped by the purge after it releases the pool mutex
}

// The entry's value as a pointer that shares the entry's ownership: while a holder keeps it, the
// purge leaves the entry alone. Null for a null entry or an entry without value.
template <class Traits>
std::shared_ptr<typename Traits::value_type> shared_value(const std::shared_ptr<cache_entry<Traits>>& entry) {
  if (!entry || !entry->value()) return nullptr;
  return std::shared_ptr<typename Traits::value_type>(entry, entry->value());
}

// Holds a map and empties it when the holder goes away, which breaks the entry-to-map ownership
// cycle.
template <class Traits>
class cache_map_owner {
 public:
  explicit cache_map_owner(typename cache_map<Traits>::create_func stored = nullptr)
      : map_(cache_map<Traits>::Create(std::move(stored))) {}
  ~cache_map_owner() {
    if (map_) map_->Clear();
  }
  cache_map_owner(const cache_map_owner&) = delete;
  cache_map_owner& operator=(const cache_map_owner&) = delete;
  cache_map<Traits>* operator->() const noexcept { return map_.get(); }
  cache_map<Traits>& operator*() const noexcept { return *map_; }
  const std::shared_ptr<cache_map<Traits>>& get() const noexcept { return map_; }

 private:
  std::shared_ptr<cache_map<Traits>> map_;
};

}  // namespace kz4::cache_detail
