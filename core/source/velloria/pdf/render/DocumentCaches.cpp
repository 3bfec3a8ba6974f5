#include "velloria/pdf/render/DocumentCaches.h"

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

DocumentRecord::DocumentRecord(std::shared_ptr<store::Store> store)
    : store_(std::move(store)), caches_(std::make_unique<DocumentCaches>(*store_)) {}

DocumentRecord::~DocumentRecord() {
  // The caches go before the store their objects come from.
  caches_.reset();
}

}  // namespace velloria::pdf::render
