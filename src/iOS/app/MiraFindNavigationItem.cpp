/*
 * Puts a search field into the navigation bar and drives the document's text finder from it. A
 * search from the field or from the previous and next buttons goes through findText, which locks
 * the field and the buttons, shows progress and starts the finder; onSearchComplete unlocks them
 * again. The field's userInteractionEnabled doubles as the busy flag, so a request made during a
 * search is dropped. Leaving runs from cancel through deactivateFind, which stops the search,
 * removes the button bar and pops the item from the reader's stack.
 */
#include "app/MiraFindNavigationItem.h"

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocViewManager.h"

BB_DEFINE_CONSTANTS_CLASS(MiraFindNavigationItemConstants)
#define BB_CONSTANTS_CLASS MiraFindNavigationItemConstants
MIRA_FIND_NAVIGATION_ITEM_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using C = MiraFindNavigationItemConstants;
using mira::platform::Ref;
using talvoreader::QorGetLocalizedString;

namespace {

// White space and line ends at either end are not searched for.
std::string Trimmed(const std::string& text) {
  constexpr const char* kSpace = " \t\n\r\f\v";
  const size_t first = text.find_first_not_of(kSpace);
  // Text of nothing but white space ends here, since substr would throw on npos. For two spaces,
  // "cat" and a line end, first is 2 and the last kept index is 4, so 4 - 2 + 1 = 3 characters are
  // returned.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The bar's interface: a strip as wide as the document view with the two buttons at its middle.
void RegisterPrevNextNib() {
  // The builder is registered once and serves later controllers too, so it takes its controller
  // from the owner argument and captures nothing.
  if (mira::ui::Nib::hasNibNamed(MiraFindPrevNextViewController::kNibName)) return;
  mira::ui::Nib::registerBuilder(MiraFindPrevNextViewController::kNibName, [](mira::platform::Object* owner,
                                                                              mira::platform::UserInterfaceIdiom) {
    constexpr double kWidth = 320, kButton = 44, kGap = 8;
    const double h = MiraFindPrevNextViewController::kBarHeight;
    auto view = mira::platform::make<mira::ui::View>(mira::platform::Rect::make(0, 0, kWidth, h));
    view->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleTopMargin);
    view->setBackgroundColor(mira::platform::Color::whiteColor());
    // Centres the pair at the design width: (320 - 88 - 8) / 2 = 112, so the buttons start at 112
    // and 164 and the second ends at 208, 112 short of the edge. findText later sets the real
    // width; the flexible side margins let the buttons move without stretching.
    const double x = (kWidth - 2 * kButton - kGap) / 2;
    auto prev = mira::platform::make<mira::ui::Button>(mira::platform::Rect::make(x, 0, kButton, h));
    auto next = mira::platform::make<mira::ui::Button>(mira::platform::Rect::make(x + kButton + kGap, 0, kButton, h));
    for (auto* b : {prev.get(), next.get()}) {
      b->setAutoresizingMask(mira::ui::FlexibleLeftMargin | mira::ui::FlexibleRightMargin);
      view->addSubview(b);
    }
    auto* controller = dynamic_cast<MiraFindPrevNextViewController*>(owner);
    if (!controller) MIRA_CONSISTENCY_FAILURE();
    // The controller owns the view and, through it, the buttons. A strong reference in their
    // actions would close a cycle and keep all of them alive.
    mira::platform::Weak<MiraFindPrevNextViewController> weak(controller);
    prev->addTarget(mira::ui::ControlEventTouchUpInside, [weak](mira::ui::Control& sender) {
      if (auto c = weak.lock()) c->previousHit(&sender);
    });
    next->addTarget(mira::ui::ControlEventTouchUpInside, [weak](mira::ui::Control& sender) {
      if (auto c = weak.lock()) c->nextHit(&sender);
    });
    controller->setButtons(prev.get(), next.get());
    return std::vector<Ref<mira::platform::Object>>{view};
  });
}

}  // namespace

// ---- MiraFindNavigationItem ----

MiraFindNavigationItem::MiraFindNavigationItem(MiraDocumentViewControllerReader* controller)
    : MiraBaseNavigationItem(controller) {
  // Without a navigation bar the field starts with height 0; its flexible height lets it grow with
  // its container.
  mira::ui::NavigationController* nav = controller ? controller->navigationController() : nullptr;
  const double height = nav && nav->navigationBar() ? nav->navigationBar()->bounds().size.height : 0;
  searchBar_ = mira::platform::make<mira::ui::SearchBar>(mira::platform::Rect::make(0, 0, C::maxWidth(), height));
  searchBar_->delegate = this;
  searchBar_->setAutoresizingMask(searchBar_->autoresizingMask() | mira::ui::FlexibleHeight);
  searchBar_->setBackgroundColor(mira::platform::Color::clearColor());
  searchBar_->opaque = false;
  searchBar_->setPlaceholder(QorGetLocalizedString("IDS_FIND_EDIT_BOX_HINT_TEXT_STR"));
  // Brings back the text that cancel stored on the reader when find was last left.
  if (controller && !controller->searchText.empty()) searchBar_->setText(controller->searchText);

  const std::string cancelTitle = QorGetLocalizedString("IDS_FIND_CANCEL_STR");
  auto cancelItem =
      MiraBaseUIBarButtonItem::initWithTitle(cancelTitle, UIBarButtonItemStyle::Plain, this, kCancel, cancelTitle);
  const std::string fieldLabel = QorGetLocalizedString("IDS_FIND_COMMAND_LABEL");
  // VoiceOver names the field itself as it names its bar item.
  searchBar_->searchField()->accessibilityLabel = fieldLabel;
  auto fieldItem = MiraBaseUIBarButtonItem::initWithCustomView(searchBar_.get(), fieldLabel);
  setRightBarButtonItems({cancelItem, fieldItem}, {}, std::nullopt, MiraToolbarItemsAlignmentLeft, false);
  hidesBackButton = true;
  searchBar_->becomeFirstResponder();
}

MiraFindNavigationItem::~MiraFindNavigationItem() {
  // The delegate is a plain pointer to this item, and the search bar may be held elsewhere for
  // longer, so the link is cut here.
  if (searchBar_) searchBar_->delegate = nullptr;
}

MiraDocumentViewControllerReader* MiraFindNavigationItem::documentViewController() const {
  mira::ui::ViewController* target = controller();
  // A controller that is gone is an ordinary case and answers nullptr; one of another type is a
  // consistency failure.
  if (!target) return nullptr;
  auto* reader = dynamic_cast<MiraDocumentViewControllerReader*>(target);
  if (!reader) MIRA_CONSISTENCY_FAILURE();
  return reader;
}

talvoreader::QorTextFinderIOS* MiraFindNavigationItem::finder() const {
  MiraDocumentViewControllerReader* reader = documentViewController();
  talvoreader::QorDocViewManager* vm = reader ? reader->docViewManager() : nullptr;
  if (!vm) return nullptr;
  auto* finder = dynamic_cast<talvoreader::QorTextFinderIOS*>(static_cast<talvoreader::QorTextFinder*>(vm->getTextFinder()));
  // A missing finder stops here as well as one of the wrong type; only a missing reader or
  // document-view manager answers nullptr.
  if (!finder) MIRA_CONSISTENCY_FAILURE();
  return finder;
}

void MiraFindNavigationItem::performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) {
  if (action == kCancel) return cancel(&sender);
  MiraBaseNavigationItem::performBarButtonAction(action, sender);
}

void MiraFindNavigationItem::search(mira::ui::SearchBar* bar) {
  if (!bar) return;
  bar->resignFirstResponder();
  findText(bar->text(), false);
}

void MiraFindNavigationItem::findText(const std::string& text, bool backwards) {
  // The field is disabled from the start of a search until onSearchComplete, so a second request
  // in that time does nothing.
  if (!searchBar_->userInteractionEnabled) return;
  const std::string trimmed = Trimmed(text);
  talvoreader::QorTextFinderIOS* textFinder = finder();
  MiraDocumentViewControllerReader* reader = documentViewController();
  if (!textFinder || !reader) return;
  textFinder->setSearchDelegate(this);
  // An empty search is reported through the finder as not found. It returns before the field is
  // locked and before progress or the button bar is made.
  if (trimmed.empty()) {
    textFinder->onSearchComplete(talvoreader::kFindResultNotFound);
    return;
  }
  searchBar_->userInteractionEnabled = false;
  progressController_ =
      mira::platform::make<MiraProgressViewController>(dynamic_cast<MiraProgressCancelRequestProtocol*>(reader),
                                                       reader->view());
  progressController_->showProgressViewShowingBackground(true, C::delay());
  // Made at the first real search and reused by later ones. The bar sits at the bottom edge: in a
  // view 600 high, a bar 44 high gets y = 556, and its flexible top margin keeps it there when the
  // view is resized.
  if (!prevNextController_) {
    prevNextController_ = mira::platform::make<MiraFindPrevNextViewController>(this);
    mira::ui::View* bar = prevNextController_->view();
    const mira::platform::Rect bounds = reader->view()->bounds();
    const double h = bar->frame().size.height;
    bar->setFrame(mira::platform::Rect::make(0, bounds.size.height - h, bounds.size.width, h));
    reader->view()->addSubview(bar);
  }
  prevNextController_->setEnabled(false);
  // Started last, because onSearchComplete undoes the lock and the progress view set up above, and
  // both must be in place before it can be called.
  textFinder->findText(zq::String(trimmed.data(), trimmed.size()), backwards);
}

void MiraFindNavigationItem::onSearchComplete(int32_t result) {
  // The item may be popped by the handler of the alert: it stays alive until this returns.
  Ref<MiraFindNavigationItem> hold(this);
  // Null after an empty search, which shows no progress. The controls are unlocked before the
  // result is looked at, so a failed search leaves them usable too.
  if (progressController_) progressController_->dismissProgressView();
  progressController_ = nullptr;
  searchBar_->userInteractionEnabled = true;
  if (prevNextController_) prevNextController_->setEnabled(true);
  if (result != talvoreader::kFindResultNotFound) return;
  QorAlertView::showAlertWithTitle(
      talvoreader::localizedStringWithFormat(QorGetLocalizedString("IDS_FIND_NO_MATCH_FOUND_STR"), searchBar_->text()),
      std::string());
}

void MiraFindNavigationItem::cancel(mira::platform::Object*) {
  // The text is saved before deactivateFind pops the item; the next find item starts with it.
  if (MiraDocumentViewControllerReader* reader = documentViewController()) reader->searchText = searchBar_->text();
  deactivateFind(true);
}

void MiraFindNavigationItem::cancelFind() {
  if (talvoreader::QorTextFinderIOS* textFinder = finder()) textFinder->cancelFind();
}

// The search is stopped before its controls are taken down, and popping comes last because it may
// release the stack's reference; hold keeps the item valid until the return. With removeHighlight
// false the marked hits stay on the page.
void MiraFindNavigationItem::deactivateFind(bool removeHighlight) {
  Ref<MiraFindNavigationItem> hold(this);
  cancelFind();
  if (prevNextController_) {
    // Asking an unloaded controller for its view would load the bar just to remove it.
    if (prevNextController_->isViewLoaded()) {
      prevNextController_->view()->setHidden(true);
      prevNextController_->view()->removeFromSuperview();
    }
    prevNextController_ = nullptr;
  }
  searchBar_->resignFirstResponder();
  if (removeHighlight)
    if (talvoreader::QorTextFinderIOS* textFinder = finder()) textFinder->removeTextHighlight();
  if (MiraDocumentViewControllerReader* reader = documentViewController()) reader->popNavigationItem(this);
}

// ---- MiraFindPrevNextViewController ----

MiraFindPrevNextViewController::MiraFindPrevNextViewController(MiraFindNavigationItem* item) : item_(item) {}

void MiraFindPrevNextViewController::loadView() {
  RegisterPrevNextNib();
  // Loading runs the builder with this controller as owner, which also sets the two buttons, so
  // viewDidLoad finds them ready to style.
  for (const auto& object : mira::ui::Nib::loadNibNamed(kNibName, this))
    if (auto* view = dynamic_cast<mira::ui::View*>(object.get())) setView(view);
}

void MiraFindPrevNextViewController::viewDidLoad() {
  mira::ui::ViewController::viewDidLoad();
  const auto style = [](mira::ui::Button* b, const char* image, const char* label) {
    if (!b) return;
    b->setImage(UIImage_BuildingBlocks::imageNamed(image), mira::ui::ControlStateNormal);
    b->setTintColor(UIApplication_BuildingBlocks::tintColor());
    b->accessibilityLabel = QorGetLocalizedString(label);
    // Keeps both buttons from being pressed at the same time.
    b->exclusiveTouch = true;
  };
  style(prevButton(), "d_previousresult", "IDS_SEARCH_PREVIOUS_ACCESSIBILITY_LABEL");
  style(nextButton(), "d_nextresult", "IDS_SEARCH_NEXT_ACCESSIBILITY_LABEL");
  setEnabled(false);
}

void MiraFindPrevNextViewController::previousHit(mira::platform::Object*) {
  // The item owns this controller, so it is held weakly in return. The text is read at each press:
  // an edited field is searched for its new text.
  if (auto item = item_.lock()) item->findText(item->searchBar()->text(), true);
}

void MiraFindPrevNextViewController::nextHit(mira::platform::Object*) {
  if (auto item = item_.lock()) item->findText(item->searchBar()->text(), false);
}

void MiraFindPrevNextViewController::setEnabled(bool enabled) {
  // Before the view is loaded there are no buttons and the call has no effect; viewDidLoad then
  // starts them disabled.
  if (mira::ui::Button* b = prevButton()) b->userInteractionEnabled = enabled;
  if (mira::ui::Button* b = nextButton()) b->userInteractionEnabled = enabled;
}
