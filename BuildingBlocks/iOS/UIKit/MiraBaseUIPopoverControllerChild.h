// The popover-child contract: a controller that can be the content of a popover, or lie below such
// content, knows the popover that shows it.
#pragma once

class MiraBaseUIPopoverController;
namespace mira::ui {
class ViewController;
}

class MiraBaseUIPopoverControllerChild {
 public:
  virtual ~MiraBaseUIPopoverControllerChild() = default;
  // Told by the popover when this controller becomes its content.
  virtual void setPopoverController(MiraBaseUIPopoverController* popover) = 0;
  // The popover that shows this controller directly or through its parents; nil on a phone.
  virtual MiraBaseUIPopoverController* popoverAncestor() const = 0;

  // The rule of the base table, navigation and picker controllers: nil on a phone, else the
  // controller's own popover, else its parent's answer; a parent outside the contract is a
  // programming error (the consistency stop).
  static MiraBaseUIPopoverController* checkedPopoverAncestor(MiraBaseUIPopoverController* own,
                                                             mira::ui::ViewController* parent);
};
