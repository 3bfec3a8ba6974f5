// Loading indirect objects: the object cache, objects in the file body and in object streams.
#include "velloria/objectstore/ScanReader.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/StoreGlue.h"
#include "velloria/objectstore/Value.h"
#include "velloria/objectstore/XRefNumber.h"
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
    if (active.size() >= kMaxDepth) ThrowRuntimeError(kVellorRuntimeStackLimitErr);
    if (std::find(active.begin(), active.end(), std::make_pair(store, number)) != active.end()) Corrupt();
    active.emplace_back(store, number);
  }
  ~LoadGuard() { active.pop_back(); }
  LoadGuard(const LoadGuard&) = delete;
  LoadGuard& operator=(const LoadGuard&) = delete;
};
thread_local std::vector<std::pair<const Store*, int32_t>> LoadGuard::active;

}  // namespace

std::shared_ptr<IndirectObject> Store::GetIndirectObject(int32_t number) {
  {
    std::lock_guard<std::mutex> lock(object_mutex_);
    auto it = object_cache_.find(number);
    if (it != object_cache_.end()) return it->second;
  }
  std::shared_ptr<IndirectObject> object = LoadObject(number);
  // Two threads may load the same number; the first inserted wins.
  std::lock_guard<std::mutex> lock(object_mutex_);
  return object_cache_.emplace(number, std::move(object)).first->second;
}

std::shared_ptr<IndirectObject> Store::LoadObject(int32_t number) {
  LoadGuard guard(this, number);
  const XRefEntry e = FindXRefEntry(number);
  if (e.kind == XRefEntry::kInUse) {
    Reference ref{number, e.generation};
    return ParseObjectInFile(*this, e.location, &ref, true, false, 0, false).object;
  }
  if (e.kind == XRefEntry::kInObjectStream) return ReadObjectFromObjectStream(number, e.ObjectStreamNumber());
  return MakeNullObject();
}

std::shared_ptr<ObjectStreamData> Store::GetObjectStreamData(int32_t stream) {
  {
    std::lock_guard<std::mutex> lock(object_mutex_);
    for (auto it = objstm_cache_.begin(); it != objstm_cache_.end(); ++it) {
      if ((*it)->number == stream) {
        auto hit = *it;
        objstm_cache_.erase(it);
        objstm_cache_.push_back(hit);  // most recently used last
        return hit;
      }
    }
  }
  LoadGuard guard(this, stream);
  const XRefEntry e = FindXRefEntry(stream);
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
  data->bytes = DecodeStreamData(*this, object, *root, kMaxObjectStreamBytes);
  // The offset table ends at /N pairs or at the end of the data, whichever comes first.
  ScanReader t = ScanReader::OverBytes(data->bytes);
  const int64_t table_end = std::min<int64_t>(data->first, static_cast<int64_t>(data->bytes.size()));
  for (int32_t k = 0; k < n->payload.integer; ++k) {
    t.SkipWhiteSpaceAndComments();
    if (t.Position() >= table_end) break;
    XRefNumber num = ReadNumber(t);
    t.SkipWhiteSpaceAndComments();
    XRefNumber off = ReadNumber(t);
    if (!num.IsInt32() || !off.IsInt32()) Corrupt();
    data->pairs.emplace_back(static_cast<int32_t>(num.integer), static_cast<int32_t>(off.integer));
  }
  std::lock_guard<std::mutex> lock(object_mutex_);
  objstm_cache_.push_back(data);
  if (objstm_cache_.size() > kObjectStreamCacheSize) objstm_cache_.erase(objstm_cache_.begin());
  return data;
}

std::shared_ptr<IndirectObject> Store::ReadObjectFromObjectStream(int32_t number, int32_t stream) {
  auto data = GetObjectStreamData(stream);
  for (const auto& [num, off] : data->pairs) {
    if (num != number) continue;
    const int64_t at = static_cast<int64_t>(data->first) + off;
    if (off < 0 || at >= static_cast<int64_t>(data->bytes.size())) Corrupt();
    // Objects in object streams always have generation 0.
    Reference ref{number, 0};
    return ParseObjectInBytes(*this, data->bytes, at, ref, stream).object;
  }
  return MakeNullObject();
}

}  // namespace velloria::pdf::store
