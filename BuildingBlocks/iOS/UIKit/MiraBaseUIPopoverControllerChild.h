// The popover-child contract: a controller that can be the content of a popover, or lie below such
// content, knows the popover that shows it.
#pragma once

class MiraBaseUIPopoverController;

class MiraBaseUIPopoverControllerChild {
 public:
  virtual ~MiraBaseUIPopoverControllerChild() = default;
  // Told by the popover when this controller becomes its content.
  virtual void setPopoverController(MiraBaseUIPopoverController* popover) = 0;
  // The popover that shows this controller directly or through its parents; nil on a phone.
  virtual MiraBaseUIPopoverController* popoverAncestor() const = 0;
};
