/*
 * Asks for a document's password and gives the waiting request one answer, a text or a refusal.
 * loadView builds the views and viewDidLoad fills and places them, so the second relies on what
 * the first stored. Open, Cancel and the Return key only start the dismissal; the answer goes out
 * once the view has disappeared, with the destructor as the fallback. The flags openPressed_,
 * dismissing_ and answered_ carry the choice between these steps and keep the closing and the
 * answer from happening twice.
 */
#include "app/MiraStandardSecurityViewController.h"

#include <utility>

#include "BuildingBlocks/iOS/Categories/UITextField+QorUtils.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/PVModalViewController.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "app/MiraSecurityTextField.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/Screen.h"
#include "strings/QorString.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorThreadManager.h"

BB_DEFINE_CONSTANTS_CLASS(MiraStandardSecurityViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraStandardSecurityViewControllerConstants
MIRASTANDARDSECURITYVIEWCONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Color;
using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Size;

namespace {

// The horizontal fade over the right end of the file-name strip: grey from clear to opaque.
class FileNameFadeView : public mira::ui::View {
 public:
  using mira::ui::View::View;
  // Paints one-point columns whose alpha rises evenly: a width of 5 gives 0, 0.25, 0.5, 0.75 and
  // 1. A single column is drawn opaque, which also avoids dividing by zero.
  void drawRect(const Rect&) override {
    mira::platform::GraphicsContext* ctx = mira::platform::GraphicsContext::current();
    if (!ctx) return;
    const Rect b = bounds();
    const int steps = static_cast<int>(b.size.width);
    for (int i = 0; i < steps; ++i) {
      const double alpha = steps > 1 ? static_cast<double>(i) / (steps - 1) : 1.0;
      ctx->setFillColor(Color::white(MiraStandardSecurityViewController::kFadeGrey, alpha));
      ctx->fillRect(Rect::make(b.origin.x + i, b.origin.y, 1, b.size.height));
    }
  }
};

bool IsTablet() { return talvoreader::QorApp::Get().isTablet(); }

// The geometry the interface file would give: a form sheet on a tablet, the screen on a phone.
constexpr double kSheetWidth = 540, kSheetHeight = 300;
// The strip, field and buttons with their gaps stack to 30 + 12 + 40 + 12 + 44 = 138 points, the
// height loadView gives their group.
constexpr double kMargin = 20, kStripHeight = 30, kFieldHeight = 40, kButtonHeight = 44, kGap = 12;

}  // namespace

// The request may be null: retry_ is then false and answer() has nobody to tell. retry_ is copied
// here, so the views never read the request for it.
MiraStandardSecurityViewController::MiraStandardSecurityViewController(
    talvoreader::QorStandardSecurityCallback* securityCallback, std::string docTitle)
    : securityCallback_(securityCallback),
      retry_(securityCallback && securityCallback->isRetry),
      docTitle_(std::move(docTitle)) {
  modalPresentationStyle = mira::ui::ModalPresentationStyle::FormSheet;
}

Ref<MiraStandardSecurityViewController> MiraStandardSecurityViewController::initWithSecurityCallback(
    talvoreader::QorStandardSecurityCallback* securityCallback, std::string docTitle) {
  return make<MiraStandardSecurityViewController>(securityCallback, std::move(docTitle));
}

MiraStandardSecurityViewController::~MiraStandardSecurityViewController() {
  // Refused presentation, a closed window or the application's end: the request still gets its one
  // answer, or the document thread would wait for ever.
  if (!answered_) answer(false);
  // After an ordinary close this is the second call, viewDidDisappear having made the first; for a
  // view that never appeared it comes without a beginFor.
  MiraPreventExternalOpen::endFor(this);
}

// The cast relies on loadView storing a MiraSecurityTextField. The reference is weak, so the
// result is null before the view is loaded and once the field has gone.
MiraSecurityTextField* MiraStandardSecurityViewController::password() const {
  return static_cast<MiraSecurityTextField*>(password_.lock().get());
}

void MiraStandardSecurityViewController::loadView() {
  Rect frame = Rect::make(0, 0, kSheetWidth, kSheetHeight);
  double top = 0;
  if (!IsTablet()) {
    frame = mira::ui::Screen::mainScreen().bounds();
    top = 20;  // under the status bar
  }
  auto root = make<mira::ui::View>(frame);
  root->setBackgroundColor(Color::white(kFadeGrey));
  const double width = frame.size.width;
  const double inner = width - 2 * kMargin;

  auto bar = make<mira::ui::NavigationBar>(Rect::make(0, top, width, mira::ui::NavigationBar::kHeight));
  root->addSubview(bar.get());

  auto label = make<mira::ui::Label>(Rect::make(kMargin, top + mira::ui::NavigationBar::kHeight + kMargin, inner, 20));
  root->addSubview(label.get());

  // The group's y of 0 is provisional: viewDidLoad moves it below the explanation once that
  // label's height is known.
  auto group = make<mira::ui::View>(Rect::make(kMargin, 0, inner, kStripHeight + kGap + kFieldHeight + kGap + kButtonHeight));
  auto strip = make<mira::ui::ScrollView>(Rect::make(0, 0, inner, kStripHeight));
  auto name = make<mira::ui::Label>(Rect::make(0, 0, inner, kStripHeight));
  strip->addSubview(name.get());
  group->addSubview(strip.get());

  auto field = make<MiraSecurityTextField>(Rect::make(0, kStripHeight + kGap, inner, kFieldHeight));
  field->setSecureTextEntry(true);
  field->setBorderStyle(mira::ui::TextBorderStyle::RoundedRect);
  field->delegate = this;
  group->addSubview(field.get());

  const double buttonsY = kStripHeight + kGap + kFieldHeight + kGap;
  // On a tablet inner is 540 - 40 = 500, so each button is (500 - 12) / 2 = 244 wide and Open runs
  // from 256 to 500.
  const double buttonWidth = (inner - kGap) / 2;
  auto cancel = mira::ui::Button::buttonWithType(mira::ui::ButtonType::Custom);
  cancel->setFrame(Rect::make(0, buttonsY, buttonWidth, kButtonHeight));
  auto open = mira::ui::Button::buttonWithType(mira::ui::ButtonType::Custom);
  open->setFrame(Rect::make(buttonWidth + kGap, buttonsY, buttonWidth, kButtonHeight));
  // The button handlers hold the controller weakly. A strong reference would close a loop through
  // controller, view, button and handler, and the destructor with its fallback answer would not
  // run.
  mira::platform::Weak<MiraStandardSecurityViewController> weak(this);
  cancel->addTarget(mira::ui::ControlEventTouchUpInside, [weak](mira::ui::Control& sender) {
    if (auto self = weak.lock()) self->doCancel(&sender);
  });
  open->addTarget(mira::ui::ControlEventTouchUpInside, [weak](mira::ui::Control& sender) {
    if (auto self = weak.lock()) self->doOpen(&sender);
  });
  group->addSubview(cancel.get());
  group->addSubview(open.get());
  root->addSubview(group.get());

  navBar_ = bar.get();
  accessLabel_ = label.get();
  passwordSubView_ = group.get();
  docScrollView_ = strip.get();
  docLabel_ = name.get();
  password_ = field.get();
  cancelButton_ = cancel.get();
  openButton_ = open.get();
  // The local references end with this function, so from here on the view tree keeps the subviews
  // alive; each has to be in it by now.
  setView(root.get());
}

void MiraStandardSecurityViewController::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  navBar()->setItems({make<mira::ui::NavigationItem>(QorString::IDS_PASSWORD_DIALOG_TITLE())});

  // The explanation takes the lines it needs at its own width.
  mira::ui::Label* label = accessLabel();
  label->setText(QorString::IDS_ENTER_PASSWD_FOLLOWING_DOC_STR());
  label->setNumberOfLines(0);
  label->setLineBreakMode(mira::platform::LineBreakMode::ByWordWrapping);
  const Rect labelFrame = label->frame();
  // The height of 10000 stands for no limit, so only the width makes the text wrap. The line
  // settings come first because the measurement depends on them.
  const Size fitted = label->sizeThatFits(Size{labelFrame.size.width, 10000});
  label->setFrame(Rect::make(labelFrame.origin.x, labelFrame.origin.y, labelFrame.size.width, fitted.height));

  mira::ui::View* group = passwordSubView();
  const Rect g = group->frame();
  group->setFrame(Rect::make(g.origin.x, label->frame().maxY() + MiraStandardSecurityViewControllerConstants::topPadding(),
                             g.size.width, g.size.height));

  // The file name on one line, scrolling sideways when longer than the strip.
  mira::ui::ScrollView* strip = docScrollView();
  mira::ui::Label* name = docLabel();
  name->setText(docTitle_);
  name->setNumberOfLines(1);
  name->sizeToFit();
  const Rect n = name->frame();
  // Centres the name vertically: 18 points high in the 30-point strip puts it at y = 6.
  name->setFrame(Rect::make(n.origin.x, (strip->bounds().size.height - n.size.height) / 2, n.size.width, n.size.height));
  strip->setContentSize(Size{name->frame().size.width, strip->contentSize().height});
  strip->setShowsHorizontalScrollIndicator(false);
  strip->setShowsVerticalScrollIndicator(false);
  const Rect s = strip->frame();
  // The fade is a sibling of the strip, not its child, so it stays at the right end while the name
  // scrolls beneath it. Its frame is therefore in the group's coordinates.
  auto fade = make<FileNameFadeView>(Rect::make(s.origin.x + s.size.width - kFadeWidth, s.origin.y, kFadeWidth, s.size.height));
  // Lets touches through to the strip, which could otherwise not be dragged by its right end.
  fade->userInteractionEnabled = false;
  strip->superview()->addSubview(fade.get());

  const Color tint = UIApplication_BuildingBlocks::tintColor();
  mira::ui::Button* cancel = cancelButton();
  cancel->setTitle(QorString::IDS_CANCEL_STR(), mira::ui::ControlStateNormal);
  cancel->setBackgroundColor(Color::whiteColor());
  cancel->setTitleColor(tint, mira::ui::ControlStateNormal);
  mira::ui::Button* open = openButton();
  open->setTitle(QorString::IDS_OPEN_STR(), mira::ui::ControlStateNormal);
  open->setBackgroundColor(tint);
  open->setTitleColor(Color::whiteColor(), mira::ui::ControlStateNormal);

  // Every request after the first: the error border and a red placeholder.
  MiraSecurityTextField* field = password();
  const bool retry = retry_;
  field->setError(retry);
  field->setPlaceholderColor(retry ? std::optional<Color>(MiraStandardSecurityViewControllerConstants::errorFieldPlaceholderColor())
                                   : std::nullopt);
  field->setPlaceholder(QorString::IDS_PASSWORD_STR());
  field->becomeFirstResponder();

  // The sheet ends a margin below the buttons.
  if (IsTablet()) {
    const Rect r = view()->frame();
    // Replaces the provisional 300 points: a group starting at 150 ends at 288, which makes the
    // sheet 308 high.
    view()->setFrame(Rect::make(r.origin.x, r.origin.y, r.size.width, group->frame().maxY() + kMargin));
  }
}

void MiraStandardSecurityViewController::viewWillAppear(bool animated) {
  MiraBaseUIViewController::viewWillAppear(animated);
  MiraPreventExternalOpen::beginFor(this);
  // The field takes the keyboard as soon as it is in a window (it is not yet at viewDidLoad).
  if (!password()->isFirstResponder()) password()->becomeFirstResponder();
}

void MiraStandardSecurityViewController::viewDidAppear(bool animated) {
  MiraBaseUIViewController::viewDidAppear(animated);
  if (!password()->isFirstResponder()) password()->becomeFirstResponder();
  // The shake waits until the view is on screen, where the user can see it.
  if (retry_) UITextField_QorUtils::shake(*password());
}

void MiraStandardSecurityViewController::viewDidDisappear(bool animated) {
  MiraBaseUIViewController::viewDidDisappear(animated);
  MiraPreventExternalOpen::endFor(this);
  // Any disappearance ends the request, whatever caused it; unless Open or Return was used, the
  // answer is a refusal.
  answer(openPressed_);
}

unsigned MiraStandardSecurityViewController::supportedInterfaceOrientations() const {
  return IsTablet() ? mira::ui::InterfaceOrientationMaskAll : mira::ui::InterfaceOrientationMaskPortrait;
}

void MiraStandardSecurityViewController::doOpen(mira::ui::Control*) {
  // Set before dismiss(), because viewDidDisappear reads it to choose the answer.
  openPressed_ = true;
  dismiss();
}

void MiraStandardSecurityViewController::doCancel(mira::ui::Control*) { dismiss(); }

bool MiraStandardSecurityViewController::shouldReturn(mira::ui::TextField&) {
  // The Return key counts as Open; doOpen ignores its sender, so null will do.
  doOpen(nullptr);
  return true;
}

void MiraStandardSecurityViewController::dismiss() {
  if (dismissing_) return;
  // Never reset: a second tap or Return during the closing animation must not start another
  // removal, and the controller serves one request only.
  dismissing_ = true;
  if (IsTablet()) {
    // On a tablet the controller is removed as a modal child of its parent, on a phone as an
    // ordinary presented controller.
    UIViewController_Parenting::removeModalChildViewControllerFromParentViewControllerWithAnimation(*this, 1, nullptr);
  } else {
    dismissViewControllerAnimated(true, nullptr);
  }
}

void MiraStandardSecurityViewController::answer(bool withPassword) {
  if (answered_) return;
  // Set before anything is called, so a nested call, or the destructor after viewDidDisappear,
  // returns at once. With a null request onAnswer is not called either.
  answered_ = true;
  if (!securityCallback_) return;
  // There is no field when the view was never loaded, as after a refused presentation.
  MiraSecurityTextField* field = password_.lock() ? password() : nullptr;
  // A field without text answers the empty password. A request that no longer waits (cancelled
  // when the application ended) takes no answer.
  std::string text = withPassword && field ? field->text() : std::string();
  // Emptied before the call, so it runs at most once, and run before the request is answered,
  // while the document thread still waits. It can be reached from the destructor, so it must not
  // count on the controller living on.
  if (auto told = std::exchange(onAnswer, nullptr)) told(withPassword);
  // Null means refused, while a pointer to an empty string is a real attempt with the empty
  // password.
  talvoreader::QorStandardSecurityCallback::answer(securityCallback_, withPassword ? &text : nullptr);
  // The request holds its own copy now (wiped once the engine has it); the field and this copy keep
  // none.
  volatile char* bytes = text.data();
  // Writing through a volatile pointer keeps the compiler from dropping the loop, which it
  // otherwise could because the text is not read again.
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  // The field is wiped after a refusal too, since something may have been typed before Cancel.
  if (field) field->wipeText();
  // The request is not freed here; the pointer is only dropped, as nothing may use it through this
  // controller once it is answered.
  securityCallback_ = nullptr;
}
