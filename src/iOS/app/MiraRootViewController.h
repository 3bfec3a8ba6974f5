// The window's root view controller: the file browser (the left pane with the sources list and the
// right pane with the active file list, side by side on a tablet, the right one sliding over the
// left one on a phone) above the document view with the document navigation stack. Opening the
// first document slides the file browser out to the left and the document view in from the right;
// returning from the last one slides them back.
//
// The three child controllers are kept without containment: their views live in this controller's
// containers and this controller passes appearance and rotation on to them itself (left pane,
// document stack, right pane). It also passes its own appearance on to the side that is showing.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraProgressViewController.h"

#define MIRA_ROOT_VIEW_CONTROLLER_CONSTANTS(X)              \
  X(color, leftPaneSeparatorColor, 0.784, 0.78, 0.8, 1.0)   \
  X(double, fileBrowserTransitionAnimationDuration, 0.5)    \
  X(double, leftPaneTransitionAnimationDuration, 0.25)      \
  X(float, closedStateSliderViewWidth, 10.0f)               \
  X(float, toolbarStandardHeight, 44.0f)
BB_DECLARE_CONSTANTS(MiraRootViewControllerConstants, MIRA_ROOT_VIEW_CONTROLLER_CONSTANTS);

class MiraDocumentNavigationController;
class MiraSliderView;

// What the root view and the application delegate ask of the controller at the root of the left
// pane (the sources list): selecting its root sources and adding or removing the outbox (2) and
// image-to-PDF (3) items.
class MiraSourcesListSelection {
 public:
  virtual ~MiraSourcesListSelection() = default;
  virtual void selectDocuments() = 0;
  virtual void selectCobaltfen() = 0;
  virtual void selectOutbox() = 0;
  virtual void selectHelp() = 0;
  virtual std::string activeFileBrowserDestination() = 0;
  virtual void insertItemIfAbsent(uint32_t item) = 0;
  virtual void removeItemIfPresent(uint32_t item) = 0;
};

// The vertical line at the right edge of the left pane: one segment from (x, 0) to (x, height),
// stroked once with a width of one point.
class MiraSeparatorLineView : public mira::ui::View {
 public:
  MiraSeparatorLineView(const mira::platform::Rect& frame, double x, double height, mira::platform::Color stroke);
  double lineX() const { return x_; }
  double lineHeight() const { return height_; }
  mira::platform::Color strokeColor() const { return stroke_; }
  void drawRect(const mira::platform::Rect& rect) override;

 private:
  double x_, height_;
  mira::platform::Color stroke_;
};

class MiraRootViewController : public MiraBaseUIViewController, public MiraProgressCancelRequestProtocol {
 public:
  // Makes the controller at the root of the left pane in place of the sources list (tests; nullptr
  // or a factory that answers nullptr: the sources list).
  using SourcesListFactory = std::function<mira::platform::Ref<mira::ui::ViewController>()>;
  static void setSourcesListFactory(SourcesListFactory factory);

  MiraRootViewController();
  ~MiraRootViewController() override;
  // Controllers of this class are made only with init: building one from an interface file is a
  // programming error (the consistency stop).
  [[noreturn]] static void initWithNibName(const std::string& nibName, const std::string& bundle);

  void loadView() override;
  void addSliderView();
  // A start that opens a handed-over document shows it before the library: the left pane (the
  // sources list and its separator) is made by addFileBrowserPanes rather than by loadView, which
  // makes the rest. Asked before the view is made.
  void deferFileBrowserPanes() { fileBrowserPanesDeferred_ = true; }
  // Makes the left pane where loadView left it out; nothing once it is there.
  void addFileBrowserPanes();

  // The views (made by loadView).
  mira::ui::View* fileBrowserView() { view(); return fileBrowserView_.get(); }
  mira::ui::View* fileBrowserViewLeft() { view(); return fileBrowserViewLeft_.get(); }
  mira::ui::View* fileBrowserViewRight() { view(); return fileBrowserViewRight_.get(); }
  MiraSliderView* fileBrowserSlider() { view(); return fileBrowserSlider_.get(); }
  mira::ui::View* documentView() { view(); return documentView_.get(); }
  MiraSeparatorLineView* separator() { view(); return separator_.get(); }

  // The controllers.
  MiraBaseUINavigationController* fileBrowserLeft() { view(); return fileBrowserLeft_.get(); }
  mira::ui::ViewController* fileBrowserRight() const { return fileBrowserRight_.get(); }
  void setFileBrowserRight(mira::ui::ViewController* controller);
  MiraDocumentNavigationController* document() { view(); return document_.get(); }
  mira::ui::ViewController* sourcesTableController() { view(); return sourcesTableController_.get(); }
  // The operations of the left pane's root: the sources list's, or those of a controller a test put
  // there when it offers them (nullptr otherwise).
  MiraSourcesListSelection* sourcesList();

  bool suppressTransitions = false;
  bool animatingToFileBrowser = false;
  bool animatingToDocument = false;

  // 1 while the document view shows, 0 while the file browser does.
  int32_t activeView();
  float leftViewWidth() const;
  bool fileBrowserLeftPaneVisible();

  // The left pane (a phone slides it; a tablet only unhides it).
  void showFileBrowserLeftView();
  void hideFileBrowserLeftView();
  void toggleFileBrowserLeftView();
  // Puts the slider and the right pane at x when 0 <= x <= leftViewWidth; ignores any other x.
  void moveSliderToLocation(float x);
  // Ends a drag: open (YES) or closed.
  void completeLeftPaneAnimation(bool open);
  void showSliderView();
  void hideSliderView();

  // The slides between file browser and document; the completion runs once the slide is done.
  void transitionToDocumentWithAnimation(bool animated, std::function<void()> completion);
  void transitionToFileBrowserWithAnimation(bool animated, std::function<void()> completion);

  // Orientation.
  bool shouldAutorotate() const override;
  unsigned supportedInterfaceOrientations() const override;
  void willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation o, double duration) override;
  void willAnimateRotationToInterfaceOrientation(mira::platform::InterfaceOrientation o, double duration) override;
  void didRotateFromInterfaceOrientation(mira::platform::InterfaceOrientation o) override;

  // Its own appearance, passed on to the side that shows.
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

 private:
  static bool IsPhone();
  static bool IsPad();
  void recordLeftPaneViewed();
  // Each child of the side that shows: left pane and right pane, or the document stack.
  void forEachShownChild(const std::function<void(mira::ui::ViewController&)>& fn);
  // Rotation: the left pane, the document stack and the right pane, each with what it holds.
  void tellChildren(const std::function<void(mira::ui::ViewController&)>& fn);

  mira::platform::Ref<mira::ui::View> fileBrowserView_, fileBrowserViewLeft_, fileBrowserViewRight_, documentView_;
  mira::platform::Ref<MiraSliderView> fileBrowserSlider_;
  mira::platform::Ref<MiraSeparatorLineView> separator_;
  mira::platform::Ref<MiraBaseUINavigationController> fileBrowserLeft_;
  mira::platform::Ref<mira::ui::ViewController> fileBrowserRight_;
  mira::platform::Ref<MiraDocumentNavigationController> document_;
  mira::platform::Ref<mira::ui::ViewController> sourcesTableController_;
  mira::platform::Ref<mira::ui::ViewController> placeholder_;
  std::unique_ptr<MiraSourcesListSelection> sourcesListOperations_;
  bool fileBrowserPanesDeferred_ = false;
};
