/*
 * Gives checked access to the elements of a colour-space array: most accessors go through Element,
 * which raises an error for an index outside the array before the value is converted to the type
 * asked for.
 */
#include "velloria/color/CSArray.h"

#include "velloria/runtime/Error.h"

namespace velloria::pdf::pdfcolor {

using store::Object;

store::Object CSArray::Element(size_t i) const {
  if (i >= array_.Count()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  return array_.Get(i);
}

std::string_view CSArray::GetName(size_t i) const { return Element(i).AsName().bytes(); }

int32_t CSArray::GetInteger(size_t i) const { return Element(i).IntegerValue(); }

std::unique_ptr<CSArrayBase> CSArray::GetArray(size_t i) const {
  return std::make_unique<CSArray>(Element(i).AsArray());
}

std::string_view CSArray::GetNameInArray(size_t i, size_t j) const {
  const store::Array inner = Element(i).AsArray();
  if (j >= inner.Count()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  return inner.Get(j).AsName().bytes();
}

size_t CSArray::GetArrayLength(size_t i) const { return Element(i).AsArray().Count(); }

// Unlike the other element accessors, this one answers an index past the end with the null tag, so
// a caller can probe for an optional element without an error.
uint32_t CSArray::GetType(size_t i) const {
  if (i >= array_.Count()) return store::kNullTag;
  return static_cast<uint32_t>(array_.Get(i).tag());
}

store::Dictionary CSArray::GetDictionary(size_t i) const { return Element(i).AsDictionary(); }

std::span<const uint8_t> CSArray::GetString(size_t i) const { return Element(i).AsString().bytes(); }

}  // namespace velloria::pdf::pdfcolor
