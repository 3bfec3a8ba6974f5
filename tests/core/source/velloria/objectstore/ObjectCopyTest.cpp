#include <gtest/gtest.h>

#include <string>

#include "ObjectTestUtil.h"
#include "velloria/io/OutputStream.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/objectstore/StreamEdit.h"
#include "velloria/objectstore/ValueWriter.h"
#include "velloria/runtime/Error.h"
#include "testkit/EngineError.h"

namespace velloria::pdf::store {
namespace {

using testing::Describe;

std::string Written(const Object& o) {
  data_io::MemoryOutputStream out;
  WriteValue(*o.value(), out);
  return std::string(reinterpret_cast<const char*>(out.bytes().data()), out.bytes().size());
}

void ExpectError(int32_t code, const std::function<void()>& f) {
  EXPECT_EQ(mira::testkit::ErrorCode([&] { f(); }), code);
}

TEST(ObjectCopy, DeepCopySharesOneNewIdentityAndKeepsNumbers) {
  testing::TestStore store;
  store.Add(7, "<< /Kids [ << /A 1 >> << /B (x) /C 4294967296 >> ] /R 3 0 R /N /Name >>", 2);
  const Object source = store.Get(7);
  IndirectObject copy(&store, {0, 0});
  IndirectObject::CopyConstruct(copy, &store, source);
  Object copied = Object::MakeFromIndirectObject(
      std::shared_ptr<IndirectObject>(std::shared_ptr<IndirectObject>(), &copy), &store);
  EXPECT_EQ(Describe(copied), Describe(source));
  EXPECT_EQ(copy.number, 7);
  EXPECT_EQ(copy.generation, 2);
  const int64_t identity = copied.value()->payload.container->identity;
  EXPECT_NE(identity, source.value()->payload.container->identity);
  Array kids = copied.AsDictionary().GetRequiredArray("Kids");
  EXPECT_EQ(kids.container().identity, identity);
  EXPECT_EQ(kids.GetRequiredDictionary(1).container().identity, identity);
  // The copy is independent of its source.
  source.AsDictionary().GetRequiredArray("Kids").GetRequiredDictionary(0).SetInteger("A", 9);
  EXPECT_EQ(kids.GetRequiredDictionary(0).GetInteger("A", 0), 1);

  // A nested value keeps numbers 0 for the caller; a reference root becomes null.
  IndirectObject nested(&store, {0, 0});
  IndirectObject::CopyConstruct(nested, &store, source.AsDictionary().GetRequiredArray("Kids"));
  EXPECT_EQ(nested.number, 0);
  store.Add(8, "[3 0 R]");
  IndirectObject ref(&store, {0, 0});
  IndirectObject::CopyConstruct(ref, &store, store.Get(8).AsArray().GetDirect(0));
  EXPECT_EQ(ref.RootValue()->tag, kNullTag);
}

TEST(ObjectCopy, LongContainersKeepEveryElementInOrder) {
  // Element counts around and far beyond one element chunk (10).
  for (int n : {9, 10, 11, 47}) {
    testing::TestStore store;
    std::string arr = "[", dict = "<<";
    for (int i = 0; i < n; ++i) {
      arr += std::to_string(i) + " ";
      dict += " /K" + std::to_string(i) + " [" + std::to_string(i) + "]";
    }
    store.Add(1, "<< /A " + arr + "] /D " + dict + " >> >>");
    const Object source = store.Get(1);
    IndirectObject copy(&store, {0, 0});
    IndirectObject::CopyConstruct(copy, &store, source);
    Object copied = Object::MakeFromIndirectObject(
        std::shared_ptr<IndirectObject>(std::shared_ptr<IndirectObject>(), &copy), &store);
    EXPECT_EQ(Describe(copied), Describe(source)) << n;
    EXPECT_EQ(copied.AsDictionary().GetRequiredArray("A").Count(), size_t(n));
  }
}

TEST(ObjectCopy, StreamDataHeldInMemoryIsCopied) {
  testing::TestStore store;
  store.Add(1, "<< /Length 0 >>");
  Dictionary stream = store.Get(1).AsDictionary();
  const std::string data = "payload";
  SetStreamData(stream, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  IndirectObject copy(&store, {0, 0});
  IndirectObject::CopyConstruct(copy, &store, stream);
  const std::string other = "changed";
  SetStreamData(stream, reinterpret_cast<const uint8_t*>(other.data()), other.size());
  Dictionary copied = Object::MakeFromIndirectObject(
                          std::shared_ptr<IndirectObject>(std::shared_ptr<IndirectObject>(), &copy), &store)
                          .AsDictionary();
  const auto bytes = ReadStreamData(copied, 100);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "payload");
}

TEST(ObjectCopy, ObjectsOfEncryptedDocumentsAreNotCopied) {
  struct Keyed : ObjectDecrypter {
    size_t DecryptString(uint8_t*, size_t n) override { return n; }
  };
  testing::TestStore store;
  store.Add(1, "<< /A 1 >>");
  store.objects[1]->setDecrypter(std::make_shared<Keyed>());
  IndirectObject copy(&store, {0, 0});
  ExpectError(kVellorRuntimeUnsupportedErr, [&] { IndirectObject::CopyConstruct(copy, &store, store.Get(1)); });
  EXPECT_TRUE(copy.root().empty());
}

TEST(ObjectSetters, SixtyFourBitIntegersAndArrayStrings) {
  testing::TestStore store;
  store.Add(1, "<< /I 5 /L 4294967296 /N /x >>");
  store.Add(2, "[ <AB> (lit) 3 ]");
  Dictionary d = store.Get(1).AsDictionary();
  d.SetInt64("I", 4294967297LL);
  d.SetInt64("L", -1);
  d.SetInt64("New", 1LL << 40);
  EXPECT_EQ(Written(d), "<</I 4294967297/L -1/N/x/New 1099511627776>>");
  ExpectError(kVellorRuntimeCorruptDataErr, [&] { d.SetInt64("N", 1); });
  EXPECT_EQ(store.modified.size(), 1u);

  Array a = store.Get(2).AsArray();
  const uint8_t bytes[] = {'h', 'i'};
  a.SetString(0, bytes, 2);
  a.SetString(3, bytes, 2);
  EXPECT_EQ(Written(a), "[<6869>(lit) 3(hi)]");
  ExpectError(kVellorRuntimeCorruptDataErr, [&] { a.SetString(5, bytes, 2); });
  ExpectError(kVellorRuntimeCorruptDataErr, [&] { a.SetString(2, bytes, 2); });
  ExpectError(kVellorRuntimeCorruptDataErr, [&] { a.SetString(4, nullptr, 1); });
}

}  // namespace
}  // namespace velloria::pdf::store
