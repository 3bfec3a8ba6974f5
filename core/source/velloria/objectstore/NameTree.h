// Lookup of byte-string keys in a PDF name tree (named destinations, embedded files, ...).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "velloria/objectstore/Object.h"

namespace velloria::pdf::store {

class NameTree {
 public:
  // The value stored under `key` in the tree rooted at `node`, resolved one level; a null handle
  // when the key is not in the tree. A leaf's /Names is searched completely (unsorted arrays
  // work); an intermediate node descends into the first kid whose /Limits hold the key.
  // Malformed nodes are kVellorRuntimeCorruptDataErr; nesting past the stack budget
  // kVellorRuntimeStackLimitErr.
  static Object Lookup(const Dictionary& node, std::span<const uint8_t> key);
  static Object Lookup(const Dictionary& node, std::string_view key) {
    return Lookup(node, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
  }

  // Unsigned byte order, a proper prefix first: negative, 0 or positive.
  static int CompareKey(std::span<const uint8_t> a, std::span<const uint8_t> b);
};

}  // namespace velloria::pdf::store

namespace velloria::pdf::document {

// The name-tree lookup under the name the document layer calls it by.
inline store::Object LookupNameTree(const store::Dictionary& node, std::span<const uint8_t> key) {
  return store::NameTree::Lookup(node, key);
}

}  // namespace velloria::pdf::document
