#include "analytics/UsageMeterHelpers.h"

#include <cstdlib>


using mira::platform::Value;

namespace {

bool IsAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The characters a URL may hold as they stand, besides letters and digits (the platform's
// percent-escaping leaves these alone).
bool IsLegalInURL(unsigned char c) {
  static constexpr std::string_view kLegal = "!$&'()*+,-./:;=?@_~";
  return c < 0x80 && kLegal.find(static_cast<char>(c)) != std::string_view::npos;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether `s` is well-formed UTF-8 (no overlong two-byte forms, no bytes past U+10FFFF's lead).
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    if (c < 0x80) {
      n = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
    } else {
      return false;
    }
    if (s.size() - i <= n) return false;
    for (size_t k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n + 1;
  }
  return true;
}

}  // namespace

std::string ContextData::description() const {
  std::string out = "value: ";
  if (const std::string* s = value.asString()) out += *s;
  out += " - subValues: {";
  bool first = true;
  for (const auto& [key, node] : subValues) {
    if (!first) out += ", ";
    first = false;
    out += key + " = " + node.description();
  }
  return out + "}";
}

std::string UsageMeterHelpers::urlEncodeString(std::string_view text, std::string_view escapedCharacters) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = IsAlnum(c) || (IsLegalInURL(c) && escapedCharacters.find(ch) == std::string_view::npos);
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string UsageMeterHelpers::unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return {};
    const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return {};
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (!IsValidUtf8(out)) return {};
  return out;
}

bool UsageMeterHelpers::isNumber(std::string_view text) {
  if (text == "0") return true;
  if (text.empty() || text.size() > 18) return false;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return false;
  bool nonZero = false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    if (text[i] != '0') nonZero = true;
  }
  return nonZero;
}

void UsageMeterHelpers::addValue(const Value& value, std::map<std::string, ContextData>& dictionary,
                                 const std::vector<std::string>& subKeys, size_t index) {
  if (index >= subKeys.size()) return;
  ContextData& node = dictionary[subKeys[index]];
  if (index + 1 == subKeys.size()) {
    node.value = value;
  } else {
    addValue(value, node.subValues, subKeys, index + 1);
  }
}

std::map<std::string, ContextData> UsageMeterHelpers::treeFromDictionary(const Value::Dictionary& flat,
                                                                         const std::optional<std::string>& filter) {
  std::map<std::string, ContextData> root;
  for (const auto& [key, value] : flat) {
    if (filter && filter->find(key) == std::string::npos) continue;
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      const size_t dot = key.find('.', start);
      parts.push_back(key.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    addValue(value, root, parts, 0);
  }
  return root;
}

std::string UsageMeterHelpers::serializeToQueryStringFromDictionary(const std::map<std::string, ContextData>& root) {
  std::string out;
  for (const auto& [key, node] : root) {
    const std::string k = urlEncodeString(key);
    if (const std::string* v = node.value.asString(); v && !v->empty()) out += "&" + k + "=" + urlEncodeString(*v);
    if (!node.subValues.empty()) out += "&" + k + "." + serializeToQueryStringFromDictionary(node.subValues) + "&." + k;
  }
  return out;
}

std::string UsageMeterHelpers::serializeToQueryString(const Value::Dictionary& flat,
                                                      const std::optional<std::string>& filter) {
  return serializeToQueryStringFromDictionary(treeFromDictionary(flat, filter));
}
