#include "velloria/pdf/render/DocumentCaches.h"

#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/Store.h"

namespace velloria::pdf::render {

DocumentCaches::DocumentCaches(store::Store& store)
    : store_(&store), lists_(&store), optionalContent_(store) {}

document::PageDisplayListRef DocumentCaches::GetPageDisplayList(const store::Dictionary& page) {
  // The list is built under the lock: building only parses the first entries (the rest is parsed
  // while the list plays), and two threads then share one list.
  std::lock_guard<std::mutex> lock(listMutex_);
  return lists_.PageList(page);
}

document::PageDisplayListRef DocumentCaches::GetFormDisplayList(const store::Dictionary& form) {
  std::lock_guard<std::mutex> lock(listMutex_);
  return lists_.FormList(form);
}

document::PageDisplayListRef DocumentCaches::GetInheritedFormDisplayList(
    const store::Dictionary& form, const store::Optional<store::Dictionary>& inherited,
    const std::function<std::unique_ptr<content::ContentRecord>()>& make) {
  const store::Container& f = form.container();
  std::array<int64_t, 4> key{f.identity, f.sourceObjectStream, -1, -1};
  if (inherited) {
    const store::Container& r = inherited->container();
    key[2] = r.identity;
    key[3] = r.sourceObjectStream;
  }
  std::lock_guard<std::mutex> lock(listMutex_);
  return inheritedForms_.Get(key, [&] { return std::make_unique<document::PageDisplayList>(make(), store_); });
}

bool DocumentCaches::GetPageContentBounds(int32_t pageIndex, float (&bounds)[4]) {
  std::lock_guard<std::mutex> lock(boundsMutex_);
  auto it = contentBounds_.find(pageIndex);
  if (it == contentBounds_.end()) return false;
  for (int i = 0; i < 4; ++i) bounds[i] = it->second[i];
  return true;
}

void DocumentCaches::SetPageContentBounds(int32_t pageIndex, const float (&bounds)[4]) {
  std::lock_guard<std::mutex> lock(boundsMutex_);
  contentBounds_[pageIndex] = {bounds[0], bounds[1], bounds[2], bounds[3]};
}

DocumentRecord::DocumentRecord(std::shared_ptr<store::Store> store)
    : store_(std::move(store)), caches_(std::make_unique<DocumentCaches>(*store_)) {}

DocumentRecord::~DocumentRecord() {
  // The caches go before the store their objects come from.
  caches_.reset();
}

}  // namespace velloria::pdf::render
