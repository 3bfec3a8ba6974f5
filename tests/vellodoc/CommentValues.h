// Values the comment tests pass to the comment layer and read back from the stored objects.
#pragma once

#include <vector>

#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Object.h"
#include "zq/Value.h"

namespace vellodoc::testing {

// A comment property's key (kCommentProperty…) as the value the property calls take.
inline vqt::Value K(int id) { return vqt::Value::fromInt(id); }

// The numbers of a stored array (/Rect, /QuadPoints, /C); none when it is no array.
inline std::vector<float> Numbers(const velloria::pdf::store::Object& array) {
  std::vector<float> out;
  if (!array.IsArray()) return out;
  for (size_t i = 0; i < array.AsArray().Count(); ++i) out.push_back(array.AsArray().GetNumber(i));
  return out;
}

}  // namespace vellodoc::testing
