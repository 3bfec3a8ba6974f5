// What the page view asks of an editing text view when it brings it into sight: where its caret is.
#pragma once

#include "platform/foundation/Geometry.h"

class QorTextBasedView {
 public:
  virtual ~QorTextBasedView() = default;
  // The caret's rectangle in the view's own coordinates.
  virtual mira::platform::Rect caretRect() = 0;
};
