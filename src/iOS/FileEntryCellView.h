// The file row of the file lists: icon, name, and the date and size line, with the cloud indicator
// for recent entries of cloud files. It redraws whenever its file info or that info's icon changes.
// The views are made in code in the places the layout below gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "reader_ios_src/EditEntryCellView.h"
#include "reader_ios_src/MiraFileInfo.h"

#define FILEENTRYCELLVIEWCONSTANTS_CONSTANTS(X) \
  X(string, fileInfoKeyPath, "fileInfo")        \
  X(string, iconKeyPath, "fileInfo.icon")

BB_DECLARE_CONSTANTS(FileEntryCellViewConstants, FILEENTRYCELLVIEWCONSTANTS_CONSTANTS);


class FileEntryCellView : public EditEntryCellView {
 public:
  static constexpr const char* kReuseIdentifier = "fileEntryCellView";
  static constexpr double kRowHeight = 68;

  FileEntryCellView();
  ~FileEntryCellView() override;

  MiraFileInfo* fileInfo() const { return fileInfo_.get(); }
  void setFileInfo(mira::platform::Ref<MiraFileInfo> info);

  mira::ui::View* fileContainerView() const { return fileContainerView_.get(); }
  mira::ui::Label* fileName() const { return fileName_.get(); }
  mira::ui::Label* fileDisplayDate() const { return fileDisplayDate_.get(); }
  mira::ui::ImageView* pdfIcon() const { return pdfIcon_.get(); }
  mira::ui::ImageView* cloudIndicator() const { return cloudIndicator_.get(); }

  void update();
  // The date part of the detail line: the short time for a recent entry of today, the localized
  // "Yesterday" for one of yesterday (same month), else the medium date.
  std::string stringWithDate(const mira::platform::Date& date) const;

  void prepareForReuse() override;
  void layoutSubviews() override;

 protected:
  void editViewWillShowAt(double x) override;
  void editViewWillHide() override;

 private:
  void observeFileInfoIcon();
  mira::platform::Ref<MiraFileInfo> fileInfo_;
  uint64_t selfObservation_ = 0;
  uint64_t iconObservation_ = 0;
  mira::platform::Ref<mira::ui::View> fileContainerView_;
  mira::platform::Ref<mira::ui::Label> fileName_, fileDisplayDate_;
  mira::platform::Ref<mira::ui::ImageView> pdfIcon_, cloudIndicator_;
};
