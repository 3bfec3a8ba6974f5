/*
 * Runs the modal dialog that collects an author name and then lets a pending comment creation go
 * on. Loading the view registers the two layout builders, builds the one for this device and hands
 * its controls back through setOutlets; viewDidLoad then fills in texts and measures, and the
 * keyboard notification moves things once more. Save, Skip and Return meet in
 * setAuthorNameAndExit, which stores the name and passes the continuation to close. The flag
 * exiting_ is shared with forceDismiss, so the first way out wins and later ones do nothing.
 * Controls are held weakly and live through the view tree.
 */
#include "RODEdurav/source/iOS/PVCommentAuthorViewController.h"

#include <algorithm>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/PVModalViewController.h"
#include "RODEdurav/source/PVCommentToolHandler.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorPrefs.h"

// The constant list in the header is expanded here into definitions. BB_CONSTANTS_CLASS has to be
// defined during that expansion and is undefined right after, so that another list can use the
// same macro name.
BB_DEFINE_CONSTANTS_CLASS(PVCommentAuthorViewControllerConstants)
#define BB_CONSTANTS_CLASS PVCommentAuthorViewControllerConstants
PV_COMMENT_AUTHOR_VIEW_CONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace talvoreader {

using mira::platform::Color;
using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Size;

namespace {

// Layout, orientation, keyboard handling and the way of closing all branch on this one answer.
bool IsTablet() { return QorApp::Get().isTablet(); }

// The interface files' geometry: a form sheet on a tablet, the whole screen under the status bar on
// a phone; the label over the group of the field and the two buttons.
constexpr double kSheetWidth = 540, kSheetHeight = 320;
// Used twice: it pushes the phone's bar down in BuildLayout and is taken off the free height again
// in keyboardWillShow, so both places must agree.
constexpr double kStatusBarHeight = 20;
constexpr double kMargin = 20, kLabelHeight = 44, kFieldHeight = 40, kButtonHeight = 44, kGap = 12;

// Builds one layout for `owner` and hands it its outlets; the top-level object is the dialog's view.
std::vector<Ref<mira::platform::Object>> BuildLayout(mira::platform::Object* owner, bool tablet) {
  // Starts from the tablet sheet; the phone replaces the frame by the screen bounds and shifts the
  // bar and the label down by the status bar.
  Rect frame = Rect::make(0, 0, kSheetWidth, kSheetHeight);
  double top = 0;
  if (!tablet) {
    frame = mira::ui::Screen::mainScreen().bounds();
    top = kStatusBarHeight;
  }
  auto root = make<mira::ui::View>(frame);
  root->setBackgroundColor(Color::white(0.94));
  const double width = frame.size.width, inner = width - 2 * kMargin;

  auto bar = make<mira::ui::NavigationBar>(Rect::make(0, top, width, mira::ui::NavigationBar::kHeight));
  root->addSubview(bar.get());
  auto label = make<mira::ui::Label>(
      Rect::make(kMargin, top + mira::ui::NavigationBar::kHeight + kMargin, inner, kLabelHeight));
  root->addSubview(label.get());

  // The y of 0 is provisional, because the label's height is known only after its text is set;
  // placeGroup in viewDidLoad moves the group under the label. Its height is 40 + 12 + 44 = 96.
  auto group = make<mira::ui::View>(Rect::make(kMargin, 0, inner, kFieldHeight + kGap + kButtonHeight));
  auto field = make<mira::ui::TextField>(Rect::make(0, 0, inner, kFieldHeight));
  field->setBorderStyle(mira::ui::TextBorderStyle::RoundedRect);
  group->addSubview(field.get());
  // On the 540 wide sheet inner is 500, so each button is (500 - 12) / 2 = 244 wide and the second
  // one starts at 256.
  const double buttonWidth = (inner - kGap) / 2, buttonsY = kFieldHeight + kGap;
  auto skip = mira::ui::Button::buttonWithType(mira::ui::ButtonType::Custom);
  skip->setFrame(Rect::make(0, buttonsY, buttonWidth, kButtonHeight));
  auto save = mira::ui::Button::buttonWithType(mira::ui::ButtonType::Custom);
  save->setFrame(Rect::make(buttonWidth + kGap, buttonsY, buttonWidth, kButtonHeight));
  group->addSubview(skip.get());
  group->addSubview(save.get());
  root->addSubview(group.get());

  // The dialog keeps these pointers weakly, so every control must already hang under root, which
  // the returned list keeps alive. An owner of another type gets the view without any outlets.
  if (auto* dialog = dynamic_cast<PVCommentAuthorViewController*>(owner))
    dialog->setOutlets(bar.get(), label.get(), group.get(), field.get(), save.get(), skip.get());
  return {root};
}

void RegisterLayouts() {
  // The static initialiser runs once per process, so each later loadView passes through without
  // registering again.
  static const bool registered = [] {
    mira::ui::Nib::registerBuilder(PVCommentAuthorViewController::kTabletNibName,
                                   [](mira::platform::Object* owner, mira::platform::UserInterfaceIdiom) {
                                     return BuildLayout(owner, true);
                                   });
    mira::ui::Nib::registerBuilder(PVCommentAuthorViewController::kPhoneNibName,
                                   [](mira::platform::Object* owner, mira::platform::UserInterfaceIdiom) {
                                     return BuildLayout(owner, false);
                                   });
    return true;
  }();
  (void)registered;
}

// The end frame of a keyboard notification, when it carries one.
std::optional<Rect> KeyboardEndFrame(const mira::platform::Notification& note) {
  // A frame travels as a dictionary value. A missing key or a value of another kind gives no
  // frame, and the caller then leaves the layout as it is.
  const mira::platform::Value& v = note.userInfo[mira::ui::Keyboard::kFrameEndUserInfoKey];
  if (!v.asDictionary()) return std::nullopt;
  return mira::ui::RectFromValue(v);
}

// Sizes a label's height to its text at its own width.
void FitHeight(mira::ui::Label* label) {
  const Rect f = label->frame();
  // The height of 10000 is only a generous ceiling, so the width alone decides where lines break.
  // The label must already allow several lines, or the fitted height would be that of one.
  const Size fitted = label->sizeThatFits(Size{f.size.width, 10000});
  label->setFrame(Rect::make(f.origin.x, f.origin.y, f.size.width, fitted.height));
}

// What gets stored is this localized text itself, not a mark meaning "default".
std::string DefaultAuthor() { return PVGetLocalizedString("IDS_DEFAULT_AUTHOR_STR"); }

}  // namespace

// The handler is a plain pointer that may dangle later, so the manager's liveness token is taken
// now, while the manager can still be reached. Without a handler or a manager the token is never
// assigned.
PVCommentAuthorViewController::PVCommentAuthorViewController(PVCommentToolHandler* handler) : handler_(handler) {
  if (PVCommentManager* manager = handler ? handler->getCommentManager() : nullptr)
    commentManagerAlive_ = manager->getLivenessToken();
  modalPresentationStyle = mira::ui::ModalPresentationStyle::FormSheet;
  dismissOnForceDismissUIElement = true;
  mira::platform::Weak<PVCommentAuthorViewController> weak(this);
  // Observing starts here and not when the view loads, so keyboardWillShow can arrive before there
  // is a view and has to check for that. The weak reference keeps the registration from holding
  // the dialog alive.
  mira::platform::NotificationCenter::defaultCenter().addObserver(
      this, mira::ui::Keyboard::kWillShowNotification, nullptr, [weak](const mira::platform::Notification& note) {
        if (auto self = weak.lock()) self->keyboardWillShow(note);
      });
}

Ref<PVCommentAuthorViewController> PVCommentAuthorViewController::initWithHandler(PVCommentToolHandler* handler) {
  return make<PVCommentAuthorViewController>(handler);
}

// Repeats the endFor of viewDidDisappear for a dialog that is destroyed without having disappeared
// first.
PVCommentAuthorViewController::~PVCommentAuthorViewController() {
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
  MiraPreventExternalOpen::endFor(this);
}

void PVCommentAuthorViewController::setOutlets(mira::ui::NavigationBar* bar, mira::ui::Label* label,
                                               mira::ui::View* group, mira::ui::TextField* field,
                                               mira::ui::Button* save, mira::ui::Button* skip) {
  navBar_ = bar;
  accessLabel_ = label;
  authorSubView_ = group;
  author_ = field;
  saveButton_ = save;
  skipButton_ = skip;
}

void PVCommentAuthorViewController::loadView() {
  RegisterLayouts();
  // The builder receives this dialog as owner and sets the outlets during the load, so they are
  // ready when viewDidLoad runs. The first view among the objects becomes the dialog's view.
  const auto objects = mira::ui::Nib::loadNibNamed(IsTablet() ? kTabletNibName : kPhoneNibName, this);
  for (const auto& object : objects)
    if (auto* v = dynamic_cast<mira::ui::View*>(object.get())) return setView(v);
}

// Measures from the group's present position, so it means something only after placeGroup. A group
// at y 200 with height 96 gives 200 + 96 + 30 = 326; without a group the result is 0.
float PVCommentAuthorViewController::dialogHeight() const {
  mira::ui::View* group = authorSubView();
  if (!group) return 0;
  const Rect g = group->frame();
  return float(g.origin.y + g.size.height) + PVCommentAuthorViewControllerConstants::bottomPadding();
}

void PVCommentAuthorViewController::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  const bool tablet = IsTablet();
  navBar()->setItems({make<mira::ui::NavigationItem>(PVGetLocalizedString("IDS_AUTHOR_DIALOG_TITLE"))});

  mira::ui::Label* label = accessLabel();
  label->setText(PVGetLocalizedString(tablet ? "IDS_ENTER_AUTHOR_STR_TABLET" : "IDS_ENTER_AUTHOR_STR_PHONE"));
  // Zero lifts the limit on lines. Together with word wrapping it must be set before FitHeight,
  // which would otherwise measure unwrapped text.
  label->setNumberOfLines(0);
  label->setLineBreakMode(mira::platform::LineBreakMode::ByWordWrapping);
  FitHeight(label);

  mira::ui::View* group = authorSubView();
  // Reads the label's frame at the time of the call, so it has to run again after each change of
  // the label's text or height. Only y changes.
  auto placeGroup = [&](double spacing) {
    const Rect g = group->frame();
    group->setFrame(Rect::make(g.origin.x, spacing + label->frame().origin.y + label->frame().size.height,
                               g.size.width, g.size.height));
  };
  const double padding = PVCommentAuthorViewControllerConstants::topPadding();
  // With the default padding of 20 a phone gets a gap of 10 and a tablet the full 20.
  double spacing = padding * 0.5;
  if (tablet) {
    spacing = padding;
    // This first placement exists so that dialogHeight can measure the long text. With a group
    // height of 96 and 30 below it, the limit of 412 is passed once the group starts lower than
    // 286.
    placeGroup(spacing);
    // Too tall a sheet: the shorter text of the phone.
    if (dialogHeight() > PVCommentAuthorViewControllerConstants::maxTabletHeight()) {
      label->setText(PVGetLocalizedString("IDS_ENTER_AUTHOR_STR_PHONE"));
      FitHeight(label);
    }
  }
  // Final placement for both devices; on a tablet it also takes in a label that has just been
  // shortened. The sheet's height is read from it next, so it must come first.
  placeGroup(spacing);
  if (tablet) {
    // The form sheet ends below the group.
    const Rect f = view()->frame();
    view()->setFrame(Rect::make(f.origin.x, f.origin.y, f.size.width, dialogHeight()));
  }

  mira::ui::TextField* field = author();
  field->setPlaceholder(PVGetLocalizedString("IDS_ENTER_AUTHOR_STR_HINT"));
  field->accessibilityLabel = PVGetLocalizedString("IDS_ENTER_AUTHOR_STR_HINT");
  field->delegate = this;

  const Color tint = UIApplication_BuildingBlocks::tintColor();
  mira::ui::Button* save = saveButton();
  const std::string saveTitle = PVGetLocalizedString("IDS_SAVE_STR");
  save->setTitle(saveTitle, mira::ui::ControlStateNormal);
  save->setBackgroundColor(tint);
  save->setTitleColor(Color::whiteColor(), mira::ui::ControlStateNormal);
  save->accessibilityLabel = saveTitle;
  mira::ui::Button* skip = skipButton();
  const std::string skipTitle = PVGetLocalizedString("IDS_SKIP_STR");
  skip->setTitle(skipTitle, mira::ui::ControlStateNormal);
  skip->setBackgroundColor(Color::whiteColor());
  skip->setTitleColor(tint, mira::ui::ControlStateNormal);
  skip->accessibilityLabel = skipTitle;

  // The buttons belong to this dialog's own view, so a strong reference in their actions would
  // form a cycle and the dialog would never be freed.
  mira::platform::Weak<PVCommentAuthorViewController> weak(this);
  save->addTarget(mira::ui::ControlEventTouchUpInside, [weak](mira::ui::Control& sender) {
    if (auto self = weak.lock()) self->save(&sender);
  });
  skip->addTarget(mira::ui::ControlEventTouchUpInside, [weak](mira::ui::Control& sender) {
    if (auto self = weak.lock()) self->skip(&sender);
  });
}

void PVCommentAuthorViewController::viewWillAppear(bool animated) {
  MiraBaseUIViewController::viewWillAppear(animated);
  MiraPreventExternalOpen::beginFor(this);
}

void PVCommentAuthorViewController::viewDidDisappear(bool animated) {
  MiraBaseUIViewController::viewDidDisappear(animated);
  MiraPreventExternalOpen::endFor(this);
}

unsigned PVCommentAuthorViewController::supportedInterfaceOrientations() const {
  // The phone layout takes its width once, from the screen bounds in BuildLayout, so it is held to
  // portrait.
  return IsTablet() ? mira::ui::InterfaceOrientationMaskAll : mira::ui::InterfaceOrientationMaskPortrait;
}

void PVCommentAuthorViewController::assignFirstResponder() {
  // The view is asked for before the field because the outlet is set only when the layout has been
  // loaded.
  if (mira::ui::TextField* field = view() ? author() : nullptr) field->becomeFirstResponder();
}

void PVCommentAuthorViewController::save(mira::ui::Control*) {
  mira::ui::TextField* field = author();
  const std::string typed = field ? field->text() : std::string();
  // Only an empty text falls back to the default; a text of spaces counts as typed.
  setAuthorNameAndExit(typed.empty() ? DefaultAuthor() : typed);
}

void PVCommentAuthorViewController::skip(mira::ui::Control*) { setAuthorNameAndExit(DefaultAuthor()); }

bool PVCommentAuthorViewController::shouldReturn(mira::ui::TextField& field) {
  // save ignores its sender, so null will do. When an exit is already under way save returns at
  // once, and the field still gives up the keyboard below.
  save(nullptr);
  field.resignFirstResponder();
  return true;
}

void PVCommentAuthorViewController::setAuthorNameAndExit(const std::string& name) {
  // A second tap, or Return followed by Save, would otherwise store the name again and continue
  // the creation twice.
  if (exiting_) return;
  exiting_ = true;
  // Stored before closing, so the name is in the preferences by the time continueCreation runs.
  QorPrefs::shared().set_commentAuthor(name);
  // Keeps a late keyboard notification from moving the label and the group while the phone dialog
  // is leaving.
  if (!IsTablet()) stopObservingKeyboard();
  if (mira::ui::TextField* field = author()) field->resignFirstResponder();
  // The creation continues only after the dialog has gone, and only while its document is open.
  PVCommentToolHandler* handler = handler_;
  // The completion captures copies instead of the dialog, so it doesn't depend on the dialog's
  // lifetime. The token is tested before the handler is used, since a non-null handler pointer
  // alone doesn't show that the handler still exists.
  PVCommentManager::LivenessToken alive = commentManagerAlive_;
  close(true, [handler, alive] {
    if (handler && alive && *alive) handler->continueCreation();
  });
}

void PVCommentAuthorViewController::forceDismiss() {
  // When a normal exit has already begun, it is left to finish, and its completion still decides
  // whether the creation continues.
  if (exiting_) return;
  exiting_ = true;
  if (mira::ui::TextField* field = author()) field->resignFirstResponder();
  close(false, nullptr);
}

void PVCommentAuthorViewController::close(bool animated, std::function<void()> then) {
  // Taking the dialog off the screen can release the last other reference to it, so this one holds
  // it until the method returns.
  Ref<PVCommentAuthorViewController> keep(this);
  if (IsTablet()) {
    // A tablet shows the dialog as a child of another controller, a phone as a presented
    // controller, and each needs its own removal. Both branches move the completion away and
    // return, so the last line runs it only when neither applied.
    if (parentViewController()) {
      UIViewController_Parenting::removeModalChildViewControllerFromParentViewControllerWithAnimation(
          *this, animated ? 1 : 0, std::move(then));
      return;
    }
  } else if (presentingViewController()) {
    dismissViewControllerAnimated(animated, std::move(then));
    return;
  }
  // Never shown (or already gone): nothing to wait for.
  if (then) then();
}

void PVCommentAuthorViewController::stopObservingKeyboard() {
  // Only the keyboard: the forced-dismissal observation of the base controller stays.
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this, mira::ui::Keyboard::kWillShowNotification);
}

void PVCommentAuthorViewController::keyboardWillShow(const mira::platform::Notification& note) {
  // Without a loaded view in a window there is nothing to convert coordinates against. Such a
  // notification is passed over and observation goes on, so a tablet still reacts to the first one
  // it can use.
  if (!isViewLoaded()) return;
  mira::ui::View* v = view();
  mira::ui::Window* window = v->window();
  if (!window) return;
  const std::optional<Rect> endScreen = KeyboardEndFrame(note);
  if (!endScreen) return;
  const Rect keyboard = v->convertRectFromView(*endScreen, nullptr);
  const Rect windowFrame = v->convertRectFromView(window->frame(), nullptr);
  // The shorter side is taken as the height, so it doesn't matter if the two sides arrive swapped:
  // 1024 by 352 and 352 by 1024 both give 352.
  const double keyboardHeight = std::max(0.0, std::min(keyboard.size.width, keyboard.size.height));
  if (IsTablet()) {
    // The sheet centred over the part of the window the keyboard leaves free, on its first
    // appearance only.
    if (mira::ui::View* parent = v->superview()) {
      // A view's centre is given in its superview's coordinates, hence this separate conversion.
      // For a window of 1024 by 768 at the origin and a keyboard of 352, the centre becomes x 512
      // and y (768 - 352) / 2 = 208.
      const Rect windowInParent = parent->convertRectFromView(window->frame(), nullptr);
      v->setCenter({windowInParent.origin.x + windowInParent.size.width / 2,
                    windowInParent.origin.y + (windowInParent.size.height - keyboardHeight) / 2});
    }
    stopObservingKeyboard();
    return;
  }
  // Phone: the label and the group centred between the navigation bar and the keyboard.
  mira::ui::Label* label = accessLabel();
  mira::ui::View* group = authorSubView();
  mira::ui::NavigationBar* bar = navBar();
  if (!label || !group || !bar) return;
  const double half = PVCommentAuthorViewControllerConstants::topPadding() * 0.5;
  // The height left above the keyboard, measured from the top of the window and still including
  // the status bar and the navigation bar.
  const double available = windowFrame.size.height - keyboardHeight;
  const double barHeight = bar->frame().size.height;
  const Rect l = label->frame(), g = group->frame();
  // Never under the bar, however tall the text.
  const double labelY = std::max(
      bar->frame().origin.y + barHeight + half,
      barHeight + (available - kStatusBarHeight - barHeight - (l.size.height + half + g.size.height)) * 0.5);
  // Example with a 44 high bar at y 20, 352 free, a label of 60 and a group of 96: the content
  // takes 60 + 10 + 96 = 166, so y is 44 + (352 - 20 - 44 - 166) / 2 = 105, and the group goes to
  // 175. A label of 200 would give 35, so the lower limit 20 + 44 + 10 = 74 applies instead.
  label->setFrame(Rect::make(l.origin.x, labelY, l.size.width, l.size.height));
  group->setFrame(Rect::make(g.origin.x, labelY + l.size.height + half, g.size.width, g.size.height));
}

}  // namespace talvoreader
