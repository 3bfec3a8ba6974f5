/*
 * Implements byte buffers whose storage is handled by a manager object named in each record. Value
 * callbacks and Buffer's methods go through that manager, while a record without one counts as
 * blank and owns nothing. Code that touches the bytes holds a pin, and setLength consults the pin
 * count before it lets storage move. When the old buffer cannot serve, setLength puts a different
 * buffer into the caller's holder.
 */
#include "zq/Buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "zq/Runtime.h"
#include "zq/String.h"

namespace vqt {
namespace {

void bufferDestroy(const StructDescriptor*, void* payload) {
  auto* r = static_cast<BufferStruct*>(payload);
  if (r->manager) r->manager->free(*r);
}

void zeroRecord(BufferStruct& r) {
  r.manager = nullptr;
  r.data = nullptr;
  r.length = 0;
  r.capacity = 0;
  r.flags = 0;
  // The payload is raw memory, so the atomic has to be constructed in place before its first use.
  new (&r.pinCount) std::atomic<uint32_t>(0);
}

void bufferCopy(const StructDescriptor*, void* to, const void* from) {
  auto* t = static_cast<BufferStruct*>(to);
  const auto* s = static_cast<const BufferStruct*>(from);
  zeroRecord(*t);
  // A blank source leaves a blank copy. Otherwise the flags carry over, but the pin count starts
  // again at 0.
  if (s->manager) s->manager->copy(*s, *t, s->flags);
}

void bufferToString(Value* result, const StructDescriptor*, const void* payload) {
  const auto* r = static_cast<const BufferStruct*>(payload);
  *result = r->manager ? r->manager->name() : String("vqt::BufferStruct[BLANK]");
}

// Makes the holder name a new default buffer of capacity n holding B's bytes (step 3 of setLength).
void moveToNewBuffer(Value& holder, size_t n) {
  // The new buffer still has length 0 when it reaches the holder; setLength sets the length as its
  // last step.
  Buffer fresh = BufferStruct::create(n, kBufferDefaultFlags);
  {
    // The inner scope ends the pin before the holder lets go of the old buffer.
    PinnedBuffer pinned(holder);
    if (pinned.buffer().isBlock()) {
      std::memcpy(fresh.data(), pinned.data(), std::min(pinned.length(), n));
    }
  }
  holder = fresh;
}

}  // namespace

const StructDescriptor kBufferStructDescriptor = {sizeof(BufferStruct), "BufferStruct", bufferDestroy, bufferCopy,
                                                  bufferToString, nullptr, nullptr, nullptr, 0};

// StdBufferManager.

void StdBufferManager::allocate(BufferStruct& r, size_t capacity, uint32_t flags) {
  r.manager = this;
  r.data = static_cast<uint8_t*>(runtime().allocStorage(capacity));
  r.length = 0;
  r.capacity = capacity;
  r.flags = flags;
  new (&r.pinCount) std::atomic<uint32_t>(0);
}

void StdBufferManager::resize(BufferStruct& r, size_t newCapacity) {
  Runtime& rt = runtime();
  auto* data = static_cast<uint8_t*>(rt.allocStorage(newCapacity));
  const size_t keep = std::min(r.length, newCapacity);
  if (keep) std::memcpy(data, r.data, keep);
  // The storage is given back with its old capacity, so this must come before the record's
  // capacity is changed.
  if (r.data) rt.freeStorage(r.capacity, r.data);
  r.data = data;
  r.capacity = newCapacity;
  r.length = keep;
}

void StdBufferManager::copy(const BufferStruct& source, BufferStruct& destination, uint32_t flags) {
  // Spare capacity is not copied: a source of length 10 and capacity 64 gives a copy of capacity
  // 10. An empty source still gets one byte of storage.
  const size_t capacity = std::max<size_t>(source.length, 1);
  destination.manager = this;
  destination.data = static_cast<uint8_t*>(runtime().allocStorage(capacity));
  if (source.length) std::memcpy(destination.data, source.data, source.length);
  destination.length = source.length;
  destination.capacity = capacity;
  destination.flags = flags;
  new (&destination.pinCount) std::atomic<uint32_t>(0);
}

uint32_t StdBufferManager::pin(BufferStruct& r) { return r.pinCount.fetch_add(1, std::memory_order_relaxed) + 1; }

// The release half orders a holder's last writes before the count drops, for a thread that then
// reads the count with acquire. Taking a pin publishes nothing, so relaxed order is enough there.
uint32_t StdBufferManager::unpin(BufferStruct& r) { return r.pinCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

void StdBufferManager::free(BufferStruct& r) {
  // Null data means the storage has already been returned, so a second call frees nothing.
  if (r.data) runtime().freeStorage(r.capacity, r.data);
  r.data = nullptr;
  r.length = 0;
  r.capacity = 0;
}

String StdBufferManager::name() { return String("vqt::StdBufferManager"); }

// Buffer values.

Buffer BufferStruct::create(size_t capacity, uint32_t flags) { return create(capacity, flags, runtime().bufferManager()); }

Buffer BufferStruct::create(size_t capacity, uint32_t flags, BufferManager& manager) {
  Value v;
  auto* r = static_cast<BufferStruct*>(newStruct(kBufferStructDescriptor, v));
  // The record is blank until the manager fills it, so if allocation throws, bufferDestroy finds
  // no manager to call.
  zeroRecord(*r);
  manager.allocate(*r, capacity ? capacity : 1, flags);
  return Buffer(std::move(v));
}

Buffer Buffer::cast(const Value& v) noexcept { return v.isStruct(kBufferStructDescriptor) ? Buffer(v) : Buffer(); }

Buffer Buffer::fromBytes(const void* bytes, size_t n) {
  PinnedBuffer pinned(BufferStruct::create(n, kBufferDefaultFlags));
  // Allocation leaves the length at 0, so it is set by hand. With n of 0 the source pointer is not
  // read and may be null.
  pinned.buffer().record()->length = n;
  if (n) std::memcpy(pinned.data(), bytes, n);
  return pinned.buffer();
}

// The record must have a manager; a blank one cannot be pinned.
uint32_t Buffer::pin() const { return record()->manager->pin(*record()); }

uint32_t Buffer::unpin() const { return record()->manager->unpin(*record()); }

void Buffer::setLength(Value& holder, size_t n) {
  // This second reference keeps the old record alive after the holder has been given another
  // buffer.
  const Buffer b = cast(holder);
  if (b.isNull()) {
    holder = BufferStruct::create(n, kBufferDefaultFlags);
    cast(holder).record()->length = n;
    return;
  }
  BufferStruct* r = b.record();
  if (r->capacity >= n) {
    if (!b.isWritable()) {
      // The test is against the length because the manager's copy drops spare capacity. At length
      // 10 and capacity 64, a request for 20 bytes would not fit in the copy.
      if (n > std::max<size_t>(r->length, 1)) {
        // The manager's copy would be too small to hold n bytes: copy into a buffer of n bytes.
        moveToNewBuffer(holder, n);
      } else {
        Value copy;
        auto* c = static_cast<BufferStruct*>(newStruct(kBufferStructDescriptor, copy));
        zeroRecord(*c);
        // The copy is writable but not growable, so a later request beyond its capacity goes
        // through moveToNewBuffer.
        r->manager->copy(*r, *c, kBufferWritable);
        holder = copy;
      }
    }
  } else if (b.isGrowable() && b.pinCount() == 0) {
    // Doubling keeps repeated small growth cheap: from capacity 100, a request for 101 gives 200
    // and one for 500 gives 500.
    r->manager->resize(*r, std::max(2 * r->capacity, n));
  } else {
    // Neither big enough nor growable, or pinned: pinned storage never moves.
    moveToNewBuffer(holder, n);
  }
  // Bytes between the old length and n are not cleared. When the buffer was kept, its other
  // holders see the new length too.
  cast(holder).record()->length = n;
}

PinnedBuffer::PinnedBuffer(const Value& buffer) : buffer_(Buffer::cast(buffer)) {
  if (buffer_.isBlock()) buffer_.pin();
}

PinnedBuffer& PinnedBuffer::operator=(PinnedBuffer&& o) noexcept {
  if (this != &o) {
    // The pin held so far must end first, or overwriting buffer_ would leave it counted for good.
    // The incoming pin changes owner without a change of count.
    reset();
    buffer_ = std::move(o.buffer_);
  }
  return *this;
}

void PinnedBuffer::reset() noexcept {
  // Unpinning comes first because dropping the reference may destroy the record.
  if (buffer_.isBlock()) buffer_.unpin();
  buffer_.reset();
}

}  // namespace vqt
