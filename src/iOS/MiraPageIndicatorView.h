// The page indicator: the small box near the bottom of the pages view with the page number and
// "/ count". It fades in on every scroll, zoom or page change and out again `fadeDelay` later (never
// while VoiceOver runs or a number is being typed), and follows the page through a bridge handler it
// gives the document-view manager. With more than one page the number is editable: a tap raises the
// number pad, the indicator moves above the keyboard, digits are taken only while the number stays
// between 1 and the count, Return goes to that page and a touch outside puts the shown number back.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/View.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "talvoreader/iOS/MiraDocViewHandler.h"

class PVDismissingOverlayView;

namespace mira::ui {
class Label;
}

#define MIRA_PAGE_INDICATOR_TEXT_FIELD_CONSTANTS(X) X(float, textOutset, 5.0f)
BB_DECLARE_CONSTANTS(MiraPageIndicatorTextFieldConstants, MIRA_PAGE_INDICATOR_TEXT_FIELD_CONSTANTS);

#define MIRA_PAGE_INDICATOR_VIEW_CONSTANTS(X)                            \
  X(float, borderWidth, 1.0f)                                            \
  X(color, containerColor, 246.0 / 255.0, 246.0 / 255.0, 247.0 / 255.0, 1.0) \
  X(color, borderColor, 200.0 / 255.0, 199.0 / 255.0, 0.8, 1.0)          \
  X(float, animationDuration, 0.25f)                                     \
  X(float, padding, 7.0f)                                                \
  X(float, textFieldHeight, 24.0f)                                       \
  X(float, interGap, 4.0f)                                               \
  X(float, fontSize, 18.0f)                                              \
  X(float, offset, 45.0f)                                                \
  X(float, distanceFromToolbar, 20.0f)                                   \
  X(float, pageNumIndicatorOffset, 45.0f)                                \
  X(float, pageNumIndicatorDistanceFromToolbar, 20.0f)                   \
  X(double, fadeInDuration, 0.45)                                        \
  X(double, fadeOutDuration, 0.2)                                        \
  X(double, fadeDelay, 4.0)
BB_DECLARE_CONSTANTS(MiraPageIndicatorViewConstants, MIRA_PAGE_INDICATOR_VIEW_CONSTANTS);

// The viewer's plain view class for page indicators.
class PVPageIndicatorView : public mira::ui::View {
 public:
  using mira::ui::View::View;
};

// The page number field: text and editing rectangles inset by `textOutset`; paste is never offered.
class MiraPageIndicatorTextField : public mira::ui::TextField {
 public:
  using mira::ui::TextField::TextField;
  mira::platform::Rect textRectForBounds(const mira::platform::Rect& bounds) const override;
  mira::platform::Rect editingRectForBounds(const mira::platform::Rect& bounds) const override;
  bool canPerformAction(const std::string& action, mira::platform::Object* sender) const override;
  // The text's size with the outsets around it and room for the caret after it.
  mira::platform::Size sizeThatFits(mira::platform::Size size) const override;
};

class MiraPageIndicatorView : public PVPageIndicatorView,
                              public mira::ui::TextFieldDelegate,
                              public talvoreader::QorDocViewHandlerProtocol {
 public:
  // The layout resource's indicator: its field and label are made by the resource.
  explicit MiraPageIndicatorView(const mira::platform::Rect& frame);
  ~MiraPageIndicatorView() override;

  // initWithDocController:textFieldEditable: — the indicator of the layout resource
  // "MiraPageIndicatorView", joined to the controller's document-view manager and showing its
  // indicator page; null when the resource gives nothing or the controller has no manager.
  template <class Controller>
  static mira::platform::Ref<MiraPageIndicatorView> initWithDocController(Controller* docController,
                                                                          bool textFieldEditable) {
    return initWithDocController(talvoreader::MiraWeakDocController(docController), textFieldEditable);
  }
  static mira::platform::Ref<MiraPageIndicatorView> initWithDocController(talvoreader::MiraWeakDocController docController,
                                                                          bool textFieldEditable);

  // ---- Fading ----
  void fadeIn();
  void fadeOut();
  void scheduleFadeOut();
  void suppressPageIndicatorFade();
  void allowPageIndicatorFade();

  // ---- Content and place ----
  void updatePageNum(int32_t page);
  void adjustFrame();
  void layoutSubviews() override;
  void disableTouchGestures() { userInteractionEnabled = false; }
  void enableTouchGestures() { userInteractionEnabled = true; }

  // ---- Editing ----
  void tappedOnPageIndicator();
  void cancelTextFieldEdit();
  void dismissOverlayAndResetEditing();
  bool isValidPageNumber(const std::string& text);
  void pageNumberField_EditingChanged();

  // ---- Field delegate ----
  bool shouldBeginEditing(mira::ui::TextField& field) override;
  bool shouldEndEditing(mira::ui::TextField& field) override;
  bool shouldChangeCharactersInRange(mira::ui::TextField& field, mira::ui::TextRange range,
                                     const std::string& replacement) override;
  bool shouldReturn(mira::ui::TextField& field) override;

  // ---- Handler protocol (through the bridge handler) ----
  void pageNumChanged(talvoreader::QorPageNum page, bool animate) override;
  void updateZoom(double zoom, zq::IntegralSize galleySize, zq::IntegralPoint scrollOffset, bool animate) override;

  // ---- Notification observers ----
  void sideSwipeScrollPageChanged(const mira::platform::Value& page);
  void voiceOverStatusChanged();
  void keyboardWillShow(const mira::platform::Value& userInfo);
  void keyboardWillHide(const mira::platform::Value& userInfo);

  // Removal from the pages view: an edit in progress is cancelled, the pending fade-out too, and
  // the notifications of the table are no longer observed.
  void willMoveToSuperview(mira::ui::View* newSuperview) override;
  // A new superview lays the indicator out in it.
  void didMoveToSuperview() override;

  // ---- Properties ----
  bool previouslyScheduledFadeOut() const { return previouslyScheduledFadeOut_; }
  bool textFieldEditable() const { return textFieldEditable_; }
  bool textFieldEditing() const { return textFieldEditing_; }
  bool pageNavigatedOrCanceled() const { return pageNavigatedOrCanceled_; }
  MiraPageIndicatorTextField* pageNumberField() const { return pageNumberField_.lock().get(); }
  mira::ui::Label* pageCountLabel() const;
  int32_t pageNum() const { return pageNum_; }
  talvoreader::MiraDocViewHandler* docViewHandler() const { return docViewHandler_; }
  PVDismissingOverlayView* overlay() const { return overlay_.get(); }

  // The layout resource's outlets.
  void setPageNumberField(MiraPageIndicatorTextField* field) { pageNumberField_ = field; }
  void setPageCountLabel(mira::ui::Label* label);

 private:
  void observeNotifications();
  void stopObservingNotifications();
  void setupPageNumberFieldBorderColor();
  talvoreader::QorDocViewManager* manager() const;

  bool previouslyScheduledFadeOut_ = false;
  bool textFieldEditable_ = false;
  bool textFieldEditing_ = false;
  bool pageNavigatedOrCanceled_ = false;
  talvoreader::MiraWeakDocController docController_;
  mira::platform::Weak<MiraPageIndicatorTextField> pageNumberField_;
  mira::platform::Weak<mira::ui::View> pageCountLabel_;
  int32_t pageNum_ = -1;
  std::string pageCountText_;  // the count read at the first update
  talvoreader::MiraDocViewHandler* docViewHandler_ = nullptr;  // owned by the manager
  mira::platform::Ref<PVDismissingOverlayView> overlay_;
};
