// The two banners of documents streaming that the file lists show above their rows: the promotion
// of the feature and the streaming status. Signed out and not streaming, neither applies, so
// `shouldShow` answers NO and the lists show no banner; the services screens replace these bodies.
#pragma once

#include <string>

#include "platform/uikit/View.h"

struct MiraMarketingBannerViewConstants {
  // Posted when the user dismisses the promotion banner.
  static std::string documentsStreamingBannerDismissed() {
    return "MiraMarketingBannerViewConstantsdocumentsStreamingBannerDismissed";
  }
};

class MiraMarketingBannerView : public mira::ui::View {
 public:
  static constexpr double kHeight = 60;
  MiraMarketingBannerView() : View(mira::platform::Rect::make(0, 0, 320, kHeight)) {}
  static bool shouldShow() { return false; }
};

class MiraSeamLinkStatusBannerView : public mira::ui::View {
 public:
  static constexpr double kHeight = 44;
  MiraSeamLinkStatusBannerView() : View(mira::platform::Rect::make(0, 0, 320, kHeight)) {}
  static bool shouldShow() { return false; }
};
