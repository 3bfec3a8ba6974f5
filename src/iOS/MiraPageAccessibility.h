// What the single-page containers tell a screen reader: the spoken description of the current page
// (its number, the page count and its text, the text fetched once per page from the document
// thread) and the target of a three-finger page turn. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/uikit/Accessibility.h"

namespace talvoreader {

class QorDocViewManager;

struct MiraPageAccessibility {
  std::string cachedPageText;
  int32_t cachedTextPageNum = -1;

  // `pageTemplate` with "$PAGENUM$" replaced by page + 1, "$PAGECOUNT$" by the count and
  // "$PAGECONTENT$" by the text (last, so that nothing in the text is taken for a placeholder).
  static std::string fill(const std::string& pageTemplate, int32_t page, int32_t count, const std::string& text);
  // The viewer's page template filled for the manager's current page; nullopt without a manager.
  std::optional<std::string> label(QorDocViewManager* manager);
  // The page a scroll in `direction` turns to (right: the previous page, left: the next), or
  // nullopt when there is none (no manager, another direction, or already the first or last page).
  static std::optional<int32_t> scrollTarget(QorDocViewManager* manager, mira::ui::AccessibilityScrollDirection direction);
};

}  // namespace talvoreader
