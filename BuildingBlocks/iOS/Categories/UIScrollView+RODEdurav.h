// A content offset clamped to the range a scroll view can scroll.
#pragma once

#include "platform/uikit/ScrollView.h"

// UIScrollView(RODEdurav)
struct UIScrollView_RODEdurav {
  // Zero-sized content leaves the offset as it is; otherwise each axis is kept within
  // 0 … content − (bounds − insets), and is 0 when the content is smaller than that.
  static mira::platform::Point normalizedContentOffset(const mira::ui::ScrollView& scrollView,
                                                       mira::platform::Point offset);
};
