/*
 * Runs the popup note editor: a bordered box with a text list and four buttons that switches
 * between viewing and editing and reports the outcome to a handler. One constructor serves a popup
 * handler, the other a comment tool handler, which takes the button calls when it is set. loadView
 * builds the box and stores its parts; viewDidLoad sizes it, adds the list and sets up the
 * buttons. Notifications then drive the Save button, the mode and the layout above the keyboard.
 * Button actions check that the handlers are still alive before calling them.
 */
#include "RODEdurav/source/iOS/PVPopupNoteBaseViewController.h"

#include <algorithm>
#include <cmath>

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "RODEdurav/source/PVComment.h"
#include "RODEdurav/source/PVCommentPopupHandler.h"
#include "RODEdurav/source/PVCommentToolHandler.h"
#include "RODEdurav/source/iOS/PVPopupNoteCustomCell.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Text.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorPrefs.h"
#include "vellodoc/CommentInterface.h"

namespace talvoreader {

using mira::platform::Color;
using mira::platform::make;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Size;
using K = PVPopupNoteBaseViewControllerConstants;

namespace {

bool IsTablet() { return QorApp::Get().isTablet(); }

// A replies entry counts as soon as it is not null, whatever it holds; a missing comment or one
// without properties has no replies.
bool hasReplies(const PVComment* comment) {
  if (!comment) return false;
  const vqt::Dict properties = comment->getProperties();
  return !properties.isNull() && !properties.get(vqt::Value::fromInt(zqdoc::kPropReplies)).isNull();
}

// The interface file: the box centred in the view, the inner area inside its border, and the two
// pairs of buttons along the bottom (Cancel and Delete on the left, Save and Close on the right).
// The controller sizes the box for the device; the parts follow by their resizing masks.
constexpr double kInset = 6, kButtonRow = 36, kButtonWidth = 60;

std::vector<Ref<mira::platform::Object>> BuildLayout(mira::platform::Object* owner) {
  const Rect screen = mira::ui::Screen::mainScreen().bounds();
  auto root = make<mira::ui::View>(screen);
  root->setBackgroundColor(Color::clearColor());
  const double w = K::width_iPhone(), h = K::height_iPhone();
  auto outer = make<mira::ui::View>(Rect::make((screen.size.width - w) / 2, (screen.size.height - h) / 2, w, h));
  outer->setAutoresizingMask(mira::ui::FlexibleLeftMargin | mira::ui::FlexibleRightMargin |
                             mira::ui::FlexibleTopMargin | mira::ui::FlexibleBottomMargin);
  outer->setBackgroundColor(Color::rgba(1, 1, 0.8, 1));
  root->addSubview(outer.get());
  // The inner area leaves the inset at the left, top and right and the button row below. In a box
  // of 300 by 200 it starts at 6, 6 and measures 288 by 158.
  auto content = make<mira::ui::View>(Rect::make(kInset, kInset, w - 2 * kInset, h - kInset - kButtonRow));
  content->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  content->setBackgroundColor(Color::whiteColor());
  outer->addSubview(content.get());
  // Centres the buttons in their row: in a box 200 high with buttons 26 high, y is 164 + 5 = 169.
  const double y = h - kButtonRow + (kButtonRow - K::buttonHeight()) / 2;
  // The flexible top margin keeps a button at the bottom when the box grows; the mask passed in
  // decides which side it stays on.
  auto button = [&](double x, unsigned mask) {
    auto b = mira::ui::Button::buttonWithType(mira::ui::ButtonType::Custom);
    b->setFrame(Rect::make(x, y, kButtonWidth, K::buttonHeight()));
    b->setAutoresizingMask(mask | mira::ui::FlexibleTopMargin);
    outer->addSubview(b.get());
    return b;
  };
  // The two buttons of a pair start in the same frame, so the edit and view setups must leave at
  // most one of each pair visible.
  auto cancel = button(kInset, mira::ui::FlexibleRightMargin);
  auto remove = button(kInset, mira::ui::FlexibleRightMargin);
  auto save = button(w - kInset - kButtonWidth, mira::ui::FlexibleLeftMargin);
  auto close = button(w - kInset - kButtonWidth, mira::ui::FlexibleLeftMargin);
  // The parts are handed over while the layout is still loading, so they are in place when
  // viewDidLoad asks for them.
  if (auto* editor = dynamic_cast<PVPopupNoteBaseViewController*>(owner))
    editor->setOutlets(outer.get(), content.get(), remove.get(), close.get(), cancel.get(), save.get());
  return {root};
}

void RegisterLayout() {
  static const bool registered = [] {
    mira::ui::Nib::registerBuilder(PVPopupNoteBaseViewController::kNibName,
                                   [](mira::platform::Object* owner, mira::platform::UserInterfaceIdiom) {
                                     return BuildLayout(owner);
                                   });
    return true;
  }();
  (void)registered;
}

// A colour that passes through here counts as set, so viewDidLoad applies it in place of the
// layout's own.
std::optional<Color> colorOf(const Color& c) { return c; }

// " ab " becomes "ab": the first kept character is at 1, the last at 2, so two characters are
// taken. Text of whitespace alone returns early with an empty string, before npos could reach
// substr.
std::string trimmed(const std::string& s) {
  const char* space = " \t\r\n\f\v";
  const size_t a = s.find_first_not_of(space);
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(space) - a + 1);
}

Ref<mira::platform::Image> bundleImage(const char* name) {
  const mira::platform::Bundle* bundle = QorApp::Get().getResourceBundle();
  return bundle ? UIImage_BuildingBlocks::imageNamedBundle(name, *bundle) : nullptr;
}

}  // namespace

PVPopupNoteBaseViewController::PVPopupNoteBaseViewController(PVCommentPopupHandler* handler, PVComment* comment,
                                                             std::optional<Color> outerColor,
                                                             std::optional<Color> innerColor, bool selectable,
                                                             bool editable, bool canBeDeleted, int32_t type)
    : comment_(comment), popupHandler_(handler), commentHandler_(nullptr) {
  selectable_ = selectable;
  // A note with replies is read, not edited.
  editable_ = editable && !hasReplies(comment);
  canBeDeleted_ = canBeDeleted;
  if (comment) {
    isEditMode_ = startInEditMode_ = false;
  } else if (editable_) {
    isEditMode_ = startInEditMode_ = true;
  } else {
    // A new note in a document that forbids changing comments: shown, never typed into.
    readOnlyFallback_ = true;
    canBeDeleted_ = false;
  }
  innerColor_ = std::move(innerColor);
  outerColor_ = std::move(outerColor);
  commentType_ = type;
  holdLivenessOf(handler ? handler->getCommentManager() : nullptr);
}

// Opens for typing even when the comment already exists; replies are the one thing that turns this
// off. The popup handler found through the manager does not get the button calls while the tool
// handler is set, but it still hears about entering edit mode and leads to the document's bars.
PVPopupNoteBaseViewController::PVPopupNoteBaseViewController(PVComment* comment, std::optional<Color> outerColor,
                                                             std::optional<Color> innerColor,
                                                             PVCommentToolHandler* handler, int32_t type)
    : comment_(comment), popupHandler_(nullptr), commentHandler_(handler) {
  selectable_ = editable_ = canBeDeleted_ = startInEditMode_ = isEditMode_ = true;
  PVCommentManager* manager = handler ? handler->getCommentManager() : nullptr;
  popupHandler_ = manager ? manager->getPopupHandler() : nullptr;
  commentType_ = type;
  if (hasReplies(comment)) {
    // A comment with replies is not retyped here: shown, with Close only.
    readOnlyFallback_ = true;
    editable_ = canBeDeleted_ = startInEditMode_ = isEditMode_ = false;
  }
  innerColor_ = std::move(innerColor);
  outerColor_ = std::move(outerColor);
  holdLivenessOf(manager);
}

Ref<PVPopupNoteBaseViewController> PVPopupNoteBaseViewController::initWithPopupHandler(
    PVCommentPopupHandler* handler, PVComment* comment, std::optional<Color> outerColor,
    std::optional<Color> innerColor, bool selectable, bool editable, bool canBeDeleted, int32_t type) {
  return make<PVPopupNoteBaseViewController>(handler, comment, std::move(outerColor), std::move(innerColor),
                                             selectable, editable, canBeDeleted, type);
}

Ref<PVPopupNoteBaseViewController> PVPopupNoteBaseViewController::initInEditModeWithQorComment(
    PVComment* comment, std::optional<Color> outerColor, std::optional<Color> innerColor,
    PVCommentToolHandler* handler, int32_t type) {
  return make<PVPopupNoteBaseViewController>(comment, std::move(outerColor), std::move(innerColor), handler, type);
}

// Repeats the ending done when the view disappears, for a controller that is destroyed without
// that call. removeObservers does nothing if they have gone already.
PVPopupNoteBaseViewController::~PVPopupNoteBaseViewController() {
  removeObservers();
  MiraPreventExternalOpen::endFor(this);
  MiraPreventToolbarFade::endFor(this);
}

// Takes the token while the manager is at hand; the methods below ask handlersAlive before they
// use either handler, since the editor can outlast them.
void PVPopupNoteBaseViewController::holdLivenessOf(PVCommentManager* manager) {
  if (manager) alive_ = manager->getLivenessToken();
}

void PVPopupNoteBaseViewController::setOutlets(mira::ui::View* outer, mira::ui::View* content,
                                               mira::ui::Button* deleteButton, mira::ui::Button* closeButton,
                                               mira::ui::Button* cancelButton, mira::ui::Button* saveButton) {
  outerView_ = outer;
  contentView_ = content;
  deleteButton_ = deleteButton;
  closeButton_ = closeButton;
  cancelButton_ = cancelButton;
  saveButton_ = saveButton;
}

void PVPopupNoteBaseViewController::loadView() {
  RegisterLayout();
  // The first view among the loaded objects becomes the controller's view, and the return ends the
  // loop there.
  for (const auto& object : mira::ui::Nib::loadNibNamed(kNibName, this))
    if (auto* v = dynamic_cast<mira::ui::View*>(object.get())) return setView(v);
}

void PVPopupNoteBaseViewController::viewDidLoad() {
  MiraBaseUIViewController::viewDidLoad();
  const bool tablet = IsTablet();
  const Size box = tablet ? Size{K::width_iPad(), K::height_iPad()} : Size{K::width_iPhone(), K::height_iPhone()};
  view()->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  mira::ui::View* outer = outerView();
  mira::ui::View* inner = contentView();
  // The new frame starts at 0, 0, so the old centre is kept and set again; without that the box
  // would jump to the corner.
  const Point centre = outer->center();
  outer->setFrame(Rect::make(0, 0, box.width, box.height));
  outer->setCenter(centre);

  itemsViewController_ = PVPopupNoteListViewController::initWithQorComment(comment_, selectable_, editable_,
                                                                           commentType_ == 0, startInEditMode_);
  // Containment keeps the UIKit order: add the child controller, add its view, then tell the child
  // that the move is done.
  addChildViewController(itemsViewController_.get());
  mira::ui::View* table = itemsViewController_->view();
  table->setFrame(Rect::make(0, 0, inner->bounds().size.width, inner->bounds().size.height));
  table->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  inner->addSubview(table);
  itemsViewController_->didMoveToParentViewController(this);

  // A colour that was not given leaves the layout's light yellow outside or white inside.
  if (innerColor_) inner->setBackgroundColor(*innerColor_);
  if (outerColor_) outer->setBackgroundColor(*outerColor_);
  mira::ui::Layer* layer = outer->layer();
  layer->borderColor = K::borderColor();
  layer->borderWidth = K::borderWidth();
  layer->shadowOffset = Size{K::shadowWidth(), K::shadowHeight()};
  layer->shadowOpacity = K::shadowOpacity();
  inner->layer()->borderColor = K::contentViewBorderColor();
  inner->layer()->borderWidth = K::borderWidth();
  // Comes after the box has its final size, because it reads button frames that the resizing masks
  // have moved.
  intializeButtons();
  // Shown by a handler that only adds the view, the editor still hears the keyboard and its row.
  addObservers();
}

// Label width plus inset, held between the two limits. With an inset of 20 and limits of 60 and
// 120, labels of 30, 70 and 110 give 60, 90 and 120.
double PVPopupNoteBaseViewController::buttonWidthForStringWidth(double width) {
  const double w = width + K::buttonLabelTextInset();
  if (w < K::buttonMinWidth()) return K::buttonMinWidth();
  if (w >= K::buttonMaxWidth()) return K::buttonMaxWidth();
  return w;
}

// Runs one table of titles and images over the four buttons, then lines up Close with Save,
// connects the presses and enters the starting mode. A button that the layout did not supply is
// skipped at each step.
void PVPopupNoteBaseViewController::intializeButtons() {
  struct Setup {
    mira::ui::Button* button;
    const char* title;
    // Must stay in the order of the states array below, since one index serves both.
    const char* images[3];
  };
  const Setup setups[] = {
      {cancelButton(), "IDS_CANCEL_STR",
       {"mp_g_btnsticky_ios_n", "mp_g_btnsticky_ios_disabled_n", "mp_g_btnsticky_ios_pressed_n"}},
      {saveButton(), "IDS_SAVE_STR",
       {"mp_g_btnstickyblue_ios_n", "mp_g_btnstickyblue_ios_disabled_n", "mp_g_btnstickyblue_ios_pressed_n"}},
      {deleteButton(), "IDS_DELETE_STR",
       {"mp_g_btnstickyred_ios_n", "mp_g_btnstickyred_ios_disabled_n", "mp_g_btnstickyred_ios_pressed_n"}},
      {closeButton(), "IDS_CLOSE_TEXT_COMMAND_LABEL",
       {"mp_g_btnsticky_ios_n", "mp_g_btnsticky_ios_disabled_n", "mp_g_btnsticky_ios_pressed_n"}},
  };
  const Ref<mira::platform::Font> font = mira::platform::Font::boldSystemFontOfSize(K::buttonLabelFontSize());
  mira::platform::TextStyle style;
  style.font = font;
  style.numberOfLines = 1;
  for (const Setup& s : setups) {
    mira::ui::Button* b = s.button;
    if (!b) continue;
    const std::string title = PVGetLocalizedString(s.title);
    b->setTitle(title, mira::ui::ControlStateNormal);
    b->accessibilityLabel = title;
    b->font = font;
    b->setTitleColor(Color::whiteColor(), mira::ui::ControlStateNormal);
    b->setTitleColor(Color::white(1, K::disabledButtonTextColorAlpha()), mira::ui::ControlStateDisabled);
    Ref<mira::platform::Image> normal = bundleImage(s.images[0]);
    // Caps leave one point in the middle to stretch: an image 21 wide gets 10 on the left and 10
    // on the right, one 20 wide gets 9 and 10. Without the normal image the left cap is 0.
    const double cap = normal ? std::floor((normal->size().width - 1) * 0.5) : 0;
    const unsigned states[3] = {mira::ui::ControlStateNormal, mira::ui::ControlStateDisabled,
                                mira::ui::ControlStateSelected};
    for (int i = 0; i < 3; ++i) {
      Ref<mira::platform::Image> image = i == 0 ? normal : bundleImage(s.images[i]);
      if (!image) continue;
      // The left cap comes from the normal image, so the right one is worked out from each image's
      // own width and kept from going below zero if that image is narrower.
      const double right = std::max(0.0, image->size().width - cap - 1);
      b->setBackgroundImage(image->resizableImageWithCapInsets({0, cap, 0, right}), states[i]);
    }
    b->setBackgroundColor(Color::clearColor());
    const double width = buttonWidthForStringWidth(mira::platform::measureText(title, style).width);
    const Rect f = b->frame();
    double x = f.origin.x;
    // Save keeps its right edge while its width changes: at x 234 and 60 wide, a new width of 80
    // moves it to 214. The others keep their left edge here.
    if (b == saveButton()) x = f.origin.x + f.size.width - width;
    b->setFrame(Rect::make(x, f.origin.y, width, K::buttonHeight()));
  }
  // Close got its own width in the loop but kept its left edge, so it is moved to end where Save
  // ends. With that edge at 294 and Close 70 wide, x becomes 224.
  if (mira::ui::Button* close = closeButton(); close && saveButton()) {
    const Rect save = saveButton()->frame();
    const Rect c = close->frame();
    close->setFrame(Rect::make(save.origin.x + save.size.width - c.size.width, save.origin.y, c.size.width,
                               c.size.height));
  }
  // Makes a button callback from a member function. The controller holds the buttons through its
  // view, so the callback keeps only a weak reference; the locked one keeps the controller alive
  // during the action, even if a handler lets the editor go in the middle of it.
  auto press = [this](void (PVPopupNoteBaseViewController::*action)(mira::ui::Control*)) {
    mira::platform::Weak<PVPopupNoteBaseViewController> weak(this);
    return [weak, action](mira::ui::Control& sender) {
      if (auto self = weak.lock()) ((*self).*action)(&sender);
    };
  };
  if (cancelButton()) cancelButton()->addTarget(mira::ui::ControlEventTouchUpInside, press(&PVPopupNoteBaseViewController::cancel));
  if (saveButton()) saveButton()->addTarget(mira::ui::ControlEventTouchUpInside, press(&PVPopupNoteBaseViewController::save));
  if (deleteButton())
    deleteButton()->addTarget(mira::ui::ControlEventTouchUpInside, press(&PVPopupNoteBaseViewController::deleteNote));
  if (closeButton()) closeButton()->addTarget(mira::ui::ControlEventTouchUpInside, press(&PVPopupNoteBaseViewController::close));
  // Delete's enabled state matters in view mode alone, as edit mode hides the button.
  if (isEditMode_) {
    setupEditMode();
  } else {
    setUpViewMode();
    handleButtonEnableState();
  }
}

// Changes the buttons and the backdrop but not isEditMode_, which popupEnteredEditMode sets after
// calling this.
void PVPopupNoteBaseViewController::setupEditMode() {
  if (deleteButton()) deleteButton()->setHidden(true);
  if (closeButton()) closeButton()->setHidden(true);
  if (cancelButton()) cancelButton()->setHidden(false);
  if (saveButton()) {
    saveButton()->setHidden(false);
    // There is nothing to save yet; cellContentChanged enables the button when a change is
    // reported.
    saveButton()->setEnabled(false);
  }
  mira::ui::View* v = view();
  mira::ui::View::animateWithDuration(K::backgroundFadeAnimationDuration(), [v] {
    v->setBackgroundColor(Color::rgba(0, 0, 0, K::tapViewAlphaForEditMode()));
  });
}

void PVPopupNoteBaseViewController::setUpViewMode() {
  // A note opened to be typed but only readable keeps Close alone.
  if (deleteButton()) deleteButton()->setHidden(readOnlyFallback_);
  if (closeButton()) closeButton()->setHidden(false);
  if (cancelButton()) cancelButton()->setHidden(true);
  if (saveButton()) saveButton()->setHidden(true);
  mira::ui::View* v = view();
  mira::ui::View::animateWithDuration(K::foregroundFadeInDuration(), [v] {
    v->setBackgroundColor(Color::rgba(0, 0, 0, K::tapViewAlphaForEditMode()));
  });
}

// Only ever disables: with deletion allowed, the button is left as it was.
void PVPopupNoteBaseViewController::handleButtonEnableState() {
  if (!canBeDeleted_ && deleteButton()) deleteButton()->setEnabled(false);
}

void PVPopupNoteBaseViewController::popupEnteredEditMode(const mira::platform::Notification&) {
  // An editor already in edit mode must not pass: setupEditMode would disable Save again after
  // text had been typed, and the handler would hear of the same change twice.
  if (isEditMode_) return;
  setupEditMode();
  if (popupHandler_ && handlersAlive()) popupHandler_->enteredEditMode();
  isEditMode_ = true;
}

// Shows the edit buttons and starts editing the first row. The handler is told and isEditMode_ set
// when the entered-edit-mode notification arrives, not here.
void PVPopupNoteBaseViewController::enterEditMode() {
  setupEditMode();
  if (itemsViewController_) itemsViewController_->editRow(0);
}

void PVPopupNoteBaseViewController::cancelEditMode() {
  setUpViewMode();
  if (itemsViewController_) itemsViewController_->cancelEditForRow(0);
}

void PVPopupNoteBaseViewController::cellContentChanged(const mira::platform::Notification& note) {
  const mira::platform::Value& v = note.userInfo[K::popUpContentChangedKey()];
  // A missing value or one that is not an integer counts as no change and disables Save.
  const bool changed = v.asInteger().value_or(0) != 0;
  if (mira::ui::Button* save = saveButton()) save->setEnabled(changed);
}

// The text is stored before a handler is called, because donePressedOnPopup carries no text and
// content() has to return it. The author goes to the popup handler alone, and the default name is
// used when no preference is stored.
void PVPopupNoteBaseViewController::save(mira::ui::Control*) {
  const std::optional<std::string> preference = QorPrefs::shared().get_commentAuthor();
  const std::string author = preference ? trimmed(*preference) : PVGetLocalizedString("IDS_DEFAULT_AUTHOR_STR");
  contentString_ = itemsViewController_ ? itemsViewController_->contentForRow(0).value_or(std::string()) : "";
  hasContent_ = true;
  if (!handlersAlive()) return;
  if (commentHandler_) {
    commentHandler_->donePressedOnPopup();
  } else if (popupHandler_) {
    popupHandler_->savePressedOnPopup(zq::String(contentString_), zq::String(author));
  }
}

void PVPopupNoteBaseViewController::cancel(mira::ui::Control*) {
  if (!handlersAlive()) return;
  if (startInEditMode_ || readOnlyFallback_) {
    if (commentHandler_) {
      commentHandler_->cancelPressedOnPopup();
    } else if (popupHandler_) {
      popupHandler_->cancelPressedOnPopup();
    }
    return;
  }
  cancelEditMode();
  if (popupHandler_) popupHandler_->exitedEditMode();
  // Cleared so that the next entered-edit-mode notification gets past the guard in
  // popupEnteredEditMode.
  isEditMode_ = false;
}

void PVPopupNoteBaseViewController::deleteNote(mira::ui::Control*) {
  if (!handlersAlive()) return;
  if (commentHandler_) {
    commentHandler_->deletePressedOnPopup();
  } else if (popupHandler_) {
    popupHandler_->deletePressedOnPopup();
  }
}

void PVPopupNoteBaseViewController::close(mira::ui::Control* sender) {
  if (!handlersAlive()) return;
  // The read-only stand-in for a note that was to be typed leaves the way Cancel would.
  if (readOnlyFallback_) return cancel(sender);
  if (commentHandler_) {
    commentHandler_->closePressedOnPopup();
  } else if (popupHandler_) {
    popupHandler_->closePressedOnPopup();
  }
}

// hasContent_ tells a note that was never saved from one saved with empty text.
zq::String PVPopupNoteBaseViewController::content() {
  return hasContent_ ? zq::String(contentString_) : zq::String();
}

// Gives the widest line's width and the sum of the line heights, both rounded up line by line:
// three lines in a font with a line height of 14.2 are 45 high. Before a save, or with empty text,
// the size is zero.
Size PVPopupNoteBaseViewController::textBoxSize(const mira::platform::Font& font) {
  if (!hasContent_ || contentString_.empty()) return {};
  // Each line on its own, an empty one taking its height too.
  const double lineHeight = std::ceil(font.lineHeight());
  Size result{};
  size_t start = 0;
  while (true) {
    size_t end = contentString_.find('\n', start);
    if (end == std::string::npos) end = contentString_.size();
    std::string_view line(contentString_.data() + start, end - start);
    // A carriage return before the line break is not measured, so text with either kind of line
    // ending gets the same width.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    result.width = std::max(result.width, std::ceil(mira::platform::measureTextAdvance(line, font)));
    result.height += lineHeight;
    // A final line break adds one empty line. For "ab\n" the first end is 2 and start becomes 3;
    // the next search finds nothing, so end is 3, the size, and the loop stops after counting that
    // line.
    if (end == contentString_.size()) break;
    start = end + 1;
  }
  return result;
}

// Shrinks the view to the space above the keyboard and centres the box in it; on a phone held
// sideways the box fills that space instead. Nothing happens until the view is loaded and has a
// parent.
void PVPopupNoteBaseViewController::keyboardWillShow(const mira::platform::Notification& note) {
  mira::ui::View* v = isViewLoaded() ? view() : nullptr;
  mira::ui::View* parent = v ? v->superview() : nullptr;
  mira::ui::View* outer = outerView();
  if (!parent || !outer) return;
  const mira::platform::Value& frameValue = note.userInfo[mira::ui::Keyboard::kFrameEndUserInfoKey];
  const Rect end = frameValue.asDictionary() ? mira::ui::RectFromValue(frameValue) : Rect{};
  // The shorter side is taken as the height, so a frame given with its sides swapped for a turned
  // screen still works: 480 by 162 and 162 by 480 both give 162. Without a frame in the
  // notification the height is 0.
  const double keyboard = std::min(end.size.width, end.size.height);
  const mira::platform::Value& durationValue = note.userInfo[mira::ui::Keyboard::kAnimationDurationUserInfoKey];
  const double duration = durationValue.asReal().value_or(mira::ui::Keyboard::kAnimationDuration);
  Rect available = parent->bounds();
  available.size.height = std::max(0.0, available.size.height - keyboard);
  const auto orientation = mira::platform::Application::shared().statusBarOrientation();
  const bool landscape = orientation == mira::platform::InterfaceOrientation::LandscapeLeft ||
                         orientation == mira::platform::InterfaceOrientation::LandscapeRight;
  const bool phoneLandscape = landscape && !IsTablet();
  // The block uses bare view pointers, so it holds the controller, and with it the views, until it
  // has run.
  Ref<PVPopupNoteBaseViewController> self(this);
  mira::ui::View::animateWithDuration(duration, [self, v, outer, available, phoneLandscape] {
    v->setFrame(available);
    // An all-zero frame means that none has been saved. The first showing saves the box's frame
    // and later ones put it back, which undoes an earlier stretching.
    const bool unset = self->originalOuterViewFrame_ == Rect{};
    if (!phoneLandscape) {
      if (unset) {
        self->originalOuterViewFrame_ = outer->frame();
      } else {
        outer->setFrame(self->originalOuterViewFrame_);
      }
    } else {
      // Saved before the stretching and only once; a second showing would otherwise save the
      // stretched frame as the original.
      if (unset) self->originalOuterViewFrame_ = outer->frame();
      outer->setFrame(Rect::make(0, 0, available.size.width, available.size.height));
    }
    // The saved frame's origin belonged to a view of another height, so the centre is worked out
    // again from the current bounds.
    const Rect b = v->bounds();
    outer->setCenter({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
  });
}

// Gives the view its parent's full bounds again and centres the box.
void PVPopupNoteBaseViewController::keyboardWillHide(const mira::platform::Notification& note) {
  mira::ui::View* v = isViewLoaded() ? view() : nullptr;
  mira::ui::View* parent = v ? v->superview() : nullptr;
  mira::ui::View* outer = outerView();
  if (!parent || !outer) return;
  const mira::platform::Value& durationValue = note.userInfo[mira::ui::Keyboard::kAnimationDurationUserInfoKey];
  const double duration = durationValue.asReal().value_or(mira::ui::Keyboard::kAnimationDuration);
  const auto orientation = mira::platform::Application::shared().statusBarOrientation();
  const bool phoneLandscape = !IsTablet() && (orientation == mira::platform::InterfaceOrientation::LandscapeLeft ||
                                              orientation == mira::platform::InterfaceOrientation::LandscapeRight);
  Ref<PVPopupNoteBaseViewController> self(this);
  mira::ui::View::animateWithDuration(duration, [self, v, parent, outer, phoneLandscape] {
    v->setFrame(parent->bounds());
    // Only a phone held sideways has its box stretched, so only there is the saved size put back,
    // and only if one was saved.
    if (phoneLandscape && !(self->originalOuterViewFrame_ == Rect{})) outer->setFrame(self->originalOuterViewFrame_);
    const Rect b = v->bounds();
    outer->setCenter({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
  });
}

// The bars belong to the document's navigation controller, reached through popup handler, comment
// manager and view manager; if a link is missing, nothing changes.
void PVPopupNoteBaseViewController::updateBarsVisibility(bool show) {
  if (!handlersAlive() || !popupHandler_) return;
  PVCommentManager* manager = popupHandler_->getCommentManager();
  QorDocViewManager* vm = manager ? manager->getDocViewManager() : nullptr;
  Ref<mira::platform::Object> object = vm ? vm->getDocViewController() : nullptr;
  auto* controller = dynamic_cast<mira::ui::ViewController*>(object.get());
  mira::ui::NavigationController* nav = controller ? controller->navigationController() : nullptr;
  // A document view already gone has no bars to change.
  if (!nav) return;
  if (!show) {
    nav->setToolbarHidden(true, false);
    nav->setNavigationBarHidden(true, false);
  } else {
    // Hiding first makes the next call a real change even when the bar already counted as visible.
    nav->setNavigationBarHidden(true, false);
    nav->setNavigationBarHidden(false, false);
    nav->setToolbarHidden(false, false);
  }
}

// The guards begun here are ended in viewDidDisappear. addObservers has no effect if viewDidLoad
// has just registered them, but it is needed when the view comes back after viewWillDisappear
// removed them.
void PVPopupNoteBaseViewController::viewWillAppear(bool animated) {
  updateBarsVisibility(false);
  MiraBaseUIViewController::viewWillAppear(animated);
  MiraPreventExternalOpen::beginFor(this);
  MiraPreventToolbarFade::beginFor(this);
  addObservers();
}

void PVPopupNoteBaseViewController::viewWillDisappear(bool animated) {
  // Removed before the view leaves, so a keyboard going down with it no longer moves the box.
  removeObservers();
  MiraBaseUIViewController::viewWillDisappear(animated);
}

void PVPopupNoteBaseViewController::viewDidDisappear(bool animated) {
  updateBarsVisibility(true);
  MiraBaseUIViewController::viewDidDisappear(animated);
  MiraPreventExternalOpen::endFor(this);
  MiraPreventToolbarFade::endFor(this);
}

void PVPopupNoteBaseViewController::addObservers() {
  if (observing_) return;
  observing_ = true;
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  // The centre keeps the callbacks until they are removed; a strong capture would keep the
  // controller alive, and the destructor that removes them would not run.
  mira::platform::Weak<PVPopupNoteBaseViewController> weak(this);
  auto route = [weak](void (PVPopupNoteBaseViewController::*handler)(const mira::platform::Notification&)) {
    return [weak, handler](const mira::platform::Notification& note) {
      if (auto self = weak.lock()) ((*self).*handler)(note);
    };
  };
  center.addObserver(this, mira::ui::Keyboard::kWillShowNotification, nullptr,
                     route(&PVPopupNoteBaseViewController::keyboardWillShow));
  center.addObserver(this, mira::ui::Keyboard::kWillHideNotification, nullptr,
                     route(&PVPopupNoteBaseViewController::keyboardWillHide));
  center.addObserver(this, K::notificationPopUpContentChanged(), nullptr,
                     route(&PVPopupNoteBaseViewController::cellContentChanged));
  center.addObserver(this, K::notificationPopUpEnteredEditMode(), nullptr,
                     route(&PVPopupNoteBaseViewController::popupEnteredEditMode));
}

// Must name the same four notifications as addObservers. One left out would stay registered and be
// added again the next time the view appears.
void PVPopupNoteBaseViewController::removeObservers() {
  if (!observing_) return;
  observing_ = false;
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  center.removeObserver(this, mira::ui::Keyboard::kWillShowNotification);
  center.removeObserver(this, mira::ui::Keyboard::kWillHideNotification);
  center.removeObserver(this, K::notificationPopUpContentChanged());
  center.removeObserver(this, K::notificationPopUpEnteredEditMode());
}

// The shared pointer's deleter frees nothing itself: it carries the reference to the controller,
// which is released when the deleter is destroyed.
std::shared_ptr<PVPopupNoteEditor> createPopupNoteEditor(const PVPopupNoteParameters& p) {
  Ref<PVPopupNoteBaseViewController> editor = PVPopupNoteBaseViewController::initWithPopupHandler(
      p.handler, p.comment, colorOf(p.outerColor), colorOf(p.innerColor), p.selectable, p.editable, p.canBeDeleted,
      p.type);
  // The handler holds the answer while the editor is up; the answer holds the controller.
  return std::shared_ptr<PVPopupNoteEditor>(editor.get(), [editor](PVPopupNoteEditor*) {});
}

// Ownership works as above; this editor opens for typing unless the comment has replies.
std::shared_ptr<PVPopupNoteEditor> createEditModeNoteEditor(const PVEditModeEditorParameters& p) {
  Ref<PVPopupNoteBaseViewController> editor = PVPopupNoteBaseViewController::initInEditModeWithQorComment(
      p.comment, colorOf(p.outerColor), colorOf(p.innerColor), p.handler, p.type);
  return std::shared_ptr<PVPopupNoteEditor>(editor.get(), [editor](PVPopupNoteEditor*) {});
}

}  // namespace talvoreader
