/*
 * Searches a name tree by following a single path of /Kids down to a node with /Names. There is no
 * way back up: if the kid whose /Limits hold the key lacks it, later kids are not tried.
 */
#include "velloria/objectstore/NameTree.h"

#include <cstring>

#include "velloria/objectstore/RecursionGuard.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::store {

int NameTree::CompareKey(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

Object NameTree::Lookup(const Dictionary& node, std::span<const uint8_t> key) {
  // Also ends the descent when a kid leads back to one of its ancestors.
  RecursionGuard guard;
  if (Optional<Array> names = node.GetOptionalArray("Names")) {
    const size_t count = names->Count();
    for (size_t i = 0; i < count; i += 2) {
      String k = names->GetRequiredString(i);
      if (CompareKey(k.bytes(), key) != 0) continue;
      // Only a matching key needs its value: in [a 1 b], looking up b is an error, while looking
      // up c gives null.
      if (i + 1 >= count) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
      return names->Get(i + 1);
    }
    return Object::Null(node.store());
  }
  Array kids = node.GetRequiredArray("Kids");
  const size_t count = kids.Count();
  for (size_t i = 0; i < count; ++i) {
    Dictionary kid = kids.GetRequiredDictionary(i);
    Array limits = kid.GetRequiredArray("Limits");
    // Both limits are inclusive, so a key equal to either one selects this kid.
    if (CompareKey(limits.GetRequiredString(0).bytes(), key) > 0) continue;
    if (CompareKey(key, limits.GetRequiredString(1).bytes()) > 0) continue;
    return Lookup(kid, key);
  }
  return Object::Null(node.store());
}

}  // namespace velloria::pdf::store
