/*
 * Hosts one open document: it creates the document's view manager, shows the pages in the view
 * that suits the view mode, and closes the document when the controller leaves its parent or is
 * destroyed. The constructor builds the manager and reads the last viewed position, loadView()
 * makes the container for the pages, viewModeChanged() fills it, and the first appearance applies
 * the position. Bars, parent and keyboard all act through contentInset_, which
 * updateContentInsetForParent() recomputes and spreads to the page views. docViewManager_ may be
 * null, when creation failed or after tearDownDocument(), so methods test it before use.
 */
#include "reader_ios_src/MiraES2RenderView.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/Categories/UIView+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/LayoutConstraint.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraDocumentViewDrawerHandler.h"
#include "reader_ios_src/MiraPageGestures.h"
#include "reader_ios_src/MiraPanAndZoomScrollView.h"
#include "reader_ios_src/MiraReflowView.h"
#include "reader_ios_src/MiraSideSwipeScrollView.h"
#include "reader_ios_src/MiraVerticalPullPageTurner.h"
#include "talvoreader/iOS/NSString+RODEdurav.h"
#include "strings/PVString.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorThumbnailManager.h"
#include "vellodoc/PDFProvider.h"

using mira::platform::EdgeInsets;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::LayoutAttribute;
using mira::ui::LayoutConstraint;
using mira::ui::View;
using talvoreader::MiraPanAndZoomScrollView;

namespace {

constexpr unsigned kFlexibleSize = mira::ui::FlexibleWidth | mira::ui::FlexibleHeight;

// A static inside a function is built on first use, so setCreateDocViewManager() works even when
// called while other files' globals are being initialized.
CreateDocViewManagerFunction& factory() {
  static CreateDocViewManagerFunction f;
  return f;
}

Ref<LayoutConstraint> Equal(View* first, LayoutAttribute attribute, View* second) {
  return LayoutConstraint::constraintWithItem(first, attribute, mira::ui::LayoutRelation::Equal, second, attribute, 1, 0);
}

// The first active pan-and-zoom view among the container's subviews.
MiraPanAndZoomScrollView* ActivePageViewIn(View* container) {
  if (!container) return nullptr;
  for (const auto& subview : container->subviews())
    if (auto* page = dynamic_cast<MiraPanAndZoomScrollView*>(subview.get()); page && page->active()) return page;
  return nullptr;
}

}  // namespace

// Has to be called before the first controller is constructed. Setting an empty function brings
// back the state in which createDocViewManager() reports a failure.
void setCreateDocViewManager(CreateDocViewManagerFunction f) { factory() = std::move(f); }

talvoreader::QorDocViewManager* createDocViewManager(talvoreader::QorDocument* document,
                                                     talvoreader::QorDocLoaderManager* loaderManager,
                                                     int32_t screenWidth, int32_t screenHeight) {
  if (!factory()) MIRA_CONSISTENCY_FAILURE();
  return factory()(document, loaderManager, screenWidth, screenHeight);
}

// The longer side decides, so both orientations give the same size. A 1024 by 768 screen gives
// 1024 / 4 = 256, hence 256 by 256. A 568 by 320 screen gives 142, which the minimums raise to 152
// by 162.
mira::platform::Size MiraDocumentViewControllerBase::thumbnailSizeForScreen(int32_t width, int32_t height) {
  const int32_t side = std::max(width, height) / 4;
  const int32_t w = std::max(side, 152);
  return {static_cast<double>(w), static_cast<double>(std::max(w, 162))};
}

uint64_t MiraDocumentViewControllerBase::trimCacheBudgetBytes(float megabytes) {
  // The cap keeps the conversion to an integer in range, since converting a double too large for
  // the type is undefined. A setting of 64 gives 67108864 bytes; 5000 is cut to 4 GiB.
  constexpr double kMaxBytes = 4.0 * 1024 * 1024 * 1024;
  const double bytes = static_cast<double>(megabytes) * 1024 * 1024;
  if (!(bytes > 0)) return 0;  // negative or not a number
  return static_cast<uint64_t>(std::min(bytes, kMaxBytes));
}

MiraDocumentViewControllerBase::MiraDocumentViewControllerBase(talvoreader::QorDocument* document,
                                                               talvoreader::QorDocLoaderManager* loaderManager) {
  // The blocks hold a plain pointer to this controller, so the destructor has to remove them. They
  // are in place before the manager exists and stay there when its creation fails, which is why
  // the handlers cope without one.
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  using App = mira::platform::Application;
  center.addObserver(this, App::kWillEnterForegroundNotification, nullptr,
                     [this](const mira::platform::Notification&) { applicationWillEnterForeground(); });
  center.addObserver(this, App::kDidEnterBackgroundNotification, nullptr,
                     [this](const mira::platform::Notification&) { applicationDidEnterBackground(); });
  center.addObserver(this, PVPageGesturesNotifications::gestureHappened(), nullptr,
                     [this](const mira::platform::Notification&) { gestureHappened(); });
  center.addObserver(this, mira::ui::Keyboard::kWillShowNotification, nullptr,
                     [this](const mira::platform::Notification& n) { keyboardWillShow(n.userInfo); });
  center.addObserver(this, mira::ui::Keyboard::kWillHideNotification, nullptr,
                     [this](const mira::platform::Notification& n) { keyboardWillBeHidden(n.userInfo); });
  center.addObserver(this, BBContentInset::kChangedNotification, nullptr,
                     [this](const mira::platform::Notification&) { contentInsetChanged(); });

  const talvoreader::QorIntegralSize screen = talvoreader::QorApp::Get().getScreenSize();
  docViewManager_ = createDocViewManager(document, loaderManager, screen.width, screen.height);
  // The controller then lives on without a document: the view can still load, but there is nothing
  // to position, pause or resume.
  if (!docViewManager_) return;
  // Sized from the same screen measurements the manager was created with.
  if (talvoreader::QorThumbnailManager* thumbnails = docViewManager_->getThumbnailManager()) {
    const mira::platform::Size size = thumbnailSizeForScreen(screen.width, screen.height);
    thumbnails->setThumbnailSize(static_cast<int32_t>(size.width), static_cast<int32_t>(size.height));
  }
  docViewManager_->setDocViewController(this);
  // Ownership passes to the manager with addHandler(); the member is only a way to reach the
  // handler while the manager lives.
  docViewHandler_ = new talvoreader::MiraDocViewHandler(this);
  docViewManager_->addHandler(docViewHandler_);

  // Only read here. The position is kept until viewDidAppearForFirstTime(), when the view is on
  // screen and the manager can apply it.
  if (FileOpenUtils* utils = FileOpenUtils::shared(); utils && loaderManager) {
    initialPosition_ =
        utils->lastViewedPositionForFile(talvoreader::stringWithZQString(&loaderManager->getFilePath()));
  } else {
    initialPosition_ = talvoreader::QorLastViewedPosition{};
    initialPosition_.viewMode = 0;  // the all-zero record of a missing utility
  }
  if (BBPrefs::shared().get_tobrelStyleSinglePageMode()) {
    if (talvoreader::QorDocViewNavigationState* navigation = docViewManager_->getNavigationState())
      navigation->setSinglePageFitMode(1);
  }
}

MiraDocumentViewControllerBase::~MiraDocumentViewControllerBase() {
  // Observers go first, so that no notification can arrive while the document is being taken down.
  // The teardown may already have run when the controller left its parent; the second run then
  // finds no manager and stops early.
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
  tearDownDocument();
}

// Null once the document has been torn down, or if the manager was never created.
talvoreader::QorDocLoaderManager* MiraDocumentViewControllerBase::docLoaderManager() {
  return docViewManager_ ? docViewManager_->getDocLoaderManager() : nullptr;
}

// Leaves the flag as the caller set it, so the pinch goes on as before; only a missing flag is an
// error.
void MiraDocumentViewControllerBase::excessPinchHappenedWithScale(float, bool* cancelGesture) {
  if (!cancelGesture) MIRA_CONSISTENCY_FAILURE();
}

void MiraDocumentViewControllerBase::loadView() {
  const Rect screen = mira::ui::Screen::mainScreen().bounds();
  auto root = mira::platform::make<MiraDocumentViewControllerView>(screen);
  root->autoresizesSubviews = true;
  root->setAutoresizingMask(kFlexibleSize);
  constexpr double kGrey = 192.0 / 255.0;
  root->setBackgroundColor(mira::platform::Color::rgba(kGrey, kGrey, kGrey, 1));
  setView(root.get());

  // The page views and the page indicator live in this container rather than in the root, so they
  // can be narrowed, clipped and cleared together without touching the drawers.
  pagesView_ = mira::platform::make<View>(root->bounds());
  pagesView_->autoresizesSubviews = true;
  pagesView_->setClipsToBounds(true);
  root->addSubview(pagesView_.get());

  const auto besidePages = [](mira::ui::ViewController* drawer) {
    return drawer && !MiraDrawerProtocolOf(drawer)->overlay();
  };
  // A drawer that does not overlay the pages takes width from them, so the container is held by
  // constraints, with the leading and trailing ones kept in members. The autoresizing translation
  // has to be off, or the constraints made from the mask would conflict with these. With overlay
  // drawers or none, following the root's size is enough.
  if (besidePages(leftDrawerController.get()) || besidePages(rightDrawerController.get())) {
    pagesView_->translatesAutoresizingMaskIntoConstraints = false;
    pagesLeading_ = Equal(pagesView_.get(), LayoutAttribute::Leading, root.get());
    pagesTrailing_ = Equal(pagesView_.get(), LayoutAttribute::Trailing, root.get());
    root->addConstraints({Equal(pagesView_.get(), LayoutAttribute::Top, root.get()),
                          Equal(pagesView_.get(), LayoutAttribute::Bottom, root.get()), pagesLeading_, pagesTrailing_});
  } else {
    pagesView_->setAutoresizingMask(kFlexibleSize);
  }

  // Handlers are made as the view loads, so the drawer controllers have to be set before then. The
  // handlers are what setDrawerForController() and updateDrawerSizeForController() look through.
  if (leftDrawerController)
    leftDrawerHandler_ =
        MiraDocumentViewDrawerHandler::initWithDocumentViewController(this, leftDrawerController.get(), true);
  if (rightDrawerController)
    rightDrawerHandler_ =
        MiraDocumentViewDrawerHandler::initWithDocumentViewController(this, rightDrawerController.get(), false);
}

// The reflow view is redrawn as a whole, so the bounds passed in are not needed.
void MiraDocumentViewControllerBase::updateTextHighlightViewWithBounds(const zq::SelectionRangeBounds*, uint32_t) {
  if (reflowView_) reflowView_->refresh();
}

void MiraDocumentViewControllerBase::viewModeChanged(int viewMode) {
  // view() is asked first because pagesView_ comes into being in loadView(). Mode 1 scrolls
  // through the pages continuously, mode 2 shows them one at a time and mode 3 reflows the text.
  // Each branch removes the views of the other modes before building its own, and a call that
  // repeats the present mode keeps the view it has.
  View* pages = view() ? pagesView_.get() : nullptr;
  if (!pages) return;
  if (viewMode != 3 && reflowView_) {
    reflowView_->removeFromSuperview();
    reflowView_ = nullptr;
  }
  if (viewMode == 3 && !reflowView_) {
    if (continuousScrollView_) continuousScrollView_->removeFromSuperview();
    if (sideSwipeScrollView_) sideSwipeScrollView_->removeFromSuperview();
    if (verticalPullPageTurner_) verticalPullPageTurner_->removeFromSuperview();
    continuousScrollView_ = nullptr;
    sideSwipeScrollView_ = nullptr;
    verticalPullPageTurner_ = nullptr;
    // reflowFrame() remembers how far the bars have reached over the pages. A new column starts
    // with no such memory: zero for the top, infinity for a toolbar not yet seen.
    reflowTopInWindow_ = 0;
    reflowBottomInWindow_ = std::numeric_limits<double>::infinity();
    reflowView_ = mira::platform::make<talvoreader::MiraReflowView>(reflowFrame(), talvoreader::MiraWeakDocController(this));
    // The reflow view is owned by this controller and stores the block, so a strong reference
    // would form a cycle that keeps both alive.
    mira::platform::Weak<MiraDocumentViewControllerBase> weak(this);
    reflowView_->place = [weak] {
      if (auto self = weak.lock()) self->placeReflowView();
    };
    reflowView_->setAutoresizingMask(kFlexibleSize);
    pages->addSubview(reflowView_.get());
  } else if (viewMode == 1 && !continuousScrollView_) {
    if (sideSwipeScrollView_) sideSwipeScrollView_->removeFromSuperview();
    if (verticalPullPageTurner_) verticalPullPageTurner_->removeFromSuperview();
    sideSwipeScrollView_ = nullptr;
    verticalPullPageTurner_ = nullptr;
    Point offset;
    if (docViewManager_) {
      // The manager counts in pixels and the view in points. At scale 2, a scroll offset of 300
      // pixels is 150 points; with a top inset of 64 the view starts at 86, or at 150 when the
      // page fits the height.
      const talvoreader::QorPoint pixels = docViewManager_->getScrollOffset();
      const double scale = mira::ui::Screen::mainScreen().scale();
      // Pages taller than the screen start below the bars; pages that fit its height are centred on
      // the whole screen, under the bars that slide over them, where a scroll keeps them.
      const bool fits = docViewManager_->getGalleySize().height / scale <= pages->bounds().size.height;
      offset = {pixels.x / scale - contentInset_.left, pixels.y / scale - (fits ? 0 : contentInset_.top)};
    }
    continuousScrollView_ = mira::platform::make<MiraPanAndZoomScrollView>(
        pages->bounds(), talvoreader::MiraWeakDocController(this), -1, offset);
    if (automaticallyAdjustsScrollViewInsets) {
      continuousScrollView_->setContentInset(contentInset_);
      continuousScrollView_->setContentOffset(Point{0, -contentInset_.top});
    }
    continuousScrollView_->setAutoresizingMask(kFlexibleSize);
    pages->addSubview(continuousScrollView_.get());
  } else if (viewMode == 2 && !sideSwipeScrollView_ && !verticalPullPageTurner_) {
    if (continuousScrollView_) continuousScrollView_->removeFromSuperview();
    continuousScrollView_ = nullptr;
    const Rect b = pages->bounds();
    // Here the view itself is made smaller, while the continuous view fills the container and
    // takes insets instead. In a container of 768 by 1024 with a top inset of 64, the frame starts
    // at 64 and is 960 high.
    const Rect frame = Rect::make(b.origin.x + contentInset_.left, b.origin.y + contentInset_.top,
                                  b.size.width - contentInset_.left - contentInset_.right,
                                  b.size.height - contentInset_.top - contentInset_.bottom);
    // Without a manager the view starts at the first page.
    const int32_t page = docViewManager_ ? docViewManager_->getCurrentPage() : 0;
    View* container = nullptr;
    // The preference picks between two page turners, and only one of them is ever built, as the
    // test above requires both to be absent. The margin is set before the turner is made, so that
    // it is already in force when the pages are laid out.
    if (BBPrefs::shared().get_tobrelStyleSinglePageMode()) {
      talvoreader::QorDocViewNavigationState::setPageMarginForViewMode(2, 0.0);
      verticalPullPageTurner_ = mira::platform::make<talvoreader::MiraVerticalPullPageTurner>(
          frame, talvoreader::MiraWeakDocController(this), page);
      container = verticalPullPageTurner_.get();
    } else {
      sideSwipeScrollView_ = mira::platform::make<talvoreader::MiraSideSwipeScrollView>(
          frame, talvoreader::MiraWeakDocController(this), page);
      container = sideSwipeScrollView_.get();
    }
    container->setAutoresizingMask(kFlexibleSize);
    pages->addSubview(container);
  }
  // Rebuilt on each call and added last, so that it lies above a page view added just before. No
  // indicator is shown when the factory method returns null.
  if (pageNumIndicator_) pageNumIndicator_->removeFromSuperview();
  pageNumIndicator_ = createPageIndicatorView();
  if (pageNumIndicator_) pages->addSubview(pageNumIndicator_.get());
}

// A continuous view counts only while it is active; a page turner is not returned itself but
// searched for its active page. In reflow mode there is none of these, so the result is null.
mira::ui::ScrollView* MiraDocumentViewControllerBase::activeScrollView() {
  if (continuousScrollView_ && continuousScrollView_->active()) return continuousScrollView_.get();
  if (sideSwipeScrollView_) return ActivePageViewIn(sideSwipeScrollView_.get());
  if (verticalPullPageTurner_) return ActivePageViewIn(verticalPullPageTurner_.get());
  return nullptr;
}

void MiraDocumentViewControllerBase::willRotateToInterfaceOrientation(mira::platform::InterfaceOrientation orientation,
                                                                      double duration) {
  // At most one of the three exists, because viewModeChanged() clears the others before making a
  // new one. The order of the calls therefore does not matter.
  if (sideSwipeScrollView_) sideSwipeScrollView_->willRotateToInterfaceOrientation(orientation, duration);
  if (verticalPullPageTurner_) verticalPullPageTurner_->willRotateToInterfaceOrientation(orientation, duration);
  if (continuousScrollView_) continuousScrollView_->willRotateToInterfaceOrientation(orientation, duration);
}

void MiraDocumentViewControllerBase::didRotateFromInterfaceOrientation(mira::platform::InterfaceOrientation from) {
  if (sideSwipeScrollView_) sideSwipeScrollView_->didRotateFromInterfaceOrientation(from);
  if (verticalPullPageTurner_) verticalPullPageTurner_->didRotateFromInterfaceOrientation(from);
  if (continuousScrollView_) continuousScrollView_->didRotateFromInterfaceOrientation(from);
  // Done after the rotation, when the views have their new sizes to measure against.
  if (leftDrawerHandler_) leftDrawerHandler_->updateDrawerSize();
  if (rightDrawerHandler_) rightDrawerHandler_->updateDrawerSize();
}

// The controller has to be one that a drawer handler manages. Null, or a controller belonging to
// neither side, is reported as a failure.
void MiraDocumentViewControllerBase::updateDrawerSizeForController(mira::ui::ViewController* drawerController) {
  if (leftDrawerHandler_ && drawerController && drawerController == leftDrawerHandler_->drawerController()) {
    leftDrawerHandler_->updateDrawerSize();
  } else if (rightDrawerHandler_ && drawerController && drawerController == rightDrawerHandler_->drawerController()) {
    rightDrawerHandler_->updateDrawerSize();
  } else {
    MIRA_CONSISTENCY_FAILURE();
  }
}

void MiraDocumentViewControllerBase::setDrawerForController(mira::ui::ViewController* drawerController, bool visible,
                                                            bool animated, std::function<void()> completion) {
  // The completion goes to the handler that matches. When no drawer matches, it is not called.
  if (leftDrawerHandler_ && drawerController && drawerController == leftDrawerHandler_->drawerController()) {
    leftDrawerHandler_->setDrawerVisible(visible, animated, std::move(completion));
  } else if (rightDrawerHandler_ && drawerController && drawerController == rightDrawerHandler_->drawerController()) {
    rightDrawerHandler_->setDrawerVisible(visible, animated, std::move(completion));
  } else {
    MIRA_CONSISTENCY_FAILURE();
  }
}

EdgeInsets MiraDocumentViewControllerBase::contentInsetForParent(mira::ui::ViewController* parent) const {
  // Null stands for the present parent. A controller about to be added passes the new one
  // explicitly, since parentViewController() does not return it yet.
  if (!parent) parent = parentViewController();
  // A parent that does not offer content insets counts as having none, which gives zero on all
  // four sides.
  if (const auto* inset = dynamic_cast<const BBContentInset*>(parent)) return inset->contentInset();
  return {};
}

void MiraDocumentViewControllerBase::updateContentInsetForParent(mira::ui::ViewController* parent) {
  EdgeInsets insets = contentInsetForParent(parent);
  // The keyboard covers the lower part of the pages just as a bar would, so it is added to the
  // parent's bottom inset. Zero while it is hidden.
  insets.bottom += keyboardHeight_;
  contentInset_ = insets;
  if (sideSwipeScrollView_) {
    // The top edge follows the inset; the bottom edge stays.
    Rect frame = sideSwipeScrollView_->frame();
    // With the top at 64 and a height of 960, a new inset of 20 adds 44 to the height and moves
    // the top to 20; the bottom edge is at 1024 before and after. The height has to be changed
    // first, because it is computed from the old origin.
    frame.size.height += frame.origin.y - insets.top;
    frame.origin.y = insets.top;
    sideSwipeScrollView_->setFrame(frame);
  }
  // Comes after the frame change above, since the insets are measured from where the page views
  // now lie.
  if (pagesView_) recursivelyUpdateContentInsetsForView(pagesView_.get());
  placeReflowView();
}

Rect MiraDocumentViewControllerBase::reflowFrame() {
  // The keyboard is left out: a column laid out anew as it slides would be drawn stretched on the
  // way.
  const Rect b = pagesView_ ? pagesView_->bounds() : Rect{};
  double top = b.minY() + contentInset_.top, bottom = b.maxY() - std::max(0.0, contentInset_.bottom - keyboardHeight_);
  // The bars lie over the pages: the column starts below the navigation bar and ends above the
  // toolbar, where they are or have been while it shows, so that their coming and going neither
  // lays the text out anew nor moves it under the pointer.
  mira::ui::NavigationController* navigation = navigationController();
  const auto shown = [](const View* bar) { return bar && bar->superview() && !bar->isHidden() && bar->alpha() > 0.01; };
  // Bars and pages sit in different view trees, so they are compared in window coordinates, which
  // exist only once the container is in a window. Until then the insets alone decide.
  if (navigation && pagesView_ && pagesView_->window()) {
    const Rect pages = pagesView_->convertRectToView(b, nullptr);
    if (mira::ui::NavigationBar* bar = navigation->navigationBar(); !navigation->isNavigationBarHidden() && shown(bar)) {
      const Rect r = bar->convertRectToView(bar->bounds(), nullptr);
      // Counts only a bar that lies across the pages' top edge. Taking the maximum means the limit
      // can move down but never back up, which holds the text still when the bar hides.
      if (r.maxY() > pages.minY() && r.minY() <= pages.minY()) reflowTopInWindow_ = std::max(reflowTopInWindow_, r.maxY());
    }
    if (mira::ui::Toolbar* bar = navigation->toolbar(); !navigation->isToolbarHidden() && shown(bar)) {
      const Rect r = bar->convertRectToView(bar->bounds(), nullptr);
      if (r.minY() < pages.maxY() && r.maxY() >= pages.maxY())
        reflowBottomInWindow_ = std::min(reflowBottomInWindow_, r.minY());
    }
    // Brings the limits back to the container's coordinates. With the pages from 0 to 1024, a
    // navigation bar ending at 64 and a toolbar starting at 980, the column runs from 64 to 980
    // and is 916 high. An infinite lower limit means no toolbar has been seen, and the inset's
    // edge stands.
    top = std::max(top, b.minY() + reflowTopInWindow_ - pages.minY());
    if (std::isfinite(reflowBottomInWindow_)) bottom = std::min(bottom, b.minY() + reflowBottomInWindow_ - pages.minY());
  }
  // Insets larger than the container give an empty frame, not a negative size.
  return Rect::make(b.origin.x + contentInset_.left, top, std::max(0.0, b.size.width - contentInset_.left - contentInset_.right),
                    std::max(0.0, bottom - top));
}

void MiraDocumentViewControllerBase::placeReflowView() {
  if (!reflowView_ || !pagesView_) return;
  const Rect frame = reflowFrame();
  // Placed at once, not on the way of an animation running (the text is drawn for one size).
  if (frame != reflowView_->frame()) View::performWithoutAnimation([&] { reflowView_->setFrame(frame); });
}

void MiraDocumentViewControllerBase::recursivelyUpdateContentInsetsForView(View* v) {
  if (!v) return;
  if (auto* scroll = dynamic_cast<MiraPanAndZoomScrollView*>(v)) {
    // Each page view is inset by the part of its frame that lies outside the visible area. Both
    // rectangles have to be in the coordinates of the view's superview, hence the conversion. A
    // frame from 0 to 1024 with 64 to 980 visible gets 64 at the top and 44 at the bottom; a frame
    // already inside the visible area gets zero, as negative differences are cut off.
    const Rect bounds = pagesView_->bounds();
    const Rect visibleInPages = Rect::make(bounds.origin.x + contentInset_.left, bounds.origin.y + contentInset_.top,
                                           bounds.size.width - contentInset_.left - contentInset_.right,
                                           bounds.size.height - contentInset_.top - contentInset_.bottom);
    const Rect visible = pagesView_->convertRectToView(visibleInPages, scroll->superview());
    const Rect frame = scroll->frame();
    scroll->setContentInset(EdgeInsets{std::max(0.0, visible.minY() - frame.minY()),
                                       std::max(0.0, visible.minX() - frame.minX()),
                                       std::max(0.0, frame.maxY() - visible.maxY()),
                                       std::max(0.0, frame.maxX() - visible.maxX())});
  }
  const auto subviews = v->subviews();  // a copy: insets may relayout
  // Goes on below page views too, so nested ones are reached, each parent before its children.
  for (const auto& subview : subviews) recursivelyUpdateContentInsetsForView(subview.get());
}

void MiraDocumentViewControllerBase::contentInsetChanged() { updateContentInsetForParent(nullptr); }

void MiraDocumentViewControllerBase::keyboardWillShow(const mira::platform::Value& userInfo) {
  const Rect end = mira::ui::RectFromValue(userInfo[mira::ui::Keyboard::kFrameEndUserInfoKey]);
  // The shorter side is taken as the height, so a frame reported with its sides swapped gives the
  // same result: 1024 by 352 and 352 by 1024 both count as 352.
  keyboardHeight_ = std::min(end.size.width, end.size.height);
  updateContentInsetForParent(nullptr);
}

void MiraDocumentViewControllerBase::keyboardWillBeHidden(const mira::platform::Value& userInfo) {
  // Cleared before the animation starts, so that the update inside it already computes the insets
  // without the keyboard.
  keyboardHeight_ = 0;
  const double duration = userInfo[mira::ui::Keyboard::kAnimationDurationUserInfoKey].numberValue().value_or(0);
  // Animation options carry the curve from bit 16 upwards, which is why it is shifted below: curve
  // 2 becomes 131072. A missing duration or curve counts as zero.
  const auto curve = static_cast<unsigned>(userInfo[mira::ui::Keyboard::kAnimationCurveUserInfoKey].numberValue().value_or(0));
  mira::platform::Weak<MiraDocumentViewControllerBase> weak(this);
  View::animateWithDuration(
      static_cast<float>(duration), 0, curve << 16,
      [weak] {
        if (const auto self = weak.lock()) self->updateContentInsetForParent(nullptr);
      },
      nullptr);
}

void MiraDocumentViewControllerBase::willMoveToParentViewController(mira::ui::ViewController* parent) {
  MiraBaseUIViewController::willMoveToParentViewController(parent);
  // A coming parent is passed on because it is not yet the current one. A null parent means
  // removal, and that closes the document for good: the controller cannot show it again if it is
  // added elsewhere.
  if (parent) {
    updateContentInsetForParent(parent);
  } else {
    tearDownDocument();
  }
}

void MiraDocumentViewControllerBase::tearDownDocument() {
  // The views go before the manager they draw from. After this the method can run again without
  // harm, as it returns when no manager is left.
  if (pagesView_) UIView_BuildingBlocks::removeAllSubviews(*pagesView_);
  continuousScrollView_ = nullptr;
  sideSwipeScrollView_ = nullptr;
  verticalPullPageTurner_ = nullptr;
  pageNumIndicator_ = nullptr;
  if (!docViewManager_) return;
  // The loader is reached through the manager, so it has to be fetched and deleted while the
  // manager still exists. It is marked closed before it is deleted.
  if (talvoreader::QorDocLoaderManager* loader = docViewManager_->getDocLoaderManager()) {
    loader->setDocumentState(talvoreader::kDocumentStateClosed);
    delete loader;
  }
  // The members are cleared before the deletion, so code called back from the manager's destructor
  // finds null instead of an object half destroyed.
  talvoreader::QorDocViewManager* manager = docViewManager_;
  docViewManager_ = nullptr;
  docViewHandler_ = nullptr;  // the manager deletes it
  delete manager;
}

void MiraDocumentViewControllerBase::viewDidAppear(bool animated) {
  MiraBaseUIViewController::viewDidAppear(animated);
  // The view can appear many times, for instance after something that covered it is dismissed. The
  // initial position must not be applied again then, or the reader would be thrown back from the
  // page reached since.
  if (viewDidAppearHasBeenCalled_) return;
  viewDidAppearForFirstTime(animated);
  viewDidAppearHasBeenCalled_ = true;
}

void MiraDocumentViewControllerBase::viewDidAppearForFirstTime(bool) {
  if (!docViewManager_) return;
  docViewManager_->applyInitialPosition(initialPosition_);
  talvoreader::QorDocLoaderManager* loader = docLoaderManager();
  // A document opened from an attachment gets a short message once it is on screen.
  if (loader && talvoreader::QorApp::isAttachmentDoc(std::string(loader->getFilePath().view()))) {
    MiraToast::initWithText(PVString::IDS_ATTACHMENT_MODIFICATION_STR())->showInView(view());
  }
}

void MiraDocumentViewControllerBase::applicationDidEnterBackground() {
  if (docViewManager_) docViewManager_->appPause();
}

void MiraDocumentViewControllerBase::applicationWillEnterForeground() {
  if (docViewManager_) docViewManager_->appResume();
}

void MiraDocumentViewControllerBase::purgeEngineCaches(uint64_t budgetBytes) {
  // The scope has to be open before the engine is called and lasts until the purge is done.
  talvoreader::QorEngineScope scope;
  // The engine takes an int, while a budget can reach 4 GiB, or 4294967296. The limit of
  // 2147483647 keeps such a value from turning negative or wrapping.
  vellodoc::purgeGraphicsMemory(static_cast<int>(std::min<uint64_t>(budgetBytes, INT_MAX)));
}

void MiraDocumentViewControllerBase::didReceiveMemoryWarning() {
  if (!docViewManager_) return;
  if (talvoreader::QorThumbnailManager* thumbnails = docViewManager_->getThumbnailManager())
    thumbnails->clearThumbnailCache(false);
  // The document thread may be painting through the engine's caches: the purge runs there, between
  // two of its runnables, while this thread waits (posting with waiting drops the queued tile work
  // first).
  const uint64_t budget = trimCacheBudgetBytes(talvoreader::QorPrefs::shared().get_trimCache());
  talvoreader::QorDocument* document = docViewManager_->getDocument();
  // The block may capture this controller and the budget plainly, because the call does not return
  // before the block has run.
  talvoreader::QorThreadManager::postFunctionToBackgroundThreadAndWait(document,
                                                                       [this, budget] { purgeEngineCaches(budget); });
  // The manager's own caches are cleared only for an inactive document; one in use keeps them.
  if (docViewManager_ && document && document->getState() == talvoreader::kDocumentStateInactive)
    docViewManager_->clearCaches(1);
  // This cache is shared, not tied to this document, and is emptied whatever the document's state.
  talvoreader::MiraES2RenderViewCache::sharedInstance().purgeAll();
}

bool MiraDocumentViewControllerBase::keyDown(const mira::ui::KeyPress& key) {
  using mira::ui::Key;
  // Home and End are taken here only without modifiers. In a document of 120 pages, End goes to
  // page 119, as pages count from zero. With no pages the key goes on to the base class.
  if (docViewManager_ && key.modifiers == 0 && (key.key == Key::Home || key.key == Key::End)) {
    const int32_t pages = docViewManager_->getNumPages();
    if (pages > 0) {
      docViewManager_->goToPage(key.key == Key::Home ? 0 : pages - 1, false);
      return true;
    }
  }
  // The page view under way first, then the containers around it: at a page's end in single-page
  // mode, its container turns the page.
  if (key.key != Key::Home && key.key != Key::End) {
    // Stops at the first scroll view that handles the key and never asks the root view. Home and
    // End are kept out even with modifiers. In reflow mode there is no active scroll view, so the
    // loop does not run and the base class gets the key.
    for (View* v = activeScrollView(); v && v != view(); v = v->superview())
      if (auto* scroll = dynamic_cast<mira::ui::ScrollView*>(v); scroll && scroll->handleKey(key)) return true;
  }
  return MiraBaseUIViewController::keyDown(key);
}
