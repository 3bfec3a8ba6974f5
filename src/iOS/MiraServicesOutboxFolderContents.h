// The Outbox list: the contents provider that hands over the Outbox's entries (the live list,
// newest first) and the screen of the left pane's Outbox item, which lists them and lists them
// again whenever the Outbox is stored or an entry's transfer status changes. Tapping an entry does
// what the entry does (a failed or waiting one shows its reason). Main thread only.
#pragma once

#include <string>
#include <vector>

#include "reader_ios_src/MiraFileListViewController.h"
#include "reader_ios_src/MiraFolderContentsProviderBase.h"

class MiraServicesOutboxFolderContents : public MiraFolderContentsProviderBase, public MiraFolderContentsProvider {
 public:
  void generateFileList() override;
  // The text of "IDS_OUTBOX_LABEL".
  std::string folderName() const override;
};

class MiraServicesOutboxListViewController : public MiraFileListViewController {
 public:
  // Not a file-system folder: the Outbox title.
  static mira::platform::Ref<MiraFolder> rootFolder();
  MiraServicesOutboxListViewController(mira::platform::Ref<MiraFolder> folder, mira::ui::TableViewStyle style);
  ~MiraServicesOutboxListViewController() override;

  ContentsProviderClass contentsProviderClass() const override;
  void viewDidLoad() override;
  // The list reloads, and the Outbox runs (an entry waiting for its turn starts).
  void reloadFileList() override;

 private:
  std::vector<mira::platform::Ref<mira::platform::Object>> observers_;
};
