/*
 * Sends a sample object through the archiver and back, then feeds hand-written documents to the
 * unarchiver. An archive is JSON with a version, and an object in it carries its class name;
 * decoding looks that name up among the registered classes and calls the function registered for
 * it. The registration therefore has to come before any decoding, which the fixture sees to.
 * Whatever does not fit reads as absent: a single field where only that is wrong, or the whole
 * result where the document itself is.
 */
#include "platform/foundation/KeyedArchiver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace mira::platform {
namespace {

// A sample class carrying one value of every kind and an optional child.
class Sample : public Object, public KeyedCoding {
 public:
  // The fields are optional so that an absent value differs from a stored zero, false or empty
  // one.
  std::optional<std::string> text;
  std::optional<int64_t> big;
  std::optional<int32_t> small;
  std::optional<double> real;
  std::optional<bool> flag;
  std::optional<Date> date;
  std::optional<Data> data;
  std::optional<Value> plain;
  Ref<Sample> child;
  std::vector<Ref<Sample>> children;

  // This name is written into the archive and must equal the one registered by the fixture, or
  // archived objects will not be found again.
  std::string classNameForKeyedArchiver() const override { return "Sample"; }
  void encodeWithCoder(KeyedArchiver& c) const override {
    if (text) c.encodeString(*text, "text");
    if (big) c.encodeInt64(*big, "big");
    if (small) c.encodeInt32(*small, "small");
    if (real) c.encodeDouble(*real, "real");
    if (flag) c.encodeBool(*flag, "flag");
    if (date) c.encodeDate(*date, "date");
    if (data) c.encodeData(*data, "data");
    if (plain) c.encodeValue(*plain, "plain");
    // Called even when there is no child; the null must read back as no child.
    c.encodeObject(child.get(), "child");
    if (!children.empty()) c.encodeObjects(children, "children");
  }
  // Must use the same keys as the encoding method. No step can fail: a missing key or a value of
  // another kind leaves its field empty, and the object is returned with what could be read.
  static Ref<Object> decode(KeyedUnarchiver& c) {
    auto s = make<Sample>();
    s->text = c.decodeStringForKey("text");
    s->big = c.decodeInt64ForKey("big");
    s->small = c.decodeInt32ForKey("small");
    s->real = c.decodeDoubleForKey("real");
    s->flag = c.decodeBoolForKey("flag");
    s->date = c.decodeDateForKey("date");
    s->data = c.decodeDataForKey("data");
    s->plain = c.decodeValueForKey("plain");
    s->child = cast<Sample>(c.decodeObjectForKey("child"));
    // An element that could not be decoded is kept as null, so the others keep their positions.
    if (auto list = c.decodeObjectsForKey("children"))
      for (auto& o : *list) s->children.push_back(cast<Sample>(o));
    return s;
  }
};

class KeyedArchiverTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The registry is static, so the registration
  // serves the later tests as well.
  static void SetUpTestSuite() { KeyedUnarchiver::registerClass("Sample", &Sample::decode); }
};

Data Bytes(const std::string& s) { return Data(s.data(), s.size()); }

// Null if the archive cannot be read, so callers check the result before using it.
Ref<Sample> RoundTrip(const Sample& s) {
  return cast<Sample>(KeyedUnarchiver::unarchivedObjectWithData(KeyedArchiver::archivedDataWithRootObject(s)));
}

TEST_F(KeyedArchiverTest, EveryKindRoundTripsAndKeepsItsKind) {
  Sample s;
  s.text = "naïve \"quoted\"";
  // The integers sit at the ends of their ranges, where a detour through a narrower type would
  // show.
  s.big = INT64_MIN;
  s.small = INT32_MAX;
  s.real = 2.0;  // a whole double stays a double
  // A stored false has to come back as false and not as absent.
  s.flag = false;
  s.date = Date(439833771.25);
  s.data = Data(std::vector<uint8_t>{0, 0xff, 0x10});
  // The key "$class" also marks archived objects. In a plain dictionary it is ordinary data, and
  // the archiver must keep the two apart.
  s.plain = Value(Value::Dictionary{{"$class", "not an object"},
                                    {"list", Value::Array{1, 1.5, "x", true, Value(), Value::Array{}}},
                                    {"when", Date(5)}});
  auto back = RoundTrip(s);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text, s.text);
  EXPECT_EQ(back->big, s.big);
  EXPECT_EQ(back->small, s.small);
  EXPECT_EQ(back->real, 2.0);
  EXPECT_EQ(back->flag, false);
  EXPECT_EQ(back->date, s.date);
  EXPECT_EQ(back->data, s.data);
  EXPECT_EQ(back->plain, s.plain);
  EXPECT_FALSE(back->child);

  // JSON has no notation for infinity or NaN, so these need a form of their own in the archive.
  // NaN is unequal even to itself and is therefore checked with isnan.
  for (double d : {double(INFINITY), -double(INFINITY), double(NAN), -0.0, 1e300}) {
    Sample r;
    r.real = d;
    auto rb = RoundTrip(r);
    ASSERT_TRUE(rb && rb->real) << d;
    if (std::isnan(d))
      EXPECT_TRUE(std::isnan(*rb->real));
    else
      EXPECT_EQ(*rb->real, d);
  }
}

TEST_F(KeyedArchiverTest, NestedObjectsAndRootListsRoundTrip) {
  auto leaf = make<Sample>();
  leaf->text = "leaf";
  auto middle = make<Sample>();
  middle->child = leaf;
  // The same leaf is reachable three times, once as child and twice in the list. The checks
  // compare its text and do not ask whether it comes back as one shared object.
  middle->children = {leaf, leaf};
  auto back = RoundTrip(*middle);
  ASSERT_TRUE(back && back->child && back->children.size() == 2);
  EXPECT_EQ(back->child->text, "leaf");
  EXPECT_EQ(back->children[1]->text, "leaf");

  auto list = KeyedUnarchiver::unarchivedObjectsWithData(KeyedArchiver::archivedDataWithRootObjects(
      std::vector<Ref<Sample>>{leaf, middle}));
  ASSERT_TRUE(list && list->size() == 2);
  EXPECT_EQ(cast<Sample>((*list)[0])->text, "leaf");
  EXPECT_TRUE(cast<Sample>((*list)[1])->child);
  // A list is no object and an object no list.
  EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectWithData(
      KeyedArchiver::archivedDataWithRootObjects(std::vector<Ref<Sample>>{leaf})));
  EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectsWithData(KeyedArchiver::archivedDataWithRootObject(*leaf)));
}

TEST_F(KeyedArchiverTest, ValuesOfAnotherKindReadAsAbsent) {
  // Kinds are not converted: 1.0 is no integer, 3 is no double and "true" is no bool. 4294967296
  // is 2^32 and does not fit 32 bits, so it is absent rather than cut to 0. The root object still
  // decodes.
  const std::string doc = R"({"$archive":1,"root":{"$class":"Sample",
      "text":5, "big":1.0, "small":4294967296, "real":3, "flag":"true", "date":{"$date":"x"},
      "data":{"$data":"!!"}, "child":{"$class":"Nobody"}, "children":{"$class":"Sample"}}})";
  auto s = cast<Sample>(KeyedUnarchiver::unarchivedObjectWithData(Bytes(doc)));
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->text);
  EXPECT_FALSE(s->big);
  EXPECT_FALSE(s->small);
  EXPECT_FALSE(s->real);
  EXPECT_FALSE(s->flag);
  EXPECT_FALSE(s->date);
  EXPECT_FALSE(s->data);
  EXPECT_FALSE(s->child);
  EXPECT_TRUE(s->children.empty());
}

TEST_F(KeyedArchiverTest, HostileDocumentsDecodeAsNothing) {
  // Opens 100000 nested objects and closes none. Parsing has to give up in an orderly way instead
  // of using up the stack.
  std::string deep = R"({"$archive":1,"root":)";
  for (int i = 0; i < 100000; ++i) deep += R"({"$class":"Sample","child":)";
  const std::string cases[] = {
      "",
      "not json",
      "[]",
      R"({"root":{"$class":"Sample"}})",              // no version
      R"({"$archive":2,"root":{"$class":"Sample"}})",  // another version
      R"({"$archive":1})",
      R"({"$archive":1,"root":{"$class":"Unknown"}})",
      R"({"$archive":1,"root":{"$class":7}})",
      R"({"$archive":1,"root":{"$class":"Sample","text":"cut)",
      deep,
      std::string(KeyedUnarchiver::kMaxArchiveBytes + 1, ' '),
  };
  for (const auto& c : cases) {
    // Both entry points must refuse each document. The message shows 60 characters at most, since
    // two of the cases are very long.
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectWithData(Bytes(c))) << c.substr(0, 60);
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectsWithData(Bytes(c))) << c.substr(0, 60);
  }
  // Foreign elements of a list keep their places as nothing.
  auto list = KeyedUnarchiver::unarchivedObjectsWithData(
      Bytes(R"({"$archive":1,"root":[{"$class":"Sample"},5,{"$class":"Gone"},null]})"));
  // The elements are a valid object, a number, an unknown class and null. The list still has four
  // places, so indexes keep their meaning.
  ASSERT_TRUE(list && list->size() == 4);
  EXPECT_TRUE((*list)[0]);
  EXPECT_FALSE((*list)[1] || (*list)[2] || (*list)[3]);
}

TEST_F(KeyedArchiverTest, ACycleIsCutAndTheArchiveStillReads) {
  auto a = make<Sample>();
  a->child = a;  // a cycle: cut at the depth bound
  a->date = Date(1);
  a->real = INFINITY;
  a->plain = Value(Value::Array{Value::Array{Data()}});
  auto back = RoundTrip(*a);
  int depth = 0;
  // Follows the chain of copies that the cycle was unrolled into. It has to be finite, with more
  // than 10 objects but no more than the depth limit.
  for (Ref<Sample> s = back; s; s = s->child) ++depth;
  EXPECT_GT(depth, 10);
  EXPECT_LE(depth, KeyedArchiver::kMaxDepth);
  EXPECT_EQ(back->date, Date(1));
  // The object holds a reference to itself; clearing it lets the object be released.
  a->child = nullptr;
}

TEST_F(KeyedArchiverTest, ARenamedClassDecodesAsItsNewName) {
  const Data old = Bytes(R"({"$archive":1,"root":{"$class":"OldSample","text":"kept"}})");
  EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectWithData(old));
  // The current, registered name comes first and the name found in old archives second. Before
  // this call the old name is unknown, and the same bytes decode as nothing.
  KeyedUnarchiver::setClassForClassName("Sample", "OldSample");
  auto s = cast<Sample>(KeyedUnarchiver::unarchivedObjectWithData(old));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text, "kept");
}

}  // namespace
}  // namespace mira::platform
