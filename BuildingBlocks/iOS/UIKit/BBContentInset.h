// A controller whose children should keep their content clear of bars it lays over them answers
// those insets here. Whoever changes them posts "BBContentInsetChangedNotification" so that the
// children read them again.
#pragma once

#include "platform/foundation/Geometry.h"

class BBContentInset {
 public:
  static constexpr const char* kChangedNotification = "BBContentInsetChangedNotification";

  virtual ~BBContentInset() = default;
  virtual mira::platform::EdgeInsets contentInset() const = 0;
};
