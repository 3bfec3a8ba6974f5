// The objects of the corpus's files, for sweeps that check every object of one kind (a colour
// space, a function) wherever a file holds it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "testkit/Corpus.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

namespace mira::testkit {

// Calls `visit(file, store)` for each corpus file that is not encrypted (its streams need the
// security layer) and of 4 MiB at most (larger ones cost time), opened; files the store cannot
// open are the store's tests' business and passed over. Returns how many files it opened.
template <class Visit>
int ForEachPlainCorpusFile(Visit visit) {
  int files = 0;
  for (const CorpusFile& file : Corpus()) {
    const auto& encrypted = file.facts["encrypted"];
    if (!encrypted.is_boolean() || encrypted.get<bool>()) continue;
    const auto& size = file.facts["size"];
    if (!size.is_number() || size.get<int64_t>() > (4 << 20)) continue;
    std::shared_ptr<velloria::pdf::store::Store> store;
    try {
      store = std::make_shared<velloria::pdf::store::Store>(
          velloria::data_io::FileDataStore::Open(file.path.string()));
    } catch (const velloria::error&) {
      continue;
    }
    ++files;
    visit(file, store);
  }
  return files;
}

// Calls `visit(dict)` for each dictionary among the direct values of `value` (every indirect object
// is visited on its own), `value` itself included, bounded in depth and breadth.
template <class Visit>
void ForEachDirectDictionary(const velloria::pdf::store::Object& value, Visit& visit, int depth, int& budget) {
  using namespace velloria::pdf::store;
  if (depth > 12 || --budget < 0) return;
  if (value.IsDictionary()) {
    const Dictionary dict = value.AsDictionary();
    visit(dict);
    for (DictionaryIterator it(dict); !it.AtEnd(); it.Next()) {
      const Object v = it.MakeKey(1);
      if (v.IsDictionary() || v.IsArray()) ForEachDirectDictionary(v, visit, depth + 1, budget);
    }
  } else if (value.IsArray()) {
    const Array array = value.AsArray();
    for (size_t i = 0, count = array.Count(); i < count; ++i) {
      const Object v = array.GetDirect(i);
      if (v.IsDictionary() || v.IsArray()) ForEachDirectDictionary(v, visit, depth + 1, budget);
    }
  }
}

// Calls `visit(dict, where)` for each dictionary of each indirect object of `store` (numbers up to
// 200000, for half a second at most), `where` naming the file `rel` and the object. Objects the
// store cannot read, and malformed containers met on the way, are no fault of what is checked:
// they are passed over.
template <class Visit>
void ForEachDictionaryOfObjects(velloria::pdf::store::Store& store, const std::string& rel, Visit visit) {
  using velloria::pdf::store::Dictionary;
  using velloria::pdf::store::Object;
  const auto start = std::chrono::steady_clock::now();
  const int32_t highest = std::min(store.highest_object_number(), 200000);
  for (int32_t num = 1; num <= highest; ++num) {
    if ((num & 255) == 0 && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500)) break;
    const std::string where = rel + " object " + std::to_string(num);
    auto at = [&](const Dictionary& dict) { visit(dict, where); };
    try {
      const Object root = Object::MakeFromIndirectObject(store.GetIndirectObject(num), &store);
      int budget = 100000;
      ForEachDirectDictionary(root, at, 0, budget);
    } catch (const velloria::error&) {
      // an object or a container the store cannot read
    }
  }
}

}  // namespace mira::testkit
