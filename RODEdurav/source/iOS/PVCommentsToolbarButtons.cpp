/*
 * Builds the tool buttons, routes their presses to the comment manager and keeps the marked
 * button, title and toast in step with the active tool. Every press that is accepted first runs
 * toolSelected(), which undoes the previous tool but leaves activeTool_ as it was; the action then
 * compares against that old value to tell a second press from a new choice. Only after the manager
 * accepts the tool is activeTool_ set to it. Ink and ink signature share one tool type, and the
 * ink handler's creation mode tells them apart. reset() is the way to drop the tool from outside,
 * as it also clears activeTool_.
 */
#include "RODEdurav/source/iOS/PVCommentsToolbarButtons.h"

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIBarButtonItem.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/iOS/PVCommentUIServices.h"
#include "RODEdurav/source/iOS/PVInkCommentHandlerIOS.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Accessibility.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocViewManager.h"

namespace talvoreader {

using mira::platform::Ref;

namespace {

// kRows is indexed by Tool, so its rows, the enum and the constructor's kActions must stay in one
// order; a row out of place would give a button another tool's image and texts.
struct ToolRow {
  const char* image;
  const char* selectedImage;
  const char* label;
  const char* instruction;
  const char* shortTitle;  // none for ink: the ink toolbar takes over
  // Preference key under which showToastWithInstruction counts the toasts already shown for this
  // tool.
  const char* counter;
};

// In the toolbar's order.
constexpr ToolRow kRows[PVCommentsToolbarButtons::kToolCount] = {
    {"d_note", "d_noteselected", "IDS_STICKYNOTE_ACCESSIBILITY_LABEL", "IDS_ADDSTICKYNOTE_INSTRUCTION",
     "IDS_ADDSTICKYNOTE_COMMAND_LABEL", "stickyNoteInstructionCount"},
    {"d_highlight", "d_highlightselected", "IDS_HIGHLIGHT_ACCESSIBILITY_LABEL", "IDS_HIGHLIGHT_INSTRUCTION",
     "IDS_HIGHLIGHT_COMMAND_LABEL", "highlightInstructionCount"},
    {"d_strikeout", "d_strikeoutselected", "IDS_STRIKEOUT_ACCESSIBILITY_LABEL", "IDS_STRIKEOUT_INSTRUCTION",
     "IDS_STRIKEOUT_COMMAND_LABEL", "strikeOutInstructionCount"},
    {"d_underline", "d_underlineselected", "IDS_UNDERLINE_ACCESSIBILITY_LABEL", "IDS_UNDERLINE_INSTRUCTION",
     "IDS_UNDERLINE_COMMAND_LABEL", "underlineInstructionCount"},
    {"d_addtext", "d_addtextselected", "IDS_ADDTEXT_ACCESSIBILITY_LABEL", "IDS_ADDTEXTTOOL_INSTRUCTION",
     "IDS_ADDTEXTTOOL_COMMAND_LABEL", "freeTextInstructionCount"},
    {"d_freehand", "d_freehandselected", "IDS_FREEHAND_ACCESSIBILITY_LABEL", "IDS_PENCILTOOL_INSTRUCTION", nullptr,
     "inkInstructionCount"},
    {"d_sign", "d_signselected", "IDS_SIGNATURE_ACCESSIBILITY_LABEL", "IDS_INKSIGNATURE_INSTRUCTION",
     "IDS_INKSIGNATURE_COMMAND_LABEL", "signatureInstructionCount"},
};

const bb::ConstantsClass& ButtonsConstants() {
  static const bb::ConstantsClass constants("PVCommentsToolbarButtons");
  return constants;
}

// The bar's white tint over a template image: drawn white on the tinted toolbar.
Ref<mira::platform::Image> WhiteTemplate(const std::string& name) {
  Ref<mira::platform::Image> image = UIImage_BuildingBlocks::imageNamed(name);
  // A missing image stays null here, and MakeButton then falls back to a default Size for the
  // frame.
  if (!image) return nullptr;
  image = image->imageWithRenderingMode(mira::platform::ImageRenderingMode::AlwaysTemplate);
  return image->tintedWithColor(mira::platform::Color::whiteColor());
}

// buttonWithImage:selectedStateImage:target:action:accessibilityLabel:
Ref<mira::ui::Button> MakeButton(const ToolRow& row) {
  Ref<mira::platform::Image> normal = WhiteTemplate(row.image), selected = WhiteTemplate(row.selectedImage);
  const mira::platform::Size size = normal ? normal->size() : mira::platform::Size{};
  auto button = mira::platform::make<mira::ui::Button>(mira::platform::Rect::make(0, 0, size.width, size.height));
  // Keeps two tool buttons from being pressed at the same time, which would start two tools in one
  // gesture.
  button->exclusiveTouch = true;
  button->setImage(normal, mira::ui::ControlStateNormal);
  button->setImage(selected, mira::ui::ControlStateSelected);
  button->setTintColor(mira::platform::Color::whiteColor());
  button->setAutoresizingMask(mira::ui::FlexibleHeight);
  // This text also names the bar item and is what buttonWithLabel() compares, so lookups must use
  // the localized label, not its key.
  button->accessibilityLabel = PVGetLocalizedString(row.label);
  // The selected tool stands on a light patch of the bar.
  button->layer()->setCornerRadius(4);
  return button;
}

}  // namespace

int32_t PVCommentsToolbarButtons::showToastCount() { return ButtonsConstants().readInteger("showToastCount", 3); }

PVCommentsToolbarButtons::PVCommentsToolbarButtons(MiraDocumentViewControllerBase* docViewController,
                                                   UpdateTitleBlock updateTitleBlock)
    : docViewController_(docViewController), updateTitleBlock_(std::move(updateTitleBlock)),
      activeTool_(kCommentToolNone) {
  // The block may be empty, and calling an empty std::function throws, so each use of it is
  // guarded.
  if (updateTitleBlock_) updateTitleBlock_(PVGetLocalizedString("IDS_COMMENTS_PICK_A_TOOL"));
  using Action = void (PVCommentsToolbarButtons::*)(mira::ui::Control*);
  static constexpr Action kActions[kToolCount] = {
      &PVCommentsToolbarButtons::stickyNote, &PVCommentsToolbarButtons::highlight,
      &PVCommentsToolbarButtons::strikeout,  &PVCommentsToolbarButtons::underline,
      &PVCommentsToolbarButtons::freeText,   &PVCommentsToolbarButtons::ink,
      &PVCommentsToolbarButtons::inkSignature,
  };
  // This object owns the buttons and the buttons own their press handlers. A strong reference in
  // the handler would close that circle and keep them all alive; the handler instead locks the
  // weak one for the length of the call.
  mira::platform::Weak<PVCommentsToolbarButtons> weak(this);
  const PVCommentUIServices& screens = commentUIServices();
  for (int i = 0; i < kToolCount; ++i) {
    Ref<mira::ui::Button> button = MakeButton(kRows[i]);
    const Action action = kActions[i];
    button->addTarget(mira::ui::ControlEventTouchUpInside, [weak, action](mira::ui::Control& sender) {
      if (auto self = weak.lock()) ((*self).*action)(&sender);
    });
    // A sticky note and a free text are typed into the note editor: without it the tool is shown
    // disabled rather than taking a tap that makes nothing.
    const bool haveScreen = (i != kStickyNote || bool(screens.createPopupNoteViewController)) &&
                            (i != kFreeText || bool(screens.createEditModeEditor));
    if (!haveScreen) {
      button->setEnabled(false);
      button->setAlpha(PVCommentsToolbarViewControllerConstants::disabledButtonAlpha());
    }
    // The bar item must be made before the move below, which leaves `button` empty.
    items_.push_back(MiraBaseUIBarButtonItem::initWithCustomView(button.get(), button->accessibilityLabel));
    buttons_[i] = std::move(button);
  }
  // Runs after the loop because it uses the signature button straight from buttons_, without a
  // null test.
  applySignaturePermission();
}

// Signing needs every pair in kPairs to be permitted; the first refusal ends the loop, and no view
// manager counts as a refusal. The method only takes the button away and never gives it back, and
// it runs once, at construction.
void PVCommentsToolbarButtons::applySignaturePermission() {
  MiraDocumentViewControllerBase* controller = docViewController();
  QorDocViewManager* vm = controller ? controller->docViewManager() : nullptr;
  static constexpr int kPairs[3][2] = {{0, 2}, {1, 1}, {2, 1}};
  bool permitted = vm != nullptr;
  for (const auto& pair : kPairs) {
    if (!permitted) break;
    permitted = vm->isOperationPermitted(pair[0], pair[1], true);
  }
  if (permitted) return;
  mira::ui::Button* signature = buttons_[kInkSignature].get();
  // The button stays enabled and only stops taking touches, so isEnabled() alone does not tell
  // that signing is barred. enabledTools() and inkSignature() test this flag for that reason.
  signature->userInteractionEnabled = false;
  signature->setAlpha(PVCommentsToolbarViewControllerConstants::disabledButtonAlpha());
}

// Null once the controller has gone. The raw pointer does not keep the controller alive, so fetch
// it anew for each use rather than storing it.
MiraDocumentViewControllerBase* PVCommentsToolbarButtons::docViewController() const {
  return docViewController_.lock().get();
}

// Looked up on each call, since the controller and its view manager can go away while the toolbar
// remains. Callers must expect null.
PVCommentManager* PVCommentsToolbarButtons::commentManager() const {
  MiraDocumentViewControllerBase* controller = docViewController();
  return commentManagerOf(controller ? controller->docViewManager() : nullptr);
}

mira::ui::Button* PVCommentsToolbarButtons::buttonWithLabel(const std::string& label) const {
  for (const auto& button : buttons_)
    if (button->accessibilityLabel == label) return button.get();
  return nullptr;
}

std::vector<PVCommentsToolbarButtons::Tool> PVCommentsToolbarButtons::enabledTools() const {
  std::vector<Tool> out;
  for (int i = 0; i < kToolCount; ++i)
    if (buttons_[i]->isEnabled() && buttons_[i]->userInteractionEnabled) out.push_back(Tool(i));
  return out;
}

// False both when there is no comment manager and when the manager refuses the tool; callers treat
// the two alike.
bool PVCommentsToolbarButtons::setActiveToolInCoreWithToolType(int32_t type) {
  PVCommentManager* cm = commentManager();
  return cm && cm->setActiveTool(type);
}

void PVCommentsToolbarButtons::toggleTool(Tool tool, int32_t type) {
  // A press that came by another route than the button (a queued action, a script) on a tool shown
  // disabled does nothing.
  if (!buttons_[tool]->isEnabled()) return;
  // Must come before activeTool_ changes, because the reset picks the button to unmark from the
  // old value.
  toolSelected();
  // With highlight active, a press on underline differs from activeTool_ and is taken up. A second
  // press on highlight finds its own type still there, skips the manager and goes to the else
  // branch, which leaves no tool active. A refusal by the manager ends there too.
  if (activeTool_ != type && setActiveToolInCoreWithToolType(type)) {
    activeTool_ = type;
    setSelectedStateForButton(buttons_[tool].get());
    const ToolRow& row = kRows[tool];
    // The short title is set for the five tools that come this way; ink, whose row has none, has
    // its own action.
    updateTitle(PVGetLocalizedString(row.instruction), PVGetLocalizedString(row.shortTitle), row.counter);
  } else {
    activeTool_ = kCommentToolNone;
  }
}

// The first argument indexes buttons_ and kRows, the second is the comment manager's tool type.
// The two are separate numberings and must name the same tool in each of these calls.
void PVCommentsToolbarButtons::stickyNote(mira::ui::Control*) { toggleTool(kStickyNote, kCommentToolStickyNote); }
void PVCommentsToolbarButtons::highlight(mira::ui::Control*) { toggleTool(kHighlight, kCommentToolHighlight); }
void PVCommentsToolbarButtons::strikeout(mira::ui::Control*) { toggleTool(kStrikeout, kCommentToolStrikeOut); }
void PVCommentsToolbarButtons::underline(mira::ui::Control*) { toggleTool(kUnderline, kCommentToolUnderline); }
void PVCommentsToolbarButtons::freeText(mira::ui::Control*) { toggleTool(kFreeText, kCommentToolFreeText); }

// Does not compare with activeTool_ as toggleTool does, and neither marks the button nor sets a
// title of its own. It goes on only if the manager grants the tool and the handler accepts
// freehand mode.
void PVCommentsToolbarButtons::ink(mira::ui::Control*) {
  toolSelected();
  if (!setActiveToolInCoreWithToolType(kCommentToolInk)) return;
  PVCommentManager* cm = commentManager();
  // The cast of a null pointer is null, so the single test of `handler` below covers a missing
  // manager, a missing handler and one of another class.
  auto* handler = dynamic_cast<PVInkCommentHandlerIOS*>(cm ? cm->getToolHandlerForType(kCommentToolInk) : nullptr);
  if (!handler || !handler->setCreationMode(kInkToolModeFreehand)) {
    // The tool the comment manager took is given back, so that the next press finds it free.
    if (cm) cm->resetActiveTool();
    return;
  }
  // Set before createInkComment(), so that code reached from that call already sees ink as the
  // active tool.
  activeTool_ = kCommentToolInk;
  if (!QorApp::Get().isTablet())
    showToastWithInstruction(PVGetLocalizedString(kRows[kInk].instruction), kRows[kInk].counter);
  handler->createInkComment();
}

void PVCommentsToolbarButtons::inkSignature(mira::ui::Control*) {
  // A barred signature button is still enabled, so a press arriving by another route than touch
  // has to be stopped by this flag.
  if (!buttons_[kInkSignature]->userInteractionEnabled) return;
  toolSelected();
  PVCommentManager* cm = commentManager();
  auto* handler = dynamic_cast<PVInkCommentHandlerIOS*>(cm ? cm->getToolHandlerForType(kCommentToolInk) : nullptr);
  // On a second press toolSelected() has just ended the placing, yet activeTool_ still says ink,
  // so the tool is turned off here without asking the manager again.
  if (activeTool_ == kCommentToolInk || !setActiveToolInCoreWithToolType(kCommentToolInk)) {
    activeTool_ = kCommentToolNone;
    return;
  }
  if (!handler || !handler->setCreationMode(kInkToolModeSignature)) {
    // `cm` cannot be null here: the manager has just accepted the tool in the test above.
    cm->resetActiveTool();
    return;
  }
  activeTool_ = kCommentToolInk;
  setSelectedStateForButton(buttons_[kInkSignature].get());
  const ToolRow& row = kRows[kInkSignature];
  updateTitle(PVGetLocalizedString(row.instruction), PVGetLocalizedString(row.shortTitle), row.counter);
}

// The notification goes out after the reset, on every accepted press, including one that turns a
// tool off. At that moment activeTool_ still holds the previous tool.
void PVCommentsToolbarButtons::toolSelected() {
  resetSelectedState();
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      PVCommentsToolbarViewControllerConstants::notificationCommentToolSelected());
}

// Leaves activeTool_ unchanged on purpose of the press actions, which still need the old value;
// reset() clears it afterwards.
void PVCommentsToolbarButtons::resetSelectedState() {
  MiraToast::dismissActiveToastsOfStyle(MiraToast::kStyleInstructional);
  if (activeTool_ != kCommentToolNone && updateTitleBlock_)
    updateTitleBlock_(PVGetLocalizedString("IDS_COMMENTS_PICK_A_TOOL"));
  PVCommentManager* cm = commentManager();
  switch (activeTool_) {
    case kCommentToolStickyNote: resetSelectedStateForButton(buttons_[kStickyNote].get()); break;
    case kCommentToolHighlight: resetSelectedStateForButton(buttons_[kHighlight].get()); break;
    case kCommentToolStrikeOut: resetSelectedStateForButton(buttons_[kStrikeout].get()); break;
    case kCommentToolUnderline: resetSelectedStateForButton(buttons_[kUnderline].get()); break;
    case kCommentToolFreeText: resetSelectedStateForButton(buttons_[kFreeText].get()); break;
    case kCommentToolInk: {
      auto* handler =
          dynamic_cast<PVInkCommentHandlerIOS*>(cm ? cm->getToolHandlerForType(kCommentToolInk) : nullptr);
      if (handler && handler->getCreationMode() == kInkToolModeSignature) {
        resetSelectedStateForButton(buttons_[kInkSignature].get());
        // Ending the signature placing resets this toolbar again; that inner reset finds the
        // signature being ended and leaves it to this one.
        if (endingSignature_) return;
        endingSignature_ = true;
        handler->resetSelectedState();
        endingSignature_ = false;
        // Cleared only after the handler has finished, because a nested resetSelectedState()
        // recognises the signature by this mode.
        handler->setCreationMode(kInkToolModeNone);
      } else if (handler && handler->getCreationMode() == kInkToolModeFreehand) {
        // A freehand drawing ends through its own Save or Cancel, which give the tool up.
        return;
      }
      break;
    }
    // With no tool active the comment manager is left untouched.
    case kCommentToolNone: return;
    default: MIRA_CONSISTENCY_FAILURE();
  }
  if (cm) cm->resetActiveTool();
}

// The selected state swaps the image and the background draws the patch;
// resetSelectedStateForButton must undo both.
void PVCommentsToolbarButtons::setSelectedStateForButton(mira::ui::Button* button) {
  if (!button) return;
  button->setSelected(true);
  button->setBackgroundColor(mira::platform::Color::rgba(1, 1, 1, 0.3));
}

void PVCommentsToolbarButtons::resetSelectedStateForButton(mira::ui::Button* button) {
  if (!button) return;
  button->setSelected(false);
  button->setBackgroundColor(mira::platform::Color::clearColor());
}

// A tablet has the instruction as its title and returns early, so it gets neither the toast nor
// the spoken announcement made with it.
void PVCommentsToolbarButtons::updateTitle(const std::string& instruction, const std::string& shortTitle,
                                           const std::string& prefKey) {
  if (QorApp::Get().isTablet()) {
    if (updateTitleBlock_) updateTitleBlock_(instruction);
    return;
  }
  if (updateTitleBlock_) updateTitleBlock_(shortTitle);
  showToastWithInstruction(instruction, prefKey);
}

void PVCommentsToolbarButtons::showToastWithInstruction(const std::string& instruction, const std::string& prefKey) {
  // Announced before the count is tested, so a screen reader user hears the instruction on every
  // choice, even after the toast has stopped appearing.
  mira::ui::UIAccessibilityPostAnnouncement(instruction);
  auto& defaults = mira::platform::UserDefaults::standardUserDefaults();
  const int64_t shown = defaults.integerForKey(prefKey).value_or(0);
  // With the default limit of 3, a key never stored reads 0: the first three calls store 1, 2 and
  // 3, and the fourth finds 3 and shows nothing.
  if (shown >= showToastCount()) return;
  // Counted before the toast is shown, so a call that finds no controller uses up one showing as
  // well.
  defaults.setInteger(prefKey, shown + 1);
  MiraToast::dismissActiveToastsOfStyle(MiraToast::kStyleInstructional);
  Ref<MiraToast> toast = MiraToast::initWithText(instruction);
  toast->style = MiraToast::kStyleInstructional;
  MiraDocumentViewControllerBase* controller = docViewController();
  if (controller) toast->showInView(controller->view());
}

void PVCommentsToolbarButtons::reset() {
  // The toolbar reset by the signature placing that a reset of this toolbar is ending: the outer
  // reset finishes, and the press that began it still sees the signature tool as active.
  if (endingSignature_) return;
  // resetSelectedState() switches on activeTool_, so the tool may be cleared only after it. The
  // next press on any button then counts as a new choice, not as a second press.
  resetSelectedState();
  activeTool_ = kCommentToolNone;
}

}  // namespace talvoreader
