// The base of the library's small modal sheets (the one-field dialog, the share options sheet). A
// sheet presents itself from the key window's root controller inside a navigation controller of its
// own: a form sheet of the size it asks for on a tablet, the whole screen (portrait only) on a
// phone. While it is on screen documents handed in by other applications wait and the document
// toolbars do not fade.
#pragma once

#include <functional>
#include <string>

#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"

class MiraBaseModalViewController : public MiraBaseUIViewController {
 public:
  // Rectangle edges (the platform's bit values) for extended layout.
  static constexpr unsigned kRectEdgeLeft = 1u << 1;
  static constexpr unsigned kRectEdgeBottom = 1u << 2;
  static constexpr unsigned kRectEdgeRight = 1u << 3;

  MiraBaseModalViewController() = default;
  explicit MiraBaseModalViewController(std::string nibName) : nibName_(std::move(nibName)) {}
  static mira::platform::Ref<MiraBaseModalViewController> initWithNibName(std::string nibName);

  const std::string& nibName() const { return nibName_; }
  // The edges under which the view extends; presenting sets left, bottom and right (not the top,
  // so the view starts below the navigation bar).
  unsigned edgesForExtendedLayout = 15;

  // Presents the sheet in its own navigation controller; the completion (may be empty) runs once,
  // when the presentation has finished. Nothing happens without a key window and root controller.
  void presentInNavigationControllerWithSize(mira::platform::Size size, std::function<void()> completion);

  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  // All four orientations on a tablet, portrait only on a phone.
  unsigned supportedInterfaceOrientations() const override;

 private:
  std::string nibName_;
};
