// The registry of built-in struct kinds by the atoms of their type names.
#include "zq/BasicStructs.h"
#include "zq/Buffer.h"
#include "zq/PredefinedAtoms.h"
#include "zq/RefStructs.h"
#include "zq/RuntimeImpl.h"
#include "zq/StructDescriptor.h"

namespace vqt {

// Called once, when the runtime starts. "Dict" (76), "StringBuffer" (115), "Vector" (123),
// "Set" (114), "URL" (119) and "Date" (74) register from their own start-up code; their slots
// stay empty until then.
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
}

void registerStructDescriptor(uint32_t atomIndex, const StructDescriptor& d) {
  runtimeImpl().registerStructDescriptor(atomIndex, d);
}

bool isAtomOfIndex(const Value& name, uint32_t index) noexcept {
  return name.isString() && atomIndexOf(blockOf(name.word())).load(std::memory_order_relaxed) == index;
}

}  // namespace vqt
