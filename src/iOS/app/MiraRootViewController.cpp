/*
 * Builds two layers of the same size, the file browser and the document view, and slides between
 * them sideways, hiding the layer that has left the screen. The browser holds a left pane with the
 * sources and a right pane; on a phone the right pane lies over the left one and moves aside to
 * uncover it, together with a slider view. loadView must have built the views before panes or
 * slider are added. Child controllers are told of appearance and rotation by hand here, so each
 * begin of a transition needs its matching end, and hidden state decides who is told.
 */
#include "app/MiraRootViewController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "BuildingBlocks/iOS/Categories/UIView+BuildingBlocks.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "app/MiraAppDelegate_SplitViewConstants.h"
#include "app/MiraDocumentNavigationController.h"
#include "app/MiraSliderView.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraFileListViewControllerConstants.h"
#include "reader_ios_src/MiraSourcesListViewController.h"

BB_DEFINE_CONSTANTS_CLASS(MiraRootViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraRootViewControllerConstants
MIRA_ROOT_VIEW_CONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Color;
using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::View;
using mira::ui::ViewController;
using K = MiraRootViewControllerConstants;

namespace {

// One factory is shared by all root controllers and is empty until setSourcesListFactory runs. It
// is read only when the panes are made, so a factory set later has no effect on a controller that
// already has them.
MiraRootViewController::SourcesListFactory& Factory() {
  static MiraRootViewController::SourcesListFactory factory;
  return factory;
}

// The sources list's operations as the root view and the application delegate use them.
class SourcesListOperations : public MiraSourcesListSelection {
 public:
  // The adapter only forwards; it holds a plain pointer, so the list has to outlive it.
  explicit SourcesListOperations(MiraSourcesListViewController* list) : list_(list) {}
  void selectDocuments() override { list_->selectDocuments(); }
  void selectCobaltfen() override { list_->selectCobaltfen(); }
  void selectOutbox() override { list_->selectOutbox(); }
  void selectHelp() override { list_->selectHelp(); }
  std::string activeFileBrowserDestination() override { return list_->activeFileBrowserDestination(); }
  void insertItemIfAbsent(uint32_t item) override { list_->insertItemIfAbsent(item); }
  void removeItemIfPresent(uint32_t item) override { list_->removeItemIfPresent(item); }

 private:
  MiraSourcesListViewController* list_;  // the root controller keeps it
};

constexpr unsigned kFlexibleSize = mira::ui::FlexibleWidth | mira::ui::FlexibleHeight;

// The helpers accept null because either pane may not exist yet. A begin made here has to be
// followed by AppearedIn on the same controller, and the visibility change belongs between the
// two.
void AppearIn(ViewController* c) {
  if (c) c->beginAppearanceTransition(true, false);
}
void AppearedIn(ViewController* c) {
  if (c) c->endAppearanceTransition();
}
// The leaving counterpart: the false first argument marks a disappearance, which DisappearedIn
// then ends.
void DisappearIn(ViewController* c) {
  if (c) c->beginAppearanceTransition(false, false);
}
void DisappearedIn(ViewController* c) {
  if (c) c->endAppearanceTransition();
}

}  // namespace

// --- the separator ---

MiraSeparatorLineView::MiraSeparatorLineView(const Rect& frame, double x, double height, Color stroke)
    : View(frame), x_(x), height_(height), stroke_(stroke) {
  opaque = false;
  // The separator's frame covers the whole left pane, not just the line, so it must let touches
  // through or the list below it could not be tapped.
  userInteractionEnabled = false;
  setBackgroundColor(Color::clearColor());
}

void MiraSeparatorLineView::drawRect(const Rect&) {
  mira::platform::GraphicsContext* ctx = mira::platform::GraphicsContext::current();
  // Without a current context there is nothing to draw into.
  if (!ctx) return;
  mira::platform::BezierPath path;
  path.moveToPoint({x_, 0});
  path.addLineToPoint({x_, height_});
  ctx->setStrokeColor(stroke_);
  // A stroke is centred on its path, so this line reaches half a point to either side of x_.
  ctx->setLineWidth(1.0);
  ctx->addPath(path);
  ctx->strokePath();
}

// --- creation ---

void MiraRootViewController::setSourcesListFactory(SourcesListFactory factory) { Factory() = std::move(factory); }

MiraRootViewController::MiraRootViewController() {
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  // Both blocks capture a plain this, which is valid only because the destructor removes the
  // observer. The slider stays out of the way for as long as an edit operation in the file list
  // runs.
  center.addObserver(this, MiraFileListViewControllerConstants::notificationEditOperationStarted(), nullptr,
                     [this](const mira::platform::Notification&) { hideSliderView(); });
  center.addObserver(this, MiraFileListViewControllerConstants::notificationEditOperationCompleted(), nullptr,
                     [this](const mira::platform::Notification&) { showSliderView(); });
}

MiraRootViewController::~MiraRootViewController() {
  // Must stay: a notification posted after destruction would otherwise call into a dead
  // controller.
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// Creation from a nib is refused outright, as loadView builds the whole hierarchy in code.
void MiraRootViewController::initWithNibName(const std::string&, const std::string&) { MIRA_CONSISTENCY_FAILURE(); }

bool MiraRootViewController::IsPad() {
  return mira::ui::Screen::mainScreen().profile().idiom == mira::platform::UserInterfaceIdiom::Pad;
}

bool MiraRootViewController::IsPhone() {
  return mira::ui::Screen::mainScreen().profile().idiom == mira::platform::UserInterfaceIdiom::Phone;
}

float MiraRootViewController::leftViewWidth() const {
  // An idiom other than Pad gets the phone width, although the methods guarded by IsPhone do
  // nothing for it.
  return IsPad() ? MiraAppDelegate_SplitViewConstants::splitViewLeftSideWidth_iPad()
                 : MiraAppDelegate_SplitViewConstants::splitViewLeftSideWidth_iPhone();
}

void MiraRootViewController::loadView() {
  const mira::ui::Screen& screen = mira::ui::Screen::mainScreen();
  const double width = leftViewWidth();

  auto root = make<View>(screen.bounds());
  root->autoresizesSubviews = true;
  root->setAutoresizingMask(kFlexibleSize);
  // The root has to be set before the end of this method, because addFileBrowserPanes calls
  // view(), which would start loading again if no view were set.
  setView(root.get());

  documentView_ = make<View>(root->bounds());
  documentView_->autoresizesSubviews = true;
  documentView_->setAutoresizingMask(kFlexibleSize);
  // The document side starts hidden, so activeView gives 0 until the first transition to a
  // document.
  documentView_->setHidden(true);
  documentView_->setBackgroundColor(Color::rgba(192.0 / 255, 192.0 / 255, 192.0 / 255, 1.0));
  root->addSubview(documentView_.get());

  document_ = MiraDocumentNavigationController::initWithAppRootViewController(this);
  document_->view()->setFrame(documentView_->bounds());
  document_->view()->setAutoresizingMask(kFlexibleSize);
  documentView_->addSubview(document_->view());

  // The stack's placeholder root: document controllers lie above it, and on a tablet its back item
  // carries the title of the source the document came from.
  placeholder_ = make<MiraBaseUIViewController>();
  placeholder_->navigationItem()->backBarButtonItem =
      make<mira::ui::BarButtonItem>(std::string(), nullptr);
  // Pushed without animation and before any document, so the placeholder is at the bottom of the
  // stack.
  document_->pushViewController(placeholder_.get(), false);

  fileBrowserView_ = make<View>(root->bounds());
  fileBrowserView_->autoresizesSubviews = true;
  fileBrowserView_->setAutoresizingMask(kFlexibleSize);
  // Added after documentView_, hence in front of it while both are visible during a slide.
  root->addSubview(fileBrowserView_.get());

  const Rect browser = fileBrowserView_->bounds();
  fileBrowserViewLeft_ = make<View>(Rect::make(browser.origin.x, browser.origin.y, width, browser.size.height));
  // Only the height is flexible: the pane keeps its fixed width when the screen turns.
  fileBrowserViewLeft_->setAutoresizingMask(mira::ui::FlexibleHeight);
  fileBrowserViewLeft_->setClipsToBounds(true);
  fileBrowserView_->addSubview(fileBrowserViewLeft_.get());

  Rect right = Rect::make(browser.origin.x + width, browser.origin.y, browser.size.width, browser.size.height);
  // On a tablet the panes share the width: 1024 with a left pane of 320 leaves 704. On a phone the
  // right pane keeps the full width and runs off the screen's right edge; with 375 and 300 it
  // spans 300 to 675, so that moved to 0 it covers the left pane completely.
  if (IsPad()) right.size.width -= width;
  fileBrowserViewRight_ = make<View>(right);
  fileBrowserViewRight_->opaque = false;
  fileBrowserViewRight_->setBackgroundColor(Color::clearColor());
  fileBrowserViewRight_->setAutoresizingMask(kFlexibleSize);
  // Must come after the left pane, since on a phone the right pane hides it by lying on top.
  fileBrowserView_->addSubview(fileBrowserViewRight_.get());

  if (!fileBrowserPanesDeferred_) addFileBrowserPanes();
  addSliderView();
}

void MiraRootViewController::addFileBrowserPanes() {
  // Forces the load first, and loading may itself add the panes. The check on the next line has to
  // follow it, or they would be made twice; it also makes repeated calls harmless.
  view();
  if (fileBrowserLeft_) return;
  const mira::ui::Screen& screen = mira::ui::Screen::mainScreen();
  // Both an empty factory and one that returns null lead to the standard list below.
  if (SourcesListFactory& factory = Factory()) sourcesTableController_ = factory();
  if (!sourcesTableController_)
    sourcesTableController_ = make<MiraSourcesListViewController>(nullptr, mira::ui::TableViewStyle::Grouped);
  fileBrowserLeft_ = make<MiraBaseUINavigationController>(sourcesTableController_.get());
  fileBrowserLeft_->view()->setFrame(fileBrowserViewLeft_->bounds());
  fileBrowserLeft_->view()->setAutoresizingMask(kFlexibleSize);
  // Made while the file browser shows (a start whose hand-over opened nothing): the pane appears.
  const bool onScreen = isAppeared() && !fileBrowserView_->isHidden();
  // If the browser is not on screen, no calls are made here; viewWillAppear or the transition to
  // the file browser tells the pane later.
  if (onScreen) AppearIn(fileBrowserLeft_.get());
  fileBrowserViewLeft_->addSubview(fileBrowserLeft_->view());
  if (onScreen) AppearedIn(fileBrowserLeft_.get());

  // The separator at the pane's right edge: on a screen of scale 1 half a point in, so the line of
  // one point covers whole pixels.
  View* leftView = fileBrowserLeft_->view();
  // With a pane 320 wide, scale 1 gives x = 319.5 and a line covering 319 to 320. At scale 2, x
  // stays 320 and the line covers 319.5 to 320.5, of which the pane's clipping leaves the inner
  // half, one whole pixel.
  double x = leftView->bounds().size.width;
  if (screen.scale() == 1.0) x -= 0.5;
  // The longer screen side is used so that the line is long enough in either orientation without a
  // new height.
  const double h = std::max(screen.bounds().size.width, screen.bounds().size.height);
  if (!std::isfinite(x) || !std::isfinite(h)) MIRA_CONSISTENCY_FAILURE();
  separator_ = make<MiraSeparatorLineView>(leftView->bounds(), x, h, K::leftPaneSeparatorColor());
  separator_->setAutoresizingMask(mira::ui::FlexibleHeight);
  leftView->addSubview(separator_.get());
}

void MiraRootViewController::addSliderView() {
  // The slider exists only on a phone, so other code has to check it for null. The second test
  // covers a call before loadView has made the browser view.
  if (!IsPhone() || !fileBrowserView_) return;
  fileBrowserSlider_ = make<MiraSliderView>(
      this, Rect::make(0, K::toolbarStandardHeight(), K::closedStateSliderViewWidth(),
                       fileBrowserViewLeft_->frame().size.height));
  fileBrowserView_->addSubview(fileBrowserSlider_.get());
}

MiraSourcesListSelection* MiraRootViewController::sourcesList() {
  ViewController* pane = sourcesTableController();
  // A controller from the factory may implement the selection interface itself and is then used
  // directly. Otherwise a standard list gets an adapter, and any other controller, or none, gives
  // null.
  if (auto* own = dynamic_cast<MiraSourcesListSelection*>(pane)) return own;
  auto* list = dynamic_cast<MiraSourcesListViewController*>(pane);
  if (!list) return nullptr;
  // Made on the first call and reused; this controller owns it, so callers must not delete the
  // result.
  if (!sourcesListOperations_) sourcesListOperations_ = std::make_unique<SourcesListOperations>(list);
  return sourcesListOperations_.get();
}

void MiraRootViewController::setFileBrowserRight(ViewController* controller) {
  // Only the reference is stored: adding the view and sending appearance calls are not done here.
  // The orientation methods below fail unless the controller is a MiraBaseUINavigationController.
  fileBrowserRight_ = Ref<ViewController>(controller);
}

// --- derived values ---

int32_t MiraRootViewController::activeView() { return documentView()->isHidden() ? 0 : 1; }

bool MiraRootViewController::fileBrowserLeftPaneVisible() {
  const Rect left = fileBrowserViewLeft()->frame();
  // True only when the right pane has cleared the left one entirely. With a left pane from 0 to
  // 300, a right pane at 300 counts as open and one at 299 as closed, so toggling a half-open pane
  // opens it.
  return left.origin.x + left.size.width <= fileBrowserViewRight()->frame().origin.x;
}

// --- appearance of the children ---

void MiraRootViewController::forEachShownChild(const std::function<void(ViewController&)>& fn) {
  // Asks whether the view is loaded instead of calling view(), which would load it as a side
  // effect.
  if (!isViewLoaded()) return;
  // During a slide neither layer is hidden, so the controllers of both are told.
  if (!fileBrowserView_->isHidden()) {
    if (fileBrowserLeft_) fn(*fileBrowserLeft_);
    if (fileBrowserRight_) fn(*fileBrowserRight_);
  }
  if (!documentView_->isHidden()) fn(*document_);
}

void MiraRootViewController::viewWillAppear(bool animated) {
  MiraBaseUIViewController::viewWillAppear(animated);
  // Opens the transition for the shown children; viewDidAppear closes it.
  forEachShownChild([](ViewController& c) { AppearIn(&c); });
}

void MiraRootViewController::viewDidAppear(bool animated) {
  MiraBaseUIViewController::viewDidAppear(animated);
  forEachShownChild([](ViewController& c) { AppearedIn(&c); });
}

void MiraRootViewController::viewWillDisappear(bool animated) {
  MiraBaseUIViewController::viewWillDisappear(animated);
  // Likewise only the first half, which viewDidDisappear completes.
  forEachShownChild([](ViewController& c) { DisappearIn(&c); });
}

void MiraRootViewController::viewDidDisappear(bool animated) {
  MiraBaseUIViewController::viewDidDisappear(animated);
  forEachShownChild([](ViewController& c) { DisappearedIn(&c); });
}

// --- transitions between file browser and document ---

void MiraRootViewController::transitionToDocumentWithAnimation(bool animated, std::function<void()> completion) {
  // A suppressed transition does nothing at all, and its completion is not called.
  if (suppressTransitions) return;
  View* browser = fileBrowserView();
  View* doc = documentView();
  UIView_BuildingBlocks::adjustOriginXTo(*browser, 0);
  // The document starts just beyond the right edge. At a width of 375 it moves from 375 to 0 while
  // the browser moves from 0 to -375.
  UIView_BuildingBlocks::adjustOriginXTo(*doc, doc->frame().size.width);
  // The document's appearance is complete before the slide starts; the browser's disappearance
  // waits until the slide ends, because it can be seen until then.
  AppearIn(document_.get());
  doc->setHidden(false);
  AppearedIn(document_.get());
  animatingToDocument = true;

  auto steps = [browser, doc] {
    UIView_BuildingBlocks::adjustOriginXTo(*browser, 0 - browser->frame().size.width);
    UIView_BuildingBlocks::adjustOriginXTo(*doc, 0);
  };
  // The strong reference keeps the controller alive until the animation's end block has run.
  Ref<MiraRootViewController> self(this);
  auto done = [self, completion = std::move(completion)](bool) {
    // If the way back was started during this slide, the browser is wanted on screen again and
    // must not be hidden.
    if (!self->animatingToFileBrowser) {
      DisappearIn(self->fileBrowserLeft_.get());
      DisappearIn(self->fileBrowserRight_.get());
      self->fileBrowserView_->setHidden(true);
      DisappearedIn(self->fileBrowserLeft_.get());
      DisappearedIn(self->fileBrowserRight_.get());
    }
    // Runs before the flag is cleared, so code in the completion still finds animatingToDocument
    // set.
    if (completion) completion();
    self->animatingToDocument = false;
  };
  if (!animated) {
    steps();
    // Without animation everything, the completion included, has run before this method returns.
    return done(true);
  }
  View::animateWithDuration(K::fileBrowserTransitionAnimationDuration(), steps, done);
}

void MiraRootViewController::transitionToFileBrowserWithAnimation(bool animated, std::function<void()> completion) {
  if (suppressTransitions) return;
  View* browser = fileBrowserView();
  View* doc = documentView();
  UIView_BuildingBlocks::adjustOriginXTo(*doc, 0);
  // The way back is the mirror image: the browser comes in from the left while the document leaves
  // to the right.
  UIView_BuildingBlocks::adjustOriginXTo(*browser, -doc->frame().size.width);
  AppearIn(fileBrowserLeft_.get());
  AppearIn(fileBrowserRight_.get());
  browser->setHidden(false);
  AppearedIn(fileBrowserLeft_.get());
  AppearedIn(fileBrowserRight_.get());
  animatingToFileBrowser = true;

  // Read before the animation so the end position is fixed from the start: -375 plus a width of
  // 375 gives 0.
  const double startX = browser->frame().origin.x;
  auto steps = [browser, doc, startX] {
    UIView_BuildingBlocks::adjustOriginXTo(*browser, startX + browser->frame().size.width);
    UIView_BuildingBlocks::adjustOriginXTo(*doc, doc->frame().size.width);
  };
  Ref<MiraRootViewController> self(this);
  auto done = [self, completion = std::move(completion)](bool) {
    // The same guard as in the other direction: a document that is being shown again stays
    // visible.
    if (!self->animatingToDocument) {
      DisappearIn(self->document_.get());
      self->documentView_->setHidden(true);
      DisappearedIn(self->document_.get());
    }
    if (completion) completion();
    self->animatingToFileBrowser = false;
  };
  if (!animated) {
    steps();
    return done(true);
  }
  View::animateWithDuration(K::fileBrowserTransitionAnimationDuration(), steps, done);
  // On a phone the left pane may be covered by the right one, and then it does not count as
  // viewed.
  if (IsPad() || (IsPhone() && fileBrowserLeftPaneVisible())) recordLeftPaneViewed();
}

void MiraRootViewController::recordLeftPaneViewed() {
  QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
  analytics.track(analytics.constants().get_FILE_BROWSER_LEFT_PANE_VIEWED());
}

// --- the left pane ---

void MiraRootViewController::showFileBrowserLeftView() {
  // Has to precede the animation, since hiding the pane also hides its view and the right pane
  // would uncover nothing.
  fileBrowserViewLeft()->setHidden(false);
  if (!IsPhone()) return;
  const double w = leftViewWidth();
  // The time shrinks with the distance left, so the speed stays even after a partial drag. With w
  // = 300 and the right pane at 100, two thirds of the full duration remain; at 300 it is zero.
  const float duration = static_cast<float>(K::leftPaneTransitionAnimationDuration() *
                                            (w - fileBrowserViewRight_->frame().origin.x) / w);
  Ref<MiraRootViewController> self(this);
  View::animateWithDuration(
      duration,
      [self, w] {
        // Slider and right pane always get the same x, here and in moveSliderToLocation, so the
        // slider stays on the pane's edge.
        if (self->fileBrowserSlider_) UIView_BuildingBlocks::adjustOriginXTo(*self->fileBrowserSlider_, w);
        UIView_BuildingBlocks::adjustOriginXTo(*self->fileBrowserViewRight_, w);
      },
      [self](bool) {
        if (IsPad() || (IsPhone() && self->fileBrowserLeftPaneVisible())) self->recordLeftPaneViewed();
        // The slider then covers what remains of the right pane on screen: a tap there closes the
        // pane and a drag moves it.
        Rect screen = mira::ui::Screen::mainScreen().bounds();
        mira::ui::Window* key = mira::ui::Window::keyWindow();
        auto* rootController = key ? dynamic_cast<ViewController*>(key->rootViewController.get()) : nullptr;
        // The null source view means window coordinates; converting gives the width as the root
        // controller's view sees it. Without a key window the screen's bounds are used unchanged.
        if (rootController) screen = rootController->view()->convertRectFromView(screen, nullptr);
        if (self->fileBrowserSlider_)
          UIView_BuildingBlocks::adjustWidthTo(*self->fileBrowserSlider_,
                                               screen.size.width - self->fileBrowserViewLeft_->frame().size.width);
      });
}

void MiraRootViewController::hideFileBrowserLeftView() {
  if (!IsPhone()) return;
  // Loads the hierarchy, because the next lines use the right pane's member directly.
  view();
  const double w = leftViewWidth();
  // Here the distance left is the right pane's own x: at 75 of 300 a quarter of the duration is
  // used.
  const float duration =
      static_cast<float>(fileBrowserViewRight_->frame().origin.x * K::leftPaneTransitionAnimationDuration() / w);
  Ref<MiraRootViewController> self(this);
  View::animateWithDuration(
      duration,
      [self] {
        if (self->fileBrowserSlider_) UIView_BuildingBlocks::adjustOriginXTo(*self->fileBrowserSlider_, 0);
        UIView_BuildingBlocks::adjustOriginXTo(*self->fileBrowserViewRight_, 0);
      },
      [self](bool) {
        if (self->fileBrowserSlider_)
          UIView_BuildingBlocks::adjustWidthTo(*self->fileBrowserSlider_, K::closedStateSliderViewWidth());
        // Only after the slide, as the left pane remains partly visible until the right one has
        // covered it.
        self->fileBrowserViewLeft_->setHidden(true);
      });
}

void MiraRootViewController::toggleFileBrowserLeftView() {
  if (!IsPhone()) return;
  if (fileBrowserLeftPaneVisible())
    hideFileBrowserLeftView();
  else
    showFileBrowserLeftView();
}

void MiraRootViewController::moveSliderToLocation(float x) {
  // Positions outside the range are ignored, not clamped, so slider and pane stay where the last
  // accepted call put them.
  if (x < 0 || x > leftViewWidth()) return;
  if (MiraSliderView* slider = fileBrowserSlider()) UIView_BuildingBlocks::adjustOriginXTo(*slider, x);
  UIView_BuildingBlocks::adjustOriginXTo(*fileBrowserViewRight(), x);
}

void MiraRootViewController::completeLeftPaneAnimation(bool open) {
  // Both branches start from the pane's present position, so this can finish a move that
  // moveSliderToLocation left halfway.
  if (open)
    showFileBrowserLeftView();
  else
    hideFileBrowserLeftView();
}

void MiraRootViewController::showSliderView() {
  if (MiraSliderView* slider = fileBrowserSlider()) slider->setHidden(false);
}

void MiraRootViewController::hideSliderView() {
  if (MiraSliderView* slider = fileBrowserSlider()) slider->setHidden(true);
}

// --- orientation ---

bool MiraRootViewController::shouldAutorotate() const {
  // With no right pane there is nobody to ask, and rotation is allowed.
  if (!fileBrowserRight_) return true;
  auto* right = dynamic_cast<MiraBaseUINavigationController*>(fileBrowserRight_.get());
  if (!right) MIRA_CONSISTENCY_FAILURE();
  // The right pane's answer counts only when its top controller claims its own orientations;
  // supportedInterfaceOrientations follows the same rule, so the two agree.
  if (right->topControllerOverridesSupportedInterfaceOrientations) return right->shouldAutorotate();
  return true;
}

unsigned MiraRootViewController::supportedInterfaceOrientations() const {
  if (!fileBrowserRight_) return mira::ui::InterfaceOrientationMaskAll;
  auto* right = dynamic_cast<MiraBaseUINavigationController*>(fileBrowserRight_.get());
  if (!right) MIRA_CONSISTENCY_FAILURE();
  if (right->topControllerOverridesSupportedInterfaceOrientations) return right->supportedInterfaceOrientations();
  return mira::ui::InterfaceOrientationMaskAll;
}

// A controller and, as the platform tells a contained tree, every controller inside it.
static void TellTree(ViewController* c, const std::function<void(ViewController&)>& fn) {
  if (!c) return;
  // Holds the controller through the callback and the walk over its children, even if the callback
  // drops other references to it. Parents are told before their children.
  Ref<ViewController> keep(c);
  fn(*c);
  for (ViewController* child : c->childViewControllers()) TellTree(child, fn);
}

void MiraRootViewController::tellChildren(const std::function<void(ViewController&)>& fn) {
  // Unlike forEachShownChild, this also reaches hidden controllers, so the layer off screen learns
  // of a rotation too. Panes that do not exist are skipped by the null check in TellTree.
  TellTree(fileBrowserLeft_.get(), fn);
  TellTree(document_.get(), fn);
  TellTree(fileBrowserRight_.get(), fn);
}

void MiraRootViewController::willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation o, double duration) {
  tellChildren([&](ViewController& c) { c.willRotateToInterfaceOrientation(o, duration); });
}

void MiraRootViewController::willAnimateRotationToInterfaceOrientation(mira::platform::InterfaceOrientation o,
                                                                       double duration) {
  tellChildren([&](ViewController& c) { c.willAnimateRotationToInterfaceOrientation(o, duration); });
}

void MiraRootViewController::didRotateFromInterfaceOrientation(mira::platform::InterfaceOrientation o) {
  tellChildren([&](ViewController& c) { c.didRotateFromInterfaceOrientation(o); });
}
