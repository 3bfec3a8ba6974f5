// The one acceptance rule of the services' answers and its bounded JSON decoder.
#include "Services/QorJSONResponseSerializer.h"

#include <gtest/gtest.h>

#include "Services/SVServicesConstants.h"

namespace {

using mira::platform::Value;
using S = QorJSONResponseSerializer;

// Checks how an HTTP answer becomes a decoded value, an error or both. Answer builds responses in
// memory; the first test passes them through the serializer to see how status, media type and body
// combine, and the second feeds the decoder directly and through the serializer with bodies that
// are too deep, too long or cut short. No network is used.
mira::net::HTTPResponse Answer(long status, const std::string& type, const std::string& body) {
  mira::net::HTTPResponse r;
  r.statusCode = status;
  // An empty type leaves the header out altogether, so the row with type "" and body "[1]" tests
  // an answer with no Content-Type, not one with a blank value.
  if (!type.empty()) r.headers.emplace_back("Content-Type", type);
  r.body = body;
  return r;
}

TEST(QorJSONResponseSerializerTest, StatusesAndMediaTypesDecideAcceptance) {
  struct Case {
    long status;
    std::string type, body;
    std::optional<long> error;  // the error's code; nullopt when accepted
    bool parsed;
  } cases[] = {
      {200, "application/json", R"({"a":1})", std::nullopt, true},
      {304, "", "", std::nullopt, false},
      {204, "text/html", "", std::nullopt, false},  // an empty body passes whatever its type
      {199, "application/json", "{}", S::kUnacceptableStatusCode, true},
      {305, "application/json", "", S::kUnacceptableStatusCode, false},
      {401, "application/json", R"({"error":{"code":"Expired"}})", S::kUnacceptableStatusCode, true},
      {404, "application/vnd.talvo.Nimbolt+json", R"({"error":{}})", S::kUnacceptableStatusCode, true},
      {200, "application/json; charset=utf-8", "[1]", std::nullopt, true},
      {200, "APPLICATION/VND.TALVO.QLX+JSON;version=1", "[1]", std::nullopt, true},
      {200, "Image/PNG", "[1]", std::nullopt, true},
      {200, "text/html", "[1]", S::kUnacceptableContentType, false},
      {500, "text/html", "{}", S::kUnacceptableStatusCode, false},  // a refused type is never decoded
      {200, "", "[1]", S::kUnacceptableContentType, false},
      {200, "application/json", "{nope", SVServicesConstants::servicesErrorCode_JSONParsingFailure(), false},
  };
  const S serializer = S::serializer();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.type + " " + c.body);
    const S::Result r = serializer.responseObjectForResponse(Answer(c.status, c.type, c.body));
    // The code is wrapped in an optional so that acceptance, expected as nullopt, and a particular
    // error code go through one comparison.
    EXPECT_EQ(r.error ? std::optional<long>(r.error->code) : std::nullopt, c.error);
    // Checked apart from the error because the two are independent: 401 with JSON gives an error
    // and a value, while 304 with an empty body gives neither.
    EXPECT_EQ(r.responseObject.has_value(), c.parsed);
  }
  // The failure path receives the decoded body with the error, and the answer in the error.
  const S::Result failed = serializer.responseObjectForResponse(Answer(401, "application/json", R"({"error":{"code":"Expired"}})"));
  ASSERT_TRUE(failed.responseObject && failed.error);
  EXPECT_EQ((*failed.responseObject)["error"]["code"], Value("Expired"));
  EXPECT_EQ(failed.error->userInfo["statusCode"], Value(401));
  EXPECT_EQ(serializer.acceptableStatusCodes().count(304), 1u);
  EXPECT_EQ(serializer.acceptableStatusCodes().count(305), 0u);
}

TEST(QorJSONResponseSerializerTest, HostileBodiesAreRefusedAsAnswersOfTheWrongShape) {
  const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The limit is inclusive: exactly kMaxNestingDepth arrays decode, and one more is refused.
  EXPECT_TRUE(S::JSONValueFromData(nested(S::kMaxNestingDepth), 1 << 20));
  EXPECT_FALSE(S::JSONValueFromData(nested(S::kMaxNestingDepth + 1), 1 << 20));
  EXPECT_FALSE(S::JSONValueFromData(R"({"a":)" + nested(300) + "}", 1 << 20));
  // The text is 7 bytes long against a cap of 6, so it is refused although it is valid JSON.
  EXPECT_FALSE(S::JSONValueFromData("[1,2,3]", 6));  // longer than the cap
  // The repeated key keeps its last value, so the array is replaced by {"b":-3}. The array must
  // still parse on the way, including 18446744073709551615, the largest unsigned 64-bit number,
  // which must not make the whole body fail.
  EXPECT_EQ(S::JSONValueFromData(R"({"a":[1,2.5,"x",true,null,18446744073709551615],"a":{"b":-3}})", 1 << 20),
            Value(Value::Dictionary{{"a", Value(Value::Dictionary{{"b", Value(-3)}})}}));

  const S serializer = S::serializer();
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Never closed, so it is malformed as well as too deep; both bodies must end in the same error
  // and not exhaust the stack.
  const std::string open = std::string(100000, '[');
  for (const std::string* body : {&deep, &open}) {
    const S::Result r = serializer.responseObjectForResponse(Answer(200, "application/json", *body));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->domain, SVServicesConstants::servicesErrorDomain());
    EXPECT_EQ(r.error->code, 4);
    EXPECT_FALSE(r.responseObject);
  }
  // An answer the HTTP client kept in a file is past the cap.
  mira::net::HTTPResponse big = Answer(200, "application/json", "");
  // The in-memory body stays empty, which by itself would be accepted, so the error can only come
  // from bodyFile being set.
  big.bodyFile = "/nonexistent/answer";
  const S::Result r = serializer.responseObjectForResponse(big);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, 4);
}

}  // namespace
