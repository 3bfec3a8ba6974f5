/*
 * Builds a new item from the source's title and assigns the other fields one by one, so a field
 * not assigned here keeps the new item's own default.
 */
#include "BuildingBlocks/iOS/Categories/UINavigationItem+MiraUtils.h"

mira::platform::Ref<mira::ui::NavigationItem> UINavigationItem_MiraUtils::clone(const mira::ui::NavigationItem& item) {
  auto copy = mira::platform::make<mira::ui::NavigationItem>(item.title);
  copy->rightBarButtonItems = item.rightBarButtonItems;
  copy->leftBarButtonItems = item.leftBarButtonItems;
  copy->hidesBackButton = item.hidesBackButton;
  copy->leftItemsSupplementBackButton = item.leftItemsSupplementBackButton;
  copy->prompt = item.prompt;
  return copy;
}
