/*
 * Checks the zq handles String and Data, which pair a block of bytes with the manager that knows
 * how to hold it. The tests follow what copying a handle does under each manager: it shares and
 * counts a vqt string, pins a buffer, or copies transient bytes into a buffer of its own. They
 * also cover null against empty, URL escaping and the process-wide client information.
 */
#include "zq/Handles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zq {
namespace {

TEST(Handles, ConstructorsFromCStringsAndStandardStrings) {
  EXPECT_TRUE(String(static_cast<const char*>(nullptr)).isNull());
  // A null pointer gives a null handle even with a length of 7, whereas an empty std::string gives
  // a handle that is empty but not null.
  EXPECT_TRUE(String(nullptr, 7).isNull());
  const String empty{std::string()};
  EXPECT_FALSE(empty.isNull());
  EXPECT_EQ(empty.length(), 0u);
  // A std::string is read only up to its first NUL, so two of its five bytes remain. The
  // constructor taking a pointer and a length keeps all five.
  const String cut{std::string("ab\0cd", 5)};
  EXPECT_EQ(cut.view(), "ab");
  const String exact("ab\0cd", 5);
  EXPECT_EQ(exact.length(), 5u);
  EXPECT_EQ(&*exact.manager(), static_cast<DataManager*>(&StringDataManager::instance()));
}

TEST(Handles, ToVqtStringSharesTheWordOrCopiesTheBytes) {
  EXPECT_TRUE(String().toVqtString().isNull());
  EXPECT_EQ(vqt::Value::toString(String().toVqtString()).view(), "null");

  const vqt::String v("abc");
  const uint32_t before = v.refCount();
  const String h(v);
  EXPECT_EQ(v.refCount(), before + 1);
  // The handle holds one reference and this result a second, both to the same block, hence before
  // + 2 and an equal word.
  const vqt::String back = h.toVqtString();
  EXPECT_TRUE(sameWord(back, v));
  EXPECT_EQ(v.refCount(), before + 2);

  // Any other manager gives a new string of its bytes.
  const String wide(vqt::UTF16String("ab"));
  // The bytes are copied as they are and not converted to UTF-8, so two UTF-16 units become four
  // bytes, low byte first.
  const vqt::String copied = wide.toVqtString();
  EXPECT_EQ(copied.view(), std::string_view("a\0b\0", 4));
}

TEST(Handles, EqualityComparesBytesAcrossManagers) {
  // Equality looks at bytes alone, so null and empty compare equal although isNull tells them
  // apart.
  EXPECT_TRUE(String() == String(""));
  const char bytes[] = {'a', 'b', 'c'};
  const TransientData t(bytes, 3);
  // The transient view and the string hold the same three bytes.
  EXPECT_EQ(String("abc").view(), t.view());
  const String fromTransient = String(vqt::String(reinterpret_cast<const char*>(t.bytes()), t.length()));
  EXPECT_TRUE(String("abc") == fromTransient);
  EXPECT_TRUE(String("abc") != String("abd"));
  EXPECT_TRUE(String("abc") != String("ab"));
}

TEST(Handles, CopiedTransientDataOwnsItsBytes) {
  char bytes[] = {'a', 'b', 'c'};
  Data kept;
  {
    const TransientData t(bytes, 3);
    EXPECT_EQ(t.manager(), static_cast<DataManager*>(&TransientDataManager::instance()));
    // Assigning from transient data copies the bytes into a buffer, because the array may change
    // or vanish. Overwriting it with 'z' below must not show in the copy.
    kept = t;
  }
  std::memset(bytes, 'z', 3);
  EXPECT_EQ(kept.manager(), static_cast<DataManager*>(&BufferDataManager::instance()));
  EXPECT_EQ(kept.view(), "abc");

  const TransientData none(nullptr, 12);
  EXPECT_TRUE(none.isNull());
  EXPECT_EQ(none.length(), 0u);
}

TEST(Handles, BufferHandlesHoldOneReferenceAndOnePinEach) {
  vqt::Buffer b = vqt::Buffer::fromBytes("hello", 5);
  const uint32_t refs = b.refCount();
  {
    const Data d1(b);
    EXPECT_EQ(b.pinCount(), 1u);
    const Data d2 = d1;
    Data d3;
    d3 = d2;
    // Construction, copying and assignment each add one pin and one reference. Leaving the block
    // must undo all three, or the buffer would stay pinned.
    EXPECT_EQ(b.pinCount(), 3u);
    EXPECT_EQ(b.refCount(), refs + 3);
    EXPECT_EQ(d3.view(), "hello");
  }
  EXPECT_EQ(b.pinCount(), 0u);
  EXPECT_EQ(b.refCount(), refs);
  EXPECT_TRUE(Data(vqt::Buffer()).isNull());
}

TEST(Handles, UTF16HandlesReportBytes) {
  const vqt::UTF16String u("h\xc3\xa9");
  const String h(u);
  // Length counts bytes, not characters: two UTF-16 units make 4.
  EXPECT_EQ(h.length(), 4u);
  const String copy = h;
  EXPECT_EQ(copy.length(), 4u);
  EXPECT_EQ(copy.manager(), static_cast<DataManager*>(&UTF16StringDataManager::instance()));
}

TEST(Handles, URLEncodeAndDecode) {
  struct Case {
    const char* in;
    const char* encoded;
  };
  for (const Case& c : {Case{"a b#c", "a%20b%23c"}, Case{"file:///x/y", "file:///x/y"},
                        Case{"a+b%c?d", "a%2Bb%25c%3Fd"}, Case{"\x7f\xff", "%7F%FF"}}) {
    EXPECT_EQ(urlEncode(String(c.in)).view(), c.encoded) << c.in;
    // Since a plus is encoded as "%2B", decoding gives it back. A bare plus would turn into a
    // space.
    EXPECT_EQ(urlDecode(String(c.encoded)).view(), c.in) << c.encoded;
  }
  struct Decode {
    const char* in;
    const char* out;
  };
  for (const Decode& c : {Decode{"a+b", "a b"}, Decode{"%41", "A"}, Decode{"%zz!", "?!"}, Decode{"ab%", "ab?"},
                          Decode{"ab%4", "ab?"}}) {
    // Each malformed or cut escape becomes a single question mark, and decoding goes on after it:
    // "%zz!" gives "?!".
    EXPECT_EQ(urlDecode(String(c.in)).view(), c.out) << c.in;
  }
  EXPECT_TRUE(urlEncode(String()).isNull());
  EXPECT_TRUE(urlDecode(String()).isNull());
}

TEST(Handles, ClientInformation) {
  // The first result is ignored, as another test in the process may have initialized already. A
  // repeated call must return true.
  initialize();
  EXPECT_TRUE(initialize());
  setClientInfo("jpeg", "80");
  EXPECT_EQ(getClientInfo("jpeg").view(), "80");
  setClientInfo("jpeg", "90");
  EXPECT_EQ(getClientInfo("jpeg").view(), "90");
  EXPECT_TRUE(getClientInfo("never-stored-name").isNull());
  // Storing null reads back the same as a name that was never stored.
  setClientInfo("gone", String());
  EXPECT_TRUE(getClientInfo("gone").isNull());
}

}  // namespace
}  // namespace zq
