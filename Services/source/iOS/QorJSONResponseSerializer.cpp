/*
 * Turns an HTTP answer into a decoded value, an error or both. responseObjectForResponse checks
 * the status, then the media type, and hands a body held in memory to JSONValueFromData, which
 * runs the nlohmann SAX parser into BoundedBuilder. The builder keeps its open containers in a
 * vector, so nesting costs heap entries and not stack frames. Refusals of status and type carry
 * the answer's details; an undecodable body with an accepted status gives the parsing error.
 */
#include "Services/QorJSONResponseSerializer.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "Services/SVServicesError.h"
#include "platform/net/Session.h"

using mira::platform::Error;
using mira::platform::Value;

namespace {

using json = nlohmann::json;

// Builds the value as the parser reports it, with an explicit stack of open containers; refuses an
// opening past the depth bound, which stops the parser at once.
class BoundedBuilder {
 public:
  explicit BoundedBuilder(int maxDepth) : maxDepth_(maxDepth) {}

  bool null() { return add(Value()); }
  bool boolean(bool b) { return add(Value(b)); }
  bool number_integer(json::number_integer_t n) { return add(Value(static_cast<int64_t>(n))); }
  bool number_unsigned(json::number_unsigned_t n) {
    // Past the largest int64_t, 9223372036854775807, a cast would turn the number negative, so
    // 18446744073709551615 is kept as a double, rounded to about 1.8446744073709552e19.
    if (n <= static_cast<json::number_unsigned_t>(std::numeric_limits<int64_t>::max()))
      return add(Value(static_cast<int64_t>(n)));
    return add(Value(static_cast<double>(n)));
  }
  bool number_float(json::number_float_t d, const json::string_t&) { return add(Value(static_cast<double>(d))); }
  bool string(json::string_t& s) { return add(Value(std::move(s))); }
  bool binary(json::binary_t&) { return false; }

  bool start_object(std::size_t) { return open(true); }
  // The name waits in the open object's frame; a nested container gets a frame of its own, so the
  // outer name is still there when the inner value closes.
  bool key(json::string_t& k) {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::optional<Value> result() { return std::move(result_); }

 private:
  struct Frame {
    bool isObject = false;
    Value::Array array;
    Value::Dictionary dictionary;
    std::string key;
  };

  bool open(bool isObject) {
    // The count is taken before the push: with a bound of 256 the 256th open container is accepted
    // and the 257th stops the parse.
    if (static_cast<int>(stack_.size()) >= maxDepth_) return false;
    stack_.emplace_back();
    stack_.back().isObject = isObject;
    return true;
  }
  bool close() {
    // Moved out before the pop, since add() must find the enclosing container on top, or an empty
    // stack for the outermost one.
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    return add(frame.isObject ? Value(std::move(frame.dictionary)) : Value(std::move(frame.array)));
  }
  bool add(Value v) {
    if (stack_.empty()) {
      result_ = std::move(v);
      return true;
    }
    Frame& top = stack_.back();
    // A repeated name overwrites the earlier value: {"a":1,"a":2} leaves 2.
    if (top.isObject) top.dictionary[top.key] = std::move(v);
    else top.array.push_back(std::move(v));
    return true;
  }

  int maxDepth_;
  std::vector<Frame> stack_;
  std::optional<Value> result_;
};

Error UnacceptableAnswer(const mira::net::HTTPResponse& response, long code) {
  return Error{QorJSONResponseSerializer::responseSerializationErrorDomain(), code,
               Value(Value::Dictionary{{"statusCode", Value(static_cast<int64_t>(response.statusCode))},
                                       {"url", Value(response.url)},
                                       {"contentType", Value(response.valueForHTTPHeaderField("Content-Type"))}})};
}

}  // namespace

std::set<long> QorJSONResponseSerializer::acceptableStatusCodes() const {
  std::set<long> codes;
  for (long s = kFirstAcceptedStatus; s <= kLastAcceptedStatus; ++s) codes.insert(s);
  return codes;
}

std::set<std::string> QorJSONResponseSerializer::acceptableContentTypes() const {
  return {"application/json",     "application/vnd.talvo.nimbolt+json", "application/vnd.talvo.qlx+json",
          "application/pdf",      "application/msword",                 "application/mspowerpoint",
          "application/vnd.ms-excel", "application/octet-stream",       "text/rtf",
          "image/jpeg",           "image/png"};
}

std::string QorJSONResponseSerializer::mediaType(std::string_view contentType) {
  // "Application/JSON; charset=utf-8" becomes "application/json"; without a semicolon find gives
  // npos and substr keeps the whole text.
  contentType = contentType.substr(0, contentType.find(';'));
  std::string out;
  for (char c : contentType)
    if (!std::isspace(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<Value> QorJSONResponseSerializer::JSONValueFromData(std::string_view data, size_t maxBytes) {
  if (data.size() > maxBytes) return std::nullopt;
  BoundedBuilder builder(kMaxNestingDepth);
  if (!json::sax_parse(data.begin(), data.end(), &builder, json::input_format_t::json, /*strict=*/true))
    return std::nullopt;
  return builder.result();
}

QorJSONResponseSerializer::Result QorJSONResponseSerializer::responseObjectForResponse(
    const mira::net::HTTPResponse& response) const {
  Result result;
  const bool statusAccepted = response.statusCode >= kFirstAcceptedStatus && response.statusCode <= kLastAcceptedStatus;
  // The error is set but the method goes on, so a JSON explanation in a refused answer still
  // reaches the caller.
  if (!statusAccepted) result.error = UnacceptableAnswer(response, kUnacceptableStatusCode);
  // A body too large for memory is kept in a file by the HTTP client: beyond the decoder's cap.
  const bool hasBody = !response.body.empty() || !response.bodyFile.empty();
  // An answer without a body needs no media type: a 204 ends here with neither value nor error.
  if (!hasBody) return result;
  if (!acceptableContentTypes().count(mediaType(response.valueForHTTPHeaderField("Content-Type")))) {
    if (statusAccepted) result.error = UnacceptableAnswer(response, kUnacceptableContentType);
    return result;
  }
  // A body kept in a file is not read, so with an accepted status it ends in the parsing error
  // below.
  if (response.bodyFile.empty()) result.responseObject = JSONValueFromData(response.body, mira::net::Session::kDefaultMemoryLimit);
  if (!result.responseObject && statusAccepted) result.error = sv::JSONParsingError();
  return result;
}
