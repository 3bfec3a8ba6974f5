/*
 * Runs a source stream through zlib, inflating or deflating as mode_ says. Decode lends zlib the
 * current input block and the caller's output room, then takes back how far each was used. zlib's
 * own memory goes through ZAlloc and ZFree, which keep zlib_bytes_ current for GetMemorySize.
 */
#include "velloria/io/ZlibDataBlockStream.h"

#include "velloria/io/Memory.h"
#include "velloria/runtime/Error.h"

#include <zlib.h>

#include <cstring>

namespace velloria::data_io {

// Each block starts with its total size, so that ZFree can subtract the same amount: 100 items of
// 4 bytes take 408 and zlib gets the address 8 bytes in. A null result makes zlib report
// Z_MEM_ERROR.
void* ZlibDataBlockStream::ZAlloc(void* opaque, unsigned items, unsigned size) {
  auto* self = static_cast<ZlibDataBlockStream*>(opaque);
  uint64_t bytes = static_cast<uint64_t>(items) * size + 8;
  if (bytes > UINT32_MAX) return nullptr;
  auto* p = static_cast<uint8_t*>(AllocateNoThrow(static_cast<size_t>(bytes)));
  if (!p) return nullptr;
  uint32_t total = static_cast<uint32_t>(bytes);
  std::memcpy(p, &total, sizeof total);
  self->zlib_bytes_ += total;
  return p + 8;
}

void ZlibDataBlockStream::ZFree(void* opaque, void* p) {
  if (!p) return;
  auto* self = static_cast<ZlibDataBlockStream*>(opaque);
  uint8_t* block = static_cast<uint8_t*>(p) - 8;
  uint32_t total;
  std::memcpy(&total, block, sizeof total);
  self->zlib_bytes_ -= total;
  Free(block);
}

ZlibDataBlockStream::ZlibDataBlockStream(DataBlockStreamRef source, Mode mode)
    : FilteredDataBlockStream(std::move(source)), mode_(mode) {
  z_.reset(new (std::nothrow) z_stream_s{});
  if (!z_) ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  z_->zalloc = ZAlloc;
  z_->zfree = ZFree;
  // The callbacks reach zlib_bytes_ through this pointer, so the object must stay at its address.
  z_->opaque = this;
  int status = mode_ == kDecode ? inflateInit(z_.get()) : deflateInit(z_.get(), Z_DEFAULT_COMPRESSION);
  if (status == Z_MEM_ERROR) {
    z_.reset();
    ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  }
}

ZlibDataBlockStream::~ZlibDataBlockStream() {
  // Ending the stream calls ZFree, which needs this object's members, so it happens here, before
  // they are destroyed.
  if (!z_) return;
  if (mode_ == kDecode)
    inflateEnd(z_.get());
  else
    deflateEnd(z_.get());
}

size_t ZlibDataBlockStream::Decode(uint8_t* dst, size_t capacity) {
  z_->next_out = dst;
  z_->avail_out = static_cast<uInt>(capacity);
  for (;;) {
    // zlib is called even when no input is left, since it may still hold output to deliver.
    if (in_ == in_end_) FetchInput();
    z_->next_in = const_cast<Bytef*>(in_);
    z_->avail_in = static_cast<uInt>(in_end_ - in_);
    int status;
    if (mode_ == kDecode) {
      status = inflate(z_.get(), Z_SYNC_FLUSH);
    } else {
      status = deflate(z_.get(), input_ended_ ? Z_FINISH : Z_SYNC_FLUSH);
    }
    if (status == Z_MEM_ERROR) ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
    // Data errors, a dictionary request and a stall all end the output quietly with what was made.
    bool ended = status != Z_OK;
    exhausted_ = ended;
    // Unused input stays for the next call. The loop repeats only when zlib took input without
    // producing a byte.
    in_ = z_->next_in;
    size_t produced = capacity - z_->avail_out;
    if (produced > 0 || ended) return produced;
  }
}

void ZlibDataBlockStream::ResetDecoder() {
  // Resetting keeps the memory zlib has already allocated, so zlib_bytes_ still holds.
  int status = mode_ == kDecode ? inflateReset(z_.get()) : deflateReset(z_.get());
  if (status == Z_MEM_ERROR) ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
}

uint32_t ZlibDataBlockStream::GetMemorySize() {
  return AddMemorySize(FilteredDataBlockStream::GetMemorySize(),
                       static_cast<uint64_t>(zlib_bytes_) + sizeof(z_stream_s) + sizeof(*this) -
                           sizeof(FilteredDataBlockStream));
}

}  // namespace velloria::data_io
