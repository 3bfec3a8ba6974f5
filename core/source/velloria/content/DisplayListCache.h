// The document's display lists: one per page and one per form XObject, built on first use and
// kept; and the guard that keeps form XObjects from drawing themselves.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "velloria/content/PageDisplayList.h"
#include "velloria/objectstore/Dictionary.h"

namespace velloria::pdf::content {

class DisplayListCache {
 public:
  explicit DisplayListCache(store::ObjectResolver* document) : document_(document) {}
  // The page's list (shared), built over a PageContentRecord on a miss.
  document::PageDisplayListRef PageList(const store::Dictionary& page);
  // The form's list, keyed by the form stream object.
  document::PageDisplayListRef FormList(const store::Dictionary& form);
  size_t size() const { return lists_.size(); }

 private:
  using Key = std::pair<int64_t, int32_t>;  // container identity, source object stream
  static Key KeyOf(const store::Dictionary& d);

  store::ObjectResolver* document_;
  std::map<Key, document::PageDisplayListRef> lists_;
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
