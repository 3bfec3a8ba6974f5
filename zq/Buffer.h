// Buffer values and buffer managers.
//
// A buffer value is a struct value of the kind "BufferStruct" that owns a growable run of bytes
// through a `vqt::BufferManager`. The runtime's default manager is `vqt::StdBufferManager`.
// Pin counts are atomic. `vqt::Buffer::setLength` never moves or frees storage that is pinned: a
// pinned buffer that must grow is copied into a new buffer for the holder instead.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "zq/String.h"
#include "zq/StructDescriptor.h"
#include "zq/Value.h"

namespace vqt {

class Buffer;
class BufferManager;

// Flag bits of a buffer record.
inline constexpr uint32_t kBufferWritable = 1;
inline constexpr uint32_t kBufferGrowable = 4;
// The flags of the buffers this system makes unless stated otherwise.
inline constexpr uint32_t kBufferDefaultFlags = kBufferWritable | kBufferGrowable;

// The payload of a "BufferStruct" value.
struct BufferStruct {
  BufferManager* manager;  // none for a blank record
  uint8_t* data;
  size_t length;    // bytes in use
  size_t capacity;  // bytes allocated
  uint32_t flags;
  std::atomic<uint32_t> pinCount;

  // A new buffer whose record is filled by the runtime's default manager (capacity 0 allocates 1).
  static Buffer create(size_t capacity, uint32_t flags);
  // As above with the given manager.
  static Buffer create(size_t capacity, uint32_t flags, BufferManager& manager);
};

class BufferManager {
 public:
  virtual ~BufferManager() = default;
  // Fills the record: manager = this, new storage of `capacity` bytes, length 0, pin count 0.
  virtual void allocate(BufferStruct& record, size_t capacity, uint32_t flags) = 0;
  // New storage of the new capacity holding the first min(length, capacity) bytes; the length is
  // cut to the capacity; the old storage is released.
  virtual void resize(BufferStruct& record, size_t newCapacity) = 0;
  // The destination becomes a copy of the source's bytes in storage of max(source length, 1) bytes.
  virtual void copy(const BufferStruct& source, BufferStruct& destination, uint32_t flags) = 0;
  virtual uint32_t pin(BufferStruct& record) = 0;
  virtual uint32_t unpin(BufferStruct& record) = 0;
  // Releases the storage; data, length and capacity become 0.
  virtual void free(BufferStruct& record) = 0;
  // A string value naming the manager.
  virtual String name() = 0;
};

// Storage through the runtime's allocStorage and freeStorage.
class StdBufferManager final : public BufferManager {
 public:
  void allocate(BufferStruct& record, size_t capacity, uint32_t flags) override;
  void resize(BufferStruct& record, size_t newCapacity) override;
  void copy(const BufferStruct& source, BufferStruct& destination, uint32_t flags) override;
  uint32_t pin(BufferStruct& record) override;
  uint32_t unpin(BufferStruct& record) override;
  void free(BufferStruct& record) override;
  String name() override;
};

// The descriptor of "BufferStruct" (found under the atom "Buffer").
extern const StructDescriptor kBufferStructDescriptor;

// A holder of a buffer value (or null).
class Buffer : public Value {
 public:
  Buffer() noexcept = default;
  // The value itself when it is a buffer, else null.
  static Buffer cast(const Value& v) noexcept;
  // A buffer of capacity n, flags 5, holding a copy of the n bytes.
  static Buffer fromBytes(const void* bytes, size_t n);

  BufferStruct* record() const noexcept { return static_cast<BufferStruct*>(structPayload()); }
  size_t length() const noexcept { return record()->length; }
  uint8_t* data() const noexcept { return record()->data; }
  size_t capacity() const noexcept { return record()->capacity; }
  bool isWritable() const noexcept { return (record()->flags & kBufferWritable) != 0; }
  bool isGrowable() const noexcept { return (record()->flags & kBufferGrowable) != 0; }
  uint32_t pinCount() const noexcept { return record()->pinCount.load(std::memory_order_acquire); }
  // The manager's pin and unpin on the record; answer the new count.
  uint32_t pin() const;
  uint32_t unpin() const;

  // Makes the buffer the holder names hold n bytes; the holder may
  // afterwards name a different buffer. A holder naming null gets a new buffer of n bytes.
  static void setLength(Value& holder, size_t n);

 private:
  friend struct BufferStruct;
  explicit Buffer(Value v) noexcept : Value(std::move(v)) {}
};

// A buffer value held together with one pin: code that reads or writes a buffer's bytes in place
// keeps it this way. Ending the holder unpins the buffer and then releases the value.
class PinnedBuffer {
 public:
  PinnedBuffer() noexcept = default;
  explicit PinnedBuffer(const Value& buffer);
  PinnedBuffer(PinnedBuffer&& o) noexcept : buffer_(std::move(o.buffer_)) {}
  PinnedBuffer& operator=(PinnedBuffer&& o) noexcept;
  PinnedBuffer(const PinnedBuffer&) = delete;
  PinnedBuffer& operator=(const PinnedBuffer&) = delete;
  ~PinnedBuffer() { reset(); }

  void reset() noexcept;
  const Buffer& buffer() const noexcept { return buffer_; }
  uint8_t* data() const noexcept { return buffer_.data(); }
  size_t length() const noexcept { return buffer_.length(); }

 private:
  Buffer buffer_;
};

}  // namespace vqt
