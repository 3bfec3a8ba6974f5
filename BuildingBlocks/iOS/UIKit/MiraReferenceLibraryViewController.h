// The dictionary view for a selected word. It closes on the force-dismiss-modals notification and,
// on a tablet where it lies in a popover, on the force-dismiss-popovers one; while on screen it
// keeps the document toolbars from fading.
#pragma once

#include <string>

#include "platform/uikit/ImagePickerController.h"

class MiraReferenceLibraryViewController : public mira::ui::ReferenceLibraryViewController {
 public:
  explicit MiraReferenceLibraryViewController(std::string term);
  ~MiraReferenceLibraryViewController() override;

  void forceDismiss();
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
};
