/*
 * Keeps released GL textures for reuse, indexed both by age for eviction and by exact key for
 * lookup. A registry maps each share group id to its pool, and the process-wide calls copy the
 * live pools out before locking them one by one. Names that cannot be deleted on the calling
 * thread wait in a pending list, which later Give, Take and Purge calls drain once the right group
 * is current.
 */
#include "velloria/gpu/TextureRecycler.h"

#include <GLES2/gl2.h>

#include <atomic>

#include "platform/gles/EglContext.h"

namespace gpu {

namespace {

// The weak group reference lets the registry notice a dead share group without keeping it alive.
struct Registered {
  std::weak_ptr<gles::ShareGroup> group;
  std::shared_ptr<TextureRecycler> pool;
};

std::mutex g_registry_mutex;
// Allocated once and never destroyed, so it stays usable during static destruction. Access it only
// with g_registry_mutex held.
std::map<uint64_t, Registered>& registry() {
  static auto* pools = new std::map<uint64_t, Registered>();
  return *pools;
}

std::atomic<uint64_t> g_poison{0};  // bit 32 set when a poison colour is active

// Returns copies so that callers lock each pool after the registry lock is released; pools of
// expired groups are dropped on the way.
std::vector<std::shared_ptr<TextureRecycler>> livePools() {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  std::vector<std::shared_ptr<TextureRecycler>> pools;
  for (auto it = registry().begin(); it != registry().end();) {
    if (it->second.group.expired()) {
      it = registry().erase(it);
    } else {
      pools.push_back(it->second.pool);
      ++it;
    }
  }
  return pools;
}

}  // namespace

uint64_t TexturePoolKey::byteSize() const {
  if (width <= 0 || height <= 0) return 0;
  uint64_t perTexel = 4;
  if (internalFormat == GL_ALPHA || internalFormat == GL_LUMINANCE) perTexel = 1;
  else if (internalFormat == GL_RGB) perTexel = 3;
  // Widening comes before the multiplication: 40000 × 40000 × 4 is 6.4 billion, too large for 32
  // bits.
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * perTexel;
}

std::shared_ptr<TextureRecycler> TextureRecycler::ForCurrentContext() {
  gles::Context* context = gles::Context::current();
  if (!context) return nullptr;
  const auto& group = context->shareGroup();
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  auto& entry = registry()[group->id()];
  if (!entry.pool || entry.group.expired()) {
    entry.group = group;
    entry.pool = std::make_shared<TextureRecycler>(group->id());
  }
  return entry.pool;
}

void TextureRecycler::PurgeAll() {
  for (auto& pool : livePools()) pool->Purge();
}

size_t TextureRecycler::TotalCount() {
  size_t total = 0;
  for (auto& pool : livePools()) total += pool->count();
  return total;
}

uint64_t TextureRecycler::TotalBytes() {
  uint64_t total = 0;
  for (auto& pool : livePools()) total += pool->bytes();
  return total;
}

void TextureRecycler::SetPoisonColor(std::optional<uint32_t> rgba) {
  // The flag bit keeps an active colour of 0 (transparent black) distinct from no colour.
  g_poison.store(rgba ? (uint64_t{1} << 32) | *rgba : 0);
}

std::optional<uint32_t> TextureRecycler::PoisonColor() {
  const uint64_t value = g_poison.load();
  if (!(value >> 32)) return std::nullopt;
  return static_cast<uint32_t>(value);
}

bool TextureRecycler::currentHere() const {
  gles::Context* context = gles::Context::current();
  return context && context->shareGroup()->id() == groupId_;
}

void TextureRecycler::deletePendingLocked() {
  if (pendingDelete_.empty() || !currentHere()) return;
  glDeleteTextures(static_cast<GLsizei>(pendingDelete_.size()), pendingDelete_.data());
  pendingDelete_.clear();
}

void TextureRecycler::removeLocked(AgeList::iterator entry) {
  auto keyed = byKey_.find(entry->key);
  if (keyed != byKey_.end()) {
    keyed->second.remove(entry);
    if (keyed->second.empty()) byKey_.erase(keyed);
  }
  // The key is read here, so the list node must be erased last.
  bytes_ -= entry->key.byteSize();
  age_.erase(entry);
}

bool TextureRecycler::Give(unsigned int name, const TexturePoolKey& key) {
  if (name == 0 || key.width <= 0 || key.height <= 0) return false;
  const uint64_t size = key.byteSize();
  if (size > kMaxEntryBytes) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  deletePendingLocked();
  // An entry is at most half of kMaxBytes, so emptying the pool makes room at the latest. With 30
  // MiB pooled, a 4 MiB texture evicts the oldest until 28 MiB or less remain.
  while (!age_.empty() && (age_.size() >= kMaxEntries || bytes_ + size > kMaxBytes)) {
    const unsigned int oldest = age_.front().name;
    removeLocked(age_.begin());
    glDeleteTextures(1, &oldest);
  }
  age_.push_back({name, key});
  byKey_[key].push_back(std::prev(age_.end()));
  bytes_ += size;
  return true;
}

TextureRecycler::Taken TextureRecycler::Take(const TexturePoolKey& key) {
  if (key.width < 1 || key.height < 1) return {};
  std::lock_guard<std::mutex> lock(mutex_);
  deletePendingLocked();
  auto keyed = byKey_.find(key);
  if (keyed == byKey_.end() || keyed->second.empty()) return {};
  auto entry = keyed->second.front();
  const unsigned int name = entry->name;
  removeLocked(entry);
  return {name, true};
}

void TextureRecycler::Purge() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Names go to the pending list first because this may run on a thread where the group is not
  // current. The count and bytes drop to 0 at once either way.
  for (const Entry& entry : age_) pendingDelete_.push_back(entry.name);
  age_.clear();
  byKey_.clear();
  bytes_ = 0;
  deletePendingLocked();
}

size_t TextureRecycler::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return age_.size();
}

uint64_t TextureRecycler::bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

}  // namespace gpu
