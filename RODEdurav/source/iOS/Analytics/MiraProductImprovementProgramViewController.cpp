/*
 * Shows a form-sheet screen that asks the user to allow or refuse analytics tracking. loadView
 * builds the views in code and wires the buttons, then viewDidLoad fills in the localized texts
 * and the colours. Either answer switches tracking through the shared analytics object and closes
 * the screen, while the learn-more button opens a page and leaves the question standing.
 */
#include "analytics_bridge/MiraProductImprovementProgramViewController.h"

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/PVModalViewController.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "analytics_bridge/QorAnalytics.h"
#include "platform/foundation/Application.h"
#include "platform/graphics/Font.h"
#include "strings/LocalizedString.h"

using mira::platform::Color;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::Button;
using PC = MiraProductImprovementProgramViewControllerConstants;

BB_DEFINE_CONSTANTS_CLASS(MiraProductImprovementProgramViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraProductImprovementProgramViewControllerConstants
MIRAPRODUCTIMPROVEMENTPROGRAMVIEWCONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

constexpr double kMargin = 24;
constexpr double kButtonHeight = 44;

// The search resumes behind the inserted text, so a replacement that contains the searched string
// is not expanded again: "a" to "aa" in "aba" gives "aabaa". The searched string must not be
// empty, since it would match at every position and the loop would not end.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// Both arguments are ignored: no nib is read, because loadView creates the whole view tree.
Ref<MiraProductImprovementProgramViewController> MiraProductImprovementProgramViewController::initWithNibName(
    const std::string& /*nibName*/, const mira::platform::Bundle* /*bundle*/) {
  return mira::platform::make<MiraProductImprovementProgramViewController>();
}

MiraProductImprovementProgramViewController::MiraProductImprovementProgramViewController() {
  modalPresentationStyle = mira::ui::ModalPresentationStyle::FormSheet;
}

// Frames are computed for the form-sheet size, and the autoresizing masks adapt them to the real
// one. The bar, message and learn-more button keep their distance from the top through a flexible
// bottom margin; the two answer buttons keep theirs from the bottom through a flexible top margin.
void MiraProductImprovementProgramViewController::loadView() {
  const mira::platform::Size size = mira::ui::ViewController::kFormSheetSize;
  auto root = mira::platform::make<mira::ui::View>(Rect::make(0, 0, size.width, size.height));
  const double w = size.width, h = size.height;

  auto bar = mira::platform::make<mira::ui::NavigationBar>(Rect::make(0, 0, w, mira::ui::NavigationBar::kHeight));
  bar->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleBottomMargin);
  titleNavItem_ = mira::platform::make<mira::ui::NavigationItem>();
  bar->setItems({titleNavItem_});
  root->addSubview(bar.get());
  titleBar_ = bar;

  auto message = mira::platform::make<mira::ui::Label>(
      Rect::make(kMargin, mira::ui::NavigationBar::kHeight + kMargin, w - 2 * kMargin, 200));
  // Zero means no limit on the number of lines, so the text wraps by word as far as its 200-point
  // height allows.
  message->setNumberOfLines(0);
  message->setLineBreakMode(mira::platform::LineBreakMode::ByWordWrapping);
  message->setFont(mira::platform::Font::systemFontOfSize(17));
  message->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleBottomMargin);
  root->addSubview(message.get());
  messageLabel_ = message;

  auto learnMore = Button::buttonWithType(mira::ui::ButtonType::Custom);
  // The message ends 200 points below its own top, so an offset of 210 leaves a gap of 10 under
  // it.
  learnMore->setFrame(Rect::make(kMargin, mira::ui::NavigationBar::kHeight + kMargin + 210, w - 2 * kMargin, kButtonHeight));
  learnMore->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleBottomMargin);
  root->addSubview(learnMore.get());
  learnMoreButton_ = learnMore;

  auto dontAllow = Button::buttonWithType(mira::ui::ButtonType::Custom);
  // Counted from the bottom edge: the allow button starts at h - 68 and this one at h - 124. With
  // its height of 44 it ends at h - 80, which leaves the 12-point gap between them.
  dontAllow->setFrame(Rect::make(kMargin, h - kMargin - 2 * kButtonHeight - 12, w - 2 * kMargin, kButtonHeight));
  auto allow = Button::buttonWithType(mira::ui::ButtonType::Custom);
  allow->setFrame(Rect::make(kMargin, h - kMargin - kButtonHeight, w - 2 * kMargin, kButtonHeight));
  for (Button* b : {dontAllow.get(), allow.get()}) {
    b->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleTopMargin);
    b->layer()->setCornerRadius(6);
    root->addSubview(b);
  }
  dontAllowButton_ = dontAllow;
  allowButton_ = allow;

  // The buttons belong to the view tree that this controller holds, so a strong capture in their
  // handlers would form a reference cycle. Once the controller is gone, lock() fails and a tap
  // does nothing.
  mira::platform::Weak<MiraProductImprovementProgramViewController> weak(this);
  learnMore->addTarget(mira::ui::ControlEventTouchUpInside, [weak](mira::ui::Control& sender) {
    if (auto self = weak.lock()) self->learnMore(&sender);
  });
  allow->addTarget(mira::ui::ControlEventTouchUpInside, [weak](mira::ui::Control& sender) {
    if (auto self = weak.lock()) self->allow(&sender);
  });
  dontAllow->addTarget(mira::ui::ControlEventTouchUpInside, [weak](mira::ui::Control& sender) {
    if (auto self = weak.lock()) self->dontAllow(&sender);
  });
  setView(root.get());
}

void MiraProductImprovementProgramViewController::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  const Color tint = UIApplication_BuildingBlocks::tintColor();
  dontAllowButton()->setTitle(talvoreader::PVGetLocalizedString("IDS_DONT_ALLOW_STR"), mira::ui::ControlStateNormal);
  allowButton()->setTitle(talvoreader::PVGetLocalizedString("IDS_ALLOW_STR"), mira::ui::ControlStateNormal);
  learnMoreButton()->setTitle(talvoreader::PVGetLocalizedString("IDS_ANALYTICS_URL_LABEL_STR"), mira::ui::ControlStateNormal);
  // The localized message carries a placeholder for the app's name, which is filled in here before
  // the label gets the text.
  messageLabel()->setText(ReplaceAll(talvoreader::PVGetLocalizedString("IDS_ANALYTICS_MESSAGE_STR"), "$APPNAME$", QorAnalytics::shared().legalAppName()));
  titleNavItem_->title = talvoreader::PVGetLocalizedString("IDS_ANALYTICS_TITLE_STR");
  // The bar received this item in loadView, before it had a title; setting the items again hands
  // it the titled one. titleBar_ is a weak reference, so it has to be locked first.
  if (auto bar = titleBar_.lock()) bar->setItems({titleNavItem_});
  view()->setBackgroundColor(PC::rightPaneBackgroundColor());
  // The two answer buttons use the same pair of colours in reverse: white on tint for allow, tint
  // on white for don't allow.
  allowButton()->setBackgroundColor(tint);
  dontAllowButton()->setBackgroundColor(Color::white(1));
  allowButton()->setTitleColor(Color::white(1), mira::ui::ControlStateNormal);
  dontAllowButton()->setTitleColor(tint, mira::ui::ControlStateNormal);
  learnMoreButton()->setTitleColor(tint, mira::ui::ControlStateNormal);
  // A button is named by its title, as the platform's accessibility does.
  for (Button* b : {dontAllowButton(), allowButton(), learnMoreButton()}) b->accessibilityLabel = b->titleForState(mira::ui::ControlStateNormal);
}

void MiraProductImprovementProgramViewController::viewWillAppear(bool animated) {
  MiraBaseUIViewController::viewWillAppear(animated);
  // Begun for this controller here and ended for it in viewDidDisappear; the two calls must stay
  // paired.
  MiraPreventExternalOpen::beginFor(this);
}

void MiraProductImprovementProgramViewController::viewDidDisappear(bool animated) {
  MiraBaseUIViewController::viewDidDisappear(animated);
  MiraPreventExternalOpen::endFor(this);
}

// An address with a scheme is used as it is. One without, such as "help.html", is taken as a file
// in the main bundle's resource folder; if the bundle has no resource path there is no URL.
std::optional<mira::platform::URL> MiraProductImprovementProgramViewController::learnMoreURL() {
  const std::string address = PC::learnMoreAddress();
  if (auto url = mira::platform::URL::URLWithString(address); url && !url->scheme().empty()) return url;
  const mira::platform::Bundle& bundle = mira::platform::Bundle::main();
  if (bundle.resourcePath().empty()) return std::nullopt;
  return mira::platform::URL::fileURLWithPath(bundle.resourcePath() + "/" + address);
}

// The screen stays open, so the user still has to answer. Without a URL the tap has no effect.
void MiraProductImprovementProgramViewController::learnMore(mira::ui::Control*) {
  if (auto url = learnMoreURL()) mira::platform::Application::shared().openURL(*url);
}

// The choice is applied before the screen starts to close, as in dontAllow.
void MiraProductImprovementProgramViewController::allow(mira::ui::Control*) {
  QorAnalytics::shared().enableTracking();
  dismissScreen();
}

void MiraProductImprovementProgramViewController::dontAllow(mira::ui::Control*) {
  QorAnalytics::shared().disableTracking();
  dismissScreen();
}

// Closing has to match how the screen was shown: on a tablet it is removed as a modal child of its
// parent controller, elsewhere it is dismissed as an ordinary presented controller.
void MiraProductImprovementProgramViewController::dismissScreen() {
  if (UIApplication_QorUtils::isTablet()) {
    UIViewController_Parenting::removeModalChildViewControllerFromParentViewControllerWithAnimation(*this, 1, nullptr);
  } else {
    dismissViewControllerAnimated(true, nullptr);
  }
}
