// The services' side of the user-bookmark text: an array written as pretty-printed UTF-8 JSON by the
// platform's JSON writer, and the text of an empty list. The reader's codec derives from it.
#pragma once

#include <string>

#include "platform/foundation/Value.h"

class SVBookmarkUtils {
 public:
  virtual ~SVBookmarkUtils() = default;

  // The one object, made on first use.
  static SVBookmarkUtils& shared();

  // jsonStringFromArray: — the array as pretty-printed JSON.
  std::string jsonStringFromArray(const mira::platform::Value::Array& array) const;
  // jsonStringFromArray: of an empty array.
  std::string emptyUserBookmarkString() const;
};
