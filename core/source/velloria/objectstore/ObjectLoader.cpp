// Loading indirect objects: the object cache, objects in the file body and in object streams.
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/ScanReader.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/StoreGlue.h"
#include "velloria/objectstore/Value.h"
#include "velloria/objectstore/XRefNumber.h"
#include "velloria/runtime/CacheMap.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <vector>

namespace velloria::pdf::store {

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// Objects being loaded on this thread. Loading an object can need others (a stream's /Length, the
// object stream holding it); a number met again while it loads is a cycle in the file.
struct LoadGuard {
  static constexpr size_t kMaxDepth = 64;
  static thread_local std::vector<std::pair<const Store*, int32_t>> active;

  LoadGuard(const Store* store, int32_t number) {
    // Counts nested loads on this thread over all stores, and reports too deep a nesting
    // differently from a cycle.
    if (active.size() >= kMaxDepth) ThrowRuntimeError(kVellorRuntimeStackLimitErr);
    // The store is part of the key because two stores can each have an object 12. If loading
    // object 5 needs object 5 again, it is found here and fails instead of recursing without end.
    if (std::find(active.begin(), active.end(), std::make_pair(store, number)) != active.end()) Corrupt();
    // Added after both checks: the destructor does not run when the constructor throws, so a
    // refused load must leave nothing in the list.
    active.emplace_back(store, number);
  }
  ~LoadGuard() { active.pop_back(); }
  LoadGuard(const LoadGuard&) = delete;
  LoadGuard& operator=(const LoadGuard&) = delete;
};
thread_local std::vector<std::pair<const Store*, int32_t>> LoadGuard::active;

}  // namespace

// Makes an object whose root is the zero or empty value of the wanted type. A null store is
// allowed and leaves the object without a decrypter from here.
std::shared_ptr<IndirectObject> IndirectObject::MakeNumbered(ObjectResolver* store, Reference ref, ValueTag rootTag,
                                                             int64_t writerMark) {
  auto object = std::make_shared<IndirectObject>(store, ref, writerMark);
  if (store) object->setDecrypter(store->MakeDecrypter(ref, *object));
  ObjectHeap& heap = object->heap();
  switch (rootTag) {
    case kBooleanTag:
      object->root().Push(Value::Boolean(false));
      break;
    case kIntegerTag:
      object->root().Push(Value::Integer(0));
      break;
    case kRealTag:
      object->root().Push(Value::Real(0));
      break;
    case kNameTag: {
      auto* r = static_cast<NameRecord*>(heap.Allocate(sizeof(NameRecord) + 1, alignof(NameRecord)));
      r->length = 0;
      r->flag = 0;
      r->bytes()[0] = 0;
      object->root().Push(Value::Name(r));
      break;
    }
    case kStringTag: {
      auto* r = static_cast<StringRecord*>(heap.Allocate(sizeof(StringRecord) + 1, alignof(StringRecord)));
      r->length = 0;
      r->hexForm = 0;
      r->bytes()[0] = 0;
      object->root().Push(Value::String(r));
      break;
    }
    case kInt64Tag: {
      auto* v = static_cast<int64_t*>(heap.Allocate(sizeof(int64_t), alignof(int64_t)));
      *v = 0;
      object->root().Push(Value::Int64(v));
      break;
    }
    default:
      // Arrays and dictionaries start out as new roots of their type; a tag not handled above
      // gives a null root.
      object->PushNewRoot(rootTag == kArrayTag || rootTag == kDictionaryTag ? rootTag : kNullTag);
  }
  return object;
}

// An estimate for the cache: chunks count at their full size however little is used, and large
// blocks count at the threshold. The cast is there because heap() is not const.
int64_t store_cache_traits::size(const IndirectObject& object) {
  auto& heap = const_cast<IndirectObject&>(object).heap();
  return static_cast<int64_t>(sizeof(IndirectObject) + heap.chunk_count() * heap.chunk_size() +
                              heap.large_block_count() * heap.large_threshold());
}

void Store::ClearObjectCache() {
  ForgetPageNodeKids();
  object_cache_->Clear();
  std::lock_guard<std::mutex> lock(object_mutex_);
  objstm_cache_.clear();
}

std::shared_ptr<IndirectObject> Store::GetIndirectObject(int32_t number) {
  // Two threads may load the same number; the first inserted wins.
  auto entry = object_cache_->GetOrCreateWith(number, [this](const int32_t& n) { return LoadObject(n); });
  // The returned pointer designates the object but shares the count of the cache entry, so the
  // entry outlives its removal from the cache while a handle still uses the object.
  return std::shared_ptr<IndirectObject>(entry, entry->value());
}

bool Store::ReleaseObject(int32_t number) { return object_cache_->Erase(number); }

// Does not read the file: a number that is not cached gets a fresh object of the wanted type,
// registered as modified with kind 1. A cached object comes back as it is, whatever its root type,
// which is why CreateNumberedObject checks both afterwards.
std::shared_ptr<IndirectObject> Store::GetObjectForUpdate(Reference ref, ValueTag root_tag) {
  bool created = false;
  auto entry = object_cache_->GetOrCreateWith(ref.number, [&](const int32_t&) {
    created = true;
    return IndirectObject::MakeNumbered(this, ref, root_tag, 0);
  });
  std::shared_ptr<IndirectObject> object(entry, entry->value());
  if (created) {
    if (object->root().empty()) Corrupt();
    RegisterModifiedObject(*object, object, 1);
  }
  return object;
}

std::shared_ptr<IndirectObject> Store::LoadObject(int32_t number) {
  LoadGuard guard(this, number);
  const XRefEntry e = FindXRefEntry(number);
  if (e.kind == XRefEntry::kInUse) {
    Reference ref{number, e.generation};
    return ParseObjectInFile(*this, e.location, &ref, true, false, 0, false).object;
  }
  if (e.kind == XRefEntry::kInObjectStream) return ReadObjectFromObjectStream(number, e.ObjectStreamNumber());
  // An entry of another kind, such as a free number, gives a null object and not an error.
  return MakeNullObject();
}

std::shared_ptr<ObjectStreamData> Store::GetObjectStreamData(int32_t stream) {
  {
    // The lock covers the lookup alone. Loading the stream below can need other objects and come
    // back to this method on the same thread, which would deadlock if the mutex were still held.
    std::lock_guard<std::mutex> lock(object_mutex_);
    for (auto it = objstm_cache_.begin(); it != objstm_cache_.end(); ++it) {
      if ((*it)->number == stream) {
        // The pointer is copied first because erasing invalidates the iterator; the method returns
        // before the loop could use it again.
        auto hit = *it;
        objstm_cache_.erase(it);
        objstm_cache_.push_back(hit);  // most recently used last
        return hit;
      }
    }
  }
  LoadGuard guard(this, stream);
  const XRefEntry e = FindXRefEntry(stream);
  // An object stream must lie in the file body, so one listed inside another object stream is
  // refused.
  if (e.kind != XRefEntry::kInUse) Corrupt();
  Reference ref{stream, e.generation};
  auto object = ParseObjectInFile(*this, e.location, &ref, true, false, stream, false).object;
  const Value* root = RootOf(*object);
  if (!root || root->tag != kDictionaryTag) Corrupt();
  const Value* n = FindKey(*root, "N");
  const Value* first = FindKey(*root, "First");
  if (!n || n->tag != kIntegerTag || !first || first->tag != kIntegerTag) Corrupt();
  if (first->payload.integer < 0) Corrupt();

  auto data = std::make_shared<ObjectStreamData>();
  data->number = stream;
  data->first = first->payload.integer;
  // Every object of the stream may lie anywhere in it: the whole data is needed.
  data->bytes = DecodeStreamData(*this, object, *root, StructuralStreamLimit(), true);
  // The offset table ends at /N pairs or at the end of the data, whichever comes first.
  ScanReader t = ScanReader::OverBytes(data->bytes);
  // With /First 20 but only 15 bytes of data, the table ends at 15.
  const int64_t table_end = std::min<int64_t>(data->first, static_cast<int64_t>(data->bytes.size()));
  // A table starting "11 0 12 7" gives the pairs (11, 0) and (12, 7). A negative /N gives none.
  for (int32_t k = 0; k < n->payload.integer; ++k) {
    t.SkipWhiteSpaceAndComments();
    if (t.Position() >= table_end) break;
    XRefNumber num = ReadNumber(t);
    t.SkipWhiteSpaceAndComments();
    XRefNumber off = ReadNumber(t);
    if (!num.IsInt32() || !off.IsInt32()) Corrupt();
    data->pairs.emplace_back(static_cast<int32_t>(num.integer), static_cast<int32_t>(off.integer));
  }
  data->by_number = data->pairs;
  // The sort must be stable: when a number is listed twice, the pair listed first stays in front
  // and is the one the lookup finds.
  std::stable_sort(data->by_number.begin(), data->by_number.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::lock_guard<std::mutex> lock(object_mutex_);
  objstm_cache_.push_back(data);
  // The least recently used entry is at the front. A caller still reading the dropped data keeps
  // it alive through its own pointer.
  if (objstm_cache_.size() > kObjectStreamCacheSize) objstm_cache_.erase(objstm_cache_.begin());
  return data;
}

std::shared_ptr<IndirectObject> Store::ReadObjectFromObjectStream(int32_t number, int32_t stream) {
  auto data = GetObjectStreamData(stream);
  // The first pair listing the object, found by binary search: streams may hold thousands.
  const auto it = std::lower_bound(data->by_number.begin(), data->by_number.end(), number,
                                   [](const std::pair<int32_t, int32_t>& p, int32_t n) { return p.first < n; });
  if (it != data->by_number.end() && it->first == number) {
    const int32_t off = it->second;
    // Offsets count from /First: 20 and 7 give byte 27. The sum is taken in 64 bits so that two
    // large 32-bit numbers cannot overflow.
    const int64_t at = static_cast<int64_t>(data->first) + off;
    if (off < 0 || at >= static_cast<int64_t>(data->bytes.size())) Corrupt();
    // Objects in object streams always have generation 0.
    Reference ref{number, 0};
    return ParseObjectInBytes(*this, data->bytes, at, ref, stream).object;
  }
  return MakeNullObject();
}

}  // namespace velloria::pdf::store
