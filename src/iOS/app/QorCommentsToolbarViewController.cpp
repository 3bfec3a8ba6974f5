#include "app/QorCommentsToolbarViewController.h"

#include <algorithm>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/iOS/PVInkCommentHandlerIOS.h"
#include "app/QorInkToolbarViewController.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/NavigationController.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocViewManager.h"

BB_DEFINE_CONSTANTS_CLASS(MiraCommentsNavigationItemConstants)
#define BB_CONSTANTS_CLASS MiraCommentsNavigationItemConstants
MIRA_COMMENTS_NAVIGATION_ITEM_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace talvoreader {

using mira::platform::Ref;

namespace {

constexpr int32_t kInstructionToastStyle = 1;
constexpr double kDisabledButtonAlpha = 0.5;

PVCommentManager* CommentManagerOf(MiraDocumentViewControllerReader* reader) {
  QorDocViewManager* vm = reader ? reader->docViewManager() : nullptr;
  return vm ? static_cast<PVCommentManager*>(vm->getCommentManager()) : nullptr;
}

}  // namespace

// ---- MiraCommentToolButtons ----

namespace {

// Spreads its buttons evenly along its width, each centred in its share.
class ToolStrip : public mira::ui::View {
 public:
  using View::View;
  void layoutSubviews() override {
    View::layoutSubviews();
    const auto& views = subviews();
    if (views.empty()) return;
    const mira::platform::Rect b = bounds();
    const double share = b.size.width / double(views.size());
    for (size_t i = 0; i < views.size(); ++i) {
      const mira::platform::Size size = views[i]->frame().size;
      views[i]->setFrame(mira::platform::Rect::make(share * (double(i) + 0.5) - size.width / 2,
                                                    (b.size.height - size.height) / 2, size.width, size.height));
    }
  }
};

// The toolbar's side margins.
constexpr double kToolbarMargin = 8;

}  // namespace

MiraCommentToolButtons::MiraCommentToolButtons(MiraDocumentViewControllerReader* docViewController)
    : docViewController_(docViewController) {
  struct Tool {
    const char* image;
    const char* action;
    const char* label;
  };
  // Sticky notes and free text need the note editor, the markup tools the selected comment's menu
  // and the signature its placing screen: none of those screens exists yet.
  static const Tool kTools[] = {
      {"d_note", kNote, "IDS_ADDSTICKYNOTE_COMMAND_LABEL"},  {"d_highlight", kHighlight, "IDS_HIGHLIGHT_COMMAND_LABEL"},
      {"d_strikeout", kStrikeOut, "IDS_STRIKEOUT_COMMAND_LABEL"}, {"d_underline", kUnderline, "IDS_UNDERLINE_COMMAND_LABEL"},
      {"d_addtext", kText, "IDS_ADDTEXTTOOL_COMMAND_LABEL"},  {"d_freehand", kInk, "IDS_PENCILTOOL_COMMAND_LABEL"},
      {"d_sign", kSignature, "IDS_INKSIGNATURE_COMMAND_LABEL"},
  };
  mira::ui::NavigationController* nav = docViewController ? docViewController->navigationController() : nullptr;
  mira::ui::Toolbar* toolbar = nav ? nav->toolbar() : nullptr;
  const mira::platform::Size bar = toolbar ? toolbar->bounds().size : mira::platform::Size{320, 44};
  auto strip = mira::platform::make<ToolStrip>(
      mira::platform::Rect::make(0, 0, std::max(0.0, bar.width - 2 * kToolbarMargin), bar.height));
  strip->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  mira::platform::Weak<MiraCommentToolButtons> weak(this);
  for (const Tool& tool : kTools) {
    // A button as large as its image, drawn in the toolbar's tint; a disabled one is dimmed.
    Ref<mira::platform::Image> image = UIImage_BuildingBlocks::imageNamed(tool.image);
    if (image) image = image->imageWithRenderingMode(mira::platform::ImageRenderingMode::AlwaysTemplate);
    const mira::platform::Size size = image ? image->size() : mira::platform::Size{};
    auto button = mira::platform::make<mira::ui::Button>(mira::platform::Rect::make(0, 0, size.width, size.height));
    button->setImage(image, mira::ui::ControlStateNormal);
    button->setTintColor(mira::platform::Color::whiteColor());
    button->exclusiveTouch = true;
    button->accessibilityLabel = PVGetLocalizedString(tool.label);
    const bool enabled = std::string(tool.action) == kInk;
    button->setEnabled(enabled);
    if (!enabled) button->setAlpha(kDisabledButtonAlpha);
    const std::string action = tool.action;
    button->addTarget(mira::ui::ControlEventTouchUpInside, [weak, action](mira::ui::Control&) {
      if (auto self = weak.lock()) self->toolSelected(action);
    });
    strip->addSubview(button.get());
    buttons_.emplace_back(action, button);
  }
  items_.push_back(MiraBaseUIBarButtonItem::initWithCustomView(strip.get(), PVGetLocalizedString("IDS_COMMENTS_COMMAND_LABEL")));
}

mira::ui::Button* MiraCommentToolButtons::buttonForAction(const std::string& action) const {
  for (const auto& [name, button] : buttons_)
    if (name == action) return button.get();
  return nullptr;
}

std::vector<std::string> MiraCommentToolButtons::enabledActions() const {
  std::vector<std::string> out;
  for (const auto& [name, button] : buttons_)
    if (button->isEnabled()) out.push_back(name);
  return out;
}

void MiraCommentToolButtons::toolSelected(const std::string& action) {
  mira::ui::Button* button = buttonForAction(action);
  // A disabled tool does nothing, whatever route its action came by.
  if (!button || !button->isEnabled()) return;
  if (action == kInk) return ink();
}

void MiraCommentToolButtons::ink() {
  reset();
  PVCommentManager* cm = CommentManagerOf(docViewController_.lock().get());
  if (!cm || !cm->setActiveTool(kCommentToolInk)) return;
  auto* handler = dynamic_cast<PVInkCommentHandlerIOS*>(cm->getToolHandlerForType(kCommentToolInk));
  if (!handler || !handler->setCreationMode(kInkToolModeFreehand)) return;
  handler->createInkComment();
}

void MiraCommentToolButtons::reset() {
  MiraToast::dismissActiveToastsOfStyle(kInstructionToastStyle);
  PVCommentManager* cm = CommentManagerOf(docViewController_.lock().get());
  if (!cm) return;
  // A freehand drawing ends through its own Save or Cancel; only a tool waiting for a touch is
  // given up here.
  auto* ink = dynamic_cast<PVInkCommentHandlerIOS*>(cm->getToolHandlerForType(kCommentToolInk));
  if (ink && ink->getCreationMode() == kInkToolModeFreehand) return;
  cm->resetActiveTool();
}

// ---- MiraCommentsNavigationItem ----

MiraCommentsNavigationItem::MiraCommentsNavigationItem(QorCommentsToolbarViewController* toolbarController,
                                                       MiraDocumentViewControllerReader* docViewController)
    : MiraBaseNavigationItem(docViewController), toolbarController_(toolbarController),
      docViewController_(docViewController) {
  const std::string done = QorGetLocalizedString("IDS_DONE_STR");
  doneControl_ = mira::ui::Button::buttonWithType(mira::ui::ButtonType::System);
  doneControl_->setTitle(done, mira::ui::ControlStateNormal);
  doneControl_->setTitleColor(UIApplication_BuildingBlocks::tintColor(), mira::ui::ControlStateNormal);
  doneControl_->font = mira::platform::Font::systemFontOfSize(MiraCommentsNavigationItemConstants::doneButtonFontSize());
  mira::platform::Weak<MiraCommentsNavigationItem> weak(this);
  doneControl_->addTarget(mira::ui::ControlEventTouchUpInside, [weak](mira::ui::Control& sender) {
    if (auto self = weak.lock()) self->done(&sender);
  });
  doneControl_->sizeToFit();
  doneControl_->exclusiveTouch = true;
  doneButton_ = MiraBaseUIBarButtonItem::initWithCustomView(doneControl_.get(), done);
  doneButton_->setTargetAndAction(this, kDone);
  rightBarButtonItems = {doneButton_};
  hidesBackButton = true;
  // Spread over the toolbar's width, so that every tool fits on a phone too.
  customToolbarItemsAlignment = MiraToolbarItemsAlignmentDistributed;
  setToolbarButtonItems(toolbarController ? toolbarController->toolbarItems() : BarItems{});
  title = toolbarController ? toolbarController->title() : std::string();

  auto& center = mira::platform::NotificationCenter::defaultCenter();
  center.addObserver(this, PVCommentsNotifications::popUpShown(), nullptr, [weak](const mira::platform::Notification&) {
    if (auto self = weak.lock()) self->popupShown();
  });
  center.addObserver(this, PVCommentsNotifications::popUpDismissed(), nullptr,
                     [weak](const mira::platform::Notification&) {
                       if (auto self = weak.lock()) self->popupDismissed();
                     });
}

MiraCommentsNavigationItem::~MiraCommentsNavigationItem() {
  mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
}

MiraDocumentViewControllerReader* MiraCommentsNavigationItem::docViewController() const {
  return docViewController_.lock().get();
}

std::optional<mira::platform::Color> MiraCommentsNavigationItem::barTintColor() const {
  return UIApplication_BuildingBlocks::tintColor();
}

void MiraCommentsNavigationItem::performBarButtonAction(const std::string& action, mira::ui::BarButtonItem& sender) {
  if (action == kDone) return done(&sender);
  MiraBaseNavigationItem::performBarButtonAction(action, sender);
}

void MiraCommentsNavigationItem::done(mira::platform::Object*) {
  // The pop releases this item; it stays alive to the end of its own action.
  Ref<MiraCommentsNavigationItem> hold(this);
  if (toolbarController_) toolbarController_->pop();
}

void MiraCommentsNavigationItem::popupShown() {
  MiraDocumentViewControllerReader* reader = docViewController();
  mira::ui::NavigationController* nav = reader ? reader->navigationController() : nullptr;
  if (!nav || nav->isNavigationBarHidden()) return;
  nav->setNavigationBarHidden(true, false);
  wasVisible_ = true;
}

void MiraCommentsNavigationItem::popupDismissed() {
  MiraDocumentViewControllerReader* reader = docViewController();
  mira::ui::NavigationController* nav = reader ? reader->navigationController() : nullptr;
  if (!nav || !nav->isNavigationBarHidden() || !wasVisible_) return;
  nav->setNavigationBarHidden(false, false);
  wasVisible_ = false;
}

// ---- QorCommentsToolbarViewController ----

QorCommentsToolbarViewController::QorCommentsToolbarViewController(mira::ui::ViewController* docViewController)
    : docViewController_(docViewController), title_(PVGetLocalizedString("IDS_COMMENTS_PICK_A_TOOL")) {}

QorCommentsToolbarViewController::~QorCommentsToolbarViewController() {
  // An item still on the screen's stack, or one whose button action is queued, outlives this
  // controller: it must not reach it.
  if (item_) item_->setToolbarController(nullptr);
}

MiraDocumentViewControllerReader* QorCommentsToolbarViewController::reader() const {
  Ref<mira::ui::ViewController> controller = docViewController_.lock();
  if (!controller) return nullptr;
  auto* reader = dynamic_cast<MiraDocumentViewControllerReader*>(controller.get());
  if (!reader) MIRA_CONSISTENCY_FAILURE();
  return reader;
}

const MiraBaseNavigationItem::BarItems& QorCommentsToolbarViewController::toolbarItems() {
  if (!buttons_) buttons_ = mira::platform::make<MiraCommentToolButtons>(reader());
  return buttons_->items();
}

void QorCommentsToolbarViewController::push() {
  MiraDocumentViewControllerReader* controller = reader();
  if (!controller) return;
  if (!item_) item_ = mira::platform::make<MiraCommentsNavigationItem>(this, controller);
  MiraBaseNavigationItemStack* stack = controller->navigationItemStack();
  // Pushed once: a second push while the item is already on top changes nothing.
  if (stack && stack->topNavigationItem() == item_.get()) return;
  controller->pushNavigationItem(item_.get());
}

void QorCommentsToolbarViewController::pop() {
  resetToolbar();
  MiraDocumentViewControllerReader* controller = reader();
  Ref<MiraCommentsNavigationItem> item = std::move(item_);
  if (!item) return;
  item->setToolbarController(nullptr);
  MiraBaseNavigationItemStack* stack = controller ? controller->navigationItemStack() : nullptr;
  if (stack && stack->topNavigationItem() == item.get()) controller->popNavigationItem(item.get());
}

void QorCommentsToolbarViewController::resetToolbar() {
  if (buttons_) buttons_->reset();
}

std::unique_ptr<PVCommentsToolbarViewController> createCommentsToolbarController(QorDocViewManager* docViewManager) {
  if (!docViewManager) return nullptr;
  Ref<mira::platform::Object> controller = docViewManager->getDocViewController();
  auto* viewController = dynamic_cast<mira::ui::ViewController*>(controller.get());
  if (!viewController) return nullptr;
  return std::make_unique<QorCommentsToolbarViewController>(viewController);
}

void installReaderCommentUIServices() {
  PVCommentUIServices services = commentUIServices();
  services.createCommentsToolbarController = createCommentsToolbarController;
  services.createInkToolbarController = createInkToolbarController;
  services.pagesView = [](QorDocViewManager* vm) -> mira::ui::View* {
    Ref<mira::platform::Object> controller = vm ? vm->getDocViewController() : nullptr;
    auto* screen = dynamic_cast<MiraDocumentViewControllerBase*>(controller.get());
    return screen ? screen->pagesView() : nullptr;
  };
  setCommentUIServices(std::move(services));
}

}  // namespace talvoreader
