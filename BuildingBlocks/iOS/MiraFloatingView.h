// Views that lie over the pages without belonging to them (a widget's pop-up, a focus frame): the
// page view keeps them above everything else, hides them while it zooms and, when they ask for it,
// moves and scales them with the content.
#pragma once

class MiraFloatingView {
 public:
  virtual ~MiraFloatingView() = default;
  // Whether the view counts among the floating views at present.
  virtual bool floats() = 0;
  // NO: the view is neither moved nor scaled with the content.
  virtual bool autoTransform() = 0;
};
