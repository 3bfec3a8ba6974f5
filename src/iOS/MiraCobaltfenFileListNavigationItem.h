// The cloud file list's navigation item: the documents list's item, reaching its list through an
// accessor of its own. The cloud list makes it with the two-argument initializer (list, title),
// which adds nothing. The one-argument initializer, which the cloud list does not use, also clears
// `ongoingRefresh` whenever a cloud listing or an edit operation starts or ends, and reloads the
// list when the application returns to the foreground.
#pragma once

#include <string>

#include "reader_ios_src/MiraDocumentFileListNavigationItem.h"

class MiraCobaltfenFileListNavigationItem : public MiraDocumentFileListNavigationItem {
 public:
  // initWithTargetViewController:title:
  MiraCobaltfenFileListNavigationItem(mira::ui::ViewController* list, std::string title);
  // initWithTargetViewController: (the list's title; with the observers above).
  explicit MiraCobaltfenFileListNavigationItem(mira::ui::ViewController* list);
  ~MiraCobaltfenFileListNavigationItem() override;

  // The item's list (a consistency stop when its controller is not a file list).
  MiraFileListViewController* fileListViewController() const override;
  void updateRefreshStatus() { ongoingRefresh_ = false; }
  void applicationWillEnterForeground();
  bool ongoingRefresh() const { return ongoingRefresh_; }
  void setOngoingRefresh(bool refreshing) { ongoingRefresh_ = refreshing; }

 private:
  bool ongoingRefresh_ = false;
};
