#include "velloria/pdf/render/DocumentCaches.h"

#include <optional>
#include <vector>

#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"

namespace velloria::pdf::render {

namespace {
thread_local bool t_sharedLists = false;
}  // namespace

SharedDisplayListsScope::SharedDisplayListsScope() : outer_(!t_sharedLists) { t_sharedLists = true; }
SharedDisplayListsScope::~SharedDisplayListsScope() {
  if (outer_) t_sharedLists = false;
}
bool SharedDisplayListsScope::active() { return t_sharedLists; }

template <class Get>
document::PageDisplayListRef DocumentCaches::Hand(Get&& get) {
  // The list locks are held while lists are built: a thread holding them waits for no other
  // thread's cached build, which might need them.
  kz4::cache_detail::build_scope holdingListLocks;
  if (!t_sharedLists) {
    std::lock_guard<std::mutex> lock(listMutex_);
    return get();
  }
  // The cache measures a list again on every fetch: that read, too, is kept apart from building.
  std::lock_guard<std::recursive_mutex> shared(sharedMutex_);
  document::PageDisplayListRef list;
  {
    std::lock_guard<std::mutex> lock(listMutex_);
    list = get();
  }
  if (list) list->BuildAll();
  return list;
}

DocumentCaches::DocumentCaches(store::Store& store)
    : store_(&store), lists_(&store), optionalContent_(store) {}

document::PageDisplayListRef DocumentCaches::GetPageDisplayList(const store::Dictionary& page) {
  // The list is built under the lock: building only parses the first entries (the rest is parsed
  // while the list plays), and two threads then share one list.
  return Hand([&] { return lists_.PageList(page); });
}

bool DocumentCaches::ReleasePageDisplayList(const store::Dictionary& page) { return lists_.ErasePageList(page); }

void DocumentCaches::ReleasePage(int32_t pageIndex) {
  const std::optional<store::Reference> ref = document::FindPageReferenceByCheckedCounts(*store_, pageIndex);
  if (!ref) return;
  std::vector<int32_t> numbers{ref->number};
  {
    // The handles are let go before the objects are dropped: a held object stays.
    const store::Object page = store_->ResolveReference(*ref);
    if (!page.IsDictionary()) return;
    const store::Dictionary dict = page.AsDictionary();
    ReleasePageDisplayList(dict);
    // The content streams, and the array listing them when it is an object of its own.
    auto add = [&](const store::Object& o) {
      if (o.IsIndirect()) numbers.push_back(o.indirectObject()->reference().number);
    };
    const store::Object contents = dict.Get("Contents");
    add(contents);
    if (contents.IsArray()) {
      const store::Array array = contents.AsArray();
      for (size_t i = 0; i < array.Count(); ++i) add(array.Get(i));
    }
  }
  for (int32_t number : numbers) store_->ReleaseObject(number);
}

document::PageDisplayListRef DocumentCaches::GetFormDisplayList(const store::Dictionary& form) {
  return Hand([&] { return lists_.FormList(form); });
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
  return Hand([&] {
    return inheritedForms_.Get(key, [&] { return std::make_unique<document::PageDisplayList>(make(), store_); });
  });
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
