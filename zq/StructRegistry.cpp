// The registry of built-in struct kinds by the atoms of their type names.
#include "zq/BasicStructs.h"
#include "zq/Buffer.h"
#include "zq/Date.h"
#include "zq/Dict.h"
#include "zq/PredefinedAtoms.h"
#include "zq/RefStructs.h"
#include "zq/RuntimeImpl.h"
#include "zq/StringBuffer.h"
#include "zq/StructDescriptor.h"
#include "zq/URL.h"
#include "zq/Vector.h"

namespace vqt {

// Called once, when the runtime starts.
void registerBuiltinStructDescriptors(RuntimeImpl& rt) {
  rt.registerStructDescriptor(kAtomToken, kTokenDescriptor);
  rt.registerStructDescriptor(kAtomLong, kInt64Descriptor);     // "Long" finds "int64"
  rt.registerStructDescriptor(kAtomDouble, kDoubleDescriptor);  // "Double" finds "double"
  rt.registerStructDescriptor(kAtomBuffer, kBufferStructDescriptor);  // "Buffer" finds "BufferStruct"
  rt.registerStructDescriptor(kAtomQName, kQNameDescriptor);
  rt.registerStructDescriptor(kAtomValueRef, kValueRefDescriptor);
  rt.registerStructDescriptor(kAtomMutableRef, kMutableRefDescriptor);
  rt.registerStructDescriptor(kAtomCacheRef, kCacheRefDescriptor);
  rt.registerStructDescriptor(kAtomMutableCacheRef, kMutableCacheRefDescriptor);
  rt.registerStructDescriptor(kAtomWeakRef, kWeakRefDescriptor);
  rt.registerStructDescriptor(kAtomLazyRef, kLazyRefDescriptor);
  rt.registerStructDescriptor(kAtomLazyCacheRef, kLazyCacheRefDescriptor);
  rt.registerStructDescriptor(kAtomDict, kDictDescriptor);
  rt.registerStructDescriptor(kAtomStringBuffer, kStringBufferDescriptor);
  rt.registerStructDescriptor(kAtomVector, kVectorDescriptor);
  rt.registerStructDescriptor(kAtomSet, kSetDescriptor);
  rt.registerStructDescriptor(kAtomURL, kURLDescriptor);
  rt.registerStructDescriptor(kAtomDate, kDateDescriptor);
  installVectorMaker();  // the empty vector of a copied bitmap image
}

void registerStructDescriptor(uint32_t atomIndex, const StructDescriptor& d) {
  runtimeImpl().registerStructDescriptor(atomIndex, d);
}

bool isAtomOfIndex(const Value& name, uint32_t index) noexcept {
  return name.isString() && atomIndexOf(blockOf(name.word())).load(std::memory_order_relaxed) == index;
}

}  // namespace vqt
