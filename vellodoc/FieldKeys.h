// Key paths of form field values and the text-string encoding of field text.
//
// A key path names a value reachable from a field's dictionary: components separated by runs of
// blanks, slashes or backslashes; in a dictionary a component is a key (the name's bytes without
// the slash), in an array a decimal index. A path starting "/Catalog" is resolved from the
// document catalog after its first ten characters ("/Catalog" and the " /" combineKeys writes
// after it) are dropped.
#pragma once

#include "zq/Handles.h"
#include "zq/String.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vellodoc {

// The separator characters of key paths.
inline constexpr const char* kKeySeparators = " /\\";
// The prefix of paths resolved from the catalog, and how many characters of it are dropped.
inline constexpr const char* kCatalogKeyPrefix = "/Catalog";
inline constexpr size_t kCatalogPrefixDropped = 10;

// Joins the components with " /" between consecutive ones ("AP", "N" gives "AP /N"). A null
// component adds neither text nor separator (a null last component leaves the separator of the one
// before it).
zq::String combineKeys(size_t count, ...);
zq::String combineKeys(std::initializer_list<const char*> components);

// Clears `parts`, then appends every maximal run of characters of `text` that are not among
// `separators` (empty runs dropped). A null or empty text leaves `parts` empty.
void splitIntoTokens(const vqt::String& text, std::vector<vqt::String>& parts, const char* separators);

// `bytes` becomes the UTF-8 text unchanged when every byte is below 0x80, else FE FF and the
// text in UTF-16BE (a NUL is a character like any other). A null text leaves `bytes` empty.
void encodeTextString(const char* utf8, std::vector<uint8_t>& bytes);
void encodeTextString(const char* utf8, size_t length, std::vector<uint8_t>& bytes);

}  // namespace vellodoc
