// The struct kind "vqt::BitmapImageStruct": an image with its pixel buffer, weakly
// referenceable through its first payload word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zq/StructDescriptor.h"
#include "zq/Value.h"

namespace vqt {

extern const StructDescriptor kBitmapImageDescriptor;

struct BitmapImageStruct {
  uintptr_t backPointer;  // address of the word of a weak reference to this image, 0 when none
  int32_t x0, y0, x1, y1;
  uintptr_t plain[3];
  Word value;
  Word buffer;  // a buffer value: the pixels
  Word vector;  // a vector value

  // A new image holding references to the three values; no back-pointer.
  static Value create(int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Value& buffer,
                      const Value& vector = Value(), const Value& value = Value());
};

// Makes the new empty vector of a copied image (capacity 10). The vector kind's start-up code installs
// the maker; until then a copied image has a null vector.
using VectorMaker = Value (*)(size_t capacity);
void setVectorMaker(VectorMaker maker);

}  // namespace vqt
