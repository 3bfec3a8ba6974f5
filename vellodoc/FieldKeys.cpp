/*
 * Builds and splits the key paths that name form values, and turns UTF-8 field text into PDF
 * text-string bytes. Both combineKeys overloads gather their components into one array for join,
 * while splitIntoTokens cuts a path back into its parts. The functions share no state, and the two
 * with an output vector replace its contents.
 */
#include "vellodoc/FieldKeys.h"

#include <cstdarg>
#include <cstring>
#include <string>

namespace vellodoc {

namespace {

zq::String join(const char* const* components, size_t count) {
  // Each component that is there brings its separator to the next one, so a null last component
  // leaves a trailing separator (which names nothing more).
  std::string path;
  for (size_t i = 0; i < count; ++i) {
    const char* c = components[i];
    if (!c) continue;
    path.append(c);
    // The test is on position, not on what follows: {"AP", null, "N"} still gives "AP /N".
    if (i + 1 < count) path.append(" /");
  }
  return zq::String(path.data(), path.size());
}

}  // namespace

// `count` must equal the number of const char* arguments that follow, since va_arg cannot detect a
// mismatch.
zq::String combineKeys(size_t count, ...) {
  std::vector<const char*> components;
  components.reserve(count);
  va_list args;
  va_start(args, count);
  for (size_t i = 0; i < count; ++i) components.push_back(va_arg(args, const char*));
  va_end(args);
  return join(components.data(), components.size());
}

zq::String combineKeys(std::initializer_list<const char*> components) {
  return join(components.begin(), components.size());
}

void splitIntoTokens(const vqt::String& text, std::vector<vqt::String>& parts, const char* separators) {
  // Cleared before `text` is read, so `text` must not be an element of `parts`.
  parts.clear();
  if (text.isNull() || text.length() == 0) return;
  const std::string_view all = text.view();
  const std::string_view seps = separators ? std::string_view(separators) : std::string_view();
  size_t i = 0;
  while (i < all.size()) {
    while (i < all.size() && seps.find(all[i]) != std::string_view::npos) ++i;
    size_t end = i;
    while (end < all.size() && seps.find(all[end]) == std::string_view::npos) ++end;
    // Trailing separators leave end == i, which adds no part.
    if (end > i) parts.push_back(vqt::String(all.data() + i, end - i));
    i = end;
  }
}

void encodeTextString(const char* utf8, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (!utf8) return;
  encodeTextString(utf8, std::strlen(utf8), bytes);
}

void encodeTextString(const char* utf8, size_t length, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (!utf8) return;
  bool ascii = true;
  // Without the cast, bytes from 0x80 up would be negative where char is signed and pass as ASCII.
  for (size_t i = 0; i < length && ascii; ++i) ascii = static_cast<uint8_t>(utf8[i]) < 0x80;
  if (ascii) {
    bytes.assign(utf8, utf8 + length);
    return;
  }
  // Malformed UTF-8 becomes U+FFFD per maximal ill-formed subpart.
  const vqt::UTF16String units(utf8, length);
  bytes.reserve(2 + 2 * units.length());
  bytes.push_back(0xFE);
  bytes.push_back(0xFF);
  const vqt::UTF16Unit* u = units.data();
  for (size_t i = 0; i < units.length(); ++i) {
    // High byte first: C3 A9 (U+00E9) ends up as FE FF 00 E9.
    bytes.push_back(static_cast<uint8_t>(u[i] >> 8));
    bytes.push_back(static_cast<uint8_t>(u[i] & 0xFF));
  }
}

}  // namespace vellodoc
