/*
 * Builds small PDF documents in memory, reads function dictionaries back out of them and checks
 * how CreateFunction compiles or refuses them. A Doc first collects object bodies; its first Get
 * serializes them and opens a store, and dictionaries are resolved from that store. Compiled
 * functions are run through EvalFloat and EvalByte, while refusals are compared as codes from
 * ErrorCode, where -1 means that nothing was thrown. The tests run from one working function per
 * type, through the nesting bound and a reference cycle, to a table of edge cases.
 */
#include "velloria/functions/CreateFunction.h"

#include "FunctionTestUtil.h"
#include "testkit/PdfBuilder.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/Store.h"

#include <gtest/gtest.h>

#include <string>

namespace velloria::pdf::content {
namespace {

using store::Object;
using testing::ErrorCode;
using testing::EvalByte;
using testing::EvalFloat;

// A document holding the given objects (numbered from 2; 1 is the catalog).
class Doc {
 public:
  int Add(std::string body) { return b_.Add(std::move(body)); }
  int AddStream(std::string dict, std::string_view data) { return b_.AddStream(std::move(dict), data); }
  // Takes an object number before the body exists, so that the body can refer to itself; Set fills
  // it in later.
  int Reserve() { return b_.Reserve(); }
  void Set(int n, std::string body) { b_.Set(n, std::move(body)); }

  // The file is built on the first call and kept, so Add, AddStream and Set must come before it:
  // an object added later is missing from what this returns.
  store::Dictionary Get(int n) {
    if (!store_) {
      bytes_ = b_.Build(catalog_);
      store_ = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(bytes_)));
    }
    return store_->ResolveReference({n, 0}).AsDictionary();
  }

 private:
  mira::testkit::PdfBuilder b_;
  // Relies on b_ being declared above it, since members are initialized in declaration order.
  // Adding the catalog during construction puts it ahead of any object a test adds.
  int catalog_ = b_.Add("<< /Type /Catalog >>");
  // A member rather than a local of Get, because the store is opened on a view of these bytes.
  // Being declared before store_, it is also destroyed after this object's own reference to the
  // store.
  std::string bytes_;
  std::shared_ptr<store::Store> store_;
};

TEST(CreateFunctionTest, BuildsEachTypeFromItsDictionary) {
  Doc doc;
  const int t2 = doc.Add("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 0] /N 2 >>");
  // The explicit length matters: the first sample is a zero byte, and a plain C string would end
  // there.
  const std::string samples("\x00\xff", 2);
  const int t0 = doc.AddStream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8", samples);
  const int t4 = doc.AddStream("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1]", "{ dup 1 exch sub }");
  // Mixes a referenced subfunction with an inline one. Inputs below the bound 0.5 go to t2 and the
  // rest to the inline function, with Encode stretching each half back to [0 1].
  const int t3 = doc.Add("<< /FunctionType 3 /Domain [0 1] /Functions [" + std::to_string(t2) + " 0 R << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 0] /N 1 >>] /Bounds [0.5] /Encode [0 1 0 1] >>");

  // With N = 2 the weight is 0.5 * 0.5 = 0.25, so the outputs are 0.25 of the way from C0 to C1:
  // 0.25, 0.125 and 0.
  std::vector<float> r = EvalFloat(CreateFunction(doc.Get(t2)), {0.5f});
  EXPECT_EQ(r, (std::vector<float>{0.25f, 0.125f, 0.0f}));
  EXPECT_FLOAT_EQ(EvalFloat(CreateFunction(doc.Get(t0)), {0.25f})[0], 0.25f);
  // The program leaves x and 1 - x on the stack, in that order, hence 0.25 and 0.75.
  r = EvalFloat(CreateFunction(doc.Get(t4)), {0.25f});
  EXPECT_FLOAT_EQ(r[0], 0.25f);
  EXPECT_FLOAT_EQ(r[1], 0.75f);
  FunctionRef stitched = CreateFunction(doc.Get(t3));
  EXPECT_EQ(stitched->kind(), kFunctionStitching);
  EXPECT_EQ(stitched->outputs(), 3u);
  // 0.75 lies in the middle of [0.5 1] and is encoded to 0.5; the second subfunction falls from 1
  // to 0, which gives 0.5.
  EXPECT_FLOAT_EQ(EvalFloat(stitched, {0.75f})[0], 0.5f);
  EXPECT_EQ(EvalByte(stitched, {0})[0], 0);
}

TEST(CreateFunctionTest, StitchingNestsAtMostTenLevels) {
  // Tests both sides of the limit: nine stitching functions around the type 2 leaf still compile,
  // a tenth is refused.
  for (int levels : {9, 10}) {
    Doc doc;
    int inner = doc.Add("<< /FunctionType 2 /Domain [0 1] /N 1 >>");
    for (int i = 0; i < levels; ++i) {
      // Wraps the previous object, so the number left in inner is the outermost function. A single
      // subfunction has no inner boundary, which is why Bounds is empty.
      inner = doc.Add("<< /FunctionType 3 /Domain [0 1] /Functions [" + std::to_string(inner) +
                      " 0 R] /Bounds [] /Encode [0 1] >>");
    }
    const int32_t code = ErrorCode([&] { CreateFunction(doc.Get(inner)); });
    EXPECT_EQ(code, levels == 9 ? -1 : kVellorRuntimeCorruptDataErr) << levels << " stitching levels";
  }
}

TEST(CreateFunctionTest, SelfReferencingStitchingFails) {
  Doc doc;
  // The number has to be known before the body is written, as the body names its own object as its
  // subfunction. Following that reference would never reach a leaf, so creation must end with an
  // error instead of recursing on.
  const int self = doc.Reserve();
  doc.Set(self, "<< /FunctionType 3 /Domain [0 1] /Functions [" + std::to_string(self) +
                    " 0 R] /Bounds [] /Encode [0 1] >>");
  EXPECT_EQ(ErrorCode([&] { CreateFunction(doc.Get(self)); }), kVellorRuntimeCorruptDataErr);
}

TEST(CreateFunctionTest, RefusesMalformedDictionaries) {
  struct Case {
    const char* body;
    const char* stream;  // null for a plain dictionary
    // The expected ErrorCode. The rows with -1 must compile: a reversed Domain is accepted
    // although a reversed Range is not, and names behind the needed entries of Size, Encode and
    // Decode do no harm, while a name inside the needed part of Encode is corrupt data. Negative
    // or huge Size values give the limit error instead.
    int32_t code;
  } cases[] = {
      {"/FunctionType 1 /Domain [0 1]", nullptr, kVellorRuntimeCorruptDataErr},
      {"/FunctionType 5 /Domain [0 1] /N 1", nullptr, kVellorRuntimeCorruptDataErr},
      {"/FunctionType 2.0 /Domain [0 1] /N 1", nullptr, kVellorRuntimeCorruptDataErr},
      {"/Domain [0 1] /N 1", nullptr, kVellorRuntimeCorruptDataErr},
      {"/FunctionType 2 /N 1", nullptr, kVellorRuntimeCorruptDataErr},
      {"/FunctionType 2 /Domain 1 /N 1", nullptr, kVellorRuntimeCorruptDataErr},
      {"/FunctionType 2 /Domain [0 /x] /N 1", nullptr, kVellorRuntimeCorruptDataErr},
      {"/FunctionType 2 /Domain [0 1] /Range 1 /N 1", nullptr, kVellorRuntimeCorruptDataErr},
      {"/FunctionType 2 /Domain [0 1]", nullptr, kVellorRuntimeCorruptDataErr},
      {"/FunctionType 2 /Domain [0 1] /N /one", nullptr, kVellorRuntimeCorruptDataErr},
      {"/FunctionType 2 /Domain [0 1] /C0 5 /N 1", nullptr, kVellorRuntimeCorruptDataErr},
      {"/FunctionType 2 /Domain [1 0] /N 1", nullptr, -1},
      {"/FunctionType 2 /Domain [0 1] /Range [1 0] /N 1", nullptr, kVellorRuntimeCorruptDataErr},
      {"/FunctionType 3 /Domain [0 1] /Functions [1] /Bounds [] /Encode [0 1]", nullptr, kVellorRuntimeCorruptDataErr},
      {"/FunctionType 3 /Domain [0 1] /Bounds [] /Encode [0 1]", nullptr, kVellorRuntimeCorruptDataErr},
      {"/FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8", "\x01\x02", kVellorRuntimeCorruptDataErr},
      {"/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8", "\x01", kVellorRuntimeCorruptDataErr},
      {"/FunctionType 0 /Domain [0 1] /Range [0 1] /Size 2 /BitsPerSample 8", "\x01\x02", kVellorRuntimeCorruptDataErr},
      {"/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2]", "\x01\x02", kVellorRuntimeCorruptDataErr},
      {"/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2.5] /BitsPerSample 8", "\x01\x02", kVellorRuntimeCorruptDataErr},
      {"/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 /Decode 3", "\x01\x02", kVellorRuntimeCorruptDataErr},
      {"/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [-2] /BitsPerSample 8", "\x01\x02", kVellorRuntimeLimitErr},
      {"/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [100000 100000] /BitsPerSample 8", "\x01\x02", kVellorRuntimeLimitErr},
      {"/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2 /x] /BitsPerSample 8 /Encode [0 1 /x] /Decode [0 1 /y]", "\x01\x02", -1},
      {"/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 /Encode [0 /x]", "\x01\x02", kVellorRuntimeCorruptDataErr},
      {"/FunctionType 4 /Domain [0 1] /Range 1", "{ }", kVellorRuntimeCorruptDataErr},
      {"/FunctionType 4 /Domain [0 1]", "{ }", kVellorRuntimeCorruptDataErr},
      {"/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ dup", kVellorRuntimeCorruptDataErr},
      {"/FunctionType 4 /Domain [0 1] /Range [0 1]", nullptr, kVellorRuntimeCorruptDataErr},
  };
  for (const Case& c : cases) {
    Doc doc;
    // A plain body gets its dictionary brackets here, while a stream body is passed without them.
    // The stream text is measured as a C string, so sample data in the table must not contain a
    // zero byte.
    const int n = c.stream ? doc.AddStream(c.body, c.stream) : doc.Add(std::string("<< ") + c.body + " >>");
    EXPECT_EQ(ErrorCode([&] { CreateFunction(doc.Get(n)); }), c.code) << c.body;
  }
}

}  // namespace
}  // namespace velloria::pdf::content
