/*
 * Checks Base64 both ways through Data, then how a Value answers for the kind it holds. Typed
 * accessors give nothing for another kind, while numberValue also accepts booleans and integers.
 */
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

#include <string>

namespace mira::platform {
namespace {

TEST(ValueTest, Base64RoundTripsAndRejectsGarbage) {
  // Lengths of 1, 2 and 3 bytes take two, one and no padding signs. The last case holds a zero
  // byte, so its length is passed explicitly.
  const struct {
    std::string bytes;
    const char* base64;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\x00\x10", 3), "/wAQ"}};
  for (const auto& c : cases) {
    Data d(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(d.base64EncodedString(), c.base64);
    auto back = Data::fromBase64(c.base64);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, d);
  }
  // The newline is skipped and missing padding accepted: three bytes from Zm9v and one from Yg.
  EXPECT_EQ(Data::fromBase64("Zm9v\nYg")->length(), 4u);
  for (const char* bad : {"Zm9v!", "Z", "Zg==Zg", "Zg==="}) EXPECT_FALSE(Data::fromBase64(bad)) << bad;
}

TEST(ValueTest, KindsAnswerOnlyForThemselves) {
  Value::Dictionary dict{{"b", true}, {"i", 3}, {"r", 2.5}, {"s", "text"}, {"a", Value::Array{1, "x"}}};
  Value v(dict);
  EXPECT_EQ(v.kind(), Value::Kind::Dictionary);
  EXPECT_EQ(v["b"].asBool(), true);
  EXPECT_FALSE(v["b"].asInteger());
  EXPECT_EQ(v["i"].asInteger(), 3);
  EXPECT_FALSE(v["i"].asReal());
  EXPECT_EQ(v["i"].numberValue(), 3.0);
  EXPECT_EQ(v["b"].numberValue(), 1.0);
  EXPECT_FALSE(v["s"].numberValue());
  EXPECT_EQ(*v["s"].asString(), "text");
  EXPECT_EQ(v["a"].asArray()->size(), 2u);
  EXPECT_TRUE(v["missing"].isNull());
  EXPECT_TRUE(Value(3)["x"].isNull());
  Value copy = v;
  EXPECT_EQ(copy, v);
  // Equality compares kind too.
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_NE(Value(Value::Array{1}), Value(Value::Array{2}));
}

}  // namespace
}  // namespace mira::platform
