// New arrays derived from an array (insert, remove, replace, filter, limit, remove duplicates); the
// array given is never changed. Equality is the elements' own (==). Insertion or replacement at an
// index outside the array, or indexes and objects of different counts, throw std::out_of_range or
// std::invalid_argument, as the platform's array operations refuse them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <vector>

// NSArray(BuildingBlocks)
namespace NSArray_BuildingBlocks {

template <class T>
std::vector<T> arrayByInsertingObject(const std::vector<T>& array, T object, size_t index) {
  if (index > array.size()) throw std::out_of_range("arrayByInsertingObject: index beyond the array");
  std::vector<T> out = array;
  out.insert(out.begin() + std::ptrdiff_t(index), std::move(object));
  return out;
}

template <class T>
std::vector<T> arrayByRemovingObject(const std::vector<T>& array, const T& object) {
  std::vector<T> out = array;
  std::erase(out, object);
  return out;
}

// An index at or past the end gives an unchanged copy.
template <class T>
std::vector<T> arrayByRemovingObjectAtIndex(const std::vector<T>& array, size_t index) {
  std::vector<T> out = array;
  if (index < out.size()) out.erase(out.begin() + std::ptrdiff_t(index));
  return out;
}

// `indexes` ascending, as an index set is; the objects replace them in order.
template <class T>
std::vector<T> arrayByReplacingObjectsAtIndexes(const std::vector<T>& array, const std::vector<size_t>& indexes,
                                                const std::vector<T>& objects) {
  if (indexes.size() != objects.size())
    throw std::invalid_argument("arrayByReplacingObjectsAtIndexes: indexes and objects differ in count");
  std::vector<T> out = array;
  for (size_t i = 0; i < indexes.size(); ++i) {
    if (indexes[i] >= out.size()) throw std::out_of_range("arrayByReplacingObjectsAtIndexes: index beyond the array");
    out[indexes[i]] = objects[i];
  }
  return out;
}

// Each distinct element once, where it first occurs (quadratic, as the lists are short).
template <class T>
std::vector<T> arrayWithoutDuplicates(const std::vector<T>& array) {
  std::vector<T> out;
  for (const T& e : array)
    if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
  return out;
}

template <class T>
std::vector<T> arrayLimitedToCount(const std::vector<T>& array, size_t count) {
  return std::vector<T>(array.begin(), array.begin() + std::ptrdiff_t(std::min(count, array.size())));
}

// The test gets the element, its index and a stop flag; setting the flag ends the walk.
template <class T>
std::vector<T> subarrayOfObjectsPassingTest(const std::vector<T>& array,
                                            const std::function<bool(const T&, size_t, bool& stop)>& test) {
  std::vector<T> out;
  bool stop = false;
  for (size_t i = 0; i < array.size() && !stop; ++i)
    if (test(array[i], i, stop)) out.push_back(array[i]);
  return out;
}

template <class T>
std::vector<T> arrayByReplacingOccurencesOfObject(const std::vector<T>& array, const T& object, const T& replacement) {
  std::vector<T> out = array;
  for (size_t i = 0; i < array.size(); ++i)
    if (array[i] == object) out[i] = replacement;
  return out;
}

}  // namespace NSArray_BuildingBlocks
