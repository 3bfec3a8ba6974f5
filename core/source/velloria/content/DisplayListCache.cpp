/*
 * Finds display lists by the container identity and source object stream of their dictionary, with
 * pages and forms in separate maps. The callback given to Get runs on a miss and wraps a new
 * content record in a new list. FindFormXObject picks out the form stream whose dictionary can
 * then go to FormNesting::Enter and FormList.
 */
#include "velloria/content/DisplayListCache.h"

#include "velloria/objectstore/Container.h"

namespace velloria::pdf::content {

DisplayListCache::Key DisplayListCache::KeyOf(const store::Dictionary& d) {
  const store::Container& c = d.container();
  return {c.identity, c.sourceObjectStream};
}

document::PageDisplayListRef DisplayListCache::PageList(const store::Dictionary& page) {
  return pages_.Get(KeyOf(page), [&] {
    return std::make_unique<document::PageDisplayList>(std::make_unique<PageContentRecord>(page), document_);
  });
}

document::PageDisplayListRef DisplayListCache::FormList(const store::Dictionary& form) {
  return forms_.Get(KeyOf(form), [&] {
    return std::make_unique<document::PageDisplayList>(std::make_unique<FormXObjectContentRecord>(form), document_);
  });
}

document::PageDisplayListRef GetPageDisplayList(DisplayListCache& caches, const store::Dictionary& page) {
  return caches.PageList(page);
}

// A refusal changes nothing, so Leave belongs only to a call that returned true. With A drawing B
// drawing A, the chain holds A and B and the second A is refused. Leave shortens the chain but
// does not lower plays_.
bool FormNesting::Enter(const store::Dictionary& form) {
  const store::Container& c = form.container();
  const std::pair<int64_t, int32_t> key{c.identity, c.sourceObjectStream};
  if (chain_.size() >= kMaxDepth || plays_ >= kMaxPlays) return false;
  for (const auto& k : chain_)
    if (k == key) return false;
  chain_.push_back(key);
  ++plays_;
  return true;
}

store::Object FindFormXObject(const store::Optional<store::Dictionary>& resources, std::string_view name) {
  if (!resources) return {};
  store::Object category = resources->Get("XObject");
  if (!category.IsDictionary()) return {};
  store::Object x = category.AsDictionary().Get(name);
  if (!x.IsStream()) return {};
  store::Object subtype = x.AsDictionary().Get("Subtype");
  if (!subtype.IsName() || subtype.NameValue() != "Form") return {};
  return x;
}

}  // namespace velloria::pdf::content
