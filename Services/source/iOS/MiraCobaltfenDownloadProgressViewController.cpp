#include "Services/MiraCobaltfenDownloadProgressViewController.h"

#include <algorithm>
#include <cmath>

#include "Services/SVServicesManager.h"
#include "platform/uikit/Screen.h"

using mira::platform::Rect;

namespace {
constexpr double kBarMaxWidth = 400;
constexpr double kSideMargin = 40;
constexpr double kNameHeight = 44;
constexpr double kIndicatorSize = 37;
}  // namespace

MiraCobaltfenDownloadProgressViewController::MiraCobaltfenDownloadProgressViewController(
    mira::platform::Ref<SVCobaltfenFileMetadata> metadata, std::string filePath)
    : metadata_(std::move(metadata)), filePath_(std::move(filePath)) {
  if (!metadata_) metadata_ = SVCobaltfenFileMetadata::initWithAssetID({}, {}, {}, {}, 0, false, -1, {}, false);
  setTitle(metadata_->name());
}

void MiraCobaltfenDownloadProgressViewController::loadView() {
  const Rect bounds = mira::ui::Screen::mainScreen().bounds();
  auto root = mira::platform::make<mira::ui::View>(bounds);
  root->setBackgroundColor(mira::platform::Color::whiteColor());
  root->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  const double width = bounds.size.width, height = bounds.size.height;
  const double barWidth = std::min(kBarMaxWidth, std::max(0.0, width - 2 * kSideMargin));
  const double x = std::floor((width - barWidth) / 2), middle = std::floor(height / 2);
  const unsigned centred = mira::ui::FlexibleLeftMargin | mira::ui::FlexibleRightMargin | mira::ui::FlexibleTopMargin |
                           mira::ui::FlexibleBottomMargin;

  nameLabel_ = mira::platform::make<mira::ui::Label>(Rect::make(x, middle - 12 - kNameHeight, barWidth, kNameHeight));
  nameLabel_->setText(metadata_->name());
  nameLabel_->setTextAlignment(mira::platform::TextAlignment::Center);
  nameLabel_->setLineBreakMode(mira::platform::LineBreakMode::ByTruncatingMiddle);
  nameLabel_->setNumberOfLines(1);
  nameLabel_->setTextColor(mira::platform::Color::darkGrayColor());
  nameLabel_->setAutoresizingMask(centred);
  root->addSubview(nameLabel_.get());

  progressView_ = mira::platform::make<mira::ui::ProgressView>(Rect::make(x, middle, barWidth, mira::ui::ProgressView::kHeight));
  progressView_->setAutoresizingMask(centred);
  progressView_->setProgress(progress_);
  progressView_->accessibilityLabel = metadata_->name();
  root->addSubview(progressView_.get());

  activityIndicator_ = mira::platform::make<mira::ui::ActivityIndicatorView>(mira::ui::ActivityIndicatorViewStyle::Gray);
  activityIndicator_->setFrame(Rect::make(std::floor((width - kIndicatorSize) / 2), middle, kIndicatorSize, kIndicatorSize));
  activityIndicator_->setAutoresizingMask(centred);
  root->addSubview(activityIndicator_.get());
  // Without a size there is no share to show: the indicator turns instead.
  if (isIndeterminate()) {
    progressView_->setHidden(true);
    activityIndicator_->startAnimating();
  } else {
    activityIndicator_->setHidden(true);
  }
  setView(root.get());
}

void MiraCobaltfenDownloadProgressViewController::setProgress(float progress) {
  if (!std::isfinite(progress)) return;
  progress_ = std::clamp(progress, 0.0f, 1.0f);
  if (progressView_) progressView_->setProgress(progress_);
}

bool MiraCobaltfenDownloadProgressViewController::shouldPop() {
  if (willDismiss_) return false;
  willDismiss_ = true;
  return true;
}

void MiraCobaltfenDownloadProgressViewController::willMoveToParentViewController(mira::ui::ViewController* parent) {
  ViewController::willMoveToParentViewController(parent);
  if (!parent && onStack_) willDismiss_ = true;
}

void MiraCobaltfenDownloadProgressViewController::didMoveToParentViewController(mira::ui::ViewController* parent) {
  ViewController::didMoveToParentViewController(parent);
  if (parent) {
    onStack_ = true;
    return;
  }
  if (!onStack_) return;
  onStack_ = false;
  if (activityIndicator_) activityIndicator_->stopAnimating();
  // A download that already ended is no longer current: the facade then does nothing.
  SVServicesManager::shared().cancelDownloadForAsset(metadata_->assetID());
}
