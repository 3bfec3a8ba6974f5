/*
 * Builds the spoken text for the current page and works out which page a scroll leads to, taking
 * the page state from the manager on each call.
 */
#include "reader_ios_src/MiraPageAccessibility.h"

#include <algorithm>

#include "strings/PVString.h"
#include "strings/StringPlaceholders.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/iOS/NSString+RODEdurav.h"

namespace talvoreader {

// Page numbers are zero-based inside: page 0 of 12 is spoken as 1 of 12.
std::string MiraPageAccessibility::fill(const std::string& pageTemplate, int32_t page, int32_t count,
                                        const std::string& text) {
  std::string out = ReplaceStringToken(pageTemplate, "$PAGENUM$", std::to_string(page + 1));
  out = ReplaceStringToken(out, "$PAGECOUNT$", std::to_string(count));
  return ReplaceStringToken(out, "$PAGECONTENT$", text);
}

std::optional<std::string> MiraPageAccessibility::label(QorDocViewManager* manager) {
  if (!manager) return std::nullopt;
  const QorPageNum page = manager->getCurrentPage();
  // The page number is the whole cache key, and its initial -1 makes the first real page fetch its
  // text. Page number and count are filled in anew on each call.
  if (page != cachedTextPageNum) {
    const zq::String text = manager->getPageTextData(page);
    cachedPageText = stringWithZQString(&text);
    cachedTextPageNum = page;
  }
  return fill(PVString::IDS_PAGE_TEXT_ACCESSIBILITY_TEMPLATE(), page, manager->getNumPages(), cachedPageText);
}

std::optional<int32_t> MiraPageAccessibility::scrollTarget(QorDocViewManager* manager,
                                                          mira::ui::AccessibilityScrollDirection direction) {
  if (!manager) return std::nullopt;
  const int32_t current = manager->getCurrentPage();
  int32_t target = current;
  if (direction == mira::ui::AccessibilityScrollDirection::Right) {
    target = std::max(current - 1, 0);
  } else if (direction == mira::ui::AccessibilityScrollDirection::Left) {
    target = std::min(current + 1, manager->getNumPages() - 1);
  }
  // Clamping at either end gives the current page back, which means no turn. With no pages at all,
  // a forward scroll gives min(1, -1) = -1, which the second test rejects.
  if (target == current || target < 0) return std::nullopt;
  return target;
}

}  // namespace talvoreader
