// The screen that holds the help pages: titled with the help command's label once its view loads.
#pragma once

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"

class MiraHelpContainerViewController : public MiraBaseUIViewController {
 public:
  void viewDidLoad() override;
};
