#include "BuildingBlocks/iOS/UIKit/MiraToast.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "strings/ErrorStrings.h"
#include "talvoreader/QorApp.h"

namespace {

constexpr double kFontSize = 17;
constexpr double kEdgeOffsetTablet = 80;
constexpr double kEdgeOffsetPhone = 10;
constexpr double kTextInset = 10;
constexpr double kCornerRadius = 5;
constexpr double kAnimateIn = 0.35;
constexpr double kAnimateOutTimeout = 0.5;
constexpr double kAnimateOutNow = 0.15;
constexpr double kToolbarHeight = 44;

bool isTablet() {
  if (talvoreader::QorApp* app = talvoreader::QorApp::GetIfRegistered()) return app->isTablet();
  return mira::ui::Screen::mainScreen().profile().idiom == mira::platform::UserInterfaceIdiom::Pad;
}

}  // namespace

mira::platform::Ref<MiraToast> MiraToast::initWithText(std::string text) {
  auto toast = mira::platform::Ref<MiraToast>::adopt(new MiraToast);
  toast->text = std::move(text);
  return toast;
}

mira::platform::Ref<MiraToast> MiraToast::initWithErrorID(int32_t errorID) {
  const zq::String message = talvoreader::utils::getErrorStringID(errorID);
  return initWithText(std::string(message.view()));
}

MiraToast::~MiraToast() { mira::platform::cancelPreviousPerformRequests(this); }

std::vector<mira::platform::Ref<MiraToast>>& MiraToast::activeToasts() {
  static auto* list = new std::vector<mira::platform::Ref<MiraToast>>;
  return *list;
}

void MiraToast::show() {
  mira::ui::Window* window = mira::ui::Window::keyWindow();
  auto* root = window ? dynamic_cast<mira::ui::ViewController*>(window->rootViewController.get()) : nullptr;
  if (root) showInView(root->view());
}

void MiraToast::showInView(mira::ui::View* view) {
  activeToasts().push_back(mira::platform::Ref<MiraToast>(this));
  label_ = mira::platform::make<mira::ui::Label>();
  label_->setTextColor(mira::ui::Color::white(1));
  label_->setText(text);
  label_->setTextAlignment(mira::platform::TextAlignment::Center);
  label_->setNumberOfLines(0);
  label_->setFont(mira::platform::Font::boldSystemFontOfSize(kFontSize));
  label_->setBackgroundColor(mira::ui::Color{0, 0.1, 0, 0.7});
  label_->layer()->setCornerRadius(kCornerRadius);
  view->addSubview(label_.get());
  const mira::ui::Size area = view->bounds().size;
  const double edge = isTablet() ? kEdgeOffsetTablet : kEdgeOffsetPhone;
  const double width = std::max(0.0, area.width - 2 * edge - 2 * kTextInset);
  const mira::ui::Size text = label_->sizeThatFits({width, DBL_MAX});
  const double w = text.width + 2 * kTextInset, h = text.height + 2 * kTextInset;
  const double y = area.height - edge - kToolbarHeight - h / 2;
  label_->setFrame(
      mira::ui::Rect::make(std::floor(area.width / 2 - w / 2), std::floor(y - h / 2), std::ceil(w), std::ceil(h)));
  label_->setAlpha(0);
  mira::platform::Ref<mira::ui::Label> shown = label_;
  mira::ui::View::animateWithDuration(kAnimateIn, [shown] { shown->setAlpha(1); });
  mira::platform::Ref<MiraToast> self(this);
  mira::platform::performAfterDelay(this, [self] { self->hide(kAnimateOutTimeout); }, duration);
}

void MiraToast::hide(double seconds) {
  mira::platform::Ref<MiraToast> self(this);
  mira::platform::Ref<mira::ui::Label> shown = label_;
  if (!shown) return dismiss();
  mira::ui::View::animateWithDuration(seconds, [shown] { shown->setAlpha(0); }, [self](bool) { self->dismiss(); });
}

void MiraToast::dismiss() {
  mira::platform::Ref<MiraToast> keep(this);
  if (label_) label_->removeFromSuperview();
  auto& list = activeToasts();
  list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& t) { return t.get() == this; }), list.end());
}

void MiraToast::dismissActiveToastsOfStyle(int style) {
  const auto copy = activeToasts();
  for (const auto& t : copy)
    if (t->style == style) t->dismiss();
}

void MiraToast::dismissActiveToastsOfAllStyles() {
  const auto copy = activeToasts();
  for (const auto& t : copy) t->hide(kAnimateOutNow);
}
