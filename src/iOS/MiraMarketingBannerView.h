// The two banners of documents streaming that the file lists show above their rows. The promotion
// banner (title, description, activate, learn more and close) shows while the streaming interface
// is offered, streaming was never on on this device and the user has not closed it too often or
// too lately; closing it hides it for the rest of the run and for seven days. Otherwise the status
// banner shows one line saying whether streaming is on, and a tap switches it the other way. Both
// follow the streaming state's notifications; the file list's banner strip decides which to show.
// Main thread only.
#pragma once

#include <optional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "BuildingBlocks/iOS/UIKit/BBNoSlopViews.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/Controls.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/View.h"

#define MIRA_MARKETING_BANNER_CONSTANTS(X)                                            \
  X(notification, documentsStreamingBannerDismissed)                                  \
  X(color, separatorColor, 200 / 255.0, 199 / 255.0, 204 / 255.0, 1.0)                \
  X(color, learnMoreButtonTextColor, 65 / 255.0, 172 / 255.0, 240 / 255.0, 1.0)       \
  X(double, minimumReminderIntervalSinceLastTapped, 604800.0)                         \
  X(integer, maximumReminderTapCount, 3)                                              \
  X(color, statusBannerBackgroundColor, 246 / 255.0, 246 / 255.0, 247 / 255.0, 1.0)   \
  X(color, statusBannerOnColor, 43 / 255.0, 159 / 255.0, 0.0, 1.0)                    \
  X(float, statusBannerViewDisabledAlpha, 0.4f)
BB_DECLARE_CONSTANTS(MiraMarketingBannerViewConstants, MIRA_MARKETING_BANNER_CONSTANTS);

class MiraMarketingBannerView : public mira::ui::View {
 public:
  static constexpr double kHeight = 112;
  // The promotion's show rule.
  static bool shouldShow();
  // Whether the banner was closed in this run (the process-wide dismissal flag).
  static bool dismissedInThisRun();
  // Test hook: a new run of the program.
  static void resetDismissalForTesting();

  MiraMarketingBannerView();
  ~MiraMarketingBannerView() override;

  // The spinner and the activate button by the streaming state.
  void updateUI();
  void reminderButtonTapped();
  void activateDocumentsStreaming();
  void learnMoreTapped();
  void layoutSubviews() override;

  mira::ui::Label* marketingBannerTitleLabel() const { return titleLabel_.get(); }
  mira::ui::Label* marketingDescriptionLabel() const { return descriptionLabel_.get(); }
  BBNoSlopUIButton* reminderButton() const { return reminderButton_.get(); }
  mira::ui::Button* activateButton() const { return activateButton_.get(); }
  mira::ui::Button* learnMoreButton() const { return learnMoreButton_.get(); }
  mira::ui::ActivityIndicatorView* qsfActivityIndicator() const { return indicator_.get(); }

 private:
  mira::platform::Ref<mira::ui::Label> titleLabel_, descriptionLabel_;
  mira::platform::Ref<BBNoSlopUIButton> reminderButton_;
  mira::platform::Ref<mira::ui::Button> activateButton_, learnMoreButton_;
  mira::platform::Ref<mira::ui::ActivityIndicatorView> indicator_;
  mira::platform::Ref<mira::ui::View> bottomLine_;
  mira::platform::Ref<mira::platform::Object> documentsStreamingStatusChangedNotificationObserver_;
};

// The status banner's button: its title in two colours, the status word standing out.
class MiraSeamLinkStatusButton : public BBNoSlopUIButton {
 public:
  void setStatusTitle(std::string before, std::string word, std::string after, const mira::platform::Color& wordColor);
  const std::string& statusWord() const { return word_; }
  const mira::platform::Color& statusWordColor() const { return wordColor_; }
  std::string fullTitle() const { return before_ + word_ + after_; }
  mira::platform::Size sizeThatFits(mira::platform::Size size) const override;
  void drawRect(const mira::platform::Rect& rect) override;

 private:
  std::string before_, word_, after_;
  mira::platform::Color wordColor_;
};

class MiraSeamLinkStatusBannerView : public mira::ui::View {
 public:
  static constexpr double kHeight = 44;
  static bool shouldShow();

  MiraSeamLinkStatusBannerView();
  ~MiraSeamLinkStatusBannerView() override;

  // The title with the state's word, and whether the button takes touches.
  void updateUI();
  void statusTapped();
  void layoutSubviews() override;

  MiraSeamLinkStatusButton* statusButton() const { return statusButton_.get(); }

 private:
  mira::platform::Ref<MiraSeamLinkStatusButton> statusButton_;
  mira::platform::Ref<mira::platform::Object> documentsStreamingStatusChangedNotificationObserver_;
};

// The bundled page the learn-more button opens for an address text: a complete address as it
// stands, else a page of that name in the bundle's help folder; nullopt when neither exists.
std::optional<mira::platform::URL> MiraLearnMoreURLForAddress(const std::string& address);
