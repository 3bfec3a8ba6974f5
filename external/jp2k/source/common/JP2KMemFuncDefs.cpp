/*
 * Routes the library's allocations through the one callback table the host installs and turns
 * failures into IJP2KException. The table pointer is kept, not copied, so the host's table must
 * outlive its use. Allocating and locking raise without a table, while freeing, unlocking and
 * disposing do nothing, so cleanup does not raise for that reason.
 */
#include "jp2k/source/common/JP2KMemFuncDefs.h"

namespace {
const JP2KCallbackTable* g_table = nullptr;
}

void JP2KRaise(int32_t code, uint32_t line, const char* file, int32_t severity) {
  throw IJP2KException{JP2KErrorRecord{code, line, file, severity}};
}

extern "C" int JP2KSetCallbackTable(const JP2KCallbackTable* table) {
  g_table = table;
  return 0;
}

extern "C" const JP2KCallbackTable* JP2KGetCallbackTable() { return g_table; }

const JP2KCallbackTable* JP2KTable() {
  if (!g_table) JP2K_THROW(kJP2KInvalidArgument);
  return g_table;
}

void* JP2KMemMalloc(int64_t size) {
  if (size < 0 || size > std::numeric_limits<int32_t>::max()) JP2K_THROW(JP2KNotAllocSpaceErr);
  void* p = JP2KTable()->Malloc(static_cast<int32_t>(size));
  if (!p && size > 0) JP2K_THROW(JP2KNotAllocSpaceErr);
  return p;
}

void* JP2KMemCalloc(int64_t count, int64_t size) {
  // Division keeps the test itself from overflowing: with size 4 the largest count accepted is
  // 536870911.
  if (count < 0 || size < 0 || (size != 0 && count >= (int64_t{1} << 31) / size)) JP2K_THROW(JP2KNotAllocSpaceErr);
  int64_t total = count * size;
  if (total == 0) return nullptr;
  void* p = JP2KMemMalloc(total);
  JP2KTable()->Memset(p, 0, static_cast<int32_t>(total));
  return p;
}

void JP2KMemFree(void* block) {
  if (block && g_table) g_table->Free(block);
}

JP2KHandle JP2KMemNewHandle(int64_t size) {
  // An empty request still yields a real handle, of one byte.
  if (size < 1) size = 1;
  if (size > std::numeric_limits<int32_t>::max()) JP2K_THROW(JP2KNotAllocSpaceErr);
  JP2KHandle h = JP2KTable()->NewHandle(static_cast<int32_t>(size));
  if (!h) JP2K_THROW(JP2KNotAllocSpaceErr);
  *static_cast<uint8_t*>(h) = 1;
  return h;
}

void* JP2KMemLockHandle(JP2KHandle handle) {
  // Only records whose first byte is the mark set by JP2KMemNewHandle reach the host.
  if (!handle || *static_cast<uint8_t*>(handle) != 1) return nullptr;
  return JP2KTable()->LockHandle(handle);
}

void JP2KMemUnlockHandle(JP2KHandle handle) {
  if (handle && *static_cast<uint8_t*>(handle) == 1 && g_table) g_table->UnlockHandle(handle);
}

void JP2KMemDisposeHandle(JP2KHandle handle) {
  if (handle && *static_cast<uint8_t*>(handle) == 1 && g_table) g_table->DisposeHandle(handle);
}
