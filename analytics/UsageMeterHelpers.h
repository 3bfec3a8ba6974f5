// The text operations of hit requests: percent escaping, the context-data tree and its
// serialisation into nested query groups ("&a.&b=1&.a").
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

// A node of a context-data tree: a value (empty when made) and the nodes below it.
struct ContextData {
  mira::platform::Value value = std::string();
  std::map<std::string, ContextData> subValues;
  // "value: V - subValues: {...}", for logs.
  std::string description() const;
};

class UsageMeterHelpers {
 public:
  // The characters escape() encodes besides everything outside ASCII letters, digits and "-._*/@".
  static constexpr const char* kEscapedCharacters = "'~?:=&;$!(),+";
  // The second escaping of the light-data block, which keeps the block's "&" and "=".
  static constexpr const char* kLightDataEscapedCharacters = "'~?:;$!(),+";

  // Percent-encodes (upper-case hex, UTF-8 bytes) every byte that is not an ASCII letter or digit
  // and is either outside the characters a URL may hold or one of `escapedCharacters`.
  static std::string urlEncodeString(std::string_view text, std::string_view escapedCharacters = kEscapedCharacters);
  // Undoes percent escapes; the empty text when an escape is malformed or the result is not UTF-8.
  static std::string unescape(std::string_view text);
  // True for "0" and for texts that read as a non-zero integer.
  static bool isNumber(std::string_view text);

  // The tree of a flat map of dotted keys; only keys that contain `filter` as a substring are taken
  // when a filter is given. Later keys overwrite earlier values at the same path.
  static std::map<std::string, ContextData> treeFromDictionary(const mira::platform::Value::Dictionary& flat,
                                                               const std::optional<std::string>& filter);
  static void addValue(const mira::platform::Value& value, std::map<std::string, ContextData>& dictionary,
                       const std::vector<std::string>& subKeys, size_t index);
  // "&k=v" for each node with a non-empty text value, then "&k.<children>&.k" for its sub-values.
  static std::string serializeToQueryStringFromDictionary(const std::map<std::string, ContextData>& root);
  // The two together (serializeToQueryString:varFilter:).
  static std::string serializeToQueryString(const mira::platform::Value::Dictionary& flat,
                                            const std::optional<std::string>& filter);
};
