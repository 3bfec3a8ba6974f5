/*
 * Shows the progress of one cloud download and cancels it when the page leaves its parent.
 * loadView lays out the views around the middle of the screen, then viewDidLoad fills in texts,
 * icon and navigation item from the metadata and the installed decorations. Progress is kept in
 * progress_, so it may be set before the views exist. The parent callbacks and shouldPop share
 * willDismiss_ and onStack_, which keep a dismissal from being started twice.
 */
#include "Services/MiraCobaltfenDownloadProgressViewController.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "Services/SVServicesManager.h"
#include "platform/graphics/Font.h"
#include "platform/uikit/Screen.h"
#include "strings/LocalizedString.h"

using mira::platform::Rect;
using mira::platform::Ref;

namespace {
constexpr double kBarMaxWidth = 400;
constexpr double kSideMargin = 40;
constexpr double kNameHeight = 44;
constexpr double kTextHeight = 22;
constexpr double kIconSize = 96;
constexpr double kIndicatorSize = 37;

// A function-local static, so the decorations can be installed during start-up whatever the
// initialization order.
MiraCobaltfenDownloadProgressViewController::Decorations& Installed() {
  static MiraCobaltfenDownloadProgressViewController::Decorations decorations;
  return decorations;
}

std::string Lowercased(std::string s) {
  // std::tolower is undefined for negative values other than EOF, and a plain char holding a UTF-8
  // byte can be negative; hence the cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The decorations are read in viewDidLoad, so a page that has already loaded keeps its look.
void MiraCobaltfenDownloadProgressViewController::setDecorations(Decorations decorations) {
  Installed() = std::move(decorations);
}

MiraCobaltfenDownloadProgressViewController::MiraCobaltfenDownloadProgressViewController(
    mira::platform::Ref<SVCobaltfenFileMetadata> metadata, std::string filePath)
    : metadata_(std::move(metadata)), filePath_(std::move(filePath)) {
  // The other methods use metadata_ without a null test, so a missing one is replaced by a blank
  // record.
  if (!metadata_) metadata_ = SVCobaltfenFileMetadata::initWithAssetID({}, {}, {}, {}, 0, false, -1, {}, false);
}

bool MiraCobaltfenDownloadProgressViewController::isPDF() const {
  static const std::string suffix = ".pdf";
  const std::string name = Lowercased(metadata_->name());
  // The length test comes first because the subtraction would wrap for a name shorter than the
  // suffix. "Report.PDF" matches, since the name was lowercased.
  return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void MiraCobaltfenDownloadProgressViewController::loadView() {
  const Rect bounds = mira::ui::Screen::mainScreen().bounds();
  auto root = mira::platform::make<mira::ui::View>(bounds);
  root->setBackgroundColor(mira::platform::Color::whiteColor());
  root->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  const double width = bounds.size.width, height = bounds.size.height;
  // A width of 320 gives a 240 bar at x 40, and 768 gives the 400 maximum at x 184. Below 80 the
  // width stops at 0 instead of going negative.
  const double barWidth = std::min(kBarMaxWidth, std::max(0.0, width - 2 * kSideMargin));
  const double x = std::floor((width - barWidth) / 2), middle = std::floor(height / 2);
  const unsigned centred = mira::ui::FlexibleLeftMargin | mira::ui::FlexibleRightMargin | mira::ui::FlexibleTopMargin |
                           mira::ui::FlexibleBottomMargin;
  // Makes a one-line label as wide as the bar and adds it to the root. Truncating in the middle
  // keeps the end of a long file name, with its extension, in sight.
  const auto textLabel = [&](double y, double h, mira::platform::Color colour) {
    auto label = mira::platform::make<mira::ui::Label>(Rect::make(x, y, barWidth, h));
    label->setTextAlignment(mira::platform::TextAlignment::Center);
    label->setLineBreakMode(mira::platform::LineBreakMode::ByTruncatingMiddle);
    label->setNumberOfLines(1);
    label->setTextColor(colour);
    label->setAutoresizingMask(centred);
    root->addSubview(label.get());
    return label;
  };

  // Stacked upwards from the middle: a gap of 12, the name, a gap of 8, the icon. For a height of
  // 480 the name starts at 184 and the icon at 80.
  imageView_ = mira::platform::make<mira::ui::ImageView>(
      Rect::make(std::floor((width - kIconSize) / 2), middle - 12 - kNameHeight - 8 - kIconSize, kIconSize, kIconSize));
  imageView_->contentMode = mira::ui::ContentMode::ScaleAspectFit;
  imageView_->setAutoresizingMask(centred);
  root->addSubview(imageView_.get());
  nameLabel_ = textLabel(middle - 12 - kNameHeight, kNameHeight, mira::platform::Color::darkGrayColor());

  progressView_ = mira::platform::make<mira::ui::ProgressView>(Rect::make(x, middle, barWidth, mira::ui::ProgressView::kHeight));
  progressView_->setAutoresizingMask(centred);
  // Picks up a value that setProgress stored before the view was loaded.
  progressView_->setProgress(progress_);
  progressView_->accessibilityLabel = metadata_->name();
  root->addSubview(progressView_.get());

  activityIndicator_ = mira::platform::make<mira::ui::ActivityIndicatorView>(mira::ui::ActivityIndicatorViewStyle::Gray);
  activityIndicator_->setFrame(Rect::make(std::floor((width - kIndicatorSize) / 2), middle, kIndicatorSize, kIndicatorSize));
  activityIndicator_->setAutoresizingMask(centred);
  root->addSubview(activityIndicator_.get());
  // Placed below the indicator's full height even when the bar is showing, so the text sits at the
  // same place in both modes.
  label_ = textLabel(middle + kIndicatorSize + 8, kTextHeight, mira::platform::Color::grayColor());
  label_->setFont(mira::platform::Font::systemFontOfSize(14));
  // Without a size there is no share to show: the indicator turns instead, and no share is ever
  // computed from the size.
  if (isIndeterminate()) {
    progressView_->setHidden(true);
    activityIndicator_->startAnimating();
  } else {
    activityIndicator_->setHidden(true);
  }
  setView(root.get());
}

void MiraCobaltfenDownloadProgressViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  const Decorations& d = Installed();
  const std::string size = d.sizeText ? d.sizeText(metadata_->size()) : std::to_string(metadata_->size()) + " B";
  std::string text = talvoreader::QorGetLocalizedString("IDS_CLOUD_DOWNLOADING_DOTTED_STR");
  // Only the first placeholder is replaced; a text without one is shown unchanged.
  if (const size_t at = text.find("%@"); at != std::string::npos) text.replace(at, 2, size);
  if (label_) label_->setText(text);
  if (nameLabel_) nameLabel_->setText(metadata_->name());
  if (UIApplication_QorUtils::isTablet()) {
    if (nameLabel_) nameLabel_->setHidden(true);
    setTitle(metadata_->name());
  }
  Ref<MiraBaseNavigationItem> item = d.navigationItem ? d.navigationItem(*this, isPDF()) : nullptr;
  // Covers both a missing decoration and one that returns null, as the item is dereferenced below.
  if (!item) item = mira::platform::make<MiraBaseNavigationItem>(this);
  // The stack copies its item onto the page: the item carries the tablet's title.
  if (UIApplication_QorUtils::isTablet()) item->title = metadata_->name();
  navigationItemStack_ = mira::platform::make<MiraBaseNavigationItemStack>(this, item.get());
  if (imageView_ && d.icon) imageView_->setImage(d.icon(metadata_->name()));
}

void MiraCobaltfenDownloadProgressViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  if (navigationItemStack_) navigationItemStack_->willAppear();
}

void MiraCobaltfenDownloadProgressViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  update();
}

void MiraCobaltfenDownloadProgressViewController::setProgress(float progress) {
  // std::clamp would let a NaN through, so a value that isn't finite is dropped and the last
  // progress stays. Finite values are limited: 1.5 is stored as 1.
  if (!std::isfinite(progress)) return;
  progress_ = std::clamp(progress, 0.0f, 1.0f);
  update();
}

void MiraCobaltfenDownloadProgressViewController::update() {
  // Before loadView there is no bar, and the value just waits in progress_.
  if (progressView_) progressView_->setProgress(progress_);
}

bool MiraCobaltfenDownloadProgressViewController::shouldPop() {
  // Answers true once. A later call gets false, so two events that both want to close the page
  // cause a single pop.
  if (willDismiss_) return false;
  willDismiss_ = true;
  return true;
}

void MiraCobaltfenDownloadProgressViewController::willMoveToParentViewController(mira::ui::ViewController* parent) {
  ViewController::willMoveToParentViewController(parent);
  // A removal begun elsewhere also counts as the dismissal, so shouldPop then refuses. onStack_ is
  // left set because didMoveToParentViewController still needs it.
  if (!parent && onStack_) willDismiss_ = true;
}

void MiraCobaltfenDownloadProgressViewController::didMoveToParentViewController(mira::ui::ViewController* parent) {
  ViewController::didMoveToParentViewController(parent);
  if (parent) {
    onStack_ = true;
    return;
  }
  // Without an earlier parent there was no removal, so nothing is cancelled. Clearing the flag
  // next makes a repeated call with null do nothing.
  if (!onStack_) return;
  onStack_ = false;
  if (activityIndicator_) activityIndicator_->stopAnimating();
  // A download that already ended is no longer current: the facade then does nothing.
  SVServicesManager::shared().cancelDownloadForAsset(metadata_->assetID());
}
