// Buffer values, the default manager, the pinned holder and setLength.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "zq/Buffer.h"
#include "zq/Runtime.h"
#include "zq/String.h"

namespace vqt {
namespace {

// Reads n bytes from data() without consulting length(), so n has to lie within the capacity.
// Building the string with a count keeps zero bytes too.
std::string Bytes(const Buffer& b, size_t n) { return std::string(reinterpret_cast<const char*>(b.data()), n); }

TEST(BufferMake, CreateAndFromBytes) {
  const Buffer empty = BufferStruct::create(0, kBufferDefaultFlags);
  EXPECT_EQ(empty.capacity(), 1u) << "capacity 0 allocates 1 byte";
  EXPECT_EQ(empty.length(), 0u);
  EXPECT_TRUE(empty.isWritable());
  EXPECT_TRUE(empty.isGrowable());
  EXPECT_EQ(empty.pinCount(), 0u);
  EXPECT_EQ(empty.record()->manager, &runtime().bufferManager());

  const Buffer b = Buffer::fromBytes("abcdef", 6);
  EXPECT_EQ(b.length(), 6u);
  EXPECT_EQ(b.capacity(), 6u);
  EXPECT_EQ(b.pinCount(), 0u) << "the pin taken while copying is given back";
  EXPECT_EQ(Bytes(b, 6), "abcdef");
  EXPECT_TRUE(Buffer::cast(String("x")).isNull());
}

TEST(BufferText, Forms) {
  EXPECT_EQ(Value::toString(Buffer::fromBytes("x", 1)).view(), "vqt::StdBufferManager");
  Value blank;
  // Zeroing the struct leaves it with no manager, and its text is then the struct's name with
  // [BLANK] instead of the manager's name as above.
  std::memset(newStruct(kBufferStructDescriptor, blank), 0, sizeof(BufferStruct));
  EXPECT_EQ(Value::toString(blank).view(), "vqt::BufferStruct[BLANK]");
  // Copying a block has to cope with the zeroed struct too: the copy stays blank.
  const Value blankCopy = Value::copyBlock(blank);
  EXPECT_EQ(Value::toString(blankCopy).view(), "vqt::BufferStruct[BLANK]");
}

TEST(BufferManager, ResizeCutsTheLength) {
  Buffer b = Buffer::fromBytes("0123456789", 10);
  // Length may not exceed capacity, so cutting the storage from 10 to 4 bytes also cuts the length
  // to 4 and keeps the first four bytes.
  runtime().bufferManager().resize(*b.record(), 4);
  EXPECT_EQ(b.capacity(), 4u);
  EXPECT_EQ(b.length(), 4u);
  EXPECT_EQ(Bytes(b, 4), "0123");
}

TEST(BufferManager, PinAndUnpinCount) {
  const Buffer b = Buffer::fromBytes("p", 1);
  // pin() and unpin() both return the count after the change.
  EXPECT_EQ(b.pin(), 1u);
  EXPECT_EQ(b.pin(), 2u);
  EXPECT_EQ(b.unpin(), 1u);
  EXPECT_EQ(b.unpin(), 0u);
  {
    PinnedBuffer held(b);
    EXPECT_EQ(b.pinCount(), 1u);
    // The holder takes a reference as well as a pin: one count for b, one for held.
    EXPECT_EQ(b.refCount(), 2u);
    // The move hands over the single pin. The emptied holder must give nothing back at the end of
    // the block, or the pin would be returned twice.
    PinnedBuffer moved(std::move(held));
    EXPECT_EQ(b.pinCount(), 1u);
  }
  EXPECT_EQ(b.pinCount(), 0u);
  EXPECT_EQ(b.refCount(), 1u);
}

TEST(BufferSetLength, Table) {
  struct Case {
    const char* what;
    size_t capacity;
    uint32_t flags;
    size_t length;
    size_t newLength;
    // Growth in place takes the larger of twice the capacity and the request: 10 to 15 gives 20,
    // 10 to 25 gives 25. A replacement takes the larger of the old and new lengths: 6 to 4 gives
    // 6, 6 to 9 gives 9.
    size_t wantCapacity;
    bool sameBuffer;
  };
  const Case cases[] = {
      {"within capacity", 10, kBufferDefaultFlags, 4, 8, 10, true},
      {"shrink", 10, kBufferDefaultFlags, 8, 2, 10, true},
      {"grow 10 to 15 doubles", 10, kBufferDefaultFlags, 10, 15, 20, true},
      {"grow 10 to 25 takes 25", 10, kBufferDefaultFlags, 10, 25, 25, true},
      {"not growable: exactly the requested capacity", 10, kBufferWritable, 10, 15, 15, false},
      {"not writable, within its length", 10, 0, 6, 4, 6, false},
      {"not writable, beyond its length", 10, 0, 6, 9, 9, false},
  };
  for (const Case& c : cases) {
    Buffer b = BufferStruct::create(c.capacity, c.flags);
    for (size_t i = 0; i < c.length; ++i) b.data()[i] = static_cast<uint8_t>('a' + i);
    // The length is written straight into the record because setLength is what is being tested,
    // and it would swap the non-writable buffers for new ones.
    b.record()->length = c.length;
    // From here b and holder share one buffer. Sharing alone does not make setLength copy: in the
    // rows with sameBuffer true, b sees the new length as well.
    Value holder = b;
    Buffer::setLength(holder, c.newLength);
    const Buffer now = Buffer::cast(holder);
    EXPECT_EQ(now.length(), c.newLength) << c.what;
    EXPECT_EQ(now.capacity(), c.wantCapacity) << c.what;
    EXPECT_EQ(sameWord(now, b), c.sameBuffer) << c.what;
    // Bytes past the old length have no expected content, so only the shared prefix is compared:
    // 10 bytes for 10 to 15, 2 for 8 to 2.
    const size_t kept = std::min(c.length, c.newLength);
    EXPECT_EQ(Bytes(now, kept), std::string("abcdefghij", kept)) << c.what;
    if (!c.sameBuffer) {
      EXPECT_EQ(b.length(), c.length) << c.what << ": other holders keep the old buffer unchanged";
      EXPECT_EQ(b.refCount(), 1u) << c.what;
    }
  }
}

TEST(BufferSetLength, NonWritableCopyIsWritableNotGrowable) {
  Buffer b = BufferStruct::create(10, 0);
  b.record()->length = 5;
  Value holder = b;
  // Even shortening replaces a buffer without the writable flag; the replacement gains that flag
  // but not the growable one.
  Buffer::setLength(holder, 3);
  const Buffer now = Buffer::cast(holder);
  EXPECT_TRUE(now.isWritable());
  EXPECT_FALSE(now.isGrowable());
}

TEST(BufferSetLength, NullHolderGetsANewBuffer) {
  Value holder;
  Buffer::setLength(holder, 12);
  EXPECT_EQ(Buffer::cast(holder).length(), 12u);
}

TEST(BufferSetLength, PinnedBufferKeepsItsBytesAtTheOldAddressUntilTheLastPin) {
  Buffer b = Buffer::fromBytes("pinned bytes", 12);
  Value holder = b;
  uint8_t* oldData = b.data();
  {
    PinnedBuffer pin(b);
    // With b gone, only holder and pin refer to the buffer. Once setLength gives holder a new one,
    // the pin alone keeps the old storage alive.
    b.reset();
    Buffer::setLength(holder, 100);  // growable, but pinned: copied, never moved
    // This extra reference to the new buffer ends with the block, which is why the count checked
    // after it is 1.
    const Buffer now = Buffer::cast(holder);
    EXPECT_FALSE(sameWord(now, pin.buffer()));
    EXPECT_EQ(now.length(), 100u);
    EXPECT_EQ(Bytes(now, 12), "pinned bytes");
    EXPECT_EQ(pin.data(), oldData) << "the pinned storage stays where it is";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(oldData), 12), "pinned bytes");  // ASan: still allocated
    EXPECT_EQ(pin.buffer().capacity(), 12u);
  }
  // The last pin (and reference) went: the old storage is freed; the holder's buffer lives on.
  EXPECT_EQ(holder.refCount(), 1u);
}

TEST(BufferClone, SharedBufferIsCopiedBeforeItChanges) {
  const Buffer b = Buffer::fromBytes("shared", 6);
  Value mine = b;
  // The moved-in reference is not the only one, since b still holds the block, so clone has to
  // copy the bytes rather than hand the same block back.
  mine = Value::clone(std::move(mine));
  const Buffer copy = Buffer::cast(mine);
  EXPECT_FALSE(sameWord(copy, b));
  EXPECT_NE(copy.data(), b.data());
  EXPECT_EQ(Bytes(copy, 6), "shared");
  EXPECT_EQ(copy.record()->flags, b.record()->flags) << "the copy keeps the source's flags";
  copy.data()[0] = 'S';
  EXPECT_EQ(Bytes(b, 6), "shared");
}

}  // namespace
}  // namespace vqt
