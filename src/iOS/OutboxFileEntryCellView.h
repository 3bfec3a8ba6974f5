// The row of one Outbox entry: icon, name, the status text by the entry's kind and status (with the
// size of a waiting or running entry and the format of an export), a spinner while it runs, an icon
// for a completed, failed or interrupted entry and the cloud indicator for a completed entry (its
// result is in the cloud). The row follows its entry: a new entry, a new icon and every status
// change of any Outbox entry redraw it. The views are made in code. Main thread only.
#pragma once

#include <cstdint>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/uikit/Controls.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TableViewCell.h"

#define OUTBOXFILEENTRYCELLVIEW_CONSTANTS(X) \
  X(string, fileInfoKeyPath, "fileInfo")     \
  X(string, iconKeyPath, "fileInfo.icon")
BB_DECLARE_CONSTANTS(OutboxFileEntryCellViewConstants, OUTBOXFILEENTRYCELLVIEW_CONSTANTS);

class QorServicesOutboxQueueFileInfo;

class OutboxFileEntryCellView : public mira::ui::TableViewCell {
 public:
  static constexpr const char* kNibName = "OutboxFileEntryCellView";
  static constexpr const char* kReuseIdentifier = "outboxFileEntryCellView";
  static constexpr double kRowHeight = 68;
  // Makes the interface description of the cell known (once).
  static void registerNib();

  OutboxFileEntryCellView();
  ~OutboxFileEntryCellView() override;

  QorServicesOutboxQueueFileInfo* fileInfo() const { return fileInfo_.get(); }
  void setFileInfo(mira::platform::Ref<QorServicesOutboxQueueFileInfo> info);
  // Shows the entry as it is now; nothing without an entry.
  void update();
  void didMoveToSuperview() override;

  mira::ui::Label* fileNameLabel() const { return fileNameLabel_.get(); }
  mira::ui::Label* descriptionLabel() const { return descriptionLabel_.get(); }
  mira::ui::ImageView* icon() const { return icon_.get(); }
  mira::ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
  mira::ui::ImageView* failureIcon() const { return failureIcon_.get(); }
  mira::ui::ImageView* errorIcon() const { return errorIcon_.get(); }
  mira::ui::ImageView* completedIcon() const { return completedIcon_.get(); }
  mira::ui::ImageView* cloudIndicator() const { return cloudIndicator_.get(); }

 private:
  mira::platform::Ref<QorServicesOutboxQueueFileInfo> fileInfo_;
  uint64_t iconObservation_ = 0;
  mira::platform::Ref<mira::platform::Object> statusObserver_;
  mira::platform::Ref<mira::ui::View> container_;
  mira::platform::Ref<mira::ui::Label> fileNameLabel_, descriptionLabel_;
  mira::platform::Ref<mira::ui::ImageView> icon_, failureIcon_, errorIcon_, completedIcon_, cloudIndicator_;
  mira::platform::Ref<mira::ui::ActivityIndicatorView> activityIndicator_;
};

#define MIRAOUTBOXCELLSTATUSVIEW_CONSTANTS(X)         \
  X(float, detailTextLabelFontSize, 17.0f)             \
  X(float, statusLabelPaddingRight_iPhone, 20.0f)      \
  X(float, activityStatusPaddingRight_iPhone, 10.0f)
BB_DECLARE_CONSTANTS(MiraOutboxCellStatusViewConstants, MIRAOUTBOXCELLSTATUSVIEW_CONSTANTS);

// The status on the left pane's Outbox row: the number of unfinished entries and a spinner while a
// transfer runs. It follows the Outbox only while it is in a view hierarchy.
class MiraOutboxCellStatusView : public mira::ui::View {
 public:
  static constexpr const char* kNibName = "MiraOutboxCellStatusView";
  static void registerNib();

  MiraOutboxCellStatusView();
  ~MiraOutboxCellStatusView() override;

  void didMoveToSuperview() override;
  void update();

  mira::ui::Label* sourceDetailTextLabel() const { return sourceDetailTextLabel_.get(); }
  mira::ui::ActivityIndicatorView* sourceActivityIndicatorView() const { return sourceActivityIndicatorView_.get(); }

 private:
  void stopObserving();
  mira::platform::Ref<mira::ui::Label> sourceDetailTextLabel_;
  mira::platform::Ref<mira::ui::ActivityIndicatorView> sourceActivityIndicatorView_;
  std::vector<mira::platform::Ref<mira::platform::Object>> observers_;
};
