#include "reader_ios_src/MiraMoveFilesDelegate.h"

#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "reader_ios_src/MiraFileBrowserUtils.h"
#include "reader_ios_src/MiraFileListViewControllerConstants.h"
#include "strings/LocalizedString.h"

using mira::platform::Ref;

namespace {
constexpr double kStartDelaySeconds = 0.1;
}

void MiraMoveFilesDelegate::moveFileInfoArray(const MiraFileInfoArray& entries, const std::string& toPath) {
  auto mover = mira::platform::make<MiraMoveFilesDelegate>(entries, toPath);
  QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
  MiraFileBrowserUtils::shared().logAnalyticsForFileInfoArray(entries, analytics.constants().get_FM_LOCAL_MOVE_SINGLE(),
                                                              analytics.constants().get_FM_LOCAL_MOVE_BATCH());
  MiraMoveFilesDelegate* raw = mover.get();
  mira::platform::performAfterDelay(raw, [raw] { raw->moveFirstFile(); }, kStartDelaySeconds);
}

MiraMoveFilesDelegate::MiraMoveFilesDelegate(const MiraFileInfoArray& entries, std::string destPath)
    : fileInfoArray_(entries), destPath_(std::move(destPath)) {
  selfRetained_ = Ref<MiraMoveFilesDelegate>(this);
}

MiraMoveFilesDelegate::~MiraMoveFilesDelegate() { mira::platform::cancelPreviousPerformRequests(this); }

void MiraMoveFilesDelegate::finish() {
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraFileListViewControllerConstants::notificationEditOperationCompleted());
  // The last reference may be this one: nothing of the mover is touched after it.
  auto self = std::move(selfRetained_);
}

void MiraMoveFilesDelegate::moveFirstFile() {
  // Held for the step: finishing drops the mover's hold on itself.
  const Ref<MiraMoveFilesDelegate> keep(this);
  while (!fileInfoArray_.empty()) {
    const Ref<MiraFileInfo> first = fileInfoArray_.front();
    auto* entry = dynamic_cast<QorMutableFileInfo*>(first.get());
    if (!entry) {
      fileInfoArray_.erase(fileInfoArray_.begin());
      continue;
    }
    if (entry->canMoveToPath(destPath_)) {
      // A refused move has shown the entry's file-error alert; the rest stay where they are.
      if (!entry->moveToPath(destPath_)) return finish();
      fileInfoArray_.erase(fileInfoArray_.begin());
      continue;
    }
    // An item of that name is there already: the user decides. The entry refuses to replace a
    // folder by a file (or the reverse) and shows why; a failed replacement shows its alert too.
    auto alert = QorAlertView::initWithTitle(
        talvoreader::localizedStringWithFormat(talvoreader::QorGetLocalizedString("IDS_OVERRIDE_FILE_STR"), first->name()),
        "", [keep](QorAlertView*) {
          if (!keep->fileInfoArray_.empty()) keep->fileInfoArray_.erase(keep->fileInfoArray_.begin());
          keep->moveFirstFile();
        });
    alert->addCancelButtonWithTitle(talvoreader::QorGetLocalizedString("IDS_CANCEL_STR"), nullptr);
    alert->addButtonWithTitle(talvoreader::QorGetLocalizedString("IDS_OK_STR"), [keep, first](QorAlertView*) {
      if (auto* m = dynamic_cast<QorMutableFileInfo*>(first.get())) m->moveToPath(keep->destPath_);
    });
    alert->show();
    return;
  }
  finish();
}
