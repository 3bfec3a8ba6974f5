// The document's display lists: one per page and one per form XObject, built on first use, kept in
// the tracked heap's resource pool (evicted under memory pressure when nobody plays them, built
// again on their next use); and the guard that keeps form XObjects from drawing themselves.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "velloria/content/PageDisplayList.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/runtime/CacheMap.h"

namespace velloria::pdf::content {

// Pool entries of display lists under a key K. A list reports what its stacks, entry heap and kept
// large paths hold; a list that is still being built reports again on every later fetch, as it
// grows while played.
template <class K>
struct display_list_cache_traits {
  using key_type = K;
  using value_type = document::PageDisplayList;
  static int64_t size(const document::PageDisplayList& list) {
    return static_cast<int64_t>(sizeof(document::PageDisplayList) + list.MemoryBytes() + list.KeptBytes());
  }
};

// A map of display lists in the resource pool: `Get` returns the list for `key`, building it with
// `make` on a miss; the returned reference keeps the list (and its entry) alive and unevictable.
template <class K>
class DisplayListMap {
 public:
  using traits = display_list_cache_traits<K>;
  template <class Make>
  document::PageDisplayListRef Get(const K& key, Make&& make) {
    auto entry = map_->GetOrCreateWith(key, [&](const K&) { return make(); });
    entry->ReportSize();  // the list grows while it is played
    return kz4::cache_detail::shared_value(entry);
  }
  bool Contains(const K& key) { return map_->Find(key) != nullptr; }
  // Drops the list of `key` when nobody plays it; true when it was dropped.
  bool Erase(const K& key) { return map_->Erase(key); }
  size_t size() const { return map_->size(); }

 private:
  kz4::cache_detail::cache_map_owner<traits> map_;
};

class DisplayListCache {
 public:
  explicit DisplayListCache(store::ObjectResolver* document) : document_(document) {}
  // The page's list (shared), built over a PageContentRecord on a miss.
  document::PageDisplayListRef PageList(const store::Dictionary& page);
  // The form's list, keyed by the form stream object.
  document::PageDisplayListRef FormList(const store::Dictionary& form);
  // Drops the page's list when nobody plays it; true when it was dropped.
  bool ErasePageList(const store::Dictionary& page) { return pages_.Erase(KeyOf(page)); }
  // Lists held in the cache (pages and forms).
  size_t size() const { return pages_.size() + forms_.size(); }

 private:
  using Key = std::pair<int64_t, int32_t>;  // container identity, source object stream
  static Key KeyOf(const store::Dictionary& d);

  store::ObjectResolver* document_;
  DisplayListMap<Key> pages_;
  DisplayListMap<Key> forms_;
};

// `GetPageDisplayList`: the page's list from the document's cache.
document::PageDisplayListRef GetPageDisplayList(DisplayListCache& caches, const store::Dictionary& page);

// The chain of form XObjects being played for one page. A form already on the chain (it draws
// itself, directly or through others), a chain deeper than kMaxDepth, or a play past kMaxPlays in
// all is refused, so hostile content cannot recurse or fan out without end.
class FormNesting {
 public:
  static constexpr size_t kMaxDepth = 32;
  static constexpr size_t kMaxPlays = 100000;
  // True when `form` may be played now; it is then on the chain until Leave.
  bool Enter(const store::Dictionary& form);
  void Leave() { chain_.pop_back(); }
  size_t depth() const { return chain_.size(); }
  size_t plays() const { return plays_; }

 private:
  std::vector<std::pair<int64_t, int32_t>> chain_;
  size_t plays_ = 0;
};

// Looks up /XObject /name in `resources` as a form: null handle when absent or not a form.
store::Object FindFormXObject(const store::Optional<store::Dictionary>& resources, std::string_view name);

}  // namespace velloria::pdf::content
