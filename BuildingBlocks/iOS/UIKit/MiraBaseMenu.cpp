#include "BuildingBlocks/iOS/UIKit/MiraBaseMenu.h"

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "platform/foundation/ConsistencyFailure.h"

BB_DEFINE_CONSTANTS_CLASS(MiraBaseMenuConstants)
#define BB_CONSTANTS_CLASS MiraBaseMenuConstants
MIRABASEMENU_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Image;
using mira::platform::make;
using mira::platform::Object;
using mira::platform::Ref;

MiraMenuItemDescription::MiraMenuItemDescription(std::string label, std::string imageName,
                                                 std::string highlightedImageName, MiraCookieAction action,
                                                 std::string canPerformActionSelector)
    : label(std::move(label)),
      imageName(std::move(imageName)),
      highlightedImageName(std::move(highlightedImageName)),
      action(std::move(action)),
      canPerformActionSelector(std::move(canPerformActionSelector)) {}

Ref<MiraMenuItemDescription> MiraMenuItemDescription::menuItemDescription(std::string label, std::string imageName,
                                                                          std::string highlightedImageName,
                                                                          MiraCookieAction action,
                                                                          std::string canPerformActionSelector) {
  return make<MiraMenuItemDescription>(std::move(label), std::move(imageName), std::move(highlightedImageName),
                                       std::move(action), std::move(canPerformActionSelector));
}

MiraBaseMenu::MiraBaseMenu(std::vector<Ref<Object>> itemDescriptions, std::string title)
    : itemDescriptions(std::move(itemDescriptions)), title(std::move(title)) {}

MiraBaseMenu::~MiraBaseMenu() {
  if (popoverController) popoverController->clearCookieTableViewDelegate();
}

void MiraBaseMenu::presentAt(mira::platform::Point point, mira::ui::View* view, MiraCookie cookie) {
  spawningView = Ref<mira::ui::View>(view);
  Ref<Object> restore;
  popoverController = MiraUIPopoverController::presentAt(point, view, cookie, this, MiraCookieMenuAttributeSimpleMenu,
                                                         &restore);
  restoreStateObject = restore;
}

bool MiraBaseMenu::canPerformAction(const std::string& action, Object*) const { return respondsToSelector(action); }

const MiraCookieVector* MiraBaseMenu::childrenOfCookie(MiraCookie) {
  // Asked once per presentation; asked again, the list is made afresh rather than appended to.
  children_.clear();
  for (size_t i = 0; i < itemDescriptions.size(); ++i) {
    auto* description = dynamic_cast<MiraMenuItemDescription*>(itemDescriptions[i].get());
    if (!description) MIRA_CONSISTENCY_FAILURE();
    if (listsUnavailableCommands() || canPerformAction(description->canPerformActionSelector, this))
      children_.push_back(cookieFromIndex(i));
  }
  return &children_;
}

MiraMenuItemDescription* MiraBaseMenu::descriptionAt(MiraCookie cookie) const {
  const size_t index = indexFromCookie(cookie);
  return index < itemDescriptions.size() ? dynamic_cast<MiraMenuItemDescription*>(itemDescriptions[index].get())
                                         : nullptr;
}

MiraCookieAction MiraBaseMenu::actionForCookie(MiraCookie cookie) {
  MiraMenuItemDescription* d = descriptionAt(cookie);
  return d ? d->action : MiraCookieAction();
}

std::optional<std::string> MiraBaseMenu::labelForCookie(MiraCookie cookie) {
  MiraMenuItemDescription* d = descriptionAt(cookie);
  return d ? d->label : std::string();
}

std::optional<Ref<Image>> MiraBaseMenu::imageForCookie(MiraCookie cookie) {
  MiraMenuItemDescription* d = descriptionAt(cookie);
  if (!d || d->imageName.empty()) return Ref<Image>();
  return UIImage_BuildingBlocks::imageNamed(d->imageName);
}

std::optional<Ref<Image>> MiraBaseMenu::highlightedImageForCookie(MiraCookie cookie) {
  MiraMenuItemDescription* d = descriptionAt(cookie);
  if (!d || d->highlightedImageName.empty()) return Ref<Image>();
  return UIImage_BuildingBlocks::imageNamed(d->highlightedImageName);
}

std::optional<std::string> MiraBaseMenu::sectionTitleForCookie(MiraCookie) { return title; }

std::optional<bool> MiraBaseMenu::isEnabledForCookie(MiraCookie cookie) {
  if (!listsUnavailableCommands()) return std::nullopt;
  MiraMenuItemDescription* d = descriptionAt(cookie);
  return d && canPerformAction(d->canPerformActionSelector, this);
}
