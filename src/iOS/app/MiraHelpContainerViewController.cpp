/*
 * The base class sets up its view before the localised title is applied.
 */
#include "app/MiraHelpContainerViewController.h"

#include "strings/QorString.h"

void MiraHelpContainerViewController::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  setTitle(QorString::IDS_HELP_COMMAND_LABEL());
}
