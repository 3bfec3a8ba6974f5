// A plain host for standalone use of the library (tools, tests, fuzzers, benchmarks): callbacks over
// malloc and a stream over bytes in memory. The engine installs its own callbacks instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "jp2k/source/common/JP2KLib.h"

namespace jp2k_plain_host {

// A handle record of three words; the library keeps its mark in the first byte, the data address
// lies in the third word.
struct HandleRecord {
  void* words[3];
};

inline JP2KHandle NewHandle(int32_t size) {
  auto* h = static_cast<HandleRecord*>(std::calloc(1, sizeof(HandleRecord)));
  if (!h) return nullptr;
  h->words[2] = std::malloc(static_cast<size_t>(size > 0 ? size : 1));
  if (!h->words[2]) {
    std::free(h);
    return nullptr;
  }
  return h;
}
inline void* LockHandle(JP2KHandle h) { return static_cast<HandleRecord*>(h)->words[2]; }
inline int UnlockHandle(JP2KHandle) { return 0; }
inline int DisposeHandle(JP2KHandle h) {
  std::free(static_cast<HandleRecord*>(h)->words[2]);
  std::free(h);
  return 0;
}
inline void* Malloc(int32_t size) { return std::malloc(static_cast<size_t>(size > 0 ? size : 1)); }
inline void Free(void* p) { std::free(p); }
inline void* Memcpy(void* d, const void* s, int32_t n) { return std::memcpy(d, s, static_cast<size_t>(n)); }
inline void* Memset(void* d, int v, int32_t n) { return std::memset(d, v, static_cast<size_t>(n)); }

inline const JP2KCallbackTable kCallbacks = {NewHandle, LockHandle, UnlockHandle, DisposeHandle,
                                             Malloc,    Free,       Memcpy,       Memset};

// The stream object handed to JP2KImageParseHeader with kStreamProcs.
struct MemoryStream {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

inline void* Open(void* s, int) { return s; }
inline int Close(void*) { return 0; }
inline int32_t Read(void* h, void* buf, int32_t n) {
  auto* m = static_cast<MemoryStream*>(h);
  const size_t left = m->size - m->pos;
  const size_t k = static_cast<size_t>(n) < left ? static_cast<size_t>(n) : left;
  if (k) std::memcpy(buf, m->data + m->pos, k);
  m->pos += k;
  return static_cast<int32_t>(k);
}
inline int32_t Write(void*, const void*, int32_t) { return 0; }
// whence 0: from the current position, 1: absolute, 2: from the end.
inline int64_t Seek(void* h, int whence, int32_t off) {
  auto* m = static_cast<MemoryStream*>(h);
  const int64_t base = whence == 0 ? static_cast<int64_t>(m->pos) : whence == 1 ? 0 : static_cast<int64_t>(m->size);
  const int64_t p = base + off;
  if (p < 0 || p > static_cast<int64_t>(m->size)) return -1;
  m->pos = static_cast<size_t>(p);
  return p;
}
inline int64_t Tell(void* h) { return static_cast<int64_t>(static_cast<MemoryStream*>(h)->pos); }
inline int Yes(void*) { return 1; }
inline int No(void*) { return 0; }

inline const JP2KStreamProcs kStreamProcs = {Open, Close, Read, Write, Seek, Tell, Yes, Yes, No};

}  // namespace jp2k_plain_host
