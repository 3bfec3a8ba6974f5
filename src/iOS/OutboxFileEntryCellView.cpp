/*
 * Draws one Outbox entry as a table row, and the Outbox's overall count and spinner as a small
 * status view. Both work the same way: the constructor builds the subviews once, and update()
 * reads the current state afresh and sets text, visibility and positions from it. Notifications
 * and, for the row, a change of the entry's icon lead back to update(). Blocks handed to observers
 * hold their view weakly, and each registration is kept so that it can be removed when the view
 * lets go of its entry, leaves its superview or is destroyed.
 */
#include "reader_ios_src/OutboxFileEntryCellView.h"

#include <algorithm>

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIView+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Font.h"
#include "platform/net/Reachability.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraSourceListCellView.h"
#include "reader_ios_src/QorServicesOutboxQueueFileInfo.h"
#include "reader_ios_src/QorServicesOutboxQueueManager.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"

// The constant lists from the header are expanded here into definitions. BB_CONSTANTS_CLASS names
// the owning class during an expansion and is undefined afterwards, so that the next list can set
// its own.
BB_DEFINE_CONSTANTS_CLASS(OutboxFileEntryCellViewConstants)
#define BB_CONSTANTS_CLASS OutboxFileEntryCellViewConstants
OUTBOXFILEENTRYCELLVIEW_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

BB_DEFINE_CONSTANTS_CLASS(MiraOutboxCellStatusViewConstants)
#define BB_CONSTANTS_CLASS MiraOutboxCellStatusViewConstants
MIRAOUTBOXCELLSTATUSVIEW_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Weak;

namespace {

// The icon ends at 12 + 48 = 60, which leaves 12 points before the texts at 72. A status icon of
// 18 within the gap of 25 leaves 7 points before the description.
constexpr double kIconX = 12, kIconSide = 48, kTextX = 72, kStatusSide = 18, kStatusGap = 25, kCloudSide = 24;

std::string Text(const char* key) { return talvoreader::QorGetLocalizedString(key); }

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  // The search resumes behind the inserted text, so a replacement that contains the marker is not
  // replaced again. The marker must not be empty, or the loop would find a match at every
  // position.
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) text.replace(at, what.size(), with);
  return text;
}

// The key of the entry that the icon key path names ("icon" in "fileInfo.icon").
std::string IconKey() {
  // With the default constants the prefix is "fileInfo.", and cutting its 9 characters from
  // "fileInfo.icon" leaves "icon". A path that does not start with the prefix falls back to "icon"
  // too.
  const std::string owner = OutboxFileEntryCellViewConstants::fileInfoKeyPath() + ".";
  const std::string path = OutboxFileEntryCellViewConstants::iconKeyPath();
  return path.rfind(owner, 0) == 0 ? path.substr(owner.size()) : std::string("icon");
}

Ref<mira::ui::ImageView> StatusIcon(const char* image) {
  auto view = mira::platform::make<mira::ui::ImageView>(Rect::make(0, 0, kStatusSide, kStatusSide));
  view->contentMode = mira::ui::ContentMode::ScaleAspectFit;
  view->setImage(UIImage_BuildingBlocks::imageNamed(image));
  // Hidden until update() finds a status that calls for it.
  view->setHidden(true);
  return view;
}

// The status text of an entry by its kind and status (types outside 0, 2, 3 and 4 have none).
std::string DescriptionText(const QorServicesOutboxQueueFileInfo& entry, bool inProgress, const std::string& size) {
  // The running state is tested before the status number, so a running entry gets its progress
  // text whatever its number is. After that 4 is a failure, 2 and 7 are errors and 3 is success.
  // For example, type 3 with status 4 and format "PDF" takes IDS_EXPORT_FAILED_STR and puts PDF in
  // place of $FORMAT$.
  const int32_t type = entry.fileTransferType(), status = entry.fileTransferStatus();
  const bool upload = type == 0 || type == 2, exportJob = type == 3, create = type == 4;
  if (!upload && !exportJob && !create) return {};
  const std::string format = entry.exportFormat().value_or("");
  const auto withFormat = [&](const char* key) { return ReplaceAll(Text(key), "$FORMAT$", format); };
  if (inProgress) {
    const std::string text = upload ? Text("IDS_CLOUD_UPDATING_STR") : exportJob ? withFormat("IDS_EXPORTING_STR")
                                                                                 : Text("IDS_CREATING_STR");
    return ReplaceAll(text, "$SIZE$", size);
  }
  if (status == 4)
    return upload ? Text("IDS_CLOUD_UPLOAD_FAILURE_TITLE") : exportJob ? withFormat("IDS_EXPORT_FAILED_STR")
                                                                       : Text("IDS_CREATE_FAILED_STR");
  if (status == 2 || status == 7)
    return upload ? Text("IDS_CLOUD_UPLOAD_ERROR_TITLE") : exportJob ? withFormat("IDS_EXPORT_ERROR_STR")
                                                                     : Text("IDS_CREATE_ERROR_STR");
  if (status == 3)
    return upload ? Text("IDS_CLOUD_SAVED_STR") : exportJob ? Text("IDS_EXPORTED_SUCCESS_STR") : Text("IDS_CREATED_SUCCESS_STR");
  // Status 0 and any number not tested above end here, with the same waiting text for uploads,
  // exports and creations.
  return ReplaceAll(Text("IDS_CLOUD_PENDING_UPDATED_STR"), "$SIZE$", size);
}

}  // namespace

// ---- the row ----

void OutboxFileEntryCellView::registerNib() {
  if (mira::ui::Nib::hasNibNamed(kNibName)) return;
  // The builder ignores both of its arguments, so one layout serves phone and tablet.
  mira::ui::Nib::registerBuilder(kNibName, [](mira::platform::Object*, mira::platform::UserInterfaceIdiom) {
    return std::vector<Ref<mira::platform::Object>>{mira::platform::make<OutboxFileEntryCellView>()};
  });
}

OutboxFileEntryCellView::OutboxFileEntryCellView()
    : TableViewCell(mira::ui::TableViewCellStyle::Default, kReuseIdentifier) {
  // Subviews are placed for a width of 320; the autoresizing masks adapt them to the real width of
  // the row.
  setFrame(Rect::make(0, 0, 320, kRowHeight));
  icon_ = mira::platform::make<mira::ui::ImageView>(Rect::make(kIconX, (kRowHeight - kIconSide) / 2, kIconSide, kIconSide));
  contentView()->addSubview(icon_.get());
  // The texts and status icons share a container that starts where the texts do.
  container_ = mira::platform::make<mira::ui::View>(Rect::make(kTextX, 0, 320 - kTextX, kRowHeight));
  container_->setAutoresizingMask(mira::ui::FlexibleWidth);
  contentView()->addSubview(container_.get());
  // The width is 320 - 72 - 40 = 208. The 40 points kept free at the right hold the cloud
  // indicator, which takes 24 plus its margin of 12.
  fileNameLabel_ = mira::platform::make<mira::ui::Label>(Rect::make(0, 12, 320 - kTextX - 40, 22));
  fileNameLabel_->setFont(mira::platform::Font::systemFontOfSize(17));
  fileNameLabel_->setLineBreakMode(mira::platform::LineBreakMode::ByTruncatingMiddle);
  fileNameLabel_->setAutoresizingMask(mira::ui::FlexibleWidth);
  container_->addSubview(fileNameLabel_.get());
  // This label has no autoresizing mask, since update() works out its position and width itself.
  descriptionLabel_ = mira::platform::make<mira::ui::Label>(Rect::make(0, 37, 320 - kTextX - 40, 18));
  descriptionLabel_->setFont(mira::platform::Font::systemFontOfSize(13));
  descriptionLabel_->setTextColor(mira::platform::Color::white(0.45));
  container_->addSubview(descriptionLabel_.get());
  activityIndicator_ = mira::platform::make<mira::ui::ActivityIndicatorView>(mira::ui::ActivityIndicatorViewStyle::Gray);
  activityIndicator_->setFrame(Rect::make(0, 37, kStatusSide, kStatusSide));
  activityIndicator_->setHidden(true);
  failureIcon_ = StatusIcon("mp_outbox_failed");
  errorIcon_ = StatusIcon("mp_outbox_error");
  completedIcon_ = StatusIcon("mp_outbox_completed");
  // The spinner and the three icons share one spot at the start of the description line. Only the
  // origin is changed, so each keeps its own size.
  for (mira::ui::View* v : {static_cast<mira::ui::View*>(activityIndicator_.get()), static_cast<mira::ui::View*>(failureIcon_.get()),
                            static_cast<mira::ui::View*>(errorIcon_.get()), static_cast<mira::ui::View*>(completedIcon_.get())}) {
    Rect f = v->frame();
    f.origin = {0, 37};
    v->setFrame(f);
    container_->addSubview(v);
  }
  cloudIndicator_ = mira::platform::make<mira::ui::ImageView>(Rect::make(320 - 12 - kCloudSide, (kRowHeight - kCloudSide) / 2,
                                                                         kCloudSide, kCloudSide));
  cloudIndicator_->contentMode = mira::ui::ContentMode::ScaleAspectFit;
  // The left margin takes up extra width, which keeps the indicator 12 points from the right edge.
  cloudIndicator_->setAutoresizingMask(mira::ui::FlexibleLeftMargin);
  cloudIndicator_->setHidden(true);
  contentView()->addSubview(cloudIndicator_.get());

  // A strong reference in the block would keep the cell alive for as long as it is registered, and
  // the destructor that removes the observer could not run.
  Weak<OutboxFileEntryCellView> weak(this);
  statusObserver_ = mira::platform::NotificationCenter::defaultCenter().addObserverForName(
      QorServicesOutboxQueueManagerConstants::notificationOutboxFileTransferStatusChanged(), nullptr,
      [weak](const mira::platform::Notification&) {
        if (auto cell = weak.lock()) cell->update();
      });
}

OutboxFileEntryCellView::~OutboxFileEntryCellView() {
  if (fileInfo_ && iconObservation_) fileInfo_->removeObservation(iconObservation_);
  if (statusObserver_) mira::platform::NotificationCenter::defaultCenter().removeObserver(statusObserver_.get());
}

void OutboxFileEntryCellView::setFileInfo(Ref<QorServicesOutboxQueueFileInfo> info) {
  // The observation number belongs to the old entry, so it must be removed there before fileInfo_
  // is replaced. Zero stands for no observation, which keeps the later removals in
  // didMoveToSuperview and the destructor from using a stale number.
  if (fileInfo_ && iconObservation_) fileInfo_->removeObservation(iconObservation_);
  iconObservation_ = 0;
  fileInfo_ = std::move(info);
  if (fileInfo_) {
    Weak<OutboxFileEntryCellView> weak(this);
    iconObservation_ = fileInfo_->observe(IconKey(), [weak](const auto&, const auto&) {
      if (auto cell = weak.lock()) cell->update();
    });
  }
  // With a null entry this returns at once, and the row keeps its previous contents.
  update();
}

// Sets each status view to shown or hidden on every run instead of only showing the new one, so a
// row reused for another entry carries nothing over from the last.
void OutboxFileEntryCellView::update() {
  if (!fileInfo_) return;
  const QorServicesOutboxQueueFileInfo& entry = *fileInfo_;
  const int32_t status = entry.fileTransferStatus();
  const bool inProgress = QorServicesQueueManager::inProgressTransfer(status);
  icon_->contentMode = mira::ui::ContentMode::ScaleAspectFit;
  icon_->setImage(entry.icon());
  icon_->setContentScaleFactor(mira::ui::Screen::mainScreen().scale());
  fileNameLabel_->setText(entry.name());
  // A completed entry's result is in the cloud whatever its source was: it shows the indicator.
  // Every other entry hides it, also one whose file lies in the local cloud store (one rule for an
  // unfinished cloud file, whatever row the cell showed before).
  cloudIndicator_->setImage(UIImage_BuildingBlocks::imageNamed("mp_clouddoc_disabled_n_lt"));
  cloudIndicator_->setHidden(status != 3);
  // Waiting and running entries cannot be highlighted by a tap; entries in other states can.
  selectionStyle = status == 0 || inProgress ? mira::ui::TableViewCellSelectionStyle::None
                                             : mira::ui::TableViewCellSelectionStyle::Default;
  activityIndicator_->setHidden(!inProgress);
  failureIcon_->setHidden(status != 4);
  errorIcon_->setHidden(status != 2 && status != 7);
  completedIcon_->setHidden(status != 3);
  if (inProgress)
    activityIndicator_->startAnimating();
  else
    activityIndicator_->stopAnimating();
  const std::string size = FileOpenUtils::shared()->stringForFileSize(entry.size());
  descriptionLabel_->setText(DescriptionText(entry, inProgress, size));
  // The text moves aside while a status icon shows, and keeps the rest of the row.
  const bool iconShown = inProgress || status == 2 || status == 3 || status == 4 || status == 7;
  // In a container 248 wide the description gets 248 - 40 = 208 points without an icon, and 248 -
  // 40 - 25 = 183 starting at x 25 with one. The lower bound of 0 keeps a very narrow container
  // from giving a negative width.
  Rect f = descriptionLabel_->frame();
  f.origin.x = iconShown ? kStatusGap : 0;
  f.size.width = std::max(0.0, container_->bounds().size.width - 40 - f.origin.x);
  descriptionLabel_->setFrame(f);
}

void OutboxFileEntryCellView::didMoveToSuperview() {
  TableViewCell::didMoveToSuperview();
  if (superview()) {
    // The label's superview is the container at x 72, so the separator line starts where the texts
    // do.
    mira::ui::View* owner = fileNameLabel_->superview();
    separatorInset = mira::platform::EdgeInsets{0, owner ? owner->frame().origin.x : 0, 0, 0};
    return;
  }
  // The row keeps what it showed until it gets an entry again.
  if (fileInfo_ && iconObservation_) fileInfo_->removeObservation(iconObservation_);
  iconObservation_ = 0;
  fileInfo_ = nullptr;
}

// ---- the left pane's status ----

void MiraOutboxCellStatusView::registerNib() {
  if (mira::ui::Nib::hasNibNamed(kNibName)) return;
  mira::ui::Nib::registerBuilder(kNibName, [](mira::platform::Object*, mira::platform::UserInterfaceIdiom) {
    return std::vector<Ref<mira::platform::Object>>{mira::platform::make<MiraOutboxCellStatusView>()};
  });
}

// The label and spinner are centred by hand in the height of 44: (44 - 22) / 2 = 11 and (44 - 20)
// / 2 = 12. On a tablet their x positions stay as set here, while update() moves them on a phone.
MiraOutboxCellStatusView::MiraOutboxCellStatusView() : View(Rect::make(0, 0, 90, 44)) {
  sourceDetailTextLabel_ = mira::platform::make<mira::ui::Label>(Rect::make(40, 11, 30, 22));
  sourceDetailTextLabel_->setTextAlignment(mira::platform::TextAlignment::Right);
  sourceDetailTextLabel_->setHidden(true);
  addSubview(sourceDetailTextLabel_.get());
  sourceActivityIndicatorView_ = mira::platform::make<mira::ui::ActivityIndicatorView>(mira::ui::ActivityIndicatorViewStyle::Gray);
  sourceActivityIndicatorView_->setFrame(Rect::make(10, 12, 20, 20));
  addSubview(sourceActivityIndicatorView_.get());
}

MiraOutboxCellStatusView::~MiraOutboxCellStatusView() { stopObserving(); }

// Clearing the list makes a second call do nothing, which matters because both didMoveToSuperview
// and the destructor call this.
void MiraOutboxCellStatusView::stopObserving() {
  for (const auto& o : observers_) mira::platform::NotificationCenter::defaultCenter().removeObserver(o.get());
  observers_.clear();
}

void MiraOutboxCellStatusView::didMoveToSuperview() {
  View::didMoveToSuperview();
  if (!superview()) {
    stopObserving();
    return;
  }
  // The view can be moved straight from one superview to another. Without this, the second arrival
  // would add three more observers and each notification would run update() twice.
  stopObserving();
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  Weak<MiraOutboxCellStatusView> weak(this);
  // One block serves all three names, since update() reads the whole state again and need not know
  // what changed.
  const auto updateBlock = [weak](const mira::platform::Notification&) {
    if (auto self = weak.lock()) self->update();
  };
  for (const std::string& name : {QorServicesOutboxQueueManagerConstants::notificationOutboxFileTransferStatusChanged(),
                                  std::string(mira::net::kReachabilityChangedNotification),
                                  QorServicesOutboxQueueManagerConstants::notificationOutboxQueueModified()})
    observers_.push_back(center.addObserverForName(name, nullptr, updateBlock));
  sourceDetailTextLabel_->setTextColor(MiraSourceListCellViewConstants::cellLabelFontColor());
  // The font has to be set before update(), whose sizeToFit() measures the number with it.
  sourceDetailTextLabel_->setFont(mira::platform::Font::systemFontOfSize(MiraOutboxCellStatusViewConstants::detailTextLabelFontSize()));
  update();
}

void MiraOutboxCellStatusView::update() {
  mira::platform::Point c = center();
  // The middle of the row it sits in.
  c.y = superview() ? superview()->bounds().size.height / 2 : 0;
  setCenter(c);
  QorServicesOutboxQueueManager& outbox = QorServicesOutboxQueueManager::shared();
  const uint32_t n = outbox.numberOfPendingAndInProgressFiles();
  const bool phone = !talvoreader::QorApp::Get().isTablet();
  if (n > 0) {
    sourceDetailTextLabel_->setHidden(false);
    sourceDetailTextLabel_->setText(std::to_string(n));
    // The label must have its final width before the phone layout below, which places it by its
    // right edge.
    sourceDetailTextLabel_->sizeToFit();
    if (phone) {
      Rect f = sourceDetailTextLabel_->frame();
      // With the default padding of 20, a view 90 wide and a number 12 wide, x is 90 - 20 - 12 =
      // 58.
      f.origin.x = frame().size.width - MiraOutboxCellStatusViewConstants::statusLabelPaddingRight_iPhone() - f.size.width;
      sourceDetailTextLabel_->setFrame(f);
    }
  } else {
    // Hiding leaves the label's frame as it was, so the spinner below can still be placed from it.
    sourceDetailTextLabel_->setHidden(true);
  }
  if (outbox.hasInProgressFiles()) {
    if (phone) {
      Rect f = sourceActivityIndicatorView_->frame();
      // The spinner sits to the left of the number, so the label has to be placed first.
      // Continuing the example with the default padding of 10 and a spinner 20 wide, x is 58 - 10
      // - 20 = 28.
      f.origin.x = sourceDetailTextLabel_->frame().origin.x -
                   MiraOutboxCellStatusViewConstants::activityStatusPaddingRight_iPhone() - f.size.width;
      sourceActivityIndicatorView_->setFrame(f);
    }
    sourceActivityIndicatorView_->startAnimating();
  } else {
    sourceActivityIndicatorView_->stopAnimating();
  }
}
