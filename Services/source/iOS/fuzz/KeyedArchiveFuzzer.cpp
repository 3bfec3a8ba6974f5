// Arbitrary bytes as the stored archives the services read back: a cache list (entries, possibly
// under the class name of earlier versions), a metadata object and a list of metadata objects.
// Decoding answers objects or nothing; what decodes archives again and reads back the same.
#include <cstdint>
#include <cstdlib>

#include "Services/SVCobaltfenCacheEntry.h"
#include "Services/SVCobaltfenFileMetadata.h"
#include "platform/foundation/KeyedArchiver.h"

namespace {

using mira::platform::Data;
using mira::platform::KeyedArchiver;
using mira::platform::KeyedUnarchiver;
using mira::platform::Ref;

const bool kRegistered = [] {
  SVCobaltfenCacheEntry::registerForKeyedUnarchiving();
  SVCobaltfenFileMetadata::registerForKeyedUnarchiving();
  KeyedUnarchiver::setClassForClassName("SVCobaltfenCacheEntry", "MiraCobaltfenCacheEntry");
  return true;
}();

template <class T>
std::vector<Ref<T>> Only(const std::optional<std::vector<Ref<mira::platform::Object>>>& list) {
  std::vector<Ref<T>> out;
  if (list)
    for (const auto& o : *list)
      if (auto t = mira::platform::cast<T>(o)) out.push_back(t);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const Data data(bytes, size);
  auto entries = Only<SVCobaltfenCacheEntry>(KeyedUnarchiver::unarchivedObjectsWithData(data));
  auto again = Only<SVCobaltfenCacheEntry>(
      KeyedUnarchiver::unarchivedObjectsWithData(KeyedArchiver::archivedDataWithRootObjects(entries)));
  if (again.size() != entries.size()) std::abort();
  for (size_t i = 0; i < entries.size(); ++i)
    if (!entries[i]->isEqual(again[i].get()) || entries[i]->name() != again[i]->name()) std::abort();

  if (auto m = mira::platform::cast<SVCobaltfenFileMetadata>(KeyedUnarchiver::unarchivedObjectWithData(data))) {
    auto back = mira::platform::cast<SVCobaltfenFileMetadata>(
        KeyedUnarchiver::unarchivedObjectWithData(KeyedArchiver::archivedDataWithRootObject(*m)));
    if (!back || !back->isEqual(m.get()) || back->size() != m->size()) std::abort();
  }
  (void)Only<SVCobaltfenFileMetadata>(KeyedUnarchiver::unarchivedObjectsWithData(data));
  return 0;
}
